#pragma once
// @brief The hosted-backend client's authentication events, read from its session changes.
//
// The client only says that its stored session changed; this compares the session with the
// one seen before and names the change: signed in (none before, or another account), token
// refreshed (same account, new token), user updated (same token, other user data), signed
// out (none now). start() reports the session held at launch as the initial session.
//
//   HostedAuthEvents events(client);
//   connect(&events, &HostedAuthEvents::authStateChanged, model, ...);
//   events.start();

#include "authmanagerinterface.h"

#include <service/hostedbackend.h>

#include <QObject>

#include <optional>

namespace vesko::account {

class HostedAuthEvents : public QObject {
    Q_OBJECT
public:
    explicit HostedAuthEvents(HostedBackendClient &client, QObject *parent = nullptr);

    /// Reports the initial session (or its absence) once, then follows the client.
    void start();

Q_SIGNALS:
    void authStateChanged(vesko::account::AuthEvent event, std::optional<vesko::HostedSession> session);

private:
    void onSessionChanged();

    HostedBackendClient &m_client;
    std::optional<HostedSession> m_last;
    bool m_started = false;
};

} // namespace vesko::account
