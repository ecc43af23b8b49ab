/*
 * Passes the model's calls on to the hosted client while that object lives, and repeats the signal
 * of HostedAuthEvents as its own.
 */
#include "backendauthentication.h"

namespace vesko::account {

BackendAuthentication::BackendAuthentication(HostedBackendClient &client, QObject *parent)
    : account::HostedAuthentication(parent)
    , m_client(&client)
    , m_events(client)
{
    // Connected before beginEvents can run: start() emits the initial session at once, and a
    // signal without a listener is lost.
    connect(&m_events, &account::HostedAuthEvents::authStateChanged, this, &account::HostedAuthentication::authStateChanged);
}

std::optional<HostedSession> BackendAuthentication::currentSession() const
{
    return m_client ? m_client->storedSession() : std::nullopt;
}

void BackendAuthentication::startAutoRefresh()
{
    if (m_client)
        m_client->startAutoRefresh();
}

// The vesko:: qualifier below picks the free function; the bare name would find this method.
void BackendAuthentication::installTokenRefreshHandler()
{
    if (m_client)
        vesko::installTokenRefreshHandler(*m_client);
}

void BackendAuthentication::beginEvents() { m_events.start(); }

} // namespace vesko::account

#include "moc_backendauthentication.cpp"
