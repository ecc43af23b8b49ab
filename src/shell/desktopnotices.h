#pragma once
// @brief System notifications on the desktop go through the freedesktop notification service,
// and the launcher's badge is the Unity launcher entry that docks and task bars read.
//
// The freedesktop service asks the user nothing: notifications count as authorised whenever a
// notification service is present (or can be started) on the session bus, and as denied
// otherwise.

#include "notificationcenter.h"
#include "usernotifications.h"

namespace vesko::shell {

class DesktopUserNotifications final : public UserNotifications {
    Q_OBJECT
public:
    explicit DesktopUserNotifications(QObject *parent = nullptr);
    QCoro::Task<Authorization> authorizationStatus() override;
    QCoro::Task<> requestAuthorization() override;
    QCoro::Task<> add(Request request) override;
    NotificationCenter &center() { return m_center; }

private:
    NotificationCenter m_center;
};

/// Hides the count on the application's launcher entry.
void clearLauncherBadge();

} // namespace vesko::shell
