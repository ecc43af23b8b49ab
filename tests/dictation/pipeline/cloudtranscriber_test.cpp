/*
 * Runs CloudTranscriber against a fake HTTP server over real sockets and checks what a call ends
 * in: a text, or one particular error. A test queues replies, starts transcribe, then alternates
 * between handling Qt events and moving the rig's virtual clock, so retry waits pass without being
 * slept through. When an upload leaves its result open, the transcriber asks a second address
 * about the request id, and the tables pair that answer with the expected end. Replies are queued
 * before the call that consumes them.
 */
#include "cloudtranscriber.h"

#include "clock.h"

#include <service/retryafter.h>
#include "recordingstore.h"
#include "wavfixtures.h"

#include <recognition/localrecognitionengine.h>

#include "../../service/servicetestsupport.h"
#include "coroutinetest.h"
#include "testenvironment.h"

#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;

namespace {

const QString sub = QStringLiteral("0b8c6c4e-8f43-4f7b-9a62-3f0c2a1d9e10");
const QString requestId = QStringLiteral("a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d");

// Both texts are pasted in without JSON escaping, so they must contain no quotes, backslashes or
// control characters. The id in the reply equals requestId.
QByteArray transcriptJson(const char *clean, const char *raw)
{
    return QByteArray(R"({"id":"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d","status":"active","language":"ru","mode":"cloud",)")
           + R"("raw_text":")" + raw + R"(","clean_text":")" + clean + R"(","created_at":"2026-01-01T00:00:00Z"})";
}

class CloudTranscriberTest : public IsolatedTest {
protected:
    // The test is isNull, not isEmpty: leaving the argument out selects the fake server, while an
    // empty string that is not null would be passed on as it is.
    CloudTranscriber make(QString base = {})
    {
        // The dependencies are addresses of fixture members, so a transcriber made here must not
        // be used after the fixture is gone. The function at the end gives the same identifier on
        // each call.
        CloudTranscriber::Dependencies d{&client, &uploader, &rig.defaults, [] { return QStringLiteral("5B0E9E43-6E86-4F59-8AF2-0F9B1A7D2C11"); }};
        return CloudTranscriber(QStringLiteral("Cloud"), base.isNull() ? server.baseUrl().toString() : base, d);
    }
    /// Runs the call to its end, moving the virtual clock on while the real network works.
    QString outcome(CloudTranscriber &t, QByteArray audio, std::optional<QString> token)
    {
        // These three are filled in while the loop below runs. They are declared before wrapper so
        // that they are destroyed after it.
        std::optional<TranscriptEnvelope> value;
        std::exception_ptr error;
        bool done = false;
        auto wrapper = test::detail::capture<TranscriptEnvelope>(
            t.transcribe(audio, QStringLiteral("ru"), token, requestId, {}, {}), value, error, done);
        // Bounds a call that never finishes: 20000 rounds are at least 10 s of real sleeping and
        // up to 1000 s of virtual time, far more than the retry waits used here.
        for (int i = 0; i < 20000 && !done; ++i) {
            QThread::usleep(500);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            // The clock stops as soon as the call is done, so virtual time does not run on into
            // the next call of the same test.
            if (!done)
                rig.clock.advance(std::chrono::milliseconds(50));
        }
        // No expectation contains this text, so a call that never ends shows up as a failed
        // comparison instead of blocking the run.
        if (!done)
            return QStringLiteral("hung");
        if (!error)
            return QStringLiteral("ok:") + CloudTranscriber::chosenText(value->transcript);
        // Handlers are tried from top to bottom. The one for std::exception has to stay last, or
        // it would take any of the named errors that derive from it.
        try {
            std::rethrow_exception(error);
        } catch (const CloudResultError &e) {
            return QString::fromLatin1(e.what());
        } catch (const TranscriberError &e) {
            return e.message();
        } catch (const VeskoAPIError &e) {
            // Status and message are dropped here; callers of outcome() learn just that the API
            // error was handed on. The refusal test further down inspects the status itself.
            return QStringLiteral("api");
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    }

    // Members are initialised in the order they are declared: replies needs server, client comes
    // from rig, and uploader takes both client and rig.reachability. Moving one above what it uses
    // would hand over an object that does not exist yet.
    FakeHttpServer server;
    ReplyQueue replies{server};
    ClientRig rig;
    QString token = tokenFor(sub, 4102444800);
    VeskoAPIClient client = rig.client();
    CloudUploader uploader{client, std::make_shared<RecordingUploadAudioPreparer>(), rig.reachability};
    // 16000 samples are one second, enough to get past the length check that the 1000-byte body in
    // the first test fails.
    QByteArray audio = toneWav(16000);
};

} // namespace

// No reply is queued, and the last check covers all four calls together: a single request from any
// of them would fail it.
TEST_F(CloudTranscriberTest, LocalRefusalsReachNoNetwork)
{
    auto t = make();
    EXPECT_EQ(outcome(t, QByteArray(1000, 'x'), token), TranscriberError(TranscriberError::Code::audioTooShort).message());
    const QString unauthorised = TranscriberError(TranscriberError::Code::transcriptionFailed, QStringLiteral("Не авторизован")).message();
    // A token that is present but null and a missing token are refused with the same message.
    EXPECT_EQ(outcome(t, audio, QString()), unauthorised);
    EXPECT_EQ(outcome(t, audio, std::nullopt), unauthorised);
    auto noBase = make(QStringLiteral(""));
    EXPECT_EQ(outcome(noBase, audio, token), unauthorised);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CloudTranscriberTest, TextRuleAndStatusLookup)
{
    auto t = make();
    const QString upload = QStringLiteral("/v1/transcriptions");
    const QString status = QStringLiteral("/v1/transcriptions/requests/") + requestId;
    // A clean_text of three spaces counts as an empty result even though raw_text holds a word:
    // the raw text does not stand in for it.
    replies.push("POST", upload, FakeResponse::json(200, "{\"transcript\":" + transcriptJson("   ", "привет") + "}"));
    EXPECT_EQ(outcome(t, audio, token), QStringLiteral("CloudResultError.empty"));
    replies.push("POST", upload, FakeResponse::json(200, "{\"transcript\":" + transcriptJson("", "привет") + "}"));
    EXPECT_EQ(outcome(t, audio, token), QStringLiteral("ok:привет"));

    struct Case {
        const char *name;
        FakeResponse lookup;
        QString expected;
    };
    // A complete state counts only together with its transcript. Retryable hands on the upload's
    // own error, empty and deleted become results of their own, and an answer that settles
    // nothing, including a failed lookup, ends as uncertain.
    const std::vector<Case> cases = {
        {"complete", FakeResponse::json(200, R"({"state":"complete","transcript":)" + transcriptJson("Готово.", "готово") + "}"), "ok:Готово."},
        {"complete without transcript", FakeResponse::json(200, R"({"state":"complete"})"), "CloudResultError.uncertain"},
        {"Complete", FakeResponse::json(200, R"({"state":"Complete"})"), "CloudResultError.uncertain"},
        {"retryable", FakeResponse::json(200, R"({"state":"retryable"})"), "api"},
        {"empty", FakeResponse::json(200, R"({"state":"empty"})"), "CloudResultError.empty"},
        {"deleted", FakeResponse::json(200, R"({"state":"deleted"})"), "CloudResultError.deleted"},
        {"lookup fails", FakeResponse::json(500, R"({"error":{"code":"x","message":"y"}})"), "CloudResultError.uncertain"},
    };
    for (const auto &c : cases) {
        // Two 503s leave the outcome open (the upload retries once).
        replies.push("POST", upload, FakeResponse::json(503, R"({"error":{"code":"unavailable","message":"busy"}})"));
        replies.push("POST", upload, FakeResponse::json(503, R"({"error":{"code":"unavailable","message":"busy"}})"));
        replies.push("GET", status, c.lookup);
        EXPECT_EQ(outcome(t, audio, token), c.expected) << c.name;
    }
    // Seven cases, seven lookups: a lookup is not repeated even when it fails with 500, and the
    // two calls answered directly by the upload made none.
    EXPECT_EQ(server.count("GET", status), int(cases.size()));
}

// A service whose port refuses the connection got nothing: the service is not asked about the
// upload, and the person is told that it could not be reached, not that the result is open.
TEST_F(CloudTranscriberTest, AConnectionRefusedBeforeSendingIsNotAnOpenOutcome)
{
    // Listening without naming a port lets the system pick a free one. Closing the socket again
    // leaves an address that refuses connections.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Has to be read before close(), because a server that is not listening reports port 0.
    const quint16 port = closed.serverPort();
    closed.close();
    auto t = make(QStringLiteral("http://127.0.0.1:%1").arg(port));
    EXPECT_EQ(outcome(t, audio, token), QStringLiteral("CloudResultError.unreached"));
    EXPECT_EQ(CloudResultError(CloudResultError::Case::unreached).description(),
              QStringLiteral("Не удалось подключиться к серверу Vesko. Запись сохранена для повтора в разделе «Заметки»."));
    // The message above promises that the recording is kept, so the error must also report that it
    // keeps it.
    EXPECT_TRUE(CloudResultError(CloudResultError::Case::unreached).keepsForRetry());
}

// The code is lower-cased first, so RU gives ru. Whether a language is passed on depends on the
// provider: uk stays uk with openai but becomes auto with mistral or with none named, and de
// becomes auto even with openai.
TEST(CloudTranscriberLanguage, ProviderLanguage)
{
    EXPECT_EQ(CloudTranscriber::providerLanguage(QStringLiteral("RU"), std::nullopt), QStringLiteral("ru"));
    EXPECT_EQ(CloudTranscriber::providerLanguage(QStringLiteral("uk"), std::nullopt), QStringLiteral("auto"));
    EXPECT_EQ(CloudTranscriber::providerLanguage(QStringLiteral("uk"), QStringLiteral("mistral")), QStringLiteral("auto"));
    EXPECT_EQ(CloudTranscriber::providerLanguage(QStringLiteral("uk"), QStringLiteral("openai")), QStringLiteral("uk"));
    EXPECT_EQ(CloudTranscriber::providerLanguage(QStringLiteral("de"), QStringLiteral("openai")), QStringLiteral("auto"));
}

// What the saved dictation's retry learns from a failed upload: whether the service asked for
// another attempt (announcedWaitOf), and after how long.
TEST_F(CloudTranscriberTest, RefusalsThatPassByThemselvesAskForAnotherAttempt)
{
    auto t = make();
    const QString upload = QStringLiteral("/v1/transcriptions");
    const QString status = QStringLiteral("/v1/transcriptions/requests/") + requestId;
    // Without a retryAfter argument the reply has no Retry-After header at all, which is a
    // different case from a header naming zero seconds.
    const auto refusal = [](int code, const char *error, std::optional<QByteArray> retryAfter = std::nullopt) {
        FakeResponse r = FakeResponse::json(code, QByteArray(R"({"error":{"code":")") + error + R"(","message":"Сервис недоступен"}})");
        if (retryAfter)
            r.headers.append({"Retry-After", *retryAfter});
        return r;
    };
    struct Case {
        const char *name;
        std::vector<FakeResponse> uploads;
        std::optional<FakeResponse> lookup;
        // Zero stands for a CloudResultError, which has no HTTP status to compare.
        int status; ///< of the error handed on
        // Empty means that no further attempt is asked for; 0s means that one is asked for without
        // a wait being named.
        std::optional<std::chrono::seconds> again;
    };
    // A 503 needs two queued replies because the upload itself tries again once; the other codes
    // get one. A 429 that names its wait and a 400 settle the matter without a lookup, so none is
    // queued for them.
    const std::vector<Case> cases = {
        {"500, the service calls it retryable", {refusal(500, "internal")}, FakeResponse::json(200, R"({"state":"retryable"})"), 500, 0s},
        {"429 naming no wait, retryable", {refusal(429, "rate_limited")}, FakeResponse::json(200, R"({"state":"retryable"})"), 429, 0s},
        {"busy for two minutes", {refusal(429, "transcription_busy", QByteArray("120"))}, std::nullopt, 429, 120s},
        {"503 twice, retryable", {refusal(503, "unavailable"), refusal(503, "unavailable")}, FakeResponse::json(200, R"({"state":"retryable"})"), 503, 0s},
        {"a definitive refusal", {refusal(400, "validation_error")}, std::nullopt, 400, std::nullopt},
        {"500, the request is gone", {refusal(500, "internal")}, FakeResponse::json(200, R"({"state":"deleted"})"), 0, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Requests are counted per case below, so those of the case before must be forgotten.
        server.clearRequests();
        for (const auto &u : c.uploads)
            replies.push("POST", upload, u);
        if (c.lookup)
            replies.push("GET", status, *c.lookup);
        // outcome() would turn the error into text, but announcedWaitOf needs the exception
        // itself, so the same loop is written out here.
        std::optional<TranscriptEnvelope> value;
        std::exception_ptr error;
        bool done = false;
        auto wrapper = test::detail::capture<TranscriptEnvelope>(t.transcribe(audio, QStringLiteral("ru"), token, requestId, {}, {}), value,
                                                                 error, done);
        for (int i = 0; i < 20000 && !done; ++i) {
            QThread::usleep(500);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            if (!done)
                rig.clock.advance(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(done);
        // Must hold before the rethrow below, since rethrowing a null exception_ptr is undefined
        // behaviour.
        ASSERT_TRUE(error);
        EXPECT_EQ(server.count("GET", status), c.lookup ? 1 : 0);
        EXPECT_EQ(announcedWaitOf(error), c.again);
        try {
            std::rethrow_exception(error);
        } catch (const VeskoAPIError &e) {
            // After a retryable lookup the caller still gets the error of the upload, for example
            // 503, and not something made from the lookup's 200.
            EXPECT_EQ(e.statusCode(), c.status) << "the upload's own error";
        } catch (const CloudResultError &e) {
            EXPECT_EQ(c.status, 0) << e.what();
        }
    }
}
