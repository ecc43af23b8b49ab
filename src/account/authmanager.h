#pragma once
// @brief AuthManager: who is signed in, and the sign-in, sign-up and recovery flows.
//
// The manager keeps the signed-in account's lower-cased UUID and a generation (an upper-case
// UUID, new for every account change) in the settings, the access token in memory only, and
// the current user cached in the settings. Passwords and refresh tokens never pass through
// it to disk: the hosted-backend client keeps its session in the keyring.
//
// Settings keys: "Vesko.sessionAccountID", "Vesko.sessionGeneration", "Vesko.currentUser",
// "Vesko.passwordResetRequestedAt" (seconds since 1970); the legacy "Vesko.sessionToken" is
// only removed.
//
// Links: a recovery link resolves on a throw-away in-memory client, so its session never
// becomes the signed-in one; after the new password is saved that client signs out. Token
// links are taken only inside the expectation window after a recovery requested here. Every
// piece of link work carries a revision; a newer link or a cancel silences older work.
//
//   AuthManager auth(backend, settings, clock, &api);
//   auth.onSessionReady = [&](HostedSession s) -> QCoro::Task<> { ... };
//   auth.setAuthEmail(u"a@b.c"_s); auth.setAuthPassword(u"secret"_s);
//   co_await auth.signIn();

#include "authlinks.h"
#include "authmanagerinterface.h"

#include <service/hostedbackend.h>
#include <service/sessionstorage.h>
#include <service/veskoapiclient.h>

#include <support/async.h>
#include <support/cancellation.h>

#include <QPointer>
#include <QUuid>

#include <exception>
#include <memory>

namespace vesko {
class Clock;
class TypedSettings;
}

namespace vesko::account {

#define VESKO_AUTH_TEXT(name, setter)                                                                                  \
public:                                                                                                                \
    const QString &name() const { return m_##name; }                                                                   \
    void setter(const QString &value)                                                                                  \
    {                                                                                                                  \
        if (m_##name == value)                                                                                         \
            return;                                                                                                    \
        m_##name = value;                                                                                              \
        Q_EMIT changed();                                                                                              \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
    QString m_##name;

class AuthManager final : public AuthManagerInterface {
    Q_OBJECT
    Q_PROPERTY(QString authEmail READ authEmail WRITE setAuthEmail NOTIFY changed)
    Q_PROPERTY(QString authPassword READ authPassword WRITE setAuthPassword NOTIFY changed)
    Q_PROPERTY(QString authConfirmPassword READ authConfirmPassword WRITE setAuthConfirmPassword NOTIFY changed)
    Q_PROPERTY(QString authReferralCode READ authReferralCode WRITE setAuthReferralCode NOTIFY changed)
    Q_PROPERTY(QString authReferralError READ authReferralErrorOrEmpty NOTIFY changed)
    Q_PROPERTY(bool authMarketingConsent READ authMarketingConsent WRITE setAuthMarketingConsent NOTIFY changed)
    Q_PROPERTY(QString authFirstName READ authFirstName WRITE setAuthFirstName NOTIFY changed)
    Q_PROPERTY(QString authLastName READ authLastName WRITE setAuthLastName NOTIFY changed)
    Q_PROPERTY(QString authRecoveryPassword READ authRecoveryPassword WRITE setAuthRecoveryPassword NOTIFY changed)
    Q_PROPERTY(QString authRecoveryConfirmPassword READ authRecoveryConfirmPassword WRITE setAuthRecoveryConfirmPassword NOTIFY changed)
    Q_PROPERTY(QString authInfoText READ authInfoTextOrEmpty NOTIFY changed)
    Q_PROPERTY(bool isAwaitingEmailConfirmation READ isAwaitingEmailConfirmation NOTIFY changed)
    Q_PROPERTY(bool isRecoverySessionReady READ isRecoverySessionReady NOTIFY changed)
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY changed)

    VESKO_AUTH_TEXT(authEmail, setAuthEmail)
    VESKO_AUTH_TEXT(authPassword, setAuthPassword)
    VESKO_AUTH_TEXT(authConfirmPassword, setAuthConfirmPassword)
    VESKO_AUTH_TEXT(authReferralCode, setAuthReferralCode)
    VESKO_AUTH_TEXT(authFirstName, setAuthFirstName)
    VESKO_AUTH_TEXT(authLastName, setAuthLastName)
    VESKO_AUTH_TEXT(authRecoveryPassword, setAuthRecoveryPassword)
    VESKO_AUTH_TEXT(authRecoveryConfirmPassword, setAuthRecoveryConfirmPassword)

public:
    /// The hosted-backend client and the storage it keeps its session and pending flow in.
    struct Backend {
        HostedBackendClient &client;
        SessionStorage &storage;
    };
    /// How far in the future a stored recovery request may lie (clock changes between runs).
    static constexpr double kResetRequestSkew = 120;

    AuthManager(Backend backend, TypedSettings &defaults, Clock &clock, const VeskoAPIClient *apiClient,
                double passwordResetExpectationWindow = 1800, QObject *parent = nullptr);
    ~AuthManager() override;

    // Published form state.
    bool authMarketingConsent() const { return m_marketingConsent; }
    void setAuthMarketingConsent(bool value);
    std::optional<QString> authReferralError() const { return m_referralError; }
    QString authReferralErrorOrEmpty() const { return m_referralError.value_or(QString()); }
    void setAuthReferralError(std::optional<QString> text);
    std::optional<QString> authInfoText() const { return m_infoText; }
    QString authInfoTextOrEmpty() const { return m_infoText.value_or(QString()); }
    void setAuthInfoText(std::optional<QString> text);
    bool isAwaitingEmailConfirmation() const { return m_awaitingConfirmation; }
    bool isRecoverySessionReady() const { return m_recoverySessionReady; }
    bool isAuthenticating() const { return m_authenticating; }
    std::optional<QUuid> recoveryUserID() const { return m_recoveryUserID; }
    std::optional<QString> activeAuthLink() const { return m_activeLink; }
    QUuid authLinkRevision() const { return m_linkRevision; }
    double passwordResetExpectationWindow() const { return m_window; }
    TypedSettings &defaults() { return m_defaults; }
    const VeskoAPIClient *apiClient() const { return m_api; }
    /// The client a recovery link resolved on (its session lives in memory only).
    HostedBackendClient *recoveryClient() const { return m_recovery ? m_recovery->client.get() : nullptr; }
    bool awaitsSignInLink() const override { return m_backend.client.hasPendingFlow(); }
    std::function<void()> onRecoveryCompleted;

    // Session and current user.
    AuthManager *authManager() override { return this; }
    std::optional<SessionUser> restoreCurrentUser() override;
    void readLegacySessionToken() override;
    QCoro::Task<> resolveInitialSession() override;
    void storeSession(const QString &accessToken, const QString &accountID) override;
    void clearSession() override;
    void applyCurrentUser(const SessionUser &user) override;
    std::optional<HostedSession> handleAuthStateChange(AuthEvent event, std::optional<HostedSession> session) override;
    QCoro::Task<> signOut() override;

    // Sign-in, sign-up, confirmation.
    Q_INVOKABLE QCoro::Task<> signIn();
    QCoro::Task<> signUp();
    QCoro::Task<> resendConfirmation();
    /// The one Russian sentence for a failure.
    QString userMessage(const std::exception_ptr &failure) const;
    QString userMessage(const QString &description) const;
    bool noteUnconfirmedEmail(const std::exception_ptr &failure);

    // Recovery and links.
    QCoro::Task<> requestPasswordReset(std::optional<QString> email = std::nullopt);
    bool isPasswordResetExpected() const;
    bool isPasswordRecoveryLink(const QString &link) const;
    bool isPasswordRecoveryLink(const QUrl &url) const override;
    /// `link` is the raw text of a link in the application's scheme.
    /// Takes a sign-in or recovery link; `authLinkOpened` tells that one came, whatever comes of it.
    void handleAuthLink(const QString &link);
    void handleAuthURL(const QUrl &url) override;
    void enterPasswordRecoveryMode();
    QCoro::Task<> updatePassword();
    void cancelAuthLink();
    void resetAuthFlow() override;
    /// Resolves when the running link task has finished (at once when none runs).
    QCoro::Task<> waitForAuthLink();

    /// The failure's description as the user would read it (before the message table).
    static QString failureDescription(const std::exception_ptr &failure);

Q_SIGNALS:
    void authLinkOpened();

private:
    /// A throw-away client whose session lives in memory only.
    struct RecoveryClient {
        MemorySessionStorage storage;
        std::unique_ptr<HostedBackendClient> client;
    };
    static QCoro::Task<> resolveAuthLink(QPointer<AuthManager> self, QUuid revision, QString link, bool recovery,
                                         CancellationToken cancel, std::shared_ptr<AsyncEvent> done);
    static QCoro::Task<HostedSession> establishSession(std::shared_ptr<RecoveryClient> recovery, HostedBackendClient *shared,
                                                      AuthCallbackPayload payload);
    void finishAuthLink(const QUuid &revision);
    void setAwaitingEmailConfirmation(bool value);
    void setRecoverySessionReady(bool value);
    void setAuthenticating(bool value);
    QString serviceBaseURL() const;
    QCoro::Task<> handOn(HostedSession session);
    double now() const;

    Backend m_backend;
    TypedSettings &m_defaults;
    Clock &m_clock;
    const VeskoAPIClient *m_api;
    double m_window;

    bool m_marketingConsent = false;
    std::optional<QString> m_referralError;
    std::optional<QString> m_infoText;
    bool m_awaitingConfirmation = false;
    bool m_recoverySessionReady = false;
    bool m_authenticating = false;

    QUuid m_linkRevision = QUuid::createUuid();
    std::optional<QString> m_activeLink;
    std::optional<QUuid> m_recoveryUserID;
    std::optional<CancellationSource> m_linkCancel;
    std::shared_ptr<AsyncEvent> m_linkDone;
    std::shared_ptr<RecoveryClient> m_recovery;
    /// The access token last handed to onSessionReady: the client's own event for it is no
    /// second activation.
    std::optional<QString> m_handedToken;
    int m_runningFlows = 0;
};

#undef VESKO_AUTH_TEXT

} // namespace vesko::account
