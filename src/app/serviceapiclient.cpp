/*
 * Forwards the central model's service requests to short-lived clients made from one shared
 * context, so no client outlives its request. Every method is a coroutine that keeps its client in
 * its own frame while the reply is awaited, then returns the reply as it came or reduced to what
 * the model needs. Nothing is caught here: an exception from a client reaches the awaiting caller.
 */
#include "serviceapiclient.h"

#include <service/veskoapifetch.h>
#include <statistics/speechspeedservice.h>

namespace vesko::app {

ServiceAPIClient::ServiceAPIClient(std::shared_ptr<ServiceContext> context)
    : m_context(std::move(context))
{
}

QCoro::Task<std::optional<QString>> ServiceAPIClient::fetchCommunityLink(const QString &baseURL)
{
    const vesko::VeskoAPIClient client = m_context->client();
    // The parameter is a reference, and a coroutine frame keeps only the reference, so the text is
    // copied before the first suspension.
    const QString base = baseURL;
    const std::optional<QString> link = co_await client.fetchCommunityLink(base);
    co_return link;
}

QCoro::Task<SessionUser> ServiceAPIClient::fetchCurrentUser(QString baseURL, QString token)
{
    const vesko::VeskoAPIClient client = m_context->client();
    const CurrentUserResponse reply = co_await client.fetchCurrentUser(baseURL, token);
    co_return SessionUser::fromRecord(reply.user);
}

QCoro::Task<std::optional<NotificationPreferences>> ServiceAPIClient::fetchNotificationPreferences(QString baseURL, QString token)
{
    // Gives up after 10 and 15 seconds instead of the default 150 and 180.
    const vesko::VeskoAPIClient client = m_context->client(10, 15);
    const std::optional<NotificationPreferences> preferences = co_await client.fetchNotificationPreferences(baseURL, token);
    co_return preferences;
}

QCoro::Task<std::optional<NotificationPreferences>> ServiceAPIClient::updateNotificationPreferences(QString baseURL, QString token,
                                                                                                  Json changes)
{
    const vesko::VeskoAPIClient client = m_context->client(10, 15);
    const std::optional<NotificationPreferences> preferences =
        co_await client.updateNotificationPreferences(baseURL, token, std::move(changes));
    co_return preferences;
}

QCoro::Task<statistics::SpeechSpeedHistoryResponse> ServiceAPIClient::fetchSpeechSpeedHistory(QString baseURL, QString token,
                                                                                              std::optional<QString> before)
{
    statistics::APISpeechSpeedService service(m_context->client());
    statistics::SpeechSpeedHistoryResponse reply = co_await service.fetchSpeechSpeedHistory(baseURL, token, before);
    co_return reply;
}

QCoro::Task<ReferralSnapshot> ServiceAPIClient::fetchReferrals(QString baseURL, QString token)
{
    const vesko::VeskoAPIClient client = m_context->client();
    ReferralSnapshot snapshot = co_await client.fetchReferrals<ReferralSnapshot>(baseURL, token);
    co_return snapshot;
}

QCoro::Task<QStringList> ServiceAPIClient::listDevicePlatforms(QString baseURL, QString token)
{
    const vesko::VeskoAPIClient client = m_context->client();
    const std::vector<DeviceInfo> devices = co_await client.listDevices(baseURL, token);
    QStringList platforms;
    // One entry per device in the order received, so two devices on one platform give that
    // platform twice.
    for (const DeviceInfo &device : devices)
        platforms << device.platform;
    co_return platforms;
}

} // namespace vesko::app
