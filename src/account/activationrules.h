#pragma once
// @brief The rules of an account's activation that decide what happens: what follows a load of
// the current user, whether a renewed token is taken over without a new load, and which session
// events a sign-out has made stale. The model sequences them (accountactivation.cpp in app).
//
//   const auto next = afterAccountLoad(accountLoadOutcome(error), auth.currentUser().has_value());
//   if (next == AfterAccountLoad::signOut) co_await auth.signOut();

#include <account/authmanagerinterface.h>
#include <service/hostedbackend.h>

#include <QString>

#include <exception>
#include <optional>

namespace vesko::account {

/// How the load of the current user ended.
enum class AccountLoad { loaded, refused, failed };

/// The outcome of a load that threw `error` (none: loaded). The service client has already
/// renewed the token and retried once, so a 401 or 403 is the service refusing the session.
AccountLoad accountLoadOutcome(std::exception_ptr error);

/// What the activation does after the load.
enum class AfterAccountLoad {
    signIn,     // publish the signed-in owner
    signOut,    // a revoked session must not stay signed in on the strength of the stored user
    markFailed, // no user at all: the load waits (AccountLoadBackoff) and the login says so
};

/// `hasUser`: whether the sign-in manager holds a user after the load, the loaded one or, when
/// the load failed, the one stored from before.
AfterAccountLoad afterAccountLoad(AccountLoad load, bool hasUser);

/// What the adoption of a renewed token reads.
struct RefreshContext {
    bool authenticated = false;
    /// An activation was started or adopted for some token of this session.
    bool activated = false;
    bool passwordRecovery = false;
    bool resolvingAuthLink = false;
    /// The sign-in manager's current user, as stored.
    std::optional<QString> userID;
};

/// Whether the event is a renewed token of the account signed in now, taken over as it is (the
/// owner hears "renewed"), instead of loading the account again.
bool adoptsRefreshedToken(AuthEvent event, const std::optional<HostedSession> &session, const RefreshContext &context);

/// The sign-outs asked for, and those still running. A session event that arrived before or
/// during one is stale: a refresh or a sign-in's own event still queued when the user signed
/// out, or an answer read while the sign-out ran and handled only after it, must not sign the
/// account in again.
class SignOutLedger {
public:
    using Stamp = quint64;

    void begin()
    {
        ++m_signOuts;
        ++m_running;
    }
    void end() { --m_running; }
    /// Taken when an event arrives; a sign-out running then counts as one before it.
    Stamp stamp() const { return m_running > 0 ? m_signOuts - 1 : m_signOuts; }
    /// Whether an event stamped `arrival` is dropped; events without a session never are.
    bool drops(bool carriesSession, Stamp arrival) const { return carriesSession && (m_running > 0 || arrival != m_signOuts); }

private:
    quint64 m_signOuts = 0;
    int m_running = 0;
};

} // namespace vesko::account
