#pragma once
// @brief The "Уведомления" section: the account's push preference (loaded, edited and saved by
// the application model) and the system's permission to show notifications, which here is a
// notification server answering on the session bus. An answer to a permission request is
// applied only while the same user is signed in under the same sign-in generation.
//
//   NotificationSettingsModel section(model, permissions);
//   co_await section.setPushNotifications(true);   // asks, then saves "push_enabled"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vesko::onboarding {
class PermissionManager;
}

namespace vesko::app {

class AppModel;
using onboarding::PermissionManager;

class NotificationSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings page owns its notification section")
    Q_PROPERTY(bool pushEnabled READ pushEnabled NOTIFY changed)
    Q_PROPERTY(bool pushAvailable READ pushAvailable NOTIFY changed)
    Q_PROPERTY(bool permissionGranted READ permissionGranted NOTIFY changed)
    Q_PROPERTY(QString permissionDetail READ permissionDetail NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    NotificationSettingsModel(AppModel &model, PermissionManager &permissions, QObject *parent = nullptr);
    ~NotificationSettingsModel() override;

    bool pushEnabled() const;
    /// The switch answers once the preferences have been loaded.
    bool pushAvailable() const;
    bool permissionGranted() const;
    QString permissionDetail() const;
    bool saving() const;
    /// The load error, else the save error; empty when there is neither.
    QString errorText() const;

    /// The switch: on asks for the permission first and takes its answer; then, for the same
    /// user and generation only, publishes and saves "push_enabled".
    Q_INVOKABLE void setPush(bool on);
    QCoro::Task<> setPushNotifications(bool value);
    /// "Разрешить": asks again; nothing more to do here once allowed (no remote registration).
    Q_INVOKABLE void requestPermission();
    QCoro::Task<> requestNotificationPermission();
    /// "Повторить": saves the pending edits again when loaded with a save error, else loads.
    Q_INVOKABLE void retry();

Q_SIGNALS:
    void changed();

private:
    struct Signature;
    Signature signature() const;

    AppModel &m_model;
    PermissionManager &m_permissions;
    std::shared_ptr<int> m_running = std::make_shared<int>(0);
};

} // namespace vesko::app
