#pragma once
// @brief The central model's road to the few endpoints it calls itself, over the shared
// service context.
//
//   ServiceAPIClient api(std::make_shared<ServiceContext>(settings));
//   auto user = co_await api.fetchCurrentUser(baseURL, token);

#include "neighbours/neighbours.h"
#include <service/servicecontext.h>

#include <memory>

namespace vesko::app {

class ServiceAPIClient final : public AppServiceClient {
public:
    explicit ServiceAPIClient(std::shared_ptr<ServiceContext> context);

    QCoro::Task<std::optional<QString>> fetchCommunityLink(const QString &baseURL) override;
    QCoro::Task<SessionUser> fetchCurrentUser(QString baseURL, QString token) override;
    QCoro::Task<std::optional<NotificationPreferences>> fetchNotificationPreferences(QString baseURL, QString token) override;
    QCoro::Task<std::optional<NotificationPreferences>> updateNotificationPreferences(QString baseURL, QString token, Json changes) override;
    QCoro::Task<ReferralSnapshot> fetchReferrals(QString baseURL, QString token) override;
    QCoro::Task<QStringList> listDevicePlatforms(QString baseURL, QString token) override;
    QCoro::Task<statistics::SpeechSpeedHistoryResponse> fetchSpeechSpeedHistory(QString baseURL, QString token,
                                                                                std::optional<QString> before) override;

private:
    std::shared_ptr<ServiceContext> m_context;
};

} // namespace vesko::app
