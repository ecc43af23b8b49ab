/*
 * Imitates a hosted backend in one process: sign-in, table reads and object storage over HTTP, and
 * change messages over WebSocket. HTTP requests go through answer() to handle(), which tries its
 * routes in order. sessionFor() enters each new token by its digest in the maps, and
 * userIdForToken() looks access tokens up there for HTTP requests and realtime joins alike.
 * Accepted joins are kept in m_joins_, from which insertRow() and sendRealtimeFrame() find their
 * receivers. savedState() and restoreState() carry the users and tokens from one instance to
 * another.
 */
#include "fakehostedbackend.h"

#include <QDateTime>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>

namespace vesko::test {

namespace {
// The URL-safe alphabet without padding is the form of PKCE challenges and JWT parts; the
// challenge comparison in handle() depends on it.
QByteArray b64url(const QByteArray &b) { return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals); }

FakeResponse error(int status, const char *code, const char *message)
{
    return FakeResponse::json(status, QByteArray::fromStdString(nlohmann::json{{"error_code", code}, {"msg", message}}.dump()));
}
FakeResponse ok(const nlohmann::json &j) { return FakeResponse::json(200, QByteArray::fromStdString(j.dump())); }
} // namespace

FakeHostedBackend::FakeHostedBackend(QObject *parent)
    : FakeHostedBackend(0, parent)
{
}

FakeHostedBackend::FakeHostedBackend(quint16 preferredPort, QObject *parent)
    : QObject(parent)
    , m_http(preferredPort)
{
    m_http.setHandler([this](const RecordedRequest &r) { return answer(r); });
    // An upgrade request on the HTTP port is handed to m_ws, so realtime clients can use that port
    // as well as the one in realtimeUrl().
    m_http.setUpgradeHandler([this](QTcpSocket *socket) { m_ws.handleConnection(socket); });
    // Port 0 lets the system pick a free port, which serverPort() reports afterwards.
    m_ws.listen(QHostAddress::LocalHost, 0);
    connect(&m_ws, &QWebSocketServer::newConnection, this, &FakeHostedBackend::onRealtimeConnection);
}

FakeHostedBackend::~FakeHostedBackend()
{
    // The list may still hold sockets that have deleted themselves; their guards read as null and
    // are passed over.
    for (auto &s : m_sockets)
        if (s)
            s->abort();
    m_ws.close();
}

QUrl FakeHostedBackend::realtimeUrl() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/realtime/v1/websocket").arg(m_ws.serverPort()));
}

void FakeHostedBackend::addUser(const QString &email, const QString &password, const QString &userId, nlohmann::json metadata)
{
    // An account without a password keeps an empty digest, which passwordMatches() refuses for any
    // input. Metadata that is no object becomes an empty one.
    m_users.push_back(User{email, password.isEmpty() ? QString() : passwordDigest(password), userId,
                           metadata.is_object() ? std::move(metadata) : nlohmann::json::object(), {QStringLiteral("email")}});
}

// Token lifetimes follow this clock, which may be the fixed m_now. The reuse window for refresh
// tokens reads the system clock instead.
qint64 FakeHostedBackend::now() const { return m_followsWallClock ? QDateTime::currentSecsSinceEpoch() : m_now; }

QString FakeHostedBackend::tokenDigest(const QString &token)
{
    // The token maps are keyed by this digest, so a saved state holds no token that a client could
    // present.
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

namespace {
// The stored digest does not record the number of rounds, so changing it makes passwords saved
// earlier stop matching.
constexpr int kPasswordRounds = 20000;
QByteArray derived(const QString &password, const QByteArray &salt)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, kPasswordRounds, 32);
}
} // namespace

QString FakeHostedBackend::passwordDigest(const QString &password)
{
    // The 16 bytes start uninitialized and are filled as 16 / 4 = 4 whole words; a salt size not
    // divisible by 4 would leave bytes unset.
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / 4);
    // Base64 contains no colon, so the first one marks where the salt ends.
    return QString::fromLatin1(salt.toBase64() + ':' + derived(password, salt).toBase64());
}

bool FakeHostedBackend::passwordMatches(const QString &digest, const QString &password)
{
    const qsizetype colon = digest.indexOf(u':');
    // An empty digest has no colon and gives -1, which turns away accounts without a password.
    if (colon <= 0 || password.isEmpty())
        return false;
    const QByteArray salt = QByteArray::fromBase64(digest.left(colon).toLatin1());
    const QByteArray expected = QByteArray::fromBase64(digest.mid(colon + 1).toLatin1());
    const QByteArray given = derived(password, salt);
    // Every byte compared, so the time taken tells nothing of where they differ.
    unsigned char difference = expected.size() == given.size() ? 0 : 1;
    // The loop stops at the shorter length; a difference in length is already recorded in
    // `difference`.
    for (qsizetype i = 0; i < std::min(expected.size(), given.size()); ++i)
        difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
    return difference == 0;
}

void FakeHostedBackend::setPassword(const QString &userId, const QString &password)
{
    // An unknown id changes nothing. Tokens issued before the change stay in the maps.
    for (auto &u : m_users)
        if (u.id == userId)
            u.passwordDigest = passwordDigest(password);
}

bool FakeHostedBackend::hasPassword(const QString &userId) const
{
    return std::any_of(m_users.begin(), m_users.end(), [&](const User &u) { return u.id == userId && !u.passwordDigest.isEmpty(); });
}

nlohmann::json FakeHostedBackend::savedState() const
{
    // Users, refresh tokens and unexpired access tokens are saved. Authorization codes, used
    // refresh tokens, tables and stored objects are not.
    nlohmann::json users = nlohmann::json::array();
    for (const auto &u : m_users) {
        nlohmann::json identities = nlohmann::json::array();
        for (const QString &provider : u.identities)
            identities.push_back(provider.toStdString());
        users.push_back({{"id", u.id.toStdString()},
                         {"email", u.email.toStdString()},
                         {"password", u.passwordDigest.toStdString()},
                         {"metadata", u.metadata},
                         {"identities", identities}});
    }
    nlohmann::json refresh = nlohmann::json::object();
    for (const auto &[digest, user] : m_refreshTokens)
        refresh[digest.toStdString()] = user.toStdString();
    nlohmann::json access = nlohmann::json::object();
    // The time is read once, so the tokens are judged against the same moment; one that expires
    // exactly then is dropped.
    const qint64 at = now();
    for (const auto &[digest, grant] : m_accessTokens)
        if (grant.expiresAt > at)
            access[digest.toStdString()] = {{"user", grant.userId.toStdString()}, {"expires_at", grant.expiresAt}};
    return {{"users", users}, {"refresh_tokens", refresh}, {"access_tokens", access}};
}

bool FakeHostedBackend::restoreState(const nlohmann::json &state)
{
    // A missing key and a value that is not text both read as an empty string, so callers need a
    // single test.
    const auto text = [](const nlohmann::json &j, const char *key) {
        const auto it = j.find(key);
        return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    if (!state.is_object())
        return false;
    const auto users = state.find("users");
    const auto refresh = state.find("refresh_tokens");
    const auto access = state.find("access_tokens");
    if (users == state.end() || !users->is_array() || refresh == state.end() || !refresh->is_object() || access == state.end()
        || !access->is_object())
        return false;
    // The new state is built in local variables and moved in at the end, so a refused document
    // leaves the present users and tokens as they were.
    std::vector<User> restored;
    for (const auto &u : *users) {
        // One user without an id refuses the whole document, while token entries of the wrong type
        // are merely passed over.
        if (!u.is_object() || text(u, "id").isEmpty())
            return false;
        QStringList identities;
        if (const auto list = u.find("identities"); list != u.end() && list->is_array())
            for (const auto &provider : *list)
                if (provider.is_string())
                    identities << QString::fromStdString(provider.get<std::string>());
        const auto metadata = u.find("metadata");
        restored.push_back(User{text(u, "email"), text(u, "password"), text(u, "id"),
                                metadata != u.end() && metadata->is_object() ? *metadata : nlohmann::json::object(), identities});
    }
    std::map<QString, QString> refreshTokens;
    for (auto it = refresh->begin(); it != refresh->end(); ++it)
        if (it->is_string())
            refreshTokens[QString::fromStdString(it.key())] = QString::fromStdString(it->get<std::string>());
    std::map<QString, Grant> accessTokens;
    for (auto it = access->begin(); it != access->end(); ++it)
        if (it->is_object() && it->contains("expires_at") && (*it)["expires_at"].is_number_integer())
            accessTokens[QString::fromStdString(it.key())] = Grant{text(*it, "user"), (*it)["expires_at"].get<qint64>()};
    m_users = std::move(restored);
    m_refreshTokens = std::move(refreshTokens);
    m_accessTokens = std::move(accessTokens);
    return true;
}

QString FakeHostedBackend::accessTokenFor(const QString &userId)
{
    // The serial number keeps two tokens apart when they are made for one user within the same
    // second; otherwise they would be identical and share a map entry.
    const QByteArray payload = QByteArray::fromStdString(
        nlohmann::json{{"sub", userId.toStdString()}, {"exp", now() + m_lifetime}, {"n", ++m_serial}}.dump());
    // The text has the three parts of a JWT, so a client can read `sub` and `exp`. The last part
    // is a constant; a token is recognised by its digest in m_accessTokens.
    const QString token = QString::fromLatin1(b64url(R"({"alg":"none"})") + '.' + b64url(payload) + ".sig");
    m_accessTokens[tokenDigest(token)] = Grant{userId, now() + m_lifetime};
    return token;
}

nlohmann::json FakeHostedBackend::userJson(const User &u)
{
    // The password digest is left out of what a client receives. Each identity repeats the user's
    // own id.
    nlohmann::json identities = nlohmann::json::array();
    for (const QString &provider : u.identities)
        identities.push_back({{"provider", provider.toStdString()}, {"user_id", u.id.toStdString()}});
    return {{"id", u.id.toStdString()}, {"email", u.email.toStdString()}, {"user_metadata", u.metadata}, {"identities", identities}};
}

void FakeHostedBackend::setIdentities(const QString &userId, QStringList providers)
{
    for (auto &u : m_users) {
        if (u.id == userId)
            u.identities = providers;
    }
}

nlohmann::json FakeHostedBackend::sessionFor(const QString &userId)
{
    // Unguessable: a stand-in's tokens outlive its run.
    const QString refresh = QStringLiteral("refresh-%1-%2").arg(++m_serial).arg(QString::fromLatin1(b64url(QUuid::createUuid().toRfc4122())));
    m_refreshTokens[tokenDigest(refresh)] = userId;
    // An id that belongs to no user still gets a session, whose user object then holds the id
    // alone.
    nlohmann::json user{{"id", userId.toStdString()}};
    for (const auto &u : m_users) {
        if (u.id == userId) {
            user = userJson(u);
        }
    }
    return {{"access_token", accessTokenFor(userId).toStdString()},
            {"refresh_token", refresh.toStdString()},
            {"token_type", "bearer"},
            {"expires_in", m_lifetime},
            {"expires_at", now() + m_lifetime},
            {"user", user}};
}

nlohmann::json FakeHostedBackend::userMetadata(const QString &userId) const
{
    for (const auto &u : m_users)
        if (u.id == userId)
            return u.metadata;
    // A null value tells an unknown user from one whose metadata is empty.
    return nullptr;
}

QString FakeHostedBackend::issueAuthCode(const QString &userId, const QString &codeChallenge)
{
    const QString code = QStringLiteral("code-%1").arg(++m_serial);
    // The challenge is kept beside the user so that the pkce grant can later demand the matching
    // verifier.
    m_codes[code] = {userId, codeChallenge};
    return code;
}

QString FakeHostedBackend::userIdForToken(const QByteArray &authorization) const
{
    // A missing header, another scheme and an unknown token all give an empty id, which callers
    // take as not signed in.
    if (!authorization.startsWith("Bearer "))
        return {};
    auto it = m_accessTokens.find(tokenDigest(QString::fromUtf8(authorization.mid(7))));
    return it == m_accessTokens.end() ? QString() : it->second.userId;
}

FakeResponse FakeHostedBackend::answer(const RecordedRequest &request)
{
    // Typed reads of the body in handle() throw when a value has the wrong type; such a request
    // gets a 400 here instead of an exception in the HTTP server.
    try {
        return handle(request);
    } catch (const nlohmann::json::exception &) {
        return error(400, "bad_json", "Could not parse request body as JSON");
    }
}

FakeResponse FakeHostedBackend::handle(const RecordedRequest &r)
{
    // The browser opens the authorize address: no key goes with it.
    if (r.path == u"/auth/v1/authorize" && r.method == "GET") {
        ++m_authorizeRequests;
        const QString redirect = r.query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded);
        const QString challenge = r.query.queryItemValue(QStringLiteral("code_challenge"));
        // Recorded before the checks below, so a refused request can be examined as well.
        m_lastRedirect = redirect;
        m_lastChallenge = challenge;
        // A provider is enabled by having a user in m_providerUsers, and that user is the one who
        // gets signed in.
        const auto user = m_providerUsers.find(r.query.queryItemValue(QStringLiteral("provider")));
        if (user == m_providerUsers.end() || redirect.isEmpty() || challenge.isEmpty()
            || r.query.queryItemValue(QStringLiteral("code_challenge_method")) != u"s256")
            return error(400, "validation_failed", "Unsupported provider: provider is not enabled");
        QUrl target(redirect);
        // Starting from the target's own query keeps its parameters: ?x=1 becomes
        // ?x=1&code=code-5.
        QUrlQuery query(target);
        query.addQueryItem(QStringLiteral("code"), issueAuthCode(user->second, challenge));
        target.setQuery(query);
        FakeResponse found;
        found.status = 302;
        found.headers.append({QByteArray("Location"), target.toEncoded()});
        return found;
    }
    // The routes below this point need the key; the authorize route has already returned.
    if (r.header("apikey") != anonKey().toUtf8())
        return error(401, "no_api_key", "No API key found in request");
    // An empty body counts as an empty object. One that does not parse is no object either, so
    // field() gives an empty string for each name.
    const auto body = r.body.isEmpty() ? nlohmann::json::object() : nlohmann::json::parse(r.body.toStdString(), nullptr, false);
    auto field = [&](const char *k) { return body.is_object() && body.contains(k) && body[k].is_string() ? QString::fromStdString(body[k]) : QString(); };

    if (r.path == u"/auth/v1/token" && r.method == "POST") {
        const QString grant = r.query.queryItemValue(QStringLiteral("grant_type"));
        if (grant == u"password") {
            // The address is compared first, so the slow key derivation runs for a matching user
            // alone. An unknown address and a wrong password get the same answer.
            for (const auto &u : m_users)
                if (u.email == field("email") && passwordMatches(u.passwordDigest, field("password")))
                    return ok(sessionFor(u.id));
            return error(400, "invalid_credentials", "Invalid login credentials");
        }
        if (grant == u"refresh_token") {
            // A refresh token works once and then moves to m_usedRefreshTokens, while the client
            // gets a new pair.
            const QString token = tokenDigest(field("refresh_token"));
            auto it = m_refreshTokens.find(token);
            if (it == m_refreshTokens.end()) {
                // As the real service does, a token used a moment ago may be used again: a
                // client whose answer was lost on the way asks once more.
                const auto used = m_usedRefreshTokens.find(token);
                // The time stored is that of the first use and is not renewed by a repeat, so
                // repeated requests cannot stretch the window.
                if (used == m_usedRefreshTokens.end() || QDateTime::currentMSecsSinceEpoch() - used->second.second > kRefreshReuseMs)
                    return error(400, "refresh_token_not_found", "Invalid Refresh Token");
                ++m_refreshes;
                return ok(sessionFor(used->second.first));
            }
            // Copied before the erase, which makes `it` invalid.
            const QString user = it->second;
            m_refreshTokens.erase(it);
            m_usedRefreshTokens[token] = {user, QDateTime::currentMSecsSinceEpoch()};
            ++m_refreshes;
            return ok(sessionFor(user));
        }
        if (grant == u"pkce") {
            auto it = m_codes.find(field("auth_code"));
            if (it == m_codes.end())
                return error(400, "flow_state_not_found", "invalid flow state");
            // The client sent the hash when it asked for the code and sends the original now;
            // hashing it again must give the same text.
            const QString challenge = QString::fromLatin1(
                b64url(QCryptographicHash::hash(field("code_verifier").toLatin1(), QCryptographicHash::Sha256)));
            if (challenge != it->second.second)
                return error(400, "bad_code_verifier", "code challenge does not match");
            const QString user = it->second.first;
            // The code is spent by a successful exchange. A wrong verifier returns earlier and
            // leaves it in place.
            m_codes.erase(it);
            return ok(sessionFor(user));
        }
        return error(400, "unsupported_grant_type", "unsupported grant");
    }
    if ((r.path == u"/auth/v1/signup" || r.path == u"/auth/v1/recover" || r.path == u"/auth/v1/resend") && r.method == "POST") {
        m_lastRedirect = r.query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded);
        // A request without a challenge leaves the last one standing, while the redirect above is
        // replaced even by an empty one.
        if (!field("code_challenge").isEmpty())
            m_lastChallenge = field("code_challenge");
        if (r.path == u"/auth/v1/signup") {
            for (const auto &u : m_users)
                if (u.email == field("email"))
                    return error(422, "user_already_exists", "User already registered");
            // The serial number is padded to twelve decimal digits to give the id the shape of a
            // UUID: 7 ends it with 000000000007. A body that is no object makes value() throw,
            // which answer() turns into a 400.
            addUser(field("email"), field("password"), QStringLiteral("9d2e4f60-1a2b-4c3d-8e4f-%1").arg(++m_serial, 12, 10, QLatin1Char('0')),
                    body.value("data", nlohmann::json::object()));
            // No session comes with the answer, so a new user has to sign in separately.
            return ok({{"id", m_users.back().id.toStdString()}, {"email", m_users.back().email.toStdString()}});
        }
        // Recover and resend answer alike whether or not the address is known.
        return ok(nlohmann::json::object());
    }
    if (r.path == u"/auth/v1/verify" && r.method == "POST")
        return error(403, "otp_expired", "Token has expired or is invalid");
    if (r.path == u"/auth/v1/user") {
        const QString user = userIdForToken(r.header("Authorization"));
        if (user.isEmpty())
            return error(401, "bad_jwt", "invalid JWT");
        for (auto &u : m_users) {
            if (u.id != user)
                continue;
            if (r.method == "PUT" && body.contains("data") && body["data"].is_object()) {
                // Keys are merged one at a time: those not sent keep their values, and a null is
                // stored as null.
                for (auto it = body["data"].begin(); it != body["data"].end(); ++it)
                    u.metadata[it.key()] = it.value();
            }
            if (r.method == "PUT" && !field("password").isEmpty())
                u.passwordDigest = passwordDigest(field("password"));
            return ok(userJson(u));
        }
        // Reached when a token names a user who is not in the list, as a restored state may have
        // it.
        return error(404, "user_not_found", "no user");
    }
    if (r.path == u"/auth/v1/logout")
        return FakeResponse::json(204, "");
    if (r.path.startsWith(u"/rest/v1/") && r.method == "GET") {
        const QString table = r.path.mid(9);
        // The count is asked first because operator[] would add an empty entry for an unknown
        // table.
        nlohmann::json rows = m_tables.count(table) ? m_tables[table] : nlohmann::json::array();
        nlohmann::json out = nlohmann::json::array();
        for (const auto &row : rows) {
            bool keep = true;
            for (const auto &item : r.query.queryItems(QUrl::FullyDecoded)) {
                // Of the filters, eq.true and eq.false are applied; another condition leaves the
                // row in.
                if (item.first == u"select" || item.first == u"order")
                    continue;
                const std::string col = item.first.toStdString();
                // A row without the column yields null, which equals neither true nor false, so
                // both filters drop it.
                if (item.second == u"eq.true")
                    keep = keep && row.value(col, nlohmann::json()) == true;
                else if (item.second == u"eq.false")
                    keep = keep && row.value(col, nlohmann::json()) == false;
            }
            if (keep)
                out.push_back(row);
        }
        const QString order = r.query.queryItemValue(QStringLiteral("order"));
        // "created_at.desc" gives "created_at": what follows the dot is not read, and rows are
        // sorted in ascending order.
        const std::string orderColumn = order.section(u'.', 0, 0).toStdString();
        std::stable_sort(out.begin(), out.end(), [&](const nlohmann::json &a, const nlohmann::json &b) {
            const auto &x = a.value(orderColumn, nlohmann::json());
            const auto &y = b.value(orderColumn, nlohmann::json());
            // Rows with a null in the column go last. Two nulls compare as equal, and the stable
            // sort keeps them in their stored order.
            if (x.is_null() != y.is_null())
                return y.is_null();
            return x < y;
        });
        return ok(out);
    }
    if (r.path.startsWith(u"/storage/v1/object/") && r.method == "POST") {
        // The key is the bucket, a slash and the object's path, so its first section names the
        // bucket.
        const QString key = r.path.mid(19);
        if (m_refusedBuckets.contains(key.section(u'/', 0, 0)))
            return error(500, "internal", "storage unavailable");
        // An existing object is replaced only when the request says x-upsert: true; the new
        // headers then replace the old ones with the bytes.
        if (m_objects.count(key) && r.header("x-upsert") != "true")
            return error(409, "Duplicate", "The resource already exists");
        m_objects[key] = StoredObject{r.body, r.header("Content-Type"), r.header("Cache-Control"), r.header("x-upsert")};
        return ok({{"Key", key.toStdString()}});
    }
    return error(404, "not_found", "no route");
}

void FakeHostedBackend::onRealtimeConnection()
{
    while (QWebSocket *socket = m_ws.nextPendingConnection()) {
        // The socket deletes itself after disconnecting, so m_sockets and the message handler hold
        // a guard that turns null instead of a dangling pointer.
        QPointer<QWebSocket> guard(socket);
        m_sockets.push_back(guard);
        // Refused connections are counted too: the handshake completes before the socket is
        // closed.
        ++m_connectionCount;
        if (m_refuseRealtime) {
            socket->close();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QWebSocket::textMessageReceived, this, [this, guard](const QString &text) {
            // A frame of the wrong shape is not answered, as the real server drops it.
            try {
                if (guard)
                    onRealtimeMessage(guard.data(), text);
            } catch (const nlohmann::json::exception &) {
            }
        });
        // The signal comes from the socket itself, so its deletion has to wait for the event loop.
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void FakeHostedBackend::onRealtimeMessage(QWebSocket *socket, const QString &text)
{
    const auto message = nlohmann::json::parse(text.toStdString(), nullptr, false);
    // A silent server drops the frame before counting it, so heartbeats and joins do not rise
    // either.
    if (message.is_discarded() || m_silentRealtime)
        return;
    const std::string event = message.value("event", "");
    const std::string topic = message.value("topic", "");
    // The reference goes back unchanged, as the client uses it to match a reply to its request.
    const nlohmann::json ref = message.value("ref", nlohmann::json());
    auto reply = [&](const char *status) {
        socket->sendTextMessage(QString::fromStdString(
            nlohmann::json{{"topic", topic}, {"event", "phx_reply"}, {"payload", {{"status", status}, {"response", nlohmann::json::object()}}}, {"ref", ref}}
                .dump()));
    };
    if (event == "heartbeat") {
        ++m_heartbeats;
        reply("ok");
    } else if (event == "phx_join") {
        // Counted before the token is checked, so refused joins are included.
        ++m_joins;
        m_joinedTopics << QString::fromStdString(topic);
        const auto payload = message.value("payload", nlohmann::json::object());
        // userIdForToken() expects the form of an Authorization header, hence the prefix.
        const QString user = userIdForToken("Bearer " + QByteArray::fromStdString(payload.value("access_token", "")));
        if (user.isEmpty()) {
            reply("error");
            return;
        }
        // The join is recorded before the reply, so while m_holdJoins is set the client hears no
        // answer but is still sent matching changes.
        m_joins_.push_back(Join{socket, QString::fromStdString(topic), payload["config"].value("postgres_changes", nlohmann::json::array())});
        if (!m_holdJoins)
            reply("ok");
    } else if (event == "phx_leave") {
        // The same socket may have joined other topics; those joins stay.
        std::erase_if(m_joins_, [&](const Join &j) { return j.socket == socket && j.topic == QString::fromStdString(topic); });
        reply("ok");
    }
}

void FakeHostedBackend::insertRow(const QString &table, const nlohmann::json &record, const QString &type)
{
    // The record goes to subscribers alone and is not added to m_tables, so a later table read
    // does not show it.
    for (const auto &join : m_joins_) {
        if (!join.socket)
            continue;
        for (const auto &change : join.changes) {
            if (change.value("table", "") != table.toStdString() || change.value("event", "") != type.toStdString())
                continue;
            // "user_id=eq.42" splits into the column user_id and the value 42. The column must
            // hold text in the record, because value() with a text default throws on another type.
            const QString filter = QString::fromStdString(change.value("filter", ""));
            const QString column = filter.section(QStringLiteral("=eq."), 0, 0);
            const QString value = filter.section(QStringLiteral("=eq."), 1);
            if (!filter.isEmpty() && QString::fromStdString(record.value(column.toStdString(), "")) != value)
                continue;
            nlohmann::json data{{"type", type.toStdString()}, {"table", table.toStdString()}, {"schema", "public"}, {"record", record}};
            // A join with two matching changes receives two frames.
            join.socket->sendTextMessage(QString::fromStdString(
                nlohmann::json{{"topic", join.topic.toStdString()}, {"event", "postgres_changes"}, {"payload", {{"data", data}}}, {"ref", nullptr}}
                    .dump()));
        }
    }
}

void FakeHostedBackend::sendRealtimeFrame(const QString &text)
{
    // The text is sent as given, without a JSON check, once for each join: a socket with two
    // topics gets it twice, each time under its own topic.
    for (const auto &join : m_joins_)
        if (join.socket)
            join.socket->sendTextMessage(QString(text).replace(QStringLiteral("$topic"), join.topic));
}

void FakeHostedBackend::dropRealtime(bool refuseNew, SocketEnd how)
{
    // The setting lasts until the next call, so dropRealtime(false) is also the way to let clients
    // in again.
    m_refuseRealtime = refuseNew;
    m_joins_.clear();
    for (auto &s : m_sockets) {
        // A close frame lets the client see an orderly end; abort() cuts the connection without
        // one, as a network failure would.
        if (s && how == SocketEnd::closeFrame)
            s->close(QWebSocketProtocol::CloseCodeGoingAway);
        else if (s)
            s->abort();
    }
    m_sockets.clear();
}

void FakeHostedBackend::stop()
{
    m_http.stop();
    // Existing sockets are cut, but m_ws keeps listening on its own port until the destructor
    // closes it.
    dropRealtime(false);
}

int FakeHostedBackend::openSockets() const
{
    int n = 0;
    // Sockets that are closing or already deleted do not count, and after dropRealtime() the list
    // is empty.
    for (const auto &s : m_sockets)
        if (s && s->state() == QAbstractSocket::ConnectedState)
            ++n;
    return n;
}

} // namespace vesko::test

#include "moc_fakehostedbackend.cpp"
