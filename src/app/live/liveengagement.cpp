#include "liveengagement.h"

#include "typedsettings.h"


#include <service/hostedbackend.h>

namespace vesko::app {

InAppNotificationsView::InAppNotificationsView(std::shared_ptr<engagement::NotificationManager> manager)
    : m_manager(std::move(manager))
{
    connect(m_manager.get(), &engagement::NotificationManager::notificationsChanged, this,
            &NotificationListService::notificationsChanged);
}

engagement::StatisticsAchievements *installEngagement(AppModel::Services &s, TypedSettings &defaults,
                                                      HostedBackendClient *backend, DiagnosticLogger &logger)
{
    engagement::AchievementManager::FetchRows fetch;
    if (backend) {
        fetch = [backend] {
            return backend->selectWhereEquals(QStringLiteral("achievement_definitions"), QStringLiteral("is_active"), true,
                                              QStringLiteral("sort_order"));
        };
    }
    auto achievements = std::make_shared<engagement::AchievementManager>(defaults, std::nullopt, std::move(fetch));
    auto notifications = std::make_shared<engagement::NotificationManager>(defaults, std::nullopt, false, &logger);
    auto bridge = std::make_shared<engagement::StatisticsAchievements>(*achievements, *notifications);
    s.achievements = std::make_unique<AchievementsView>(achievements);
    s.notificationManager = std::make_shared<InAppNotificationsView>(notifications);
    s.owned.push_back(bridge);
    s.owned.push_back(achievements);
    s.owned.push_back(notifications);
    return bridge.get();
}

} // namespace vesko::app

#include "moc_liveengagement.cpp"
