#include "speechcuts.h"

#include "diagnosticlogger.h"

#include <speech/errors.h>

#include <QString>

#include <algorithm>
#include <atomic>

namespace vesko {

SpeechCuts::SpeechCuts(std::span<const uint8_t> modelFile)
{
    try {
        m_activity.emplace(modelFile);
    } catch (const speech::EngineError &error) {
        // Every recognizer would say the same: once is enough.
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            DiagnosticLogger::shared().warn(QStringLiteral("LocalRecognition"),
                                            QStringLiteral("speechActivity:unavailable error=") + QString::fromStdString(error.description()));
    }
}

std::string SpeechCuts::transcribe(const std::vector<float> &samples, const Recognize &recognize,
                                   const std::function<void()> &check, const speech::ChunkLimits &limits) const
{
    std::optional<std::vector<float>> probabilities;
    if (m_activity && !samples.empty())
        probabilities = m_activity->probabilities(samples);
    if (check)
        check();
    return speech::recognizeInChunks(samples, probabilities ? &*probabilities : nullptr, recognize, limits);
}

std::vector<float> QuietMargins::around(const std::vector<float> &samples) const
{
    std::vector<float> out;
    out.reserve(samples.size() + static_cast<size_t>(lead + tail));
    out.resize(static_cast<size_t>(lead), 0.0f);
    out.insert(out.end(), samples.begin(), samples.end());
    out.resize(out.size() + static_cast<size_t>(tail), 0.0f);
    return out;
}

void QuietMargins::retime(std::vector<speech::TimedWord> &words, double seconds) const
{
    const double shift = static_cast<double>(lead) / 16000.0;
    for (speech::TimedWord &w : words) {
        w.start = std::clamp(w.start - shift, 0.0, seconds);
        w.end = std::clamp(w.end - shift, w.start, seconds);
    }
}

} // namespace vesko
