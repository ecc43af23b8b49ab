#pragma once
// @brief PermissionManager: the microphone, accessibility and notification states the settings
// show, each re-read by refresh(). It reads only; the requests belong to the views that offer
// them ("Открыть настройки" switches accessibility on through openAccessibilitySettings()).

#include "permissionprobe.h"

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace vesko::onboarding {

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
    PermissionProbe &probe() { return *m_probe; }

    /// Re-reads every state; each is written when its answer arrives (the microphone's from
    /// the sound server). Every answer is published, changed or not.
    Q_INVOKABLE void refresh();
    /// Turns accessibility on, then reads it again.
    Q_INVOKABLE void openAccessibilitySettings();
    /// Asks for notifications and publishes the answer; a failed request counts as a refusal
    /// and leaves the state as it was.
    QCoro::Task<bool> requestNotificationPermission();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> readMicrophone();
    QCoro::Task<> readAccessibility();
    QCoro::Task<> readNotifications();

    std::shared_ptr<PermissionProbe> m_probe;
    bool m_microphone = false;
    bool m_accessibility = false;
    bool m_notifications = false;
};

} // namespace vesko::onboarding
