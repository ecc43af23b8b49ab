#pragma once
// @brief The "Уведомления" section: whether the desktop's notification server answers, which
// is all the permission this platform has. There is no push delivery here, so the section
// offers no push switch; "Проверить снова" asks the session bus again and logs the answer.
//
//   NotificationSettingsModel section(permissions);
//   co_await section.checkNotificationServer();

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vesko::onboarding {
class PermissionManager;
}

namespace vesko::app {

using onboarding::PermissionManager;

class NotificationSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings page owns its notification section")
    Q_PROPERTY(bool permissionGranted READ permissionGranted NOTIFY changed)
    Q_PROPERTY(QString permissionDetail READ permissionDetail NOTIFY changed)
public:
    explicit NotificationSettingsModel(PermissionManager &permissions, QObject *parent = nullptr);
    ~NotificationSettingsModel() override;

    /// A notification server answers on the session bus.
    bool permissionGranted() const;
    QString permissionDetail() const;

    /// "Проверить снова": asks the session bus again; the answer goes to the log as well.
    Q_INVOKABLE void requestPermission();
    QCoro::Task<> checkNotificationServer();

Q_SIGNALS:
    void changed();

private:
    PermissionManager &m_permissions;
    std::shared_ptr<int> m_running = std::make_shared<int>(0);
};

} // namespace vesko::app
