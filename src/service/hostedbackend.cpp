/*
 * Talks to a hosted sign-in, table and storage backend over HTTP and keeps the signed-in session
 * in the storage it is given. JSON requests go through call(), and hostedAnswer() turns the reply
 * into JSON or a HostedBackendError; upload() builds its own request because its body is raw
 * bytes. The stored session is the shared state: adopt() writes it, and storedSession() reads it
 * afresh, so code resuming after a co_await sees what other coroutines did meanwhile. Sign-in
 * through a link takes two steps, where beginFlow() leaves a record in storage that
 * completeAuthLink() must find and match. The free functions at the end build on the client for
 * token renewal, name sync and diagnostics.
 */
#include "hostedbackend.h"

#include "replyfinished.h"
#include "requestauthorizer.h"
#include "veskoapierror.h"

#include <support/async.h>
#include <support/cancellation.h>
#include <support/checkednumbers.h>
#include <support/clock.h>
#include <support/graphemes.h>
#include <support/identifiers.h>
#include <support/jsoncoding.h>
#include <support/jsonwebtoken.h>
#include <support/sha256.h>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <openssl/rand.h>

#include <atomic>

namespace vesko {

namespace {
// The two records live apart: signing out removes the session but leaves a pending flow, and
// starting a flow leaves the session alone.
const QString kSessionKey = QStringLiteral("session");
const QString kFlowKey = QStringLiteral("pending-flow");

// A missing key and a value of another type both read as an empty string, so callers test
// isEmpty() and need no type checks of their own.
QString str(const nlohmann::json &j, const char *key)
{
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QByteArray randomBytes(int n)
{
    QByteArray out(n, '\0');
    // RAND_bytes reports success only with 1. Throwing here keeps the zero-filled buffer from ever
    // being used as a verifier or state.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), n) != 1)
        throw std::runtime_error("no secure random source");
    return out;
}

// The URL alphabet without padding can stand in a query unescaped. 48 bytes give 64 characters, 16
// bytes give 22.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
} // namespace

// Lenient on purpose of its callers: a missing field is left at its default and nothing is thrown,
// so an answer without an id yields a user with an empty id.
HostedUser HostedUser::fromJson(const nlohmann::json &j)
{
    HostedUser u;
    u.id = str(j, "id");
    if (const QString e = str(j, "email"); !e.isEmpty())
        u.email = e;
    auto meta = j.find("user_metadata");
    if (meta != j.end() && meta->is_object())
        u.userMetadata = *meta;
    auto identities = j.find("identities");
    if (identities != j.end() && identities->is_array()) {
        // Entries without a string provider are skipped; order and duplicates are kept as sent.
        for (const auto &identity : *identities) {
            if (identity.is_object() && identity.contains("provider") && identity["provider"].is_string())
                u.identityProviders.push_back(QString::fromStdString(identity["provider"].get<std::string>()));
        }
    }
    return u;
}

// Writes the same shape that fromJson() reads, so a user survives the trip through storage. Fields
// that fromJson() does not pick up are not kept.
nlohmann::json HostedUser::toJson() const
{
    nlohmann::json j{{"id", id.toStdString()}, {"user_metadata", userMetadata}};
    if (email)
        j["email"] = email->toStdString();
    if (!identityProviders.empty()) {
        nlohmann::json identities = nlohmann::json::array();
        for (const QString &provider : identityProviders)
            identities.push_back({{"provider", provider.toStdString()}});
        j["identities"] = identities;
    }
    return j;
}

// Reads both backend answers and the stored session. An absolute expires_at wins; otherwise
// expires_in is counted from now, so 3600 at now = 1000 expires at 1600 + 3000 = 4600. With
// neither, expiresAt keeps its default.
HostedSession HostedSession::fromJson(const nlohmann::json &j, qint64 now)
{
    HostedSession s;
    s.accessToken = str(j, "access_token");
    s.refreshToken = str(j, "refresh_token");
    // A number that is no whole second in range is no expiry; a far one is held at the end.
    const auto at = j.find("expires_at");
    const auto in = j.find("expires_in");
    if (const auto seconds = at != j.end() ? numbers::exactInteger<qint64>(*at) : std::nullopt)
        s.expiresAt = *seconds;
    else if (const auto lifetime = in != j.end() ? numbers::exactInteger<qint64>(*in) : std::nullopt)
        s.expiresAt = numbers::saturatingAdd(now, *lifetime);
    if (auto u = j.find("user"); u != j.end() && u->is_object())
        s.user = HostedUser::fromJson(*u);
    // A session missing either token cannot be used and later renewed, so it is refused here;
    // storedSession() turns this throw into "no session".
    if (s.accessToken.isEmpty() || s.refreshToken.isEmpty())
        throw HostedBackendError(0, QStringLiteral("invalid_session"), QStringLiteral("the answer holds no session"));
    return s;
}

// Stores the expiry as an absolute time. A stored lifetime would start anew each time the session
// was read back.
nlohmann::json HostedSession::toJson() const
{
    return {{"access_token", accessToken.toStdString()},
            {"refresh_token", refreshToken.toStdString()},
            {"expires_at", expiresAt},
            {"user", user.toJson()}};
}

// Judges the status before the JSON, so a 502 with an HTML body is reported as status 502 with
// empty code and message, while the same body under 200 becomes invalid_json. An empty body counts
// as an empty object, which lets a 204 succeed.
nlohmann::json hostedAnswer(int status, const QByteArray &body)
{
    const auto j = body.isEmpty() ? nlohmann::json::object()
                                  : json::tryParse(body).value_or(nlohmann::json(nlohmann::json::value_t::discarded));
    if (status < 200 || status > 299) {
        // Two spellings of the error fields are accepted, the first non-empty one winning:
        // {"error":"x","message":"y"} gives code x and message y.
        QString code = j.is_object() ? str(j, "error_code") : QString();
        if (code.isEmpty() && j.is_object())
            code = str(j, "error");
        QString message = j.is_object() ? str(j, "msg") : QString();
        if (message.isEmpty() && j.is_object())
            message = str(j, "message");
        throw HostedBackendError(status, code, message);
    }
    if (j.is_discarded())
        throw HostedBackendError(status, QStringLiteral("invalid_json"), QStringLiteral("the answer is not JSON"));
    return j;
}

QByteArray PendingAuthFlow::encode() const
{
    const nlohmann::json flow{{"kind", kind.toStdString()}, {"verifier", verifier.toStdString()}, {"state", state.toStdString()}};
    return QByteArray::fromStdString(flow.dump());
}

// Anything unreadable gives nullopt instead of a throw. An empty kind is accepted; only verifier
// and state are required.
std::optional<PendingAuthFlow> PendingAuthFlow::decode(const QByteArray &bytes)
{
    const auto flow = json::tryParse(bytes);
    if (!flow || !flow->is_object())
        return std::nullopt;
    PendingAuthFlow decoded{str(*flow, "kind"), str(*flow, "verifier"), str(*flow, "state")};
    // Every flow this client starts has both; one without them is no flow of ours.
    if (decoded.verifier.isEmpty() || decoded.state.isEmpty())
        return std::nullopt;
    return decoded;
}

// The base class is initialised first, so the message is converted for what() before it is moved
// into m_message.
HostedBackendError::HostedBackendError(int status, QString code, QString message)
    : std::runtime_error(message.toStdString())
    , m_status(status)
    , m_code(std::move(code))
    , m_message(std::move(message))
{
}

AuthLinkFailure::AuthLinkFailure(Kind kind)
    : m_kind(kind)
    , m_what(description(kind).toStdString())
{
}

QString AuthLinkFailure::description() const { return description(m_kind); }

QString AuthLinkFailure::description(Kind kind)
{
    // Both refusals share one text, so the user is not told that the link belongs to another
    // account. The return after the switch serves only values outside the enum.
    switch (kind) {
    case Kind::invalidLink:
    case Kind::otherAccount:
        return QStringLiteral("Не удалось проверить ссылку. Запроси новое письмо для восстановления пароля.");
    case Kind::expiredLink:
        return QStringLiteral("Ссылка устарела или уже использована. Запроси новое письмо для восстановления пароля.");
    }
    return {};
}

HostedBackendClient::HostedBackendClient(HostedBackendConfig config, SessionStorage &storage, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_storage(storage)
    , m_clock(clock)
    , m_network(this)
    , m_refreshTimer(std::make_unique<ClockTimer>(clock))
{
    m_network.setCache(nullptr);
    QUrl realtime = m_config.realtimeURL;
    if (realtime.isEmpty()) {
        realtime = m_config.projectURL;
        realtime.setScheme(realtime.scheme() == u"https" ? QStringLiteral("wss") : QStringLiteral("ws"));
        realtime.setPath(QStringLiteral("/realtime/v1/websocket"));
    }
    // The callback reads storage when it is called, so a renewed token is picked up without
    // rebuilding the realtime client. Signed out, it falls back to the anon key.
    m_realtime = std::make_unique<RealtimeClient>(realtime, m_config.anonKey, [this] {
        const auto s = storedSession();
        return s ? s->accessToken : m_config.anonKey;
    }, clock, this);
    connect(m_refreshTimer.get(), &ClockTimer::timeout, this, [this] {
        const auto s = storedSession();
        // Renewal starts 60 seconds ahead of expiry. For an expiry at 1000, a tick at 939 does
        // nothing and a tick at 940 renews.
        if (!s || s->expiresAt > numbers::saturatingAdd(now(), 60))
            return;
        // The client is passed as a parameter because the coroutine frame copies parameters,
        // whereas a capture would live in this lambda, which is gone once the slot returns. Nobody
        // awaits the task, so failures end here; the session stays stored and a later tick can try
        // again.
        auto renew = [](HostedBackendClient *self) -> QCoro::Task<> {
            try {
                co_await self->refreshSession();
            } catch (...) {
            }
        };
        renew(this);
    });
}

HostedBackendClient::~HostedBackendClient() = default;

// Wall time in whole seconds, the unit in which expires_at is kept.
qint64 HostedBackendClient::now() const { return m_clock.wallNow().toSecsSinceEpoch(); }

// A record that does not parse or lacks a token reads as signed out, and is left in storage
// untouched. An expired session is still returned; checking the expiry is up to the caller.
std::optional<HostedSession> HostedBackendClient::storedSession() const
{
    const auto bytes = m_storage.retrieve(kSessionKey);
    if (!bytes)
        return std::nullopt;
    const auto j = json::tryParse(*bytes);
    if (!j || !j->is_object())
        return std::nullopt;
    try {
        return HostedSession::fromJson(*j, now());
    } catch (const HostedBackendError &) {
        return std::nullopt;
    }
}

// Answers from storage without a request, so the user is as fresh as the last adopted session,
// even if that has expired.
std::optional<HostedUser> HostedBackendClient::currentUser() const
{
    const auto s = storedSession();
    if (!s)
        return std::nullopt;
    return s->user;
}

// Stores first and signals second, so a directly connected slot that reads the session already
// gets the new one.
void HostedBackendClient::adopt(const HostedSession &session)
{
    m_storage.store(kSessionKey, QByteArray::fromStdString(session.toJson().dump()));
    Q_EMIT sessionChanged();
}

namespace {

// A reply is a child of the client's manager: a client that goes away mid-exchange takes it
// along, and then reads as null here. Otherwise it is released when the caller's frame ends.
class OwnedReply {
public:
    explicit OwnedReply(QNetworkReply *reply)
        : m_reply(reply)
    {
    }
    // Qt requires deleteLater() when a reply may be released from within a slot of its finished
    // signal, which a resumed coroutine can amount to.
    ~OwnedReply()
    {
        if (m_reply)
            m_reply->deleteLater();
    }
    OwnedReply(const OwnedReply &) = delete;
    OwnedReply &operator=(const OwnedReply &) = delete;
    QNetworkReply *get() const { return m_reply; }
    QNetworkReply *operator->() const { return m_reply; }

private:
    QPointer<QNetworkReply> m_reply;
};

} // namespace

// Parameters are taken by value so that they live in the coroutine frame across the co_await. The
// path must start with a slash. Errors reach the caller as HostedBackendError: not configured, no
// session, no HTTP answer, or what hostedAnswer() makes of the reply.
QCoro::Task<nlohmann::json> HostedBackendClient::call(QByteArray method, QString path, std::vector<std::pair<QString, QString>> query,
                                                      std::optional<nlohmann::json> body, bool withSession,
                                                      std::optional<QString> bearerOverride)
{
    if (!isConfigured())
        throw notConfiguredError();
    QUrl url = m_config.projectURL;
    QString basePath = url.path();
    // Trailing slashes go because path brings its own: /base/ and /auth/v1/token join to
    // /base/auth/v1/token, not to a path with a double slash.
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + path);
    if (!query.empty()) {
        QString q;
        for (const auto &[k, v] : query) {
            if (!q.isEmpty())
                q += u'&';
            // Names and values are encoded by hand so that an & or + inside a redirect URL stays
            // part of its value (%26, %2B). The asterisk and comma are left bare for the table
            // filters.
            q += QString::fromLatin1(QUrl::toPercentEncoding(k)) + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(v, ".,*"));
        }
        url.setQuery(q, QUrl::StrictMode);
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // In milliseconds. Qt aborts the request when no bytes move for that long, which ends the wait
    // below.
    request.setTransferTimeout(30000);
    request.setRawHeader("apikey", m_config.anonKey.toUtf8());
    // The bearer is the stored session's token if withSession is set, else the override, else the
    // anon key. The stored token is sent as it is, even if expired: nothing is renewed here.
    QString bearer = bearerOverride.value_or(m_config.anonKey);
    if (withSession) {
        const auto s = storedSession();
        if (!s)
            throw HostedBackendError(401, QStringLiteral("no_session"), QStringLiteral("not signed in"));
        bearer = s->accessToken;
    }
    request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    QByteArray payload;
    if (body) {
        request.setRawHeader("Content-Type", "application/json");
        payload = QByteArray::fromStdString(body->dump());
    }
    const OwnedReply reply(m_network.sendCustomRequest(request, method, payload));
    co_await replyFinished(reply.get());
    // Without an HTTP answer the attribute is absent and reads as 0. Qt also flags a 401 or 500 as
    // an error, but those have a status and go on to hostedAnswer(), which keeps the backend's own
    // code and message.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray bytes = reply->readAll();
    if (status == 0)
        throw HostedBackendError(0, QStringLiteral("network"), reply->errorString());
    co_return hostedAnswer(status, bytes);
}

// Returns the stored session while it lasts and renews it otherwise. An expiry equal to now
// already counts as expired.
QCoro::Task<HostedSession> HostedBackendClient::currentSession()
{
    auto s = storedSession();
    if (!s)
        throw HostedBackendError(401, QStringLiteral("no_session"), QStringLiteral("not signed in"));
    if (s->expiresAt <= now())
        co_return co_await refreshSession();
    co_return *s;
}

QCoro::Task<HostedSession> HostedBackendClient::refreshSession()
{
    // This copy is taken before the request and serves afterwards as the mark for whether storage
    // has changed.
    const auto s = storedSession();
    if (!s)
        throw HostedBackendError(401, QStringLiteral("no_session"), QStringLiteral("not signed in"));
    std::vector<std::pair<QString, QString>> q1 = {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}};
    std::optional<nlohmann::json> b1 = nlohmann::json{{"refresh_token", s->refreshToken.toStdString()}};
    const auto j = co_await call("POST", QStringLiteral("/auth/v1/token"), q1, b1, false);
    HostedSession fresh = HostedSession::fromJson(j, now());
    // Only the session refreshed is replaced: one signed out meanwhile stays signed out, and
    // one signed in or refreshed meanwhile is newer than this answer.
    const auto held = storedSession();
    if (!held)
        throw HostedBackendError(401, QStringLiteral("no_session"), QStringLiteral("signed out meanwhile"));
    // If two renewals overlap, both sending token R1, the first to finish stores R2. The second
    // then finds R2 held instead of R1, drops its own answer and returns the held session.
    if (held->refreshToken != s->refreshToken)
        co_return *held;
    adopt(fresh);
    co_return fresh;
}

// Replaces whatever session is stored, whichever account it belongs to. Storage changes only after
// a complete session has been read from the answer.
QCoro::Task<HostedSession> HostedBackendClient::signInWithPassword(QString email, QString password)
{
    std::vector<std::pair<QString, QString>> q2 = {{QStringLiteral("grant_type"), QStringLiteral("password")}};
    std::optional<nlohmann::json> b2 = nlohmann::json{{"email", email.toStdString()}, {"password", password.toStdString()}};
    const auto j = co_await call("POST", QStringLiteral("/auth/v1/token"), q2, b2, false);
    HostedSession s = HostedSession::fromJson(j, now());
    adopt(s);
    co_return s;
}

// There is one slot for a pending flow, so a new one overwrites the last and links carrying the
// earlier state are refused. The state and the challenge, a hash of the verifier, go out with the
// request; the verifier stays in storage until a code is exchanged.
void HostedBackendClient::beginFlow(const QString &kind, QString *challenge, QString *state)
{
    const PendingAuthFlow flow{kind, base64Url(randomBytes(48)), base64Url(randomBytes(16))};
    *state = flow.state;
    *challenge = base64Url(sha256(flow.verifier.toLatin1()));
    m_storage.store(kFlowKey, flow.encode());
}

// Tells only that a record exists; one that does not decode counts too.
bool HostedBackendClient::hasPendingFlow() const { return m_storage.retrieve(kFlowKey).has_value(); }

// Sends nothing itself. It stores the flow and returns the address to open in a browser; the
// callback then goes to completeAuthLink().
QUrl HostedBackendClient::beginProviderSignIn(const QString &provider)
{
    QString challenge, state;
    beginFlow(QStringLiteral("provider"), &challenge, &state);
    QUrl url = m_config.projectURL;
    QString basePath = url.path();
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + QStringLiteral("/auth/v1/authorize"));
    QUrlQuery query;
    // Values are encoded before they are added, so that an & or + in the callback URL cannot split
    // or alter the query. The challenge needs none, being URL-safe base64 already.
    query.addQueryItem(QStringLiteral("provider"), QString::fromLatin1(QUrl::toPercentEncoding(provider)));
    query.addQueryItem(QStringLiteral("redirect_to"),
                       QString::fromLatin1(QUrl::toPercentEncoding(m_config.authCallbackURL + QStringLiteral("?state=") + state)));
    query.addQueryItem(QStringLiteral("code_challenge"), challenge);
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("s256"));
    // A fresh choice of account at the provider, not the browser's last one.
    query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("select_account"));
    url.setQuery(query);
    return url;
}

// Returns nullopt when the answer carries no access token, in which case the account is not signed
// in yet and the flow stays stored for the link.
QCoro::Task<std::optional<HostedSession>> HostedBackendClient::signUp(QString email, QString password, nlohmann::json metadata)
{
    QString challenge, state;
    beginFlow(QStringLiteral("signup"), &challenge, &state);
    const QString redirect = m_config.authCallbackURL + QStringLiteral("?state=") + state;
    std::vector<std::pair<QString, QString>> q3 = {{QStringLiteral("redirect_to"), redirect}};
    std::optional<nlohmann::json> b3 = nlohmann::json{{"email", email.toStdString()},
                                                {"password", password.toStdString()},
                                                {"data", metadata},
                                                {"code_challenge", challenge.toStdString()},
                                                {"code_challenge_method", "s256"}};
    const auto j = co_await call("POST", QStringLiteral("/auth/v1/signup"), q3, b3, false);
    if (j.contains("access_token")) {
        HostedSession s = HostedSession::fromJson(j, now());
        // Signed in at once, no link is awaited. The flow is removed before adopt() signals, so
        // that listeners do not still see one pending.
        m_storage.remove(kFlowKey);
        adopt(s);
        co_return s;
    }
    co_return std::nullopt;
}

// Starts a new flow with a new state, so a link from an earlier mail no longer matches.
QCoro::Task<> HostedBackendClient::resendSignupConfirmation(QString email)
{
    QString challenge, state;
    beginFlow(QStringLiteral("signup"), &challenge, &state);
    const QString redirect = m_config.authCallbackURL + QStringLiteral("?state=") + state;
    std::vector<std::pair<QString, QString>> q4 = {{QStringLiteral("redirect_to"), redirect}};
    std::optional<nlohmann::json> b4 = nlohmann::json{{"type", "signup"}, {"email", email.toStdString()}};
    co_await call("POST", QStringLiteral("/auth/v1/resend"), q4, b4, false);
}

// Works without a session and stores none. The link leads to recoveryURL, not to the sign-in
// callback, and the session comes when completeAuthLink() accepts it.
QCoro::Task<> HostedBackendClient::sendPasswordRecovery(QString email)
{
    QString challenge, state;
    beginFlow(QStringLiteral("recovery"), &challenge, &state);
    const QString redirect = m_config.recoveryURL + QStringLiteral("?state=") + state;
    std::vector<std::pair<QString, QString>> q5 = {{QStringLiteral("redirect_to"), redirect}};
    std::optional<nlohmann::json> b5 = nlohmann::json{{"email", email.toStdString()}, {"code_challenge", challenge.toStdString()}, {"code_challenge_method", "s256"}};
    co_await call("POST", QStringLiteral("/auth/v1/recover"), q5, b5, false);
}

// Turns a link's credential into a stored session. The state is checked before a request is made,
// and the flow is removed only on success, so after a network failure the same link can be tried
// again.
QCoro::Task<HostedSession> HostedBackendClient::completeAuthLink(AuthCallbackCredential credential)
{
    const auto flowBytes = m_storage.retrieve(kFlowKey);
    if (!flowBytes)
        throw AuthLinkFailure(AuthLinkFailure::Kind::invalidLink);
    // A flow that does not read stays stored as it is: the link is refused, nothing is lost.
    const auto flow = PendingAuthFlow::decode(*flowBytes);
    if (!flow || credential.state.isEmpty() || flow->state != credential.state)
        throw AuthLinkFailure(AuthLinkFailure::Kind::invalidLink);

    HostedSession session;
    switch (credential.kind) {
    // The verifier belongs to the challenge sent when the flow began, which ties the code to the
    // client that asked for it.
    case AuthCallbackCredential::Kind::code: {
        std::vector<std::pair<QString, QString>> q6 = {{QStringLiteral("grant_type"), QStringLiteral("pkce")}};
        std::optional<nlohmann::json> b6 = nlohmann::json{{"auth_code", credential.code.toStdString()}, {"code_verifier", flow->verifier.toStdString()}};
        const auto j = co_await call("POST", QStringLiteral("/auth/v1/token"), q6, b6, false);
        session = HostedSession::fromJson(j, now());
        break;
    }
    case AuthCallbackCredential::Kind::session: {
        // Ask the backend whose tokens these are before adopting them.
        std::vector<std::pair<QString, QString>> q7 = {};
        std::optional<nlohmann::json> b7 = std::nullopt;
        // The link's token is sent as the bearer in place of the anon key. If the backend refuses
        // it, call() throws and storage stays as it was.
        const auto user = co_await call("GET", QStringLiteral("/auth/v1/user"), q7, b7, false, credential.accessToken);
        session.accessToken = credential.accessToken;
        session.refreshToken = credential.refreshToken;
        session.user = HostedUser::fromJson(user);
        // The link gives no lifetime here, so the expiry is taken from the token's exp claim. A
        // missing or non-integral claim leaves the default.
        if (const auto payload = jwtPayload(credential.accessToken); payload && payload->is_object()
            && payload->contains("exp"))
            session.expiresAt = numbers::exactInteger<qint64>((*payload)["exp"]).value_or(session.expiresAt);
        // This session is put together by hand and does not pass the token check in
        // HostedSession::fromJson(), so the check is repeated.
        if (session.accessToken.isEmpty() || session.refreshToken.isEmpty())
            throw AuthLinkFailure(AuthLinkFailure::Kind::invalidLink);
        break;
    }
    case AuthCallbackCredential::Kind::recoveryHash: {
        std::vector<std::pair<QString, QString>> q8 = {};
        std::optional<nlohmann::json> b8 = nlohmann::json{{"type", "recovery"}, {"token_hash", credential.tokenHash.toStdString()}};
        const auto j = co_await call("POST", QStringLiteral("/auth/v1/verify"), q8, b8, false);
        // Tested ahead of fromJson() so that an answer without a session is reported as a bad
        // link, not as invalid_session.
        if (!j.contains("access_token"))
            throw AuthLinkFailure(AuthLinkFailure::Kind::invalidLink);
        session = HostedSession::fromJson(j, now());
        break;
    }
    }
    // Read after the exchange, so a sign-in completed meanwhile counts too. A link may renew the
    // signed-in account but not swap it for another; with nobody signed in, no account is
    // compared. Case is ignored since the same id may be spelled in either.
    const auto current = storedSession();
    if (current && current->user.id.compare(session.user.id, Qt::CaseInsensitive) != 0)
        throw AuthLinkFailure(AuthLinkFailure::Kind::otherAccount);
    // Removed before adopt() signals, so listeners see the session and no pending flow.
    m_storage.remove(kFlowKey);
    adopt(session);
    co_return session;
}

// Replaces the user but keeps the tokens and expiry. If the account was signed out or changed
// while the answer was on its way, the user is dropped instead of being written into someone
// else's session.
void HostedBackendClient::adoptUser(const HostedUser &user)
{
    if (auto s = storedSession(); s && s->user.id == user.id) {
        s->user = user;
        adopt(*s);
    }
}

// Needs a session, else call() throws no_session. The answered user is returned even where
// adoptUser() declines to store it.
QCoro::Task<HostedUser> HostedBackendClient::updateUser(nlohmann::json attributes)
{
    std::vector<std::pair<QString, QString>> q9 = {};
    std::optional<nlohmann::json> b9 = attributes;
    const auto j = co_await call("PUT", QStringLiteral("/auth/v1/user"), q9, b9, true);
    HostedUser user = HostedUser::fromJson(j);
    adoptUser(user);
    co_return user;
}

QCoro::Task<HostedUser> HostedBackendClient::fetchUser()
{
    std::vector<std::pair<QString, QString>> query;
    std::optional<nlohmann::json> body;
    const auto j = co_await call("GET", QStringLiteral("/auth/v1/user"), query, body, true);
    HostedUser user = HostedUser::fromJson(j);
    adoptUser(user);
    co_return user;
}

QCoro::Task<> HostedBackendClient::signOut()
{
    // The session leaves this computer first, so that nothing answered while the revocation is
    // on its way (a refresh, a user update) finds one to store again.
    const auto held = storedSession();
    m_storage.remove(kSessionKey);
    // Signalled even if nobody was signed in.
    Q_EMIT sessionChanged();
    if (!held)
        co_return;
    try {
        std::vector<std::pair<QString, QString>> q10 = {{QStringLiteral("scope"), QStringLiteral("local")}};
        std::optional<nlohmann::json> b10 = std::nullopt;
        // The token goes in as an override: withSession would look in storage and find nothing.
        co_await call("POST", QStringLiteral("/auth/v1/logout"), q10, b10, false, held->accessToken);
    } catch (const HostedBackendError &) {
        // Revoking is best effort: the local session is gone either way.
    }
}

void HostedBackendClient::startAutoRefresh()
{
    // Without a configuration the timer never starts. Ticks of 10 seconds within the 60-second
    // window leave room for several attempts before a session expires.
    if (isConfigured())
        m_refreshTimer->start(std::chrono::seconds(10));
}

bool HostedBackendClient::isConfigured() const
{
    // The scheme is tested as well because QUrl calls a relative URL such as "host" valid, though
    // no request can be sent to it.
    return m_config.projectURL.isValid() && !m_config.projectURL.scheme().isEmpty() && !m_config.anonKey.isEmpty();
}

HostedBackendError HostedBackendClient::notConfiguredError()
{
    return HostedBackendError(0, QStringLiteral("sign_in_unavailable"), QStringLiteral("Вход недоступен: сервис входа не настроен."));
}

QCoro::Task<nlohmann::json> HostedBackendClient::selectWhereEquals(QString table, QString column, bool value, QString orderColumn)
{
    // The names become part of the URL path and the query keys, where a slash or question mark
    // would change the request. A refused name reaches the caller as std::invalid_argument, not as
    // HostedBackendError.
    for (const QString &name : {table, column, orderColumn}) {
        for (const QChar c : name) {
            if (!(c.isLetterOrNumber() || c == u'_'))
                throw std::invalid_argument("table and column names are plain identifiers");
        }
    }
    // For column active, value true and order column position this reads
    // select=*&active=eq.true&order=position.asc.nullslast.
    std::vector<std::pair<QString, QString>> q11 = {{QStringLiteral("select"), QStringLiteral("*")},
                             {column, value ? QStringLiteral("eq.true") : QStringLiteral("eq.false")},
                             {QStringLiteral("order"), orderColumn + QStringLiteral(".asc.nullslast")}};
    std::optional<nlohmann::json> b11 = std::nullopt;
    // Signed out, the rows are asked for with the anon key instead of failing with no_session.
    co_return co_await call("GET", QStringLiteral("/rest/v1/") + table, q11, b11, storedSession().has_value());
}

// Returns the given path unchanged on success; the body of the answer is not read.
QCoro::Task<QString> HostedBackendClient::upload(QString bucket, QString path, QByteArray bytes, QString contentType, QString cacheControl,
                                                 bool upsert)
{
    if (!isConfigured())
        throw notConfiguredError();
    // Splitting "/a", "a/" or "a//b" yields an empty segment, so a leading, trailing or doubled
    // slash is refused, as are the dot segments that would lead out of the bucket's folder.
    for (const QString &segment : path.split(u'/')) {
        if (segment.isEmpty() || segment == u"." || segment == u"..")
            throw std::invalid_argument("storage paths hold plain segments");
    }
    QUrl url = m_config.projectURL;
    QString basePath = url.path();
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    // A slash in the bucket is encoded, one in the path is kept as a separator. StrictMode takes
    // the percent signs as encoding; the default mode would escape them again, making %20 into
    // %2520.
    url.setPath(basePath + QStringLiteral("/storage/v1/object/") + QString::fromLatin1(QUrl::toPercentEncoding(bucket)) + u'/'
                    + QString::fromLatin1(QUrl::toPercentEncoding(path, "/")),
                QUrl::StrictMode);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader("apikey", m_config.anonKey.toUtf8());
    const auto s = storedSession();
    request.setRawHeader("Authorization", "Bearer " + (s ? s->accessToken : m_config.anonKey).toUtf8());
    request.setRawHeader("Content-Type", contentType.toUtf8());
    // cacheControl is just the number of seconds: "3600" is sent as max-age=3600.
    request.setRawHeader("Cache-Control", "max-age=" + cacheControl.toUtf8());
    request.setRawHeader("x-upsert", upsert ? "true" : "false");
    const OwnedReply reply(m_network.post(request, bytes));
    co_await replyFinished(reply.get());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Covers a missing HTTP answer too, since its status is 0. The code is "storage" for each
    // failure and the text comes from Qt, not from the backend's body.
    if (status < 200 || status > 299)
        throw HostedBackendError(status, QStringLiteral("storage"), reply->errorString());
    co_return path;
}

// --- layer ----------------------------------------------------------------------------------

namespace {
// Not an owner: null until set, and whoever sets it must clear it before the client goes. The
// atomic covers the pointer, not calls on the client behind it.
std::atomic<HostedBackendClient *> g_sharedBackend{nullptr};
}

HostedBackendClient *sharedBackendClient() { return g_sharedBackend.load(); }
void setSharedBackendClient(HostedBackendClient *client) { g_sharedBackend = client; }

void installTokenRefreshHandler(HostedBackendClient &client)
{
    // The handler may outlive the client; the guard then reads as null and the caller gets no
    // token.
    QPointer<HostedBackendClient> guard(&client);
    APIRequestAuthorizer::setRefreshHandler([guard](QString stale) -> QCoro::Task<std::optional<QString>> {
        if (!guard)
            co_return std::nullopt;
        const std::optional<QString> token = co_await refreshAccessToken(*guard, stale);
        co_return token;
    });
}

// Gives a token other than staleToken, or nullopt on failure. If two requests fail with T1 and the
// first has already brought in T2, the second finds T2 stored and takes it without another
// renewal.
QCoro::Task<std::optional<QString>> refreshAccessToken(HostedBackendClient &client, QString staleToken)
{
    try {
        const HostedSession session = co_await client.currentSession();
        if (session.accessToken != staleToken)
            co_return session.accessToken;
        const HostedSession fresh = co_await client.refreshSession();
        co_return fresh.accessToken;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Brings the backend's copy of the name in line, as a best effort: unmet conditions and failures
// both end silently.
QCoro::Task<> syncUserName(HostedBackendClient &client, QString userId, QString firstName, std::optional<QString> lastName)
{
    // Cut to 60 graphemes, not code units, so that an emoji or accented letter at the limit is not
    // split.
    const QString first = graphemePrefix(firstName.trimmed(), 60).toString();
    const QString last = graphemePrefix(lastName.value_or(QString()).trimmed(), 60).toString();
    if (first.isEmpty())
        co_return;
    const auto user = client.currentUser();
    if (!user)
        co_return;
    const auto parsed = parseUuid(user->id);
    // The name is sent only if userId is still the signed-in account. Both ids are brought to
    // lower case before they are compared.
    if (!parsed || lowerUuid(*parsed) != userId.toLower())
        co_return;
    nlohmann::json changes = nlohmann::json::object();
    auto stored = [&](const char *key) {
        auto it = user->userMetadata.find(key);
        return it != user->userMetadata.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    if (stored("first_name") != first || !user->userMetadata.contains("first_name"))
        changes["first_name"] = first.toStdString();
    // An empty last name is not sent, so the stored one stays as it is.
    if (!last.isEmpty() && stored("last_name") != last)
        changes["last_name"] = last.toStdString();
    // Nothing differs, so the request is spared.
    if (changes.empty())
        co_return;
    nlohmann::json attributes;
    attributes["data"] = changes;
    try {
        co_await client.updateUser(attributes);
    } catch (...) {
    }
}

// Unlike in syncUserName(), errors pass through: the caller must learn that the password was not
// changed.
QCoro::Task<> updatePassword(HostedBackendClient &client, QString password)
{
    nlohmann::json attributes;
    attributes["password"] = password.toStdString();
    co_await client.updateUser(attributes);
}

QCoro::Task<QString> uploadProblemDiagnostics(HostedBackendClient &client, QString folder, QByteArray bytes)
{
    // The fresh id gives each upload a name of its own, which fits upsert being false. The folder
    // must be non-empty and without outer slashes, or upload() refuses the path.
    const QString path = folder + QStringLiteral("/macos_") + newLowerUuid() + QStringLiteral(".txt");
    co_return co_await client.upload(QStringLiteral("support-diagnostics"), path, bytes, QStringLiteral("text/plain"), QStringLiteral("3600"), false);
}

QCoro::Task<HostedSession> reauthenticateForDeletion(QString, std::optional<QString>, std::optional<QString>)
{
    throw VeskoAPIError::network(QStringLiteral("Повтори вход через провайдера."));
    // Never reached, yet needed: the co_return makes this a coroutine, so the error above is
    // delivered when the task is awaited and not thrown at the call.
    co_return HostedSession{};
}

} // namespace vesko

#include "moc_hostedbackend.cpp"
