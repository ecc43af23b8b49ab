#pragma once
// @brief The hosted-backend client: accounts, table reads, storage and realtime row changes.
//
// Auth lives under "/auth/v1" (password, refresh-token and PKCE grants, sign-up, recovery,
// verify, user, logout), table reads under "/rest/v1/<table>", storage under
// "/storage/v1/object/<bucket>/<path>", realtime on the WebSocket "/realtime/v1/websocket"
// (realtimeclient.h). Every call carries the project's public key in "apikey". The session
// is kept in the SessionStorage (the keyring) under "session"; a pending sign-in or recovery
// flow keeps its PKCE verifier and a state value under "pending-flow".

#include "realtimeclient.h"
#include "sessionstorage.h"

#include <support/clockfwd.h>
#include <support/networkaccess.h>

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vesko {

struct HostedUser {
    QString id;
    std::optional<QString> email;
    nlohmann::json userMetadata = nlohmann::json::object();
    /// The provider of each linked identity ("email", "google"...), as the backend lists them.
    std::vector<QString> identityProviders;
    static HostedUser fromJson(const nlohmann::json &j);
    nlohmann::json toJson() const;
};

struct HostedSession {
    QString accessToken;
    QString refreshToken;
    qint64 expiresAt = 0; // seconds since 1970
    HostedUser user;
    static HostedSession fromJson(const nlohmann::json &j, qint64 now);
    nlohmann::json toJson() const;
};

/// A failure the backend reported (status and its error code) or no answer at all (status 0).
class HostedBackendError : public std::runtime_error {
public:
    HostedBackendError(int status, QString code, QString message);
    int status() const { return m_status; }
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }

private:
    int m_status;
    QString m_code;
    QString m_message;
};

/// The answer of a call: the JSON of a 2xx body (an empty body is an empty object); throws
/// HostedBackendError with the body's code and message for any other status, and
/// "invalid_json" for a 2xx body that is not JSON.
nlohmann::json hostedAnswer(int status, const QByteArray &body);

/// A sign-in or recovery flow waiting for its link, as the storage keeps it under "pending-flow".
struct PendingAuthFlow {
    QString kind; ///< "provider", "signup" or "recovery"
    QString verifier;
    QString state;
    QByteArray encode() const;
    /// Nothing when the bytes are no flow this client wrote (not JSON, no verifier or state).
    static std::optional<PendingAuthFlow> decode(const QByteArray &bytes);
    bool operator==(const PendingAuthFlow &) const = default;
};

/// What a deep link "vesko://auth/..." carries: exactly one credential (an authorization code,
/// a session's two tokens, or a recovery token hash) and the "state" it came back with. The
/// link parser (account/authlinks.h) makes it; completeAuthLink() spends it.
struct AuthCallbackCredential {
    enum class Kind { code, session, recoveryHash };
    Kind kind = Kind::code;
    QString code;         ///< code only
    QString accessToken;  ///< session only
    QString refreshToken; ///< session only
    QString tokenHash;    ///< recoveryHash only
    /// The "state" parameter the link came back with; empty when it has none.
    QString state;
    bool operator==(const AuthCallbackCredential &) const = default;
};

/// An authentication link that cannot be used, with the sentence the user sees: one that does
/// not read or names no flow pending here (invalidLink), one the backend says has expired
/// (expiredLink), or one for an account other than the signed-in one (otherAccount, which the
/// user is told as an invalid link). The link parser and completeAuthLink() both throw it.
class AuthLinkFailure : public std::exception {
public:
    enum class Kind { invalidLink, expiredLink, otherAccount };
    explicit AuthLinkFailure(Kind kind);
    Kind kind() const { return m_kind; }
    QString description() const;
    static QString description(Kind kind);
    const char *what() const noexcept override { return m_what.c_str(); }
    bool operator==(const AuthLinkFailure &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
    std::string m_what;
};

struct HostedBackendConfig {
    QUrl projectURL;
    QString anonKey;
    /// Empty: derived from the project URL (ws/wss + "/realtime/v1/websocket").
    QUrl realtimeURL;
    QString authCallbackURL = QStringLiteral("vesko://auth/callback");
    QString recoveryURL = QStringLiteral("vesko://auth/recovery");
};

class HostedBackendClient : public QObject {
    Q_OBJECT
public:
    HostedBackendClient(HostedBackendConfig config, SessionStorage &storage, Clock &clock, QObject *parent = nullptr);
    ~HostedBackendClient() override;

    const HostedBackendConfig &config() const { return m_config; }
    /// Both the project address and its key are set. Without them every request fails with
    /// notConfiguredError() at once and nothing is sent: sign-in is unavailable.
    bool isConfigured() const;
    static HostedBackendError notConfiguredError();

    // --- auth ------------------------------------------------------------------------------
    /// The stored session, refreshed first when it has expired; throws when there is none.
    QCoro::Task<HostedSession> currentSession();
    std::optional<HostedSession> storedSession() const;
    /// Renews the stored session. The answer replaces only that session: signed out meanwhile
    /// it throws, and a session stored meanwhile is returned as it is.
    QCoro::Task<HostedSession> refreshSession();
    QCoro::Task<HostedSession> signInWithPassword(QString email, QString password);
    /// A session when the account needs no confirmation; nothing while it waits for the e-mail.
    QCoro::Task<std::optional<HostedSession>> signUp(QString email, QString password, nlohmann::json metadata);
    QCoro::Task<> resendSignupConfirmation(QString email);
    QCoro::Task<> sendPasswordRecovery(QString email);
    /// Completes a deep link; only while this installation has a flow pending with the link's
    /// state, and never replacing a signed-in account by another.
    QCoro::Task<HostedSession> completeAuthLink(AuthCallbackCredential credential);
    bool hasPendingFlow() const;
    /// Starts a sign-in with `provider` ("google", "apple"...) in the user's browser: the
    /// backend's authorize address with a PKCE challenge, coming back to the authentication
    /// callback link with the flow's state; completeAuthLink() ends it.
    QUrl beginProviderSignIn(const QString &provider);
    QCoro::Task<HostedUser> updateUser(nlohmann::json attributes);
    /// The current user as the backend holds it now (GET "/auth/v1/user"); the stored session
    /// takes it when it is the session's user.
    QCoro::Task<HostedUser> fetchUser();
    std::optional<HostedUser> currentUser() const;
    /// Removes the local session at once, then asks the backend to revoke it (best effort).
    QCoro::Task<> signOut();
    /// Renews the session in the background shortly before it expires.
    void startAutoRefresh();

    // --- data ------------------------------------------------------------------------------
    /// GET /rest/v1/<table>?select=*&<column>=eq.<value>&order=<orderColumn>.asc.nullslast
    QCoro::Task<nlohmann::json> selectWhereEquals(QString table, QString column, bool value, QString orderColumn);
    /// Stores `bytes` at `path` of `bucket`; returns the object path.
    QCoro::Task<QString> upload(QString bucket, QString path, QByteArray bytes, QString contentType, QString cacheControl, bool upsert);

    RealtimeClient &realtime() { return *m_realtime; }

Q_SIGNALS:
    void sessionChanged();

private:
    QCoro::Task<nlohmann::json> call(QByteArray method, QString path, std::vector<std::pair<QString, QString>> query,
                                     std::optional<nlohmann::json> body, bool withSession,
                                     std::optional<QString> bearerOverride = std::nullopt);
    void adopt(const HostedSession &session);
    /// The stored session takes `user` when it is the session's user.
    void adoptUser(const HostedUser &user);
    void beginFlow(const QString &kind, QString *challenge, QString *state);
    qint64 now() const;

    HostedBackendConfig m_config;
    SessionStorage &m_storage;
    Clock &m_clock;
    VeskoNetworkAccessManager m_network;
    std::unique_ptr<RealtimeClient> m_realtime;
    std::unique_ptr<ClockTimer> m_refreshTimer;
};

// --- the application's layer over the shared client -------------------------------------------

/// The process-wide client; the application creates it once at start from its build settings
/// (project URL, public key) and the keyring storage. Null until then.
HostedBackendClient *sharedBackendClient();
void setSharedBackendClient(HostedBackendClient *client);
/// Registers refreshAccessToken() over `client` as the service client's token-refresh handler.
void installTokenRefreshHandler(HostedBackendClient &client);

/// The token-refresh handler of the service client: the current session's token, refreshed
/// when it equals the stale one; nothing on any failure.
QCoro::Task<std::optional<QString>> refreshAccessToken(HostedBackendClient &client, QString staleToken);
/// Trims both names to 60 characters and writes "first_name"/"last_name" when they changed.
QCoro::Task<> syncUserName(HostedBackendClient &client, QString userId, QString firstName, std::optional<QString> lastName);
QCoro::Task<> updatePassword(HostedBackendClient &client, QString password);
/// Stores support diagnostics in the private bucket "support-diagnostics" under
/// "<folder>/macos_<uuid>.txt" and returns that object path (not a public address).
QCoro::Task<QString> uploadProblemDiagnostics(HostedBackendClient &client, QString folder, QByteArray bytes);
/// Re-authentication before account deletion: no provider sign-in exists on this platform.
QCoro::Task<HostedSession> reauthenticateForDeletion(QString provider, std::optional<QString> identityToken, std::optional<QString> nonce);

} // namespace vesko
