#pragma once
// The front of the "Core ML" GigaAM engine that the recognition service holds: one engine,
// its serial queue "vesko.gigaam-coreml" (every engine call runs there, one request at a
// time), an optional speech-activity detector, and per request a cancellation token and a
// time budget on the uptime clock.
//
// Checks (cancellation first, then the deadline) run before and after a samples request,
// after loading and after speech detection of a file, before every chunk and after the
// last, before every window, after each encoder run and every 32 encoder frames; work between
// checks is not interrupted. A failed request leaves the recognizer usable.
//
//   GigaAMCoreMLRecognizer recognizer(modelFolder);
//   QString text = recognizer.transcribe(std::filesystem::path(wav), std::nullopt, token);

#include "gigaamwindowedengine.h"
#include "serialqueue.h"
#include "speechactivity.h"

#include "cancellation.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesko::localrecognition {

class GigaAMCoreMLRecognizer {
public:
    static constexpr const char *queueLabel = "vesko.gigaam-coreml";
    static constexpr double windowSeconds = 20.0;

    struct Options {
        GigaAMCoreML::Options engine;
        /// Creates the detector; SpeechActivity::create() when empty.
        std::function<std::unique_ptr<SpeechActivity>()> speechActivity;
        const Clock *clock = nullptr; // the system clock when null
    };

    /// Creates the queue, the engine (model folder as both folders) and tries the detector.
    /// Engine errors pass on.
    explicit GigaAMCoreMLRecognizer(const std::filesystem::path &modelFolder, const Options &options);
    explicit GigaAMCoreMLRecognizer(const std::filesystem::path &modelFolder)
        : GigaAMCoreMLRecognizer(modelFolder, Options{})
    {
    }
    GigaAMCoreMLRecognizer(std::unique_ptr<GigaAMCoreML> engine, std::unique_ptr<SpeechActivity> speech,
                           const Clock *clock = nullptr);
    ~GigaAMCoreMLRecognizer();

    bool usesSpeechCuts() const { return static_cast<bool>(m_speech); }
    const GigaAMCoreML::Statistics &loadingTimings() const { return m_model->loadingTimings(); }

    /// Timed words of a sample buffer; maximumSeconds is the budget (negative counts as 0).
    std::vector<GigaAMTimedWord> transcribe(const std::vector<float> &samples, double maximumSeconds,
                                            const CancellationToken &token = {});
    /// Text of an audio file; no budget when maximumSeconds is absent.
    QString transcribe(const std::filesystem::path &fileURL, std::optional<double> maximumSeconds,
                       const CancellationToken &token = {});
    /// The file path after loading (used by transcribe(fileURL)); 16 kHz mono samples.
    QString transcribeLoaded(const std::vector<float> &samples, InferenceCancellation &cancellation);

private:
    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<GigaAMCoreML> m_model;
    std::unique_ptr<SpeechActivity> m_speech;
    const Clock *m_clock;
};

} // namespace vesko::localrecognition
