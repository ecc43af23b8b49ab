// The request pipeline: URL building, headers, the guard, the token authoriser, the 401 retry,
// the error envelope with its Russian texts and the transport mapping.

#include "servicetestsupport.h"

#include <coroutinetest.h>
#include <fakehttpserver.h>
#include <testenvironment.h>

#include <service/requestauthorizer.h>
#include <support/jsonwebtoken.h>
#include <support/networkaccess.h>
#include <service/veskoapierror.h>

#include <QCoreApplication>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/socket.h>

using namespace vesko;
using namespace vesko::test;

namespace {

// Drives requests through the client against a local fake server and checks both what goes out and
// what a failure turns into. A request is built from a base address, path and optional token;
// sending it consults the guard, may renew the token before or after a 401, and returns any HTTP
// reply as a plain value; validating that reply is what turns a bad status into an error with its
// text. Time and reachability come from the rig, so time-outs and outages are set off by hand. The
// refresh handler is shared by the whole process, so each test must leave it cleared.
const QString kPipelineSub = QStringLiteral("0b8c6c4e-8f43-4f7b-9a62-3f0c2a1d9e10");

// One error reply and the text a user should see for it. A known code beats the status: 401 with
// transcription_busy gives the "another recording" text, not the expired session. Codes match by
// exact case, so Rate_Limited counts as unknown and the status 429 decides.
struct ErrorCase {
    int status;
    const char *code;    // nullptr: no envelope code
    // Null leaves the field out, while "" sends it empty; the two are different cases. Most known
    // codes ignore the message, some show it when it is not empty, and two look inside it:
    // rate_limited gives the export text for a message about export, and validation_error finds
    // "duration exceeds" in any case.
    const char *message; // nullptr: no envelope message
    const char *expected;
};

// Both tables: every code row, then every status row.
const ErrorCase kErrorCases[] = {
    {400, "summary_unavailable", "Итоги позже", "Итоги позже"},
    {400, "summary_unavailable", "", "Не удалось подготовить итоги. Разговор сохранён; попробуй ещё раз."},
    {409, "transcription_identity_conflict", "x", "Эта попытка относится к другой записи. Исходная запись сохранена."},
    {410, "transcription_deleted", "x", "Эта запись уже удалена. Повторная отправка не восстановит её."},
    {504, "transcription_timeout", "x", "Обработка записи заняла слишком много времени. Повтори попытку."},
    {401, "transcription_busy", "x", "Другая запись ещё обрабатывается. Повтори попытку после её завершения."},
    {401, "unauthorized", "x", "Сессия истекла. Войди в Vesko снова."},
    {503, "auth_context_unavailable", "x", "Не удалось проверить доступ к аккаунту. Попробуй ещё раз."},
    {500, "internal_error", "x", "На сервере произошла ошибка. Попробуй ещё раз."},
    {502, "egress_unavailable", "x", "Сервис расшифровки недоступен. Повтори попытку."},
    {502, "egress_auth_failed", "x", "Сервис расшифровки недоступен. Повтори попытку."},
    {400, "unsupported_transcription_model", "x", "Эта модель недоступна для выбранного провайдера. Обнови настройки расшифровки."},
    {400, "unsupported_transcription_provider", "x", "Выбранный провайдер расшифровки пока недоступен."},
    {400, "invalid_credentials", "x", "Неверный email или пароль"},
    {403, "email_not_confirmed", "x", "Почта не подтверждена. Проверь письмо и перейди по ссылке"},
    {409, "email_exists", "x", "Пользователь с таким email уже существует"},
    {400, "invalid_token", "x", "Ссылка недействительна или срок её действия истёк"},
    {429, "export_rate_limited", "x", "Экспорт доступен раз в 24 часа. Попробуй позже."},
    {503, "referrals_unavailable", "Друзья позже", "Друзья позже"},
    {503, "referrals_unavailable", "", "Не удалось загрузить друзей и бонусы. Попробуй ещё раз."},
    {429, "support_rate_limited", "Лимит", "Лимит"},
    {429, "support_rate_limited", "", "Слишком много обращений за сутки. Напиши на support@vesko.app."},
    {429, "rate_limited", "Экспорт уже был", "Экспорт доступен раз в 24 часа. Попробуй позже."},
    {429, "rate_limited", "", "Слишком много попыток. Попробуй чуть позже"},
    {400, "password_not_available", "x", "Для этого способа входа удаление аккаунта по паролю недоступно."},
    {400, "validation_error", "Audio DURATION Exceeds limit", "Запись слишком длинная. Попробуй более короткую."},
    {400, "validation_error", "bad field", "Не удалось обработать запись. Проверь данные и попробуй снова."},
    {451, "transcription_region_blocked", "x",
     "Сервер расшифровки сейчас недоступен. Попробуй позже, а если ошибка повторяется — напиши в поддержку"},
    {503, "transcription_provider_busy", "x", "Сервер расшифровки временно недоступен. Попробуй ещё раз."},
    {500, "transcription_failed", "x", "Сервер расшифровки временно недоступен. Попробуй ещё раз."},
    // No code, or an unknown one: the status decides.
    {429, nullptr, nullptr, "Слишком много попыток. Попробуй чуть позже."},
    {429, "Rate_Limited", "Свой текст", "Слишком много попыток. Попробуй чуть позже."},
    {401, nullptr, "Свой текст", "Сессия истекла. Войди в Vesko снова."},
    {500, nullptr, nullptr, "На сервере произошла ошибка. Попробуй ещё раз."},
    {501, "unknown", "Свой текст", "На сервере произошла ошибка. Попробуй ещё раз."},
    {505, nullptr, nullptr, "На сервере произошла ошибка. Попробуй ещё раз."},
    {599, nullptr, nullptr, "На сервере произошла ошибка. Попробуй ещё раз."},
    {502, nullptr, nullptr, "Сервер расшифровки временно недоступен. Попробуй ещё раз."},
    {503, nullptr, nullptr, "Сервер расшифровки временно недоступен. Попробуй ещё раз."},
    {504, nullptr, nullptr, "Расшифровка заняла слишком много времени. Попробуй более короткую запись."},
    {404, "unknown_code", "Не найдено", "Не найдено"},
    {404, "unknown_code", "", "Не удалось выполнить запрос. Попробуй ещё раз."},
    {400, nullptr, nullptr, "Не удалось выполнить запрос. Попробуй ещё раз."},
    {403, "forbidden", "Запрещено", "Запрещено"},
    {403, nullptr, "Запрещено", "Не удалось выполнить запрос. Попробуй ещё раз."},
    {409, nullptr, nullptr, "Не удалось выполнить запрос. Попробуй ещё раз."},
};

// Builds {"error":{...}} with only the fields that are given. Starting from an explicit object
// matters: with both arguments null the inner value is then {} and not null.
QByteArray envelope(const char *code, const char *message)
{
    nlohmann::json error = nlohmann::json::object();
    if (code)
        error["code"] = code;
    if (message)
        error["message"] = message;
    return QByteArray::fromStdString(nlohmann::json{{"error", error}}.dump());
}

class PipelineTest : public IsolatedTest {
protected:
    // Handlers installed by the tests capture local variables by reference. Left in place, one
    // would outlive them and be called by a later test with dangling references.
    void TearDown() override { APIRequestAuthorizer::setRefreshHandler({}); }

    // Runs the callable and hands back the error it throws, so a test can check several of its
    // properties. Other exception types are not caught here and fail the test by themselves.
    template<typename F>
    VeskoAPIError expectApiError(F &&make)
    {
        try {
            make();
        } catch (const VeskoAPIError &e) {
            return e;
        }
        // FAIL() cannot be used in a function that returns a value, so the failure is recorded and
        // a placeholder error is returned to let the test go on.
        ADD_FAILURE() << "no VeskoAPIError";
        return VeskoAPIError::invalidResponse();
    }

    // Without a token the request has no Authorization header. An empty QString is still a token
    // that was given, and it leads to a different case, tested further down.
    ServiceRequest get(const QString &path, const std::optional<QString> &token = std::nullopt)
    {
        return VeskoAPIClient::makeRequest(server.baseUrl().toString(), path, "GET", token);
    }

    // Declared before the rig, so it is destroyed after it: sessions in the rig go away while the
    // server they talk to still exists.
    FakeHttpServer server;
    ClientRig rig;
};

TEST_F(PipelineTest, EveryErrorReplyGetsItsExactRussianText)
{
    auto client = rig.client();
    for (const auto &c : kErrorCases) {
        SCOPED_TRACE(testing::Message() << c.status << " " << (c.code ? c.code : "-"));
        // The row's index makes the path unique, so a reply queued for one row can never answer
        // another. The subtraction needs c to be a reference into the table; with a copy it would
        // be meaningless.
        const QString path = QStringLiteral("/v1/probe/") + QString::number(&c - kErrorCases);
        // When both fields are null the body is empty, which tests the case where only the status
        // is known.
        server.enqueue("GET", path, FakeResponse::json(c.status, c.code || c.message ? envelope(c.code, c.message) : QByteArray()));
        // Sending does not throw for an error status. The 401 rows carry no token, so they are not
        // retried and reach validation as they are.
        const ServiceReply reply = runTask(client.send(get(path)));
        const VeskoAPIError error = expectApiError([&] { client.validate(reply); });
        EXPECT_EQ(error.kind(), VeskoAPIError::Kind::api);
        EXPECT_EQ(error.statusCode(), c.status);
        EXPECT_EQ(error.description(), QString::fromUtf8(c.expected));
        // A half envelope (code without message) counts as none.
        if (c.code && c.message)
            EXPECT_EQ(error.backendCode(), QString::fromUtf8(c.code));
        else
            EXPECT_EQ(error.backendCode(), std::nullopt);
    }
}

TEST_F(PipelineTest, BodiesThatAreNoEnvelopeAndSuccessfulReplies)
{
    auto client = rig.client();
    server.enqueue("GET", "/v1/a", FakeResponse::text(500, "<html>oops</html>", "text/html"));
    // A body that is not JSON must not surface as a parse error; the status 500 alone picks the
    // text.
    auto e = expectApiError([&] { client.validate(runTask(client.send(get("/v1/a")))); });
    EXPECT_EQ(e.backendCode(), std::nullopt);
    EXPECT_EQ(e.description(), QStringLiteral("На сервере произошла ошибка. Попробуй ещё раз."));

    // A numeric code spoils the whole envelope, message included. Had the message survived, a 404
    // would show "m" instead of the general text.
    server.enqueue("GET", "/v1/b", FakeResponse::json(404, R"({"error":{"code":7,"message":"m"}})"));
    e = expectApiError([&] { client.validate(runTask(client.send(get("/v1/b")))); });
    EXPECT_EQ(e.backendCode(), std::nullopt);
    EXPECT_EQ(e.description(), QStringLiteral("Не удалось выполнить запрос. Попробуй ещё раз."));

    // A 2xx reply is a success even with an error envelope in its body.
    server.enqueue("GET", "/v1/c", FakeResponse::json(201, envelope("internal_error", "boom")));
    EXPECT_NO_THROW(client.validate(runTask(client.send(get("/v1/c")))));

    // Covers a reply that did not come over HTTP: its status means nothing, so it gets a kind of
    // its own before any status rule applies.
    ServiceReply notHttp;
    notHttp.isHttp = false;
    e = expectApiError([&] { client.validate(notHttp); });
    EXPECT_EQ(e.kind(), VeskoAPIError::Kind::invalidResponse);
    EXPECT_EQ(e.description(), QStringLiteral("Сервер вернул неожиданный ответ."));
}

TEST_F(PipelineTest, MakeURLTrimsKeepsBasePathAndOrdersTheQuery)
{
    // The two bases differ in surrounding whitespace and a trailing slash, the two paths in a
    // leading one. Both must join with exactly one slash and keep /base.
    const QUrl a = VeskoAPIClient::makeURL(QStringLiteral("  https://api.example.com/base\n"), QStringLiteral("/v1/config"));
    const QUrl b = VeskoAPIClient::makeURL(QStringLiteral("https://api.example.com/base/"), QStringLiteral("v1/config"));
    EXPECT_EQ(a.toString(), QStringLiteral("https://api.example.com/base/v1/config"));
    EXPECT_EQ(a, b);

    // The query keeps the order given, timezone before before, and is not sorted. Reserved
    // characters in values are escaped: a bare + would be read as a space by many servers, and a
    // bare & would start a new parameter. A missing value gives the name alone, without an equals
    // sign.
    const QUrl q = VeskoAPIClient::makeURL(QStringLiteral("http://h"), QStringLiteral("/v1/x"),
                                           {{QStringLiteral("timezone"), QStringLiteral("Etc/GMT+3")},
                                            {QStringLiteral("before"), QStringLiteral("a b&c")},
                                            {QStringLiteral("flag"), std::nullopt}});
    EXPECT_EQ(q.toString(QUrl::FullyEncoded), QStringLiteral("http://h/v1/x?timezone=Etc%2FGMT%2B3&before=a%20b%26c&flag"));
    EXPECT_FALSE(VeskoAPIClient::makeURL(QStringLiteral("http://h"), QStringLiteral("/v1/x")).hasQuery());

    // An address needs a scheme and a host to be accepted, so the relative path is refused as
    // firmly as the blank ones.
    for (const char *bad : {"", "   ", "not a url", "://", "/relative/only"}) {
        SCOPED_TRACE(bad);
        const auto e = expectApiError([&] { VeskoAPIClient::makeURL(QString::fromUtf8(bad), QStringLiteral("/v1/config")); });
        EXPECT_EQ(e.kind(), VeskoAPIError::Kind::invalidBaseURL);
        EXPECT_EQ(e.description(), QStringLiteral("Укажи корректный адрес сервера."));
    }
}

TEST_F(PipelineTest, SenderStampsContextAndDeviceHeaders)
{
    auto client = rig.client();
    server.enqueue("GET", "/v1/config", FakeResponse::json(200, "{}"));
    // Nobody signed in, no owner stored: the installation id is the header.
    rig.defaults.setValue(QStringLiteral("Vesko.fallbackDeviceID"), QStringLiteral("5B0E9E43-6E86-4F59-8AF2-0F9B1A7D2C11"));
    runTask(client.send(get("/v1/config")));
    auto r = server.requests().back();
    EXPECT_EQ(r.header("X-Vesko-Platform"), "macos");
    for (const char *h : {"X-Vesko-App-Version", "X-Vesko-App-Build", "X-Vesko-Device-Model", "X-Vesko-OS-Version"})
        EXPECT_FALSE(r.header(h).isEmpty()) << h;
    EXPECT_EQ(r.header("X-Vesko-Device-Id"), "5B0E9E43-6E86-4F59-8AF2-0F9B1A7D2C11");
    // The fake server gives an empty value for a header that was not sent.
    EXPECT_EQ(r.header("Authorization"), "");

    // A request that carries its own device header keeps it.
    auto own = get("/v1/config");
    own.setHeader("X-Vesko-Device-Id", "OWN");
    runTask(client.send(own));
    EXPECT_EQ(server.requests().back().header("X-Vesko-Device-Id"), "OWN");

    // An owner stored while nobody is signed in: no header at all.
    rig.defaults.setValue(QStringLiteral("Vesko.resolvedDeviceOwner"), kPipelineSub);
    runTask(client.send(get("/v1/config")));
    // Looks in the header map itself, because an empty value would not tell a missing header from
    // one sent empty. Names are stored there in lower case.
    EXPECT_FALSE(server.requests().back().headers.contains("x-vesko-device-id"));
}

TEST_F(PipelineTest, GuardRefusalSendsNothing)
{
    auto client = rig.client();
    rig.guard.on = true;
    // The guard's own exception type must come through sending unchanged, not wrapped as an API or
    // network error, so that callers can tell a refusal from a failure.
    EXPECT_THROW(runTask(client.send(get("/v1/transcripts/stats", tokenFor(kPipelineSub, 4102444800)))), GuardRefusal);
    EXPECT_TRUE(server.requests().empty());
    server.enqueue("GET", "/v1/devices", FakeResponse::json(200, "{}"));
    // The guard is still on; this path is simply not one it refuses, so exactly one request
    // arrives.
    EXPECT_NO_THROW(runTask(client.send(get("/v1/devices", tokenFor(kPipelineSub, 4102444800)))));
    EXPECT_EQ(server.requests().size(), 1u);
}

// One way a 401 can go. The handler number picks the renewed token, and exchanges is the number of
// requests the server must see, which tells a retry from none even when the final status is the
// same.
struct RetryCase {
    const char *name;
    int handler; // 0 none, 1 same token, 2 other subject, 3 fresh token, 4 subject in other case
    bool withToken;
    // Answers in order: the first request gets the first, a retry the second. When no retry is due
    // the second stays queued, and a wrong extra request would show up as status 200.
    int replies[2];
    int exchanges;
    int finalStatus;
};

TEST_F(PipelineTest, UnauthorizedIsRetriedExactlyOnceWithARenewedToken)
{
    const QString stale = tokenFor(kPipelineSub, 4102444800);
    // Same subject but a different expiry and an extra claim, so the text surely differs from the
    // stale token. Only a different token for the same account is worth a retry.
    const QString fresh = makeJwt({{"sub", kPipelineSub.toStdString()}, {"exp", 4102444801}, {"n", 1}});
    // The subject is the same UUID in upper case. Accounts are compared without regard to case, so
    // this counts as the same account and the retry goes ahead.
    const QString freshUpper = makeJwt({{"sub", kPipelineSub.toUpper().toStdString()}, {"exp", 4102444802}});
    // A token for another subject must never be used for the retry: the request would then act on
    // someone else's account.
    const QString foreign = tokenFor(QStringLiteral("someone-else"), 4102444800);
    const RetryCase cases[] = {
        {"no handler", 0, true, {401, 200}, 1, 401},
        {"handler gives same token", 1, true, {401, 200}, 1, 401},
        {"handler gives other account", 2, true, {401, 200}, 1, 401},
        {"renewed then ok", 3, true, {401, 200}, 2, 200},
        {"renewed then 401 again", 3, true, {401, 401}, 2, 401},
        {"subject differs only in case", 4, true, {401, 200}, 2, 200},
        {"no authorization header", 3, false, {401, 200}, 1, 401},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        int calls = 0;
        QString handed;
        if (c.handler == 0) {
            APIRequestAuthorizer::setRefreshHandler({});
        } else {
            const QString answer = c.handler == 1 ? stale : c.handler == 2 ? foreign : c.handler == 3 ? fresh : freshUpper;
            // The handler is a coroutine lambda, so its captures live in the lambda object and not
            // in the coroutine frame. That works because the handler stays installed until runTask
            // returns. The counters are captured by reference and belong to this pass of the loop;
            // the next pass replaces the handler.
            APIRequestAuthorizer::setRefreshHandler([&calls, &handed, answer](QString old) -> QCoro::Task<std::optional<QString>> {
                ++calls;
                handed = old;
                co_return answer;
            });
        }
        const QString path = QStringLiteral("/v1/retry/") + QString::number(&c - cases);
        server.enqueue("GET", path, FakeResponse::json(c.replies[0], "{}"));
        server.enqueue("GET", path, FakeResponse::json(c.replies[1], "{}"));
        auto client = rig.client();
        const ServiceReply reply = runTask(client.send(get(path, c.withToken ? std::optional<QString>(stale) : std::nullopt)));
        // The row with 401 twice must stop at two requests: a second 401 is returned as it is and
        // does not start another renewal.
        EXPECT_EQ(server.count("GET", path), c.exchanges);
        EXPECT_EQ(reply.status, c.finalStatus);
        if (c.exchanges == 2) {
            const auto requests = server.requests("GET", path);
            EXPECT_EQ(requests[1].header("Authorization"), "Bearer " + (c.handler == 4 ? freshUpper : fresh).toUtf8());
            // The handler is given the token that was refused, so it can tell whether a newer one
            // is already at hand.
            EXPECT_EQ(handed, stale);
        }
        if (!c.withToken) {
            // Without an Authorization header there is nothing to renew, so the handler is not
            // even asked, although it could have supplied a fresh token.
            EXPECT_EQ(calls, 0);
        }
    }
    // The 401 that survives becomes the session-expired error.
    ServiceReply r;
    r.status = 401;
    const auto e = expectApiError([&] { rig.client().validate(r); });
    EXPECT_EQ(e.description(), QStringLiteral("Сессия истекла. Войди в Vesko снова."));
}

TEST_F(PipelineTest, EmptyTokenIsNeverRenewed)
{
    int calls = 0;
    APIRequestAuthorizer::setRefreshHandler([&calls](QString) -> QCoro::Task<std::optional<QString>> {
        ++calls;
        co_return tokenFor(kPipelineSub, 4102444800);
    });
    server.enqueue("GET", "/v1/e", FakeResponse::json(401, "{}"));
    auto client = rig.client();
    // Passes a token that is present but empty. The header is then sent with nothing after the
    // scheme, and whitespace at the end of a header value is dropped on the way, so the server
    // sees just "Bearer".
    runTask(client.send(get("/v1/e", QString())));
    EXPECT_EQ(server.count("GET", "/v1/e"), 1);
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer");
    // No token can be read from such a header, so the 401 leads neither to a renewal nor to a
    // second request.
    EXPECT_EQ(calls, 0);
}

TEST_F(PipelineTest, ExpiringTokenIsRenewedBeforeSending)
{
    // Expiry is judged by the rig's clock, which moves only when a test advances it, so the ten
    // and eleven seconds below stay exact however slowly the test runs.
    const qint64 now = rig.clock.wallNow().toSecsSinceEpoch();
    // Ten seconds left already counts as expiring, and eleven does not. The first send therefore
    // carries the fresh token and the second its own, with the same handler installed for both.
    const QString expiring = tokenFor(kPipelineSub, now + 10);
    const QString later = tokenFor(kPipelineSub, now + 11);
    const QString fresh = tokenFor(kPipelineSub, now + 3600);
    APIRequestAuthorizer::setRefreshHandler([fresh](QString) -> QCoro::Task<std::optional<QString>> { co_return fresh; });
    server.enqueue("GET", "/v1/x", FakeResponse::json(200, "{}"));
    auto client = rig.client();
    runTask(client.send(get("/v1/x", expiring)));
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer " + fresh.toUtf8());
    runTask(client.send(get("/v1/x", later)));
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer " + later.toUtf8());
}

TEST_F(PipelineTest, JwtReadingRules)
{
    using A = APIRequestAuthorizer;
    EXPECT_FALSE(jwtPayload(u"a.b"));
    EXPECT_FALSE(jwtPayload(u"a.b.c.d"));
    EXPECT_FALSE(jwtPayload(u"a.!!!.c"));
    // Valid base64 and valid JSON, but an array; a payload has to be an object.
    EXPECT_FALSE(jwtPayload(QStringLiteral("h.") + QString::fromLatin1(QByteArray("[1,2]").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) + QStringLiteral(".s")));
    // Payload segments of 22, 23 and 24 characters decode after padding.
    for (const std::string &p : {std::string(R"({"sub":"abcdefghi"})"), std::string(R"({"sub":"abcdefghij"})"), std::string(R"({"sub":"abcdefghijkl"})")}) {
        // Tokens carry no padding, so the reader must restore it. The 19-byte payload gives 26
        // characters and lacks two equals signs, the 20-byte one gives 27 and lacks one.
        const QByteArray seg = QByteArray::fromStdString(p).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        EXPECT_TRUE(jwtPayload(QString::fromLatin1("h." + seg + ".s"))) << seg.size();
    }
    // Lower-casing must cover letters beyond ASCII too, since subjects are compared in this form.
    EXPECT_EQ(jwtSubject(makeJwt({{"sub", "ÀBC"}})), QStringLiteral("àbc"));
    EXPECT_FALSE(jwtSubject(makeJwt({{"sub", 5}})));

    // The instant is 1,000,000,000 seconds and the token expires at 1,000,000,010, so exactly ten
    // seconds remain and it counts as expiring. One millisecond earlier, with 10.001 seconds left,
    // it does not, so the remaining time must not be rounded to whole seconds.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1'000'000'000'000, Qt::UTC);
    const QString token = makeJwt({{"exp", 1'000'000'010}});
    EXPECT_TRUE(A::isExpiring(token, t));
    EXPECT_FALSE(A::isExpiring(token, t.addMSecs(-1)));
    // An expiry given as text is ignored, and a token without a usable expiry never counts as
    // expiring, even here, 90 seconds past the time it names.
    EXPECT_FALSE(A::isExpiring(makeJwt({{"exp", "1000000010"}}), t.addSecs(100)));
    // Fractional seconds are accepted as a number; this token ran out half a second ago.
    EXPECT_TRUE(A::isExpiring(makeJwt({{"exp", 999999999.5}}), t));

    ServiceRequest r;
    // The scheme must be spelled exactly "Bearer", whereas the header name below is matched in any
    // case and replaces the earlier value.
    r.setHeader("Authorization", "bearer abc");
    EXPECT_FALSE(A::bearerToken(r));
    r.setHeader("Authorization", "Bearer ");
    EXPECT_FALSE(A::bearerToken(r));
    r.setHeader("authorization", "Bearer abc");
    EXPECT_EQ(A::bearerToken(r), QStringLiteral("abc"));
}

TEST_F(PipelineTest, TransportFailuresMapToTheirMessages)
{
    struct M {
        TransportError::Code code;
        VeskoAPIError::Kind kind;
        const char *text;
    };
    // Tests the mapping alone, without a network. Just one code gives the offline kind; the
    // others, including a host that cannot be found, are network errors told apart by their text.
    const M table[] = {
        {TransportError::Code::timedOut, VeskoAPIError::Kind::network, "Сервер долго отвечает. Попробуй ещё раз."},
        {TransportError::Code::notConnected, VeskoAPIError::Kind::offline, "Нет интернета. Проверь подключение и повтори."},
        {TransportError::Code::connectionLost, VeskoAPIError::Kind::network, "Соединение прервалось. Проверь подключение и повтори."},
        {TransportError::Code::cannotFindHost, VeskoAPIError::Kind::network, "Не удалось подключиться к серверу Vesko."},
        {TransportError::Code::cannotConnect, VeskoAPIError::Kind::network, "Не удалось подключиться к серверу Vesko."},
        {TransportError::Code::other, VeskoAPIError::Kind::network, "Не удалось связаться с сервером. Попробуй ещё раз."},
    };
    for (const auto &m : table) {
        const auto e = mapURLError(TransportError(m.code));
        EXPECT_EQ(e.kind(), m.kind);
        EXPECT_EQ(e.description(), QString::fromUtf8(m.text));
    }
}

TEST_F(PipelineTest, RealTransportFailures)
{
    auto client = rig.client();
    // A server that never answers: the request's idle time-out on the virtual clock.
    server.enqueue("GET", "/v1/hang", FakeResponse::hanging());
    auto request = get("/v1/hang");
    // The request's own limit applies here, so eleven virtual seconds are enough to pass it.
    request.timeout = 10;
    auto task = client.send(request);
    // The clock may move only after the request has reached the server. Advanced earlier, it could
    // run ahead of the time-out it is meant to set off, and the exchange would hang.
    ASSERT_TRUE(spinUntil([&] { return server.count("GET", "/v1/hang") == 1; }));
    rig.clock.advance(std::chrono::seconds(11));
    auto e = expectApiError([&] { runTask(std::move(task)); });
    EXPECT_EQ(e.description(), QStringLiteral("Сервер долго отвечает. Попробуй ещё раз."));

    // The connection drops before an answer.
    server.enqueue("GET", "/v1/drop", FakeResponse::dropped());
    e = expectApiError([&] { runTask(client.send(get("/v1/drop"))); });
    EXPECT_EQ(e.description(), QStringLiteral("Соединение прервалось. Проверь подключение и повтори."));

    // The network is down: fails at once, nothing reaches the server.
    rig.reachability.set(NetworkReachability::Availability::unavailable);
    // Forgets the two earlier requests, so that an empty list proves this one was never sent.
    server.clearRequests();
    e = expectApiError([&] { runTask(client.send(get("/v1/config"))); });
    EXPECT_EQ(e.kind(), VeskoAPIError::Kind::offline);
    EXPECT_TRUE(server.requests().empty());
    // Needed for the last case: while the network counts as down, a request fails as offline
    // before any connection is tried.
    rig.reachability.set(NetworkReachability::Availability::available);

    // Nobody listens any more.
    const QString base = server.baseUrl().toString();
    server.stop();
    e = expectApiError([&] { runTask(client.send(VeskoAPIClient::makeRequest(base, QStringLiteral("/v1/config"), "GET", std::nullopt))); });
    EXPECT_EQ(e.description(), QStringLiteral("Не удалось подключиться к серверу Vesko."));
}

TEST_F(PipelineTest, CancellingIsACancellationNotANetworkError)
{
    auto client = rig.client();
    server.enqueue("GET", "/v1/hang", FakeResponse::hanging());
    CancellationSource source;
    auto task = client.send(get("/v1/hang"), source.token());
    // Waits until the exchange is in flight, so the cancellation hits a request that is really
    // pending and not one that has yet to start.
    ASSERT_TRUE(spinUntil([&] { return server.count("GET", "/v1/hang") == 1; }));
    source.cancel();
    // Cancelling needs its own exception type; mapped to a network error, it would show the user a
    // connection message for something they stopped themselves.
    EXPECT_THROW(runTask(std::move(task)), CancelledError);
}

TEST_F(PipelineTest, EveryRequestNamesVeskoAndItsVersionAndAsksForRussian)
{
    const QString version = QCoreApplication::applicationVersion();
    // The version belongs to the whole application, so the old value is kept and put back at the
    // end for the tests that follow.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    auto client = rig.client();
    APISession session(60, 180, rig.clock, rig.reachability);
    VeskoNetworkAccessManager network;
    struct Way {
        const char *name;
        QString path;
        std::function<void(const QString &path)> send;
    };
    // Three layers that all end in the network manager: client, session and the bare manager. Each
    // has its own path, so a header missing in one layer shows up under that layer's name.
    const Way ways[] = {
        {"the service's client", QStringLiteral("/v1/client"), [&](const QString &path) { (void)runTask(client.send(get(path))); }},
        {"a session of the pool", QStringLiteral("/v1/session"), [&](const QString &path) { (void)runTask(session.perform(get(path))); }},
        {"the manager itself", QStringLiteral("/v1/manager"),
         [&](const QString &path) {
             QNetworkReply *reply = network.get(QNetworkRequest(server.baseUrl().resolved(QUrl(path))));
             ASSERT_TRUE(spinUntil([&] { return reply->isFinished(); }));
             // The caller owns a reply from the manager. deleteLater leaves the deletion to the
             // event loop, as Qt advises for replies.
             reply->deleteLater();
         }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        server.enqueue("GET", way.path, FakeResponse::json(200, "{}"));
        way.send(way.path);
        const auto seen = server.requests("GET", way.path);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen.front().header("User-Agent"), QByteArray("Vesko/1.2.3 (Linux)"));
        EXPECT_EQ(seen.front().header("Accept-Language"), QByteArray("ru-RU,ru;q=0.9"));
    }
    // A request that names itself keeps its own.
    QNetworkRequest own(server.baseUrl().resolved(QUrl(QStringLiteral("/v1/own"))));
    // The defaults fill in only what a request lacks; a value set by the caller must not be
    // overwritten.
    own.setRawHeader("User-Agent", "Probe/1");
    server.enqueue("GET", QStringLiteral("/v1/own"), FakeResponse::json(200, "{}"));
    QNetworkReply *reply = network.get(own);
    ASSERT_TRUE(spinUntil([&] { return reply->isFinished(); }));
    reply->deleteLater();
    ASSERT_EQ(server.requests("GET", QStringLiteral("/v1/own")).size(), 1u);
    EXPECT_EQ(server.requests("GET", QStringLiteral("/v1/own")).front().header("User-Agent"), QByteArray("Probe/1"));
    QCoreApplication::setApplicationVersion(version);
}

TEST_F(PipelineTest, AnExchangeWhoseSessionGoesAwayEndsAsCancelled)
{
    // The reply dies with its session's network manager and never finishes: the waiting
    // exchange must still end, or its frame stays suspended for good.
    server.enqueue("GET", "/v1/hang", FakeResponse::hanging());
    // Held by pointer so the test can destroy the session in the middle of an exchange, while the
    // task that waits on it lives on.
    auto session = std::make_unique<APISession>(60, 180, rig.clock, rig.reachability);
    auto task = session->perform(get("/v1/hang"));
    ASSERT_TRUE(spinUntil([&] { return server.count("GET", "/v1/hang") == 1; }));
    session.reset();
    EXPECT_THROW(runTask(std::move(task)), CancelledError);
}

TEST_F(PipelineTest, SessionPoolSharesOneSessionPerPairAndNeverCaches)
{
    EXPECT_EQ(rig.pool.session(60, 180), rig.pool.session(60, 180));
    EXPECT_NE(rig.pool.session(60, 180), rig.pool.session(60, 120));
    // The two zeros compare equal but differ in their bits and when printed, so a pool keyed on
    // either form would open two sessions for one pair.
    EXPECT_EQ(rig.pool.session(0.0, 1), rig.pool.session(-0.0, 1));
    // Six lookups, three distinct pairs: 60 with 180, 60 with 120, and zero with 1.
    EXPECT_EQ(rig.pool.size(), 3u);

    auto client = rig.client(60, 180);
    // The reply openly allows an hour of caching, so an HTTP cache anywhere in the session would
    // answer the second request itself and the server would count one instead of two.
    server.enqueue("GET", "/v1/config", FakeResponse{200, {{"Cache-Control", "max-age=3600"}, {"Content-Type", "application/json"}}, "{}"});
    runTask(client.send(get("/v1/config")));
    runTask(client.send(get("/v1/config")));
    EXPECT_EQ(server.count("GET", "/v1/config"), 2);
}

TEST_F(PipelineTest, ResourceTimeoutBoundsTheWholeExchange)
{
    // The second number limits the whole exchange. Sixteen seconds pass this limit of 15 but stay
    // far below the 60 seconds of the first, so only the overall limit can end the request. The
    // user sees the same text as for an idle time-out.
    auto client = rig.client(60, 15);
    server.enqueue("GET", "/v1/hang", FakeResponse::hanging());
    auto task = client.send(get("/v1/hang"));
    ASSERT_TRUE(spinUntil([&] { return server.count("GET", "/v1/hang") == 1; }));
    rig.clock.advance(std::chrono::seconds(16));
    auto e = expectApiError([&] { runTask(std::move(task)); });
    EXPECT_EQ(e.description(), QStringLiteral("Сервер долго отвечает. Попробуй ещё раз."));
}

} // namespace
