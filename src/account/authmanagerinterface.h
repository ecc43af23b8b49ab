#pragma once
// @brief What the application model knows of the sign-in manager.
//
// The model owns one AuthManager (the real one in authmanager.h, a fake in the application's
// tests) and reaches it only through this interface: the signed-in user and the in-memory
// access token, the start-up and recovery flags the window routing follows, the session
// bookkeeping it calls while it activates a session, and the hooks it installs.

#include <service/hostedbackend.h>
#include <shared/servicereplies.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace vesko::account {

class AuthManager;

/// The signed-in user's record, as the service's "/v1/auth/me" gives it. Empty texts are
/// absent values.
struct SessionUser {
    QString id;
    QString email;
    QString firstName;
    QString lastName;
    QString locale{};
    std::optional<QString> avatarUrl{};

    /// The record with its own keys (id, locale, email, firstName, lastName, avatarUrl).
    nlohmann::json toJson() const;
    /// Nothing unless "id" holds a text.
    static std::optional<SessionUser> fromJson(const nlohmann::json &j);
    /// The service's record; absent names become empty texts.
    static SessionUser fromRecord(const SessionResponse::User &record);
};

/// The authentication events of the hosted-backend client.
enum class AuthEvent { initialSession, passwordRecovery, signedIn, signedOut, tokenRefreshed, userUpdated, userDeleted, mfaChallengeVerified };

/// What the application model hands the managers: the current user and the service address.
class SessionProvider {
public:
    virtual ~SessionProvider() = default;
    virtual std::optional<SessionUser> sessionUser() const = 0;
    /// The service's base URL, trimmed; empty when none is configured.
    virtual QString serviceBaseURL() const = 0;
    /// The session's access token as the sign-in manager keeps it in memory; nothing when
    /// signed out.
    virtual std::optional<QString> sessionToken() const = 0;
};

class AuthManagerInterface : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isResolvingInitialSession READ isResolvingInitialSession NOTIFY isResolvingInitialSessionChanged)
    Q_PROPERTY(bool isPasswordRecoveryMode READ isPasswordRecoveryMode NOTIFY isPasswordRecoveryModeChanged)
    Q_PROPERTY(bool isPasswordRecoveryCompleted READ isPasswordRecoveryCompleted NOTIFY isPasswordRecoveryCompletedChanged)
    Q_PROPERTY(bool isResolvingAuthLink READ isResolvingAuthLink NOTIFY changed)
    Q_PROPERTY(QString authErrorText READ authErrorTextOrEmpty NOTIFY changed)
public:
    using QObject::QObject;

    std::optional<SessionUser> currentUser() const { return m_currentUser; }
    void setCurrentUser(std::optional<SessionUser> user);
    std::optional<QString> memoryToken() const { return m_memoryToken; }
    void setMemoryToken(std::optional<QString> token) { m_memoryToken = std::move(token); }
    bool isResolvingInitialSession() const { return m_resolving; }
    void setResolvingInitialSession(bool value);
    bool isPasswordRecoveryMode() const { return m_recoveryMode; }
    /// Turning it on calls onRecoveryModeEntered.
    void setPasswordRecoveryMode(bool value);
    bool isPasswordRecoveryCompleted() const { return m_recoveryCompleted; }
    void setPasswordRecoveryCompleted(bool value);
    bool isResolvingAuthLink() const { return m_resolvingLink; }
    std::optional<QString> authErrorText() const { return m_authErrorText; }
    QString authErrorTextOrEmpty() const { return m_authErrorText.value_or(QString()); }
    void setAuthErrorText(std::optional<QString> text);

    /// The sign-in manager the sign-in pages drive; none where no real one answers.
    virtual AuthManager *authManager() { return nullptr; }
    /// The stored user when it belongs to the stored account.
    virtual std::optional<SessionUser> restoreCurrentUser() = 0;
    /// Drops the legacy stored token and adopts the hosted session's token when it matches.
    virtual void readLegacySessionToken() = 0;
    /// Activates the session the hosted backend already holds (ends isResolvingInitialSession).
    virtual QCoro::Task<> resolveInitialSession() = 0;
    /// Starts processing a sign-in confirmation or recovery link; returns at once.
    virtual void handleAuthURL(const QUrl &url) = 0;
    /// A password-recovery link (names the recovery type or path, or carries a credential
    /// while a requested reset is expected).
    virtual bool isPasswordRecoveryLink(const QUrl &url) const = 0;
    /// Whether a sign-in begun on this computer waits for its link; a link for no such
    /// sign-in cannot complete here.
    virtual bool awaitsSignInLink() const { return true; }
    /// Adopts a session's access token and account (lower-cased UUID; a new generation and
    /// onAccountChanged when the account changes). An id that is no UUID clears the session.
    virtual void storeSession(const QString &accessToken, const QString &accountID) = 0;
    /// Forgets the stored account, token and user.
    virtual void clearSession() = 0;
    /// Publishes and caches the user fetched for the stored account; another account's is ignored.
    virtual void applyCurrentUser(const SessionUser &user) = 0;
    /// The session an authentication event of the hosted client activates, or nothing.
    virtual std::optional<HostedSession> handleAuthStateChange(AuthEvent event, std::optional<HostedSession> session) = 0;
    /// Cancels link work, clears the stored session, signs the hosted client out (its failure
    /// ignored) and resets the form.
    virtual QCoro::Task<> signOut() = 0;
    /// Cancels link work and clears the form, the messages and the recovery state.
    virtual void resetAuthFlow() = 0;

    std::function<void(std::optional<QString>)> onAccountChanged;
    std::function<void()> onRecoveryModeEntered;
    /// Called (and awaited) with every session a sign-in flow obtains.
    std::function<QCoro::Task<>(HostedSession)> onSessionReady;
    /// Supplies the service's base URL; the model sets itself here and outlives the manager.
    SessionProvider *session = nullptr;

Q_SIGNALS:
    void changed();
    void isResolvingInitialSessionChanged();
    void isPasswordRecoveryModeChanged();
    void isPasswordRecoveryCompletedChanged();

protected:
    /// Sets the flag without calling the hook.
    void storePasswordRecoveryMode(bool value);
    void setResolvingAuthLink(bool value);

private:
    std::optional<SessionUser> m_currentUser;
    std::optional<QString> m_memoryToken;
    std::optional<QString> m_authErrorText;
    bool m_resolving = true;
    bool m_recoveryMode = false;
    bool m_recoveryCompleted = false;
    bool m_resolvingLink = false;
};

} // namespace vesko::account
