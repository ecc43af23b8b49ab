#pragma once
// @brief The shared audio capture and the journal of what it captures, as the application model uses them.

#include <QString>

#include <optional>

namespace vesko {

/// The shared audio capture (audio capture area).
class AudioCaptureService {
public:
    virtual ~AudioCaptureService() = default;
    /// Ends the running capture (no session named: whatever runs).
    virtual void stop(std::optional<QString> sessionID) = 0;
    /// Hands the chosen input device to the capture worker on its serial queue.
    virtual void setPreferredDevice(std::optional<QString> uid) = 0;
};

/// The journal of the audio being captured (audio capture area).
class CaptureJournalService {
public:
    virtual ~CaptureJournalService() = default;
    /// Seals the WAV and the manifest; `interrupted` marks it for a retry draft at next launch.
    virtual void finish(bool interrupted, bool discard) = 0;
};

} // namespace vesko
