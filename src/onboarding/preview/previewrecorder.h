#pragma once
// @brief The recorder of the guest preview's one phrase.
//
// It writes 16 kHz mono 16-bit PCM WAV into the file it is given and can be asked, while it
// runs, for its length and the average input power of the last stretch. The Linux recorder
// takes the default PulseAudio source; tests hand the model a fake.

#include <QString>

#include <functional>
#include <memory>

namespace vesko::preview {

class PreviewRecorder {
public:
    virtual ~PreviewRecorder() = default;
    /// Starts recording into `path` (created or replaced); false when it could not start.
    virtual bool record(const QString &path) = 0;
    /// Stops and closes the file. Safe to call twice.
    virtual void stop() = 0;
    /// Refreshes what currentTime() and averagePower() report.
    virtual void updateMeters() {}
    /// Seconds recorded so far.
    virtual double currentTime() const = 0;
    /// Average power of channel 0 since the last update, in dBFS (0 is full scale).
    virtual float averagePower() const = 0;
};

using PreviewRecorderFactory = std::function<std::unique_ptr<PreviewRecorder>()>;

/// The Linux recorder over the sound server's default source.
std::unique_ptr<PreviewRecorder> makeSystemPreviewRecorder();

} // namespace vesko::preview
