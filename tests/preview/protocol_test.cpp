// The guest preview's exchanges against the fake service on 127.0.0.1: how every status and
// body becomes a result or a text, the readiness check's two requests 3.2 s apart on the
// virtual clock, the guest token's 60 s margin, which requests carry the token, the address
// rule, a revision change while a session answer is in flight, and the upload body byte for
// byte.
#include "previewtesthelpers.h"

#include "clock.h"

#include "virtualclock.h"

#include <coroutinetest.h>
#include <fakehttpserver.h>
#include <testenvironment.h>

#include <QFile>

#include <gtest/gtest.h>

namespace vesko {
namespace {

using preview::Protocol;
using test::FakeHttpServer;
using test::FakeResponse;

// Only the bare path is shared. The refresh and consent paths extend it and are spelled out where
// used, so comparisons with this value match session creation alone.
const QString sessionPath = QStringLiteral("/v1/preview/session");

// Runs the task to its end and turns whatever it throws into the text Protocol::message gives for
// it. Success yields a marker in angle brackets instead, so a case that expects a failure text
// cannot pass on a request that went through.
template<typename T>
QString failureText(QCoro::Task<T> task)
{
    try {
        test::runTask(std::move(task));
    } catch (...) {
        return Protocol::message(std::current_exception());
    }
    return QStringLiteral("<no failure>");
}

class BetaPreviewProtocolTest : public test::IsolatedTest {
protected:
    // Builds the model on first use, so a test can fill the storage beforehand. The added slash is
    // missing from the address storeSession writes, and tests that expect the stored token back
    // hold with that difference. A test that stores another session has to reset m_model first, or
    // it keeps talking to the model made earlier.
    BetaPreviewModel &model()
    {
        if (!m_model) {
            BetaPreviewEnvironment e;
            e.baseURL = server.baseUrl().toString() + "/";
            e.clock = &clock;
            e.storage = &storage;
            // The factory holds its own shared pointer to the recorder state, so the fixture and
            // each recorder made here see the same state.
            e.makeRecorder = [state = recorder] { return std::make_unique<test::FakePreviewRecorder>(state); };
            e.deviceID = [] { return std::optional<QString>(QStringLiteral("2F1E5C1A-0000-4000-8000-00000000ABCD")); };
            m_model = std::make_unique<BetaPreviewModel>(std::move(e));
        }
        return *m_model;
    }
    /// Stores a session in the keyring before the model is made.
    void storeSession(const QString &expiresAt, std::optional<double> tokenExpiresAt)
    {
        auto snapshot = preview::Snapshot::fresh(clock.wallNow());
        snapshot.baseURL = server.baseUrl().toString();
        snapshot.consentVersion = QStringLiteral("2026-10-16");
        // The name given to sessionJson marks both tokens: "old" becomes the access token "old"
        // and the refresh token "refresh-old", which lets a test tell from a request which session
        // was used.
        snapshot.session = preview::Session::decode(json::parse(test::sessionJson("old", expiresAt, tokenExpiresAt)));
        storage.store(QStringLiteral("preview"), preview::encodeSnapshot(snapshot));
    }
    double nowEpoch() const { return double(clock.wallNow().toSecsSinceEpoch()); }

    FakeHttpServer server;
    VirtualClock clock;
    test::ScriptedStorage storage;
    std::shared_ptr<test::FakePreviewRecorderState> recorder = std::make_shared<test::FakePreviewRecorderState>();
    // Declared last and therefore destroyed first: the model holds plain pointers to the clock and
    // the storage above, which have to outlive it.
    std::unique_ptr<BetaPreviewModel> m_model;
};

// Drives Protocol directly, without the model, so that each text comes from the status and body
// alone.
TEST_F(BetaPreviewProtocolTest, PostAnswersBecomeResultsOrTexts)
{
    Protocol protocol(server.baseUrl().toString(), clock);
    struct Case {
        const char *name;
        FakeResponse response;
        const char *text;
    };
    // A readable error envelope passes its own message through, with or without a code. The
    // exhausted-retry code is the exception: the service's "x" is replaced by a fixed text. An
    // error body that does not decode gives the general "unavailable" text, while a 200 that does
    // not decode gives the "could not process" text.
    const std::vector<Case> cases = {
        {"500 with an envelope", FakeResponse::json(500, R"({"error":{"message":"Сервис перегружен","code":"busy"}})"), "Сервис перегружен"},
        {"401 without a code", FakeResponse::json(401, R"({"error":{"message":"Нет доступа"}})"), "Нет доступа"},
        {"429 retry exhausted", FakeResponse::json(429, R"({"error":{"message":"x","code":"preview_retry_exhausted"}})"),
         "Не удалось обработать эту запись после нескольких попыток. Запиши новую фразу."},
        {"502 HTML", FakeResponse::text(502, "<html>Bad gateway</html>", "text/html"), "Проба Vesko временно недоступна. Попробуй позже."},
        {"error as text", FakeResponse::json(400, R"({"error":"bad"})"), "Проба Vesko временно недоступна. Попробуй позже."},
        {"200 missing a key", FakeResponse::json(200, R"({"access_token":"a","refresh_token":"r"})"), "Не удалось обработать запись. Повтори попытку."},
        {"200 not JSON", FakeResponse::text(200, "ok"), "Не удалось обработать запись. Повтори попытку."},
        {"dropped connection", FakeResponse::dropped(),
         "Нет соединения с интернетом. Подключись и повтори. Запись и готовый текст останутся на устройстве до окончания пробной сессии."},
    };
    for (const auto &c : cases) {
        server.replace("POST", sessionPath, c.response);
        EXPECT_EQ(failureText(protocol.createSession()), QString::fromUtf8(c.text)) << c.name;
    }
    // A 201 counts as success just like a 200, and a session without a token expiry still decodes.
    server.replace("POST", sessionPath, FakeResponse::json(201, test::sessionJson("a", "2026-03-02T08:00:00Z", std::nullopt)));
    EXPECT_EQ(test::runTask(protocol.createSession()).accessToken, "a");

    // Stopping comes last because nothing can be answered afterwards. A server that no longer
    // listens gives a different text from the connection dropped in the table above.
    server.stop();
    EXPECT_EQ(failureText(protocol.createSession()), "Не удалось связаться с Vesko. Проверь соединение и повтори попытку.");
}

// Configuration failures are worded differently from the POST ones: the envelope's message "x" is
// not shown, and a 500 reads the same as an empty 204. A missing features object counts as
// switched off, and only a 200 that fails to decode shares its text with the POST requests.
TEST_F(BetaPreviewProtocolTest, ConfigurationAnswersBecomeTexts)
{
    Protocol protocol(server.baseUrl().toString(), clock);
    struct Case {
        const char *name;
        FakeResponse response;
        const char *text;
    };
    const std::vector<Case> cases = {
        {"204", FakeResponse::text(204, ""), "Не удалось проверить доступность Vesko. Повтори попытку — запись и текст сохранены."},
        {"500", FakeResponse::json(500, R"({"error":{"message":"x"}})"),
         "Не удалось проверить доступность Vesko. Повтори попытку — запись и текст сохранены."},
        {"switched off", FakeResponse::json(200, R"({"features":{"preview_enabled":false}})"),
         "Гостевая проба пока недоступна. Повтори позже или продолжи с аккаунтом."},
        {"no features", FakeResponse::json(200, "{}"), "Гостевая проба пока недоступна. Повтори позже или продолжи с аккаунтом."},
        {"provider without title",
         FakeResponse::json(200, R"({"features":{"preview_enabled":true},"transcription":{"providers":[{"id":"groq"}]}})"),
         "Не удалось обработать запись. Повтори попытку."},
    };
    for (const auto &c : cases) {
        // The log is emptied for each case, so the count of one below speaks for this answer only.
        server.clearRequests();
        server.replace("GET", "/v1/config", c.response);
        EXPECT_EQ(failureText(protocol.fetchConfiguration()), QString::fromUtf8(c.text)) << c.name;
        // A failure that is not about readiness is not retried.
        EXPECT_EQ(server.count("GET", "/v1/config"), 1) << c.name;
    }
    server.replace("GET", "/v1/config", FakeResponse::json(200, test::readyConfiguration));
    EXPECT_TRUE(test::runTask(protocol.fetchConfiguration()).allowsGuestTranscription());
    const auto request = server.requests().back();
    EXPECT_TRUE(request.header("authorization").isEmpty());
    EXPECT_EQ(request.header("x-vesko-platform"), "macos");
}

// Runs the check twice, once with a second answer that is still not ready and once with one that
// is. The clock is not reset between the passes, so times are measured from the current uptime.
TEST_F(BetaPreviewProtocolTest, ReadinessTakesExactlyTwoRequestsThreePointTwoSecondsApart)
{
    for (const bool secondReady : {false, true}) {
        server.clearRequests();
        // The preview is switched on and availability is verified, but no provider is listed. That
        // makes the answer "not ready yet", which is worth a second request, and not "switched
        // off", which fails at once.
        const QByteArray notReady = R"({"features":{"preview_enabled":true},"transcription":{"availability_verified":true,"providers":[]}})";
        // Replacing also drops what the previous pass left. With secondReady the answers are not
        // ready, then ready; without it the single answer serves both requests.
        server.replace("GET", "/v1/config", FakeResponse::json(200, notReady));
        if (secondReady)
            server.enqueue("GET", "/v1/config", FakeResponse::json(200, test::readyConfiguration));
        Protocol protocol(server.baseUrl().toString(), clock);
        std::optional<QString> outcome;
        // The captures live in the lambda object and not in the coroutine's frame, so the lambda
        // needs a name that outlives the task. Calling a temporary would leave the references
        // dangling after the first suspension.
        auto run = [&]() -> QCoro::Task<> {
            try {
                co_await protocol.fetchConfiguration();
                outcome = QStringLiteral("ready");
            } catch (...) {
                outcome = Protocol::message(std::current_exception());
            }
        };
        // A QCoro task starts when it is called and runs up to its first wait. It is not handed to
        // runTask, because the test has to move the clock while the task is suspended.
        auto task = run();
        // The wait is armed once the first answer is in.
        const Duration armed = clock.uptimeNow();
        // Virtual time stands still while the first request travels, so the deadline is exactly
        // 3200 ms after the value read above. Advancing before the wait is armed would push the
        // deadline later and break the sums below.
        ASSERT_TRUE(test::spinUntil([&] { return clock.nextDeadline() == armed + 3200ms; }));
        EXPECT_EQ(server.count("GET", "/v1/config"), 1);
        clock.advance(3199ms);
        // The predicate never holds, so this just lets the event loop run for 50 ms of real time,
        // enough for an early request to show up. The false it returns is expected and ignored.
        test::spinUntil([] { return false; }, 50ms); // no second request a millisecond early
        EXPECT_EQ(server.count("GET", "/v1/config"), 1);
        // 3199 ms and this 1 ms make up the full 3200 ms, so the wait ends here and the second
        // request goes out.
        clock.advance(1ms);
        ASSERT_TRUE(test::spinUntil([&] { return outcome.has_value(); }));
        // Still two when the second answer is not ready either: the check then fails with its text
        // and does not arm another wait.
        EXPECT_EQ(server.count("GET", "/v1/config"), 2);
        EXPECT_EQ(*outcome, secondReady ? QStringLiteral("ready")
                                        : QStringLiteral("Не удалось связаться с сервисом распознавания. Попробуй ещё раз — проба "
                                                         "остаётся доступной без регистрации."));
    }
}

// The handler answers whatever path is asked for, so an accepted address ends without a failure
// and a refused one can only fail on the address rule.
TEST_F(BetaPreviewProtocolTest, OnlyHttpsOrTheLocalHostsAreAccepted)
{
    server.setHandler([](const test::RecordedRequest &) { return FakeResponse::json(200, test::readyConfiguration); });
    const std::vector<std::pair<QString, bool>> cases = {
        {server.baseUrl().toString(), true},
        {QStringLiteral("http://localhost:%1").arg(server.port()), true},
        {QStringLiteral("http://example.com"), false},
        {QStringLiteral("http://127.0.0.2:%1").arg(server.port()), false},
        {QStringLiteral("ftp://"), false},
        {QString(), false},
        {QStringLiteral("not a url"), false},
        {QStringLiteral("file:///etc/passwd"), false},
    };
    for (const auto &[base, allowed] : cases) {
        server.clearRequests();
        Protocol protocol(base, clock);
        const QString text = failureText(protocol.fetchConfiguration());
        if (allowed) {
            EXPECT_EQ(text, "<no failure>") << base.toStdString();
        } else {
            // The address text, and not a connection text, shows that the refusal comes from the
            // rule itself and not from a failed request.
            EXPECT_EQ(text, "Адрес сервиса не настроен.") << base.toStdString();
            EXPECT_TRUE(server.requests().empty());
        }
    }
    // https is taken for any host; the request itself is not made here.
    Protocol secure(QStringLiteral("https://api.example.org//"), clock);
    EXPECT_EQ(secure.baseURL(), "https://api.example.org");
    EXPECT_EQ(secure.makeRequest(QStringLiteral("/v1/config"), "GET").url.toString(), "https://api.example.org/v1/config");
}

// The margin includes its edge: with 61 s left the stored token is returned, with exactly 60 s
// left it is refreshed. A token with no known expiry is refreshed as well.
TEST_F(BetaPreviewProtocolTest, TheTokenIsRefreshedWithinSixtySecondsOfItsExpiry)
{
    struct Case {
        const char *name;
        std::optional<double> tokenAhead; // seconds after now
        bool refreshes;
    };
    const std::vector<Case> cases = {{"61 s ahead", 61, false}, {"60 s ahead", 60, true}, {"absent", std::nullopt, true}};
    for (const auto &c : cases) {
        // The old model goes before the new session is stored, so that the next model() call
        // starts from the new snapshot and not from one kept in memory.
        m_model.reset();
        server.clearRequests();
        std::optional<double> expiry;
        if (c.tokenAhead)
            expiry = nowEpoch() + *c.tokenAhead;
        // The session's own end lies well ahead, so only the token's expiry decides here. The
        // fraction of a second also checks that such a timestamp is read.
        storeSession(QStringLiteral("2026-03-01T20:00:00.250Z"), expiry);
        server.replace("POST", "/v1/preview/session/refresh",
                       FakeResponse::json(200, test::sessionJson("new", "2026-03-01T20:00:00Z", nowEpoch() + 3600)));
        const QString token = test::runTask(model().sessionToken());
        EXPECT_EQ(token, c.refreshes ? "new" : "old") << c.name;
        EXPECT_EQ(server.count("POST", "/v1/preview/session/refresh"), c.refreshes ? 1 : 0) << c.name;
        if (c.refreshes) {
            const auto body = json::parse(server.requests().back().body);
            // The whole body is compared, so the refresh sends the stored refresh token and no
            // other key.
            EXPECT_EQ(body, json::parse(std::string_view(R"({"refresh_token":"refresh-old"})")));
            EXPECT_EQ(model().snapshot().session->accessToken, "new");
            // The new session has to reach the storage as well as memory, or a restart would go
            // back to the old tokens.
            EXPECT_EQ(preview::decodeSnapshot(*storage.retrieve("preview")).session->accessToken, "new");
        }
    }
}

// The token itself has 600 s left and would be usable, so it is the session's end that decides. An
// end equal to the current time counts as over, and so does one that is not a date.
TEST_F(BetaPreviewProtocolTest, AnEndedSessionFailsWithoutARequest)
{
    for (const char *expires : {"2026-03-01T07:59:59Z", "2026-03-01T08:00:00.000Z", "tomorrow"}) {
        m_model.reset();
        server.clearRequests();
        storeSession(QString::fromLatin1(expires), nowEpoch() + 600);
        const QString token = failureText(model().sessionToken());
        EXPECT_EQ(token, "Пробная сессия истекла. Продолжи с аккаунтом Vesko.") << expires;
        EXPECT_TRUE(server.requests().empty()) << expires;
    }
}

TEST_F(BetaPreviewProtocolTest, OnlyConsentTranscriptionAndStylizationCarryTheToken)
{
    server.replace("GET", "/v1/config", FakeResponse::json(200, test::readyConfiguration));
    // Without a token expiry this session counts as due for refresh, so "guest" can be replaced by
    // "guest2" along the way. The header check below therefore compares only the prefix both
    // share.
    server.replace("POST", sessionPath, FakeResponse::json(200, test::sessionJson("guest", "2026-03-01T20:00:00Z", std::nullopt)));
    server.replace("POST", "/v1/preview/session/refresh",
                   FakeResponse::json(200, test::sessionJson("guest2", "2026-03-01T20:00:00Z", nowEpoch() + 3600)));
    server.replace("POST", "/v1/preview/session/consent", FakeResponse::json(200, R"({"consent_version":"2026-10-16"})"));
    server.setHandler([](const test::RecordedRequest &request) {
        if (request.path == "/v1/preview/transcriptions") {
            // Reads the id out of the multipart body: name="request_id" is 17 characters and the
            // two line breaks add 4, hence 21, and a UUID takes 36. The result then carries the id
            // the upload was sent with.
            const QByteArray id = request.body.mid(request.body.indexOf("name=\"request_id\"\r\n\r\n") + 21, 36);
            return FakeResponse::json(200, test::resultJson(QString::fromLatin1(id), "Привет из пробы"));
        }
        if (request.path == "/v1/preview/stylizations")
            return FakeResponse::json(200, test::resultJson("brief", "Привет"));
        return FakeResponse::json(404, "{}");
    });
    BetaPreviewModel &m = model();
    m.checkAvailability();
    // Each step works through the event loop, so the test waits for its state before the next one.
    // The true passed to startRecording and shorten is the user's agreement, which leads to a
    // consent request each time.
    ASSERT_TRUE(test::spinUntil([&] { return m.availabilityName() == "available"; }));
    m.startRecording(true);
    ASSERT_TRUE(test::spinUntil([&] { return m.isRecording(); }));
    m.stopRecording();
    ASSERT_TRUE(test::spinUntil([&] { return m.hasResult() && !m.isBusy(); }));
    EXPECT_EQ(m.resultText(), "Привет из пробы");
    m.shorten(true);
    ASSERT_TRUE(test::spinUntil([&] { return m.hasBrief() && !m.isBusy(); }));
    EXPECT_TRUE(m.usesBrief());
    EXPECT_EQ(m.textToSave(), "Привет");

    std::map<QString, int> bearer;
    for (const auto &request : server.requests()) {
        const QByteArray auth = request.header("authorization");
        EXPECT_EQ(request.header("x-vesko-device-id"), "2F1E5C1A-0000-4000-8000-00000000ABCD") << request.path.toStdString();
        // These three go out without a token: configuration, creating a session, and the refresh,
        // which identifies itself by the refresh token in its body.
        if (request.path == "/v1/config" || request.path == sessionPath || request.path.endsWith("/refresh")) {
            EXPECT_TRUE(auth.isEmpty()) << request.path.toStdString();
        } else {
            EXPECT_TRUE(auth.startsWith("Bearer guest")) << request.path.toStdString();
            ++bearer[request.path];
        }
    }
    EXPECT_EQ(bearer["/v1/preview/session/consent"], 2); // recording and shortening were each agreed to
    EXPECT_EQ(bearer["/v1/preview/transcriptions"], 1);
    EXPECT_EQ(bearer["/v1/preview/stylizations"], 1);
    EXPECT_EQ(server.count("POST", sessionPath), 1);
    const auto stylization = json::parse(server.requests("POST", "/v1/preview/stylizations").front().body);
    EXPECT_EQ(stylization.at("style"), "brief");
    EXPECT_EQ(stylization.at("transcription_request_id").get<std::string>(), m.result()->requestID.toStdString());
    EXPECT_EQ(stylization.at("request_id").get<std::string>(), m.snapshot().briefID->toStdString());
    // Exactly three keys: the text to shorten is not sent, only the id of the transcription it
    // came from.
    EXPECT_EQ(stylization.size(), 3u);
    const auto upload = server.requests("POST", "/v1/preview/transcriptions").front();
    EXPECT_TRUE(upload.header("content-type").startsWith("multipart/form-data; boundary=Vesko-"));
}

TEST_F(BetaPreviewProtocolTest, ARevisionChangeWhileTheSessionIsInFlightStoresNothing)
{
    FakeResponse slow = FakeResponse::json(200, test::sessionJson("late", "2026-03-01T20:00:00Z", std::nullopt));
    // The delay keeps the answer outstanding long enough for the cancel to land between request
    // and answer.
    slow.delay = 100ms;
    server.replace("POST", sessionPath, slow);
    BetaPreviewModel &m = model();
    // Counted after the model is made, so that a write during its construction would not be taken
    // for one by the cancelled request.
    const int writesBefore = storage.writes;
    // The cancel fires when the server has the request, which guarantees it was really sent.
    // Naming the model as context ends the connection with it, since the server outlives the
    // model.
    QObject::connect(&server, &FakeHttpServer::requestReceived, &m, [&m](const QString &) { m.cancelActivity(); });
    EXPECT_THROW(test::runTask(m.sessionToken()), CancelledError);
    EXPECT_EQ(server.count("POST", sessionPath), 1);
    EXPECT_FALSE(m.snapshot().session);
    EXPECT_EQ(storage.writes, writesBefore);
}

TEST_F(BetaPreviewProtocolTest, TheUploadBodyIsByteForByteTheGoldenFile)
{
    QByteArray audio = test::FakePreviewRecorder::wav().left(60);
    // Bytes that look like a boundary line end the audio, to show that it goes into the body
    // unescaped and is not cut short there.
    audio.append("\r\n--not-a-boundary\r\n");
    const QByteArray body = Protocol::multipartBody(QStringLiteral("0b6a4f0e-6c1b-4f55-9d3e-2a1d7c9e4b10"), QStringLiteral("ru"),
                                                    QStringLiteral("Vesko-8C7D2B4E-1F0A-4B3C-9D8E-7F6A5B4C3D2E"),
                                                    preview::PreviewOutput::raw, audio);
    // Opened without text mode, so the CRLF pairs reach the comparison unchanged.
    QFile file(QStringLiteral(VESKO_PREVIEW_GOLDEN "/multipart_body.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(body, file.readAll());
    EXPECT_TRUE(body.startsWith("--Vesko-8C7D2B4E-1F0A-4B3C-9D8E-7F6A5B4C3D2E\r\n"));
    EXPECT_TRUE(body.endsWith(audio + "\r\n--Vesko-8C7D2B4E-1F0A-4B3C-9D8E-7F6A5B4C3D2E--\r\n"));
    const QString boundary = Protocol::newBoundary();
    EXPECT_EQ(boundary.size(), 6 + 36);
    // Upper-casing everything and then restoring the prefix changes nothing only if the UUID
    // letters were already upper case.
    EXPECT_EQ(boundary, boundary.toUpper().replace("VESKO-", "Vesko-"));
}

} // namespace
} // namespace vesko
