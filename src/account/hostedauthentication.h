#pragma once
// @brief The hosted backend's authentication as the application model uses it.

#include <QObject>
#include <QString>

#include <account/authmanagerinterface.h>
#include <service/hostedbackend.h>

#include <optional>

namespace vesko::account {

/// A session's user UUID in canonical lower-case text; empty when it is no UUID.
QString accountKey(const HostedSession &session);
/// The hosted backend's authentication as the model uses it (service client area).
class HostedAuthentication : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// The session held now, read without a network request.
    virtual std::optional<HostedSession> currentSession() const = 0;
    /// Renews the session in the background before it expires.
    virtual void startAutoRefresh() = 0;
    /// Registers the service client's process-wide token-refresh handler over this backend.
    virtual void installTokenRefreshHandler() = 0;
    /// Delivers the initial-session event, then one event per change of the session.
    virtual void beginEvents() = 0;

Q_SIGNALS:
    void authStateChanged(vesko::account::AuthEvent event, std::optional<vesko::HostedSession> session);
};

} // namespace vesko::account
