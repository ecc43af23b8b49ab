#pragma once
// @brief The call detector of the running application: over the conversations model, the
// sound server's recording streams, the desktop entries and logind's sleep signal.

#include "calldetector.h"

#include <QObject>

#include <memory>

namespace vesko {

class ConversationsModel;

/// The processes recording a microphone now: uncorked streams on sources that are not
/// monitors, of other processes; nothing when the server cannot be asked.
std::optional<std::vector<MicrophoneProcess>> pulseMicrophoneProcesses();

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
