#pragma once
// @brief PermissionProbe: where the onboarding poll and the settings read the system
// permissions dictation needs (the desktop here, a fake in tests).
//
// On Linux the microphone needs no grant: it is ready when the sound server answers with at
// least one source, and waits (not determined) while there is no server or no source;
// accessibility is the AT-SPI bus being on (org.a11y.Status.IsEnabled) with X11 input (XTest
// and XInput2), which is what the hotkey and the paste need; notifications are a notification
// server on the session bus. Every read is asynchronous: the main thread never waits on the bus.

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace vesko::onboarding {

class PermissionProbe {
public:
    /// The capture permission as a system with per-application consent reports it.
    enum class MicrophoneStatus { NotDetermined, Restricted, Denied, Authorized };

    virtual ~PermissionProbe() = default;

    /// The last status read (not determined before the first read).
    virtual MicrophoneStatus microphoneStatus() { return m_microphone; }
    /// Reads the status again and keeps it.
    virtual QCoro::Task<MicrophoneStatus> readMicrophone() = 0;
    /// Asks for the microphone; the answer is whether capture is allowed.
    virtual QCoro::Task<bool> requestMicrophone() { co_return co_await readMicrophone() == MicrophoneStatus::Authorized; }

    /// Assistive technologies are on and the session can catch keys and paste.
    virtual QCoro::Task<bool> readAccessibility() = 0;
    /// Turns assistive technologies on (the user's press is the consent); false when refused.
    virtual QCoro::Task<bool> enableAccessibility() = 0;
    /// Why accessibility cannot be granted at all here (a Wayland session without X11 input),
    /// or empty.
    virtual QString accessibilityUnavailableNotice() const { return {}; }

    /// Notifications can be shown.
    virtual QCoro::Task<bool> readNotifications() = 0;
    /// Asks to show notifications. No dialog exists here: the answer is the current state.
    virtual QCoro::Task<bool> requestNotifications();

    /// The desktop: `microphone` answers whether the sound server has a source; AT-SPI and
    /// X11 for accessibility; `notifications` answers for the notification server (the
    /// application's desktop notifications); without it, a server registered on the session
    /// bus counts.
    static std::unique_ptr<PermissionProbe> desktop(std::function<QCoro::Task<bool>()> microphone,
                                                    std::function<QCoro::Task<bool>()> notifications = {},
                                                    QString inputUnavailableNotice = {});

protected:
    MicrophoneStatus m_microphone = MicrophoneStatus::NotDetermined;
};

} // namespace vesko::onboarding
