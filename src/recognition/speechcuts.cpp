/*
 * Builds the speech detector once at construction, then lets each transcription use its
 * probabilities when the audio is split.
 */
#include "speechcuts.h"

#include "diagnosticlogger.h"

#include <speech/errors.h>

#include <QString>

#include <atomic>

namespace vesko {

SpeechCuts::SpeechCuts(std::span<const uint8_t> modelFile)
{
    try {
        m_activity.emplace(modelFile);
    } catch (const speech::EngineError &error) {
        // Every recognizer would say the same: once is enough.
        static std::atomic<bool> told{false};
        // exchange returns the old value, so when several recognizers are built at once, just one
        // sees false and logs.
        if (!told.exchange(true))
            DiagnosticLogger::shared().warn(QStringLiteral("LocalRecognition"),
                                            QStringLiteral("speechActivity:unavailable error=") + QString::fromStdString(error.description()));
    }
}

std::string SpeechCuts::transcribe(const std::vector<float> &samples, const Recognize &recognize,
                                   const std::function<void()> &check, const speech::ChunkLimits &limits) const
{
    std::optional<std::vector<float>> probabilities;
    // An empty dictation skips the detector and passes a null pointer on, just as a missing
    // detector does.
    if (m_activity && !samples.empty())
        probabilities = m_activity->probabilities(samples);
    // An exception thrown here stops the dictation before its first chunk is recognized.
    if (check)
        check();
    return speech::recognizeInChunks(samples, probabilities ? &*probabilities : nullptr, recognize, limits);
}

} // namespace vesko
