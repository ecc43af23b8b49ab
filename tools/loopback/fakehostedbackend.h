#pragma once
// @brief A hosted backend on 127.0.0.1: auth, table reads, storage and realtime, for the tests
// and for the local stand-in of the service.
//
// HTTP goes to a FakeHttpServer: "/auth/v1/token" (grant_type password, refresh_token, pkce),
// "/auth/v1/signup", "/auth/v1/recover", "/auth/v1/resend", "/auth/v1/verify", "/auth/v1/user"
// (GET, PUT), "/auth/v1/logout", "/rest/v1/<table>" and "/storage/v1/object/<bucket>/<path>".
// Realtime is a QWebSocketServer speaking the channel protocol (phx_join with
// postgres_changes, phx_reply, heartbeat, postgres_changes events). Access tokens are
// unsigned JWTs with "sub" and "exp". Passwords are kept as salted PBKDF2 digests and tokens as
// SHA-256 digests, so what savedState() hands out holds no secret in the clear.
//
//   FakeHostedBackend backend;
//   backend.addUser("a@b.c", "secret", "0b8c6c4e-...");
//   config.projectURL = backend.projectUrl(); config.realtimeURL = backend.realtimeUrl();
//   backend.insertRow("transcripts", {{"user_id", id}});

#include "fakehttpserver.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <nlohmann/json.hpp>

#include <map>
#include <vector>

namespace vesko::test {

class FakeHostedBackend : public QObject {
    Q_OBJECT
public:
    struct StoredObject {
        QByteArray bytes;
        QByteArray contentType;
        QByteArray cacheControl;
        QByteArray upsert;
    };

    explicit FakeHostedBackend(QObject *parent = nullptr);
    /// Listens on `preferredPort` of 127.0.0.1 when it is free, else on any free port.
    explicit FakeHostedBackend(quint16 preferredPort, QObject *parent = nullptr);
    ~FakeHostedBackend() override;

    QUrl projectUrl() const { return m_http.baseUrl(); }
    QUrl realtimeUrl() const;
    QString anonKey() const { return QStringLiteral("anon-test-key"); }
    FakeHttpServer &http() { return m_http; }

    void addUser(const QString &email, const QString &password, const QString &userId, nlohmann::json metadata = nlohmann::json::object());
    /// Seconds an issued access token lives (its "exp" is the fake's wall time plus this).
    void setTokenLifetime(qint64 seconds) { m_lifetime = seconds; }
    void setNow(qint64 secondsSince1970) { m_now = secondsSince1970; }
    /// Tokens are issued on the wall clock from now on, however long the backend runs.
    void followWallClock() { m_followsWallClock = true; }
    /// Sets the password of a user, who signs in with it from now on.
    void setPassword(const QString &userId, const QString &password);
    /// Whether the user has a password to sign in with (one added without has none).
    bool hasPassword(const QString &userId) const;
    /// The users, their metadata and the tokens issued and not yet expired, as digests, to
    /// give to restoreState() in a later run.
    nlohmann::json savedState() const;
    /// Takes back what savedState() gave; false (and nothing taken) for a state it cannot read.
    bool restoreState(const nlohmann::json &state);
    /// The answer to one request, as the backend's port gives it.
    FakeResponse answer(const RecordedRequest &request);
    /// An authorisation code for a pending flow, as the confirmation e-mail's link carries it.
    QString issueAuthCode(const QString &userId, const QString &codeChallenge);
    QString lastCodeChallenge() const { return m_lastChallenge; }
    QString lastRedirect() const { return m_lastRedirect; }
    QString accessTokenFor(const QString &userId);
    nlohmann::json userMetadata(const QString &userId) const;
    /// The providers of the user's linked identities ("email" for every added user).
    void setIdentities(const QString &userId, QStringList providers);
    /// Who signs in on `provider`'s page: its authorize address then redirects at once to the
    /// flow's redirect with a PKCE code for that user, as the real one does after the
    /// provider's sign-in. A provider without a user is refused as not enabled.
    void setProviderUser(const QString &provider, const QString &userId) { m_providerUsers[provider] = userId; }
    int authorizeRequests() const { return m_authorizeRequests; }
    /// The user an "Authorization: Bearer <token>" value signs as; empty for an unknown token.
    QString userIdForToken(const QByteArray &authorization) const;

    void setTable(const QString &table, nlohmann::json rows) { m_tables[table] = std::move(rows); }
    const std::map<QString, StoredObject> &objects() const { return m_objects; }
    /// Uploads to `bucket` fail with 500 from now on.
    void refuseBucket(const QString &bucket) { m_refusedBuckets << bucket; }

    /// Sends an INSERT (or UPDATE) of `record` to every joined channel whose filter matches.
    void insertRow(const QString &table, const nlohmann::json &record, const QString &type = QStringLiteral("INSERT"));
    /// Sends `text` as it is to every joined channel's socket, with "$topic" replaced by the
    /// channel's topic: frames no well-behaved server would send.
    void sendRealtimeFrame(const QString &text);
    /// How the server ends a realtime socket: with a close frame, or by dropping the connection.
    enum class SocketEnd { closeFrame, drop };
    /// Closes every realtime socket; while `refuse` is set, new sockets are closed at once.
    void dropRealtime(bool refuseNew, SocketEnd how = SocketEnd::drop);
    /// While set, joins are received but not answered (a server that is slow to subscribe).
    void holdJoins(bool hold) { m_holdJoins = hold; }
    /// While set, the realtime sockets stay open but nothing they send is answered, heartbeats
    /// included (a connection whose packets are silently dropped).
    void silenceRealtime(bool silent) { m_silentRealtime = silent; }
    void acceptRealtime() { m_refuseRealtime = false; }
    /// The backend goes away: nothing listens on its port and every open connection, realtime
    /// ones included, ends. restart() listens again on the same port.
    void stop();
    bool restart() { return m_http.restart(); }
    /// The topic of every join received, in order.
    QStringList joinedTopics() const { return m_joinedTopics; }

    int refreshCount() const { return m_refreshes; }
    int joinCount() const { return m_joins; }
    int heartbeatCount() const { return m_heartbeats; }
    /// Realtime sockets opened so far, refused ones included.
    int connectionCount() const { return m_connectionCount; }
    int openSockets() const;

private:
    FakeResponse handle(const RecordedRequest &request);
    nlohmann::json sessionFor(const QString &userId);
    void onRealtimeConnection();
    void onRealtimeMessage(QWebSocket *socket, const QString &text);

    struct User {
        QString email;
        QString passwordDigest; ///< "<salt, base64>:<PBKDF2-SHA256, base64>"; empty: none
        QString id;
        nlohmann::json metadata;
        QStringList identities;
    };
    static nlohmann::json userJson(const User &u);
    struct Join {
        QPointer<QWebSocket> socket;
        QString topic;
        nlohmann::json changes;
    };

    FakeHttpServer m_http;
    QWebSocketServer m_ws{QStringLiteral("fake-realtime"), QWebSocketServer::NonSecureMode};
    std::vector<User> m_users;
    static QString tokenDigest(const QString &token);
    static QString passwordDigest(const QString &password);
    static bool passwordMatches(const QString &digest, const QString &password);
    qint64 now() const;

    std::map<QString, QString> m_refreshTokens; // token digest -> user id
    std::map<QString, std::pair<QString, qint64>> m_usedRefreshTokens; // token digest -> user id, when it was used
    static constexpr qint64 kRefreshReuseMs = 10000;
    struct Grant {
        QString userId;
        qint64 expiresAt = 0;
    };
    std::map<QString, Grant> m_accessTokens; // token digest -> whose, until when
    std::map<QString, std::pair<QString, QString>> m_codes; // code -> (user id, challenge)
    std::map<QString, nlohmann::json> m_tables;
    std::map<QString, StoredObject> m_objects;
    QStringList m_refusedBuckets;
    std::vector<Join> m_joins_;
    QStringList m_joinedTopics;
    std::vector<QPointer<QWebSocket>> m_sockets;
    QString m_lastChallenge;
    std::map<QString, QString> m_providerUsers;
    int m_authorizeRequests = 0;
    QString m_lastRedirect;
    qint64 m_lifetime = 3600;
    qint64 m_now = 1'772'352'000; // 2026-03-01T08:00:00Z, the virtual clock's start
    bool m_followsWallClock = false;
    int m_refreshes = 0;
    int m_joins = 0;
    int m_heartbeats = 0;
    int m_connectionCount = 0;
    int m_serial = 0;
    bool m_refuseRealtime = false;
    bool m_holdJoins = false;
    bool m_silentRealtime = false;
};

} // namespace vesko::test
