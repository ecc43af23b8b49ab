#pragma once
// @brief What every service client of the application shares, and the model's own client.
//
// ServiceContext keeps the device identity, the device-only request guard and the session
// pool; client() makes a short-lived VeskoAPIClient over them for the time-outs asked.
// ServiceAPIClient is the central model's road to the few endpoints it calls itself.
//
//   auto context = std::make_shared<ServiceContext>(settings);
//   ServiceAPIClient api(context);
//   auto user = co_await api.fetchCurrentUser(baseURL, token);

#include "neighbours/neighbours.h"

#include <service/apisessionpool.h>
#include <service/deviceidentity.h>
#include <service/deviceonlyguard.h>
#include <service/veskoapiclient.h>

#include <support/clock.h>

#include <memory>

namespace vesko {
class TypedSettings;
}

namespace vesko::app {

class ServiceContext {
public:
    /// `appGroup` may be null: the application's settings then hold the App Group keys.
    explicit ServiceContext(TypedSettings &defaults, TypedSettings *appGroup = nullptr,
                            APISessionPool &pool = APISessionPool::shared(), Clock &clock = Clock::system());

    /// A client over the shared session for this pair of time-outs (seconds).
    vesko::VeskoAPIClient client(double requestTimeout = 150, double resourceTimeout = 180);
    DeviceIdentity &identity() { return m_identity; }
    /// What views that make their own clients (the device list) need.
    APISessionPool &pool() { return m_pool; }
    ServiceEnvironment environment() { return ServiceEnvironment{&m_defaults, &m_identity, &m_guard, &m_clock}; }
    TypedSettings &defaults() { return m_defaults; }

private:
    TypedSettings &m_defaults;
    APISessionPool &m_pool;
    Clock &m_clock;
    DeviceIdentity m_identity;
    DeviceOnlyRequestGuard m_guard;
};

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
