/*
 * Turns the client's bare change signal into named events by comparing the stored session with the
 * last one seen.
 */
#include "hostedauthevents.h"

namespace vesko::account {

HostedAuthEvents::HostedAuthEvents(HostedBackendClient &client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{
    connect(&m_client, &HostedBackendClient::sessionChanged, this, &HostedAuthEvents::onSessionChanged);
}

void HostedAuthEvents::start()
{
    if (m_started)
        return;
    m_started = true;
    m_last = m_client.storedSession();
    Q_EMIT authStateChanged(AuthEvent::initialSession, m_last);
}

void HostedAuthEvents::onSessionChanged()
{
    // Changes before start() are not reported; start() reads the session they led to.
    if (!m_started)
        return;
    const auto now = m_client.storedSession();
    const auto before = m_last;
    // Updated before any signal, so a slot that changes the session again is compared with the
    // right one.
    m_last = now;
    if (!now) {
        if (before)
            Q_EMIT authStateChanged(AuthEvent::signedOut, std::nullopt);
        return;
    }
    if (!before || before->user.id.compare(now->user.id, Qt::CaseInsensitive) != 0) {
        Q_EMIT authStateChanged(AuthEvent::signedIn, now);
        return;
    }
    // Tested before the user data: when both changed, only tokenRefreshed is sent.
    if (before->accessToken != now->accessToken) {
        Q_EMIT authStateChanged(AuthEvent::tokenRefreshed, now);
        return;
    }
    if (before->user.toJson() != now->user.toJson())
        Q_EMIT authStateChanged(AuthEvent::userUpdated, now);
}

} // namespace vesko::account

#include "moc_hostedauthevents.cpp"
