#pragma once
// @brief The notification list and the achievements of the engagement area as the model and
// the statistics workspace reach them, and the one place that builds both.

#include "appmodel.h"
#include "neighbours/neighbours.h"
#include "neighbours/usernotices.h"

#include <engagement/achievementmanager.h>
#include <engagement/notificationmanager.h>

#include <memory>

namespace vesko {
class DiagnosticLogger;
class HostedBackendClient;
class TypedSettings;
} // namespace vesko

namespace vesko::app {

class InAppNotificationsView final : public NotificationListService {
    Q_OBJECT
public:
    explicit InAppNotificationsView(std::shared_ptr<engagement::NotificationManager> manager);
    void addNotification(const VeskoNotificationItem &item) override { m_manager->addNotification(item); }
    std::vector<VeskoNotificationItem> notifications() const override { return m_manager->notifications(); }
    void setOwner(std::optional<QString> ownerID) override { m_manager->setOwner(std::move(ownerID)); }
    std::vector<VeskoNotificationItem> visibleNotifications() const override { return m_manager->visibleNotifications(); }
    int unreadCount() const override { return m_manager->unreadCount(); }
    void markRead(const QString &id) override { m_manager->markRead(id); }
    void markAllRead() override { m_manager->markAllRead(); }
    QCoro::Task<> syncReadState() override { return m_manager->syncReadState(); }
    engagement::NotificationManager &manager() { return *m_manager; }

private:
    std::shared_ptr<engagement::NotificationManager> m_manager;
};

class AchievementsView final : public engagement::AchievementsService {
public:
    explicit AchievementsView(std::shared_ptr<engagement::AchievementManager> manager) : m_manager(std::move(manager)) {}
    void switchAccount(std::optional<QString> accountID) override { m_manager->switchAccount(std::move(accountID)); }

private:
    std::shared_ptr<engagement::AchievementManager> m_manager;
};

/// The achievement manager (no account, the hosted table through `backend` when there is
/// one) and the notification list (no owner, achievements hidden, no read-state hook), put
/// into `services`; the result is what the transcript history evaluates statistics with.
/// `services.owned` keeps it.
engagement::StatisticsAchievements *installEngagement(AppModel::Services &services, TypedSettings &defaults,
                                                      HostedBackendClient *backend, DiagnosticLogger &logger);

} // namespace vesko::app
