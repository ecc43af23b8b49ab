#pragma once
// @brief PermissionManager: the microphone, accessibility and notification states the settings
// read, each re-read by refresh().
//
// On Linux the microphone needs no grant; accessibility is the AT-SPI bus being enabled
// (org.a11y.Status.IsEnabled), which "Открыть настройки" switches on; notifications are a
// freedesktop notification server answering on the session bus.

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace vesko::app {

/// Where the readings come from (the session bus here, a stand-in in tests).
class PermissionProbe {
public:
    virtual ~PermissionProbe() = default;
    virtual bool microphoneGranted() { return true; }
    virtual bool accessibilityEnabled() = 0;
    virtual bool notificationServerAnswers() = 0;
    /// Turns assistive technologies on; false when the bus refused.
    virtual bool enableAccessibility() = 0;
    /// Asks to show notifications. No dialog exists here: the answer is whether a server runs.
    virtual QCoro::Task<bool> requestNotifications();

    /// The AT-SPI and notification services of the session bus.
    static std::unique_ptr<PermissionProbe> sessionBus();
};

class PermissionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasMicrophonePermission READ hasMicrophonePermission NOTIFY changed)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY changed)
    Q_PROPERTY(bool hasNotificationPermission READ hasNotificationPermission NOTIFY changed)
public:
    explicit PermissionManager(std::unique_ptr<PermissionProbe> probe, QObject *parent = nullptr);

    bool hasMicrophonePermission() const { return m_microphone; }
    bool hasAccessibilityPermission() const { return m_accessibility; }
    bool hasNotificationPermission() const { return m_notifications; }

    /// Re-reads every state and publishes the ones that changed.
    Q_INVOKABLE void refresh();
    /// "Открыть настройки": turns accessibility on, then reads again.
    Q_INVOKABLE void openAccessibilitySettings();
    /// Asks for notifications and publishes the answer; a failed request counts as a refusal
    /// and leaves the state as it was.
    QCoro::Task<bool> requestNotificationPermission();

Q_SIGNALS:
    void changed();

private:
    std::unique_ptr<PermissionProbe> m_probe;
    bool m_microphone = false;
    bool m_accessibility = false;
    bool m_notifications = false;
};

} // namespace vesko::app
