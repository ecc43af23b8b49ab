#pragma once
// @brief The call detector of the running application: over the conversations model, the
// sound server's recording streams, the desktop entries and logind's sleep signal.

#include "calldetector.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace vesko {

class ConversationsModel;

/// The processes recording a microphone now: uncorked streams on sources that are not
/// monitors, of other processes; nothing when the server cannot be asked.
std::optional<std::vector<MicrophoneProcess>> pulseMicrophoneProcesses();

/// Runs `read` on a thread of its own when asked and hands out the last result, so that the
/// asking thread (the detector's ticks on the main one) never waits on what the read waits on: a
/// sound server that stalls holds this thread alone. A result older than `fresh` is none.
class MicrophoneReads {
public:
    using Read = std::function<std::optional<std::vector<MicrophoneProcess>>()>;
    explicit MicrophoneReads(Read read, std::chrono::milliseconds fresh = std::chrono::seconds(3));
    ~MicrophoneReads();
    MicrophoneReads(const MicrophoneReads &) = delete;
    MicrophoneReads &operator=(const MicrophoneReads &) = delete;
    /// The last read (none before the first ended, or once it is stale); asks for the next.
    std::optional<std::vector<MicrophoneProcess>> take();

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::chrono::milliseconds m_fresh;
    std::thread m_thread;
};

/// What the detector reads on this desktop: the sound server's recording streams, the desktop
/// entries, /proc, and the call windows over the accessibility layer (browsers without an
/// accessible tree by their X11 window names).
CallDetectorSystem desktopCallDetectorSystem();

class CallDetectorService final : public QObject {
    Q_OBJECT
public:
    CallDetectorService(ConversationsModel &conversations, TypedSettings &defaults, Clock &clock, QObject *parent = nullptr);
    ~CallDetectorService() override;
    CallDetector &detector() { return *m_detector; }

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    class Host;
    std::unique_ptr<Host> m_host;
    std::unique_ptr<CallDetector> m_detector;
    bool m_wasRecording = false;
};

} // namespace vesko
