#pragma once
// @brief The hosted-backend client's authentication as the central model follows it: the
// session it holds, its automatic refresh, the service client's token-refresh handler over
// it, and its events (read from its session changes by the account area).


#include <account/hostedauthentication.h>
#include <account/hostedauthevents.h>
#include <service/hostedbackend.h>

#include <QPointer>

namespace vesko::account {

class BackendAuthentication final : public account::HostedAuthentication {
    Q_OBJECT
public:
    explicit BackendAuthentication(HostedBackendClient &client, QObject *parent = nullptr);

    std::optional<HostedSession> currentSession() const override;
    void startAutoRefresh() override;
    void installTokenRefreshHandler() override;
    void beginEvents() override;

private:
    QPointer<HostedBackendClient> m_client;
    account::HostedAuthEvents m_events;
};

} // namespace vesko::account
