// The cloud transcription upload: the multipart body, the attempt and retry rules, the
// connectivity watchdog, the limits and the log lines.

#include "servicetestsupport.h"

#include "clock.h"

#include <coroutinetest.h>
#include <fakehttpserver.h>
#include <testenvironment.h>

#include <service/cloudupload.h>
#include <service/retryafter.h>

#include <QTcpServer>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QLocale>
#include <QTimeZone>
#include <QThread>
#include <QThreadPool>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <semaphore>

using namespace vesko;
using namespace vesko::test;

namespace {

// The fixture's token and the refreshed token of the retry scenarios both carry this subject, so a
// refresh stays within one account.
const QString kUploadSub = QStringLiteral("0b8c6c4e-8f43-4f7b-9a62-3f0c2a1d9e10");
// Written in upper case on purpose: the X-Request-Id header must repeat it as it stands, the
// client_request_id field must carry it in lower case, and log lines show its first eight
// characters.
const QString kRequestId = QStringLiteral("A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D");
const QByteArray kOk = R"({"transcript":{"id":"t1","status":"done","language":"ru","mode":"cloud","raw_text":"привет","clean_text":"Привет.","created_at":"2026-03-01T08:00:00Z"}})";

// Builds a mono 16-bit PCM recording at 16 kHz: a 44-byte header, then two bytes per sample.
// wav(160) is 364 bytes and lasts 10 ms. The samples follow from their index alone, so equal
// lengths give equal bytes and equal fingerprints.
QByteArray wav(int samples)
{
    QByteArray b;
    // WAV numbers are little-endian. Shifting the bytes out one by one gives that order whatever
    // the host's own order is.
    auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xff)); };
    auto u16 = [&](quint16 v) { b.append(char(v & 0xff)); b.append(char(v >> 8)); };
    // The RIFF size leaves out its own eight leading bytes: with 160 samples it is 36 + 320 = 356
    // of the 364 bytes. The byte rate, 32000, is 16000 samples of two bytes, and must change
    // together with the rate or the sample width.
    b += "RIFF"; u32(36 + 2 * samples); b += "WAVEfmt "; u32(16); u16(1); u16(1); u32(16000); u32(32000); u16(2); u16(16);
    b += "data"; u32(2 * samples);
    for (int i = 0; i < samples; ++i)
        u16(quint16(i * 37));
    return b;
}

// Hands the WAV back unencoded and notes whether FLAC was allowed, so the tests can predict the
// uploaded bytes and the logged format.
struct RecordingPreparer : UploadAudioPreparer {
    // Holds -1 until the first call, which tells "never asked" from "asked without FLAC" (0). It
    // is mutable because the override is const, and atomic because preparation may run on a worker
    // thread while the test reads it.
    mutable std::atomic<int> flacAllowed{-1};
    UploadAudio uploadAudio(const QByteArray &w, bool flac) const override
    {
        flacAllowed = flac ? 1 : 0;
        return UploadAudio{w, QStringLiteral("recording.wav"), QStringLiteral("audio/wav")};
    }
};

/// A preparer that blocks its worker until released.
struct SlowPreparer : UploadAudioPreparer {
    // Starts at zero, so a call blocks at once, and one release lets exactly one call through. A
    // test that starts a preparation has to release it, or the worker never ends.
    mutable std::binary_semaphore gate{0};
    UploadAudio uploadAudio(const QByteArray &w, bool f) const override
    {
        gate.acquire();
        return UploadAudioPreparer::uploadAudio(w, f);
    }
};

/// A loopback port whose accept queue is full: connections never complete, so no body byte
/// ever leaves.
class StalledListener {
public:
    // Binds to port 0, so the system picks a free port, and listens with the smallest backlog.
    // Nothing here ever calls accept, so the connections opened below use up the queue and stay
    // there.
    StalledListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_fd, 0);
        // The chosen port is known only after the bind. Reading the address back also fills addr
        // with the target that the connects below need.
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        for (int i = 0; i < 4; ++i) {
            int c = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(c, F_SETFL, O_NONBLOCK);
            ::connect(c, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
            // The descriptors stay open for the life of the listener: the wait below polls the
            // first, and the destructor closes them all.
            m_fillers.push_back(c);
        }
        // The queue is full once the first of them is in: it completes, the others never do.
        pollfd first{m_fillers.front(), POLLOUT, 0};
        // Starts as a failure, so a value that was never written cannot pass for a completed
        // connection.
        int error = -1;
        socklen_t size = sizeof error;
        // A socket turns writable when its connect fails as well, so SO_ERROR has to confirm the
        // success. The poll waits up to ten seconds of real time; a timeout returns 0 and leaves
        // the listener marked as not full.
        m_full = ::poll(&first, 1, 10000) == 1 && ::getsockopt(first.fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    /// Whether the queue has filled.
    bool full() const { return m_full; }
    ~StalledListener()
    {
        for (int c : m_fillers)
            ::close(c);
        ::close(m_fd);
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    std::vector<int> m_fillers;
    bool m_full = false;
};

// Runs real uploads over loopback sockets against the fake server, while timeouts and pauses run
// on the rig's virtual clock. A test queues its replies, passes the upload task to drive(), then
// looks at the recorded requests and the gathered log lines.
class UploadTest : public IsolatedTest {
protected:
    // The handler is static and would outlive the test, so it is emptied here; otherwise a later
    // test would refresh its token through it.
    void TearDown() override { APIRequestAuthorizer::setRefreshHandler({}); }

    // A valid upload that tests alter one field at a time. The audio is given as bytes and the
    // file at the clip's path is not created, so a test that resets audioData is left with no
    // recording at all. The upper-case language shows that the form sends it in lower case.
    UploadParameters params(const QString &base)
    {
        UploadParameters p;
        p.baseURL = base;
        p.token = token;
        p.clip = RecordedClip{env.root() + "/upload.wav", 1234, QStringLiteral("recording.wav"), QStringLiteral("audio/wav")};
        p.language = QStringLiteral("RU");
        p.audioData = wav(160);
        p.deviceId = QStringLiteral("5B0E9E43-6E86-4F59-8AF2-0F9B1A7D2C11");
        p.requestId = kRequestId;
        return p;
    }

    /// Runs `task` to its end, moving the virtual clock on in small steps meanwhile.
    template<typename T>
    T drive(QCoro::Task<T> task, Duration step = std::chrono::milliseconds(20))
    {
        // The outcome of the task lands in these three: done ends the loop below, then either
        // error or value holds the result.
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
        auto wrapper = test::detail::capture<T>(std::move(task), value, error, done);
        // The bound keeps a stuck upload from hanging the run. With the default step, 20000 rounds
        // are 400 virtual seconds; with a step of one second they are 20000. A larger step reaches
        // a time limit in fewer rounds but leaves the sockets less real time per virtual second.
        for (int i = 0; i < 20000 && !done; ++i) {
            // Give the real network a moment before virtual time moves on.
            QThread::usleep(1000);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            // Checked again because the events just processed may have ended the task. Moving the
            // clock after that would add a step to the durations that tests measure.
            if (!done)
                rig.clock.advance(step);
        }
        if (!done)
            throw WatchdogExpired();
        // Comes before the value is read: a task that threw has left the optional empty.
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }

    // Returns the log lines that start with the prefix, in the order they were logged. A longer
    // prefix narrows the kind of event, as "upload_connection offline" does among the connection
    // lines.
    QStringList lines(const QString &prefix) const
    {
        QStringList out;
        for (const auto &l : log)
            if (l.startsWith(prefix))
                out << l;
        return out;
    }

    // The order of these members matters, since they are initialised from top to bottom: the reply
    // queue installs itself in the server, the client takes a session from the rig, and the
    // uploader needs the client, the preparer and the rig's reachability.
    FakeHttpServer server;
    ReplyQueue replies{server};
    ClientRig rig;
    // Expires at the start of 2100, so no test meets an expired token by accident.
    QString token = tokenFor(kUploadSub, 4102444800);
    VeskoAPIClient client = rig.client();
    std::shared_ptr<RecordingPreparer> preparer = std::make_shared<RecordingPreparer>();
    CloudUploader uploader{client, preparer, rig.reachability};
    QStringList log;
    void SetUp() override
    {
        // Lines pile up over the whole test. A test that counts them for several uploads has to
        // clear the log between them or count before the next upload.
        uploader.setLog([this](const QString &l) { log << l; });
    }
};

TEST_F(UploadTest, MultipartBodyIsByteExact)
{
    const RecordedClip clip{QString(), 1500, QStringLiteral("recording.flac"), QStringLiteral("audio/flac")};
    // The audio has a zero byte in the middle, hence the explicit length of 6. A body put together
    // as a C string would lose everything after "AUD".
    const QByteArray body = CloudUploader::makeMultipartBody(
        QStringLiteral("Boundary-X"), clip, QByteArray("AUD\x00IO", 6), QStringLiteral("ru"), QStringLiteral("DEV"),
        QStringLiteral("groq"), QStringLiteral("whisper-large"), QStringLiteral("AB-Cd"), QStringLiteral("f00d"),
        {QStringLiteral("  Веско   Диктовка "), QStringLiteral("   ")}, QStringLiteral("ru_RU"), QStringLiteral("Europe/Moscow"));
    QByteArray expected;
    // Spells the wire format out by hand rather than calling the uploader's own helpers. The calls
    // below also fix the order of the fields, so moving a field in the uploader fails this test.
    auto field = [&](const char *name, const QByteArray &value) {
        expected += "--Boundary-X\r\nContent-Disposition: form-data; name=\"" + QByteArray(name) + "\"\r\n\r\n" + value + "\r\n";
    };
    field("client_request_id", "ab-cd");
    field("audio_fingerprint", "f00d");
    field("language", "ru");
    field("source", "macos_app");
    field("duration_ms", "1500");
    field("device_id", "DEV");
    field("device_locale", "ru_RU");
    field("timezone", "Europe/Moscow");
    field("mode_preference", "cloud_only");
    field("transcription_provider", "groq");
    field("transcription_model", "whisper-large");
    // Two terms went in. The first is trimmed and its inner run of spaces becomes one; the second
    // is blank and drops out, which leaves an array of one.
    field("context_bias", QStringLiteral("[\"Веско Диктовка\"]").toUtf8());
    expected += "--Boundary-X\r\nContent-Disposition: form-data; name=\"file\"; filename=\"recording.flac\"\r\nContent-Type: audio/flac\r\n\r\n";
    expected += QByteArray("AUD\x00IO", 6);
    // The line break before the closing boundary belongs to the delimiter, not to the file, so the
    // audio bytes arrive without an addition.
    expected += "\r\n--Boundary-X--\r\n";
    EXPECT_EQ(body, expected);

    // Quotes and line breaks cannot break out of a part.
    RecordedClip quoted = clip;
    // This quote would close the filename early. The builder throws instead of escaping or
    // dropping the character, and callers have to expect that.
    quoted.fileName = QStringLiteral("a\".wav");
    EXPECT_THROW(CloudUploader::makeMultipartBody(QStringLiteral("B"), quoted, {}, QStringLiteral("ru"), QStringLiteral("D"), std::nullopt,
                                                  std::nullopt, QStringLiteral("r"), QStringLiteral("f"), {}, QStringLiteral("l"), QStringLiteral("t")),
                 std::invalid_argument);
    EXPECT_THROW(CloudUploader::makeMultipartBody(QStringLiteral("B"), clip, {}, QStringLiteral("ru"), QStringLiteral("D"), std::nullopt,
                                                  QStringLiteral("m\r\n--B"), QStringLiteral("r"), QStringLiteral("f"), {}, QStringLiteral("l"),
                                                  QStringLiteral("t")),
                 std::invalid_argument);
}

TEST_F(UploadTest, ContextBiasRules)
{
    EXPECT_FALSE(CloudUploader::contextBiasValue({}));
    // A term over the limit of 64 is dropped whole, not cut to fit. When no term is left the
    // result is no value, rather than an empty array.
    EXPECT_FALSE(CloudUploader::contextBiasValue({QStringLiteral("   "), QString(65, u'a')}));
    EXPECT_EQ(CloudUploader::contextBiasValue({QString(64, u'a')}), "[\"" + QString(64, u'a') + "\"]");
    // NFC: "й" written as и + combining breve counts as one unit.
    EXPECT_EQ(CloudUploader::contextBiasValue({QStringLiteral("и\u0306")}), QStringLiteral("[\"й\"]"));
    // The numbers 0 to 149 are all different, so the cap alone shortens the list. The first
    // hundred survive in order, which puts "99" at index 99.
    std::vector<QString> many;
    for (int i = 0; i < 150; ++i)
        many.push_back(QString::number(i));
    const auto value = CloudUploader::contextBiasValue(many);
    EXPECT_EQ(nlohmann::json::parse(value->toStdString()).size(), 100u);
    EXPECT_EQ(nlohmann::json::parse(value->toStdString())[99], "99");
}

TEST_F(UploadTest, SuccessfulUploadFormAndLogLines)
{
    replies.push("POST", "/v1/transcriptions", FakeResponse::json(200, kOk));
    auto p = params(server.baseUrl().toString());
    const auto envelope = drive(uploader.uploadWithTimeLimit(p));
    EXPECT_EQ(envelope.transcript.cleanText, QStringLiteral("Привет."));
    const auto r = server.requests().back();
    // The reply is queued by path alone, so the query has to be checked on the raw target.
    EXPECT_EQ(r.rawTarget, "/v1/transcriptions?include_usage=1");
    EXPECT_EQ(r.header("X-Request-Id"), kRequestId.toUtf8());
    EXPECT_EQ(r.header("Authorization"), "Bearer " + token.toUtf8());
    EXPECT_TRUE(r.header("Content-Type").startsWith("multipart/form-data; boundary=Boundary-"));
    const QByteArray fingerprint = QCryptographicHash::hash(*p.audioData, QCryptographicHash::Sha256).toHex();
    EXPECT_TRUE(r.body.contains("name=\"client_request_id\"\r\n\r\n" + kRequestId.toLower().toUtf8() + "\r\n"));
    EXPECT_TRUE(r.body.contains("name=\"audio_fingerprint\"\r\n\r\n" + fingerprint + "\r\n"));
    EXPECT_TRUE(r.body.contains("name=\"language\"\r\n\r\nru\r\n"));
    // Settings that were not chosen are left out of the form altogether, not sent as empty fields.
    EXPECT_FALSE(r.body.contains("transcription_provider"));
    EXPECT_FALSE(r.body.contains("context_bias"));
    EXPECT_EQ(preparer->flacAllowed, 1);
    ASSERT_EQ(lines("upload_prepared").size(), 1);
    EXPECT_TRUE(lines("upload_prepared")[0].startsWith("upload_prepared request=A1B2C3D4 localMs="));
    EXPECT_TRUE(lines("upload_prepared")[0].contains(" privacyMs=0 "));
    EXPECT_TRUE(lines("upload_prepared")[0].endsWith(" format=audio/wav"));
    EXPECT_TRUE(lines("upload_response")[0].endsWith(" status=200"));
    EXPECT_EQ(lines("upload_network").size(), 1);
    EXPECT_TRUE(lines("upload_failed").isEmpty());

    // A provider that cannot take FLAC.
    replies.push("POST", "/v1/transcriptions", FakeResponse::json(200, kOk));
    // Naming this provider changes two things: the preparer is told not to produce FLAC, and the
    // form now carries the provider field that was absent above.
    p.provider = DeveloperTranscriptionProvider::deepgram;
    drive(uploader.uploadWithTimeLimit(p));
    EXPECT_EQ(preparer->flacAllowed, 0);
    EXPECT_TRUE(server.requests().back().body.contains("name=\"transcription_provider\"\r\n\r\ndeepgram\r\n"));
}

// One upload against a script of server replies. The outcome names how it ends: "ok" returns,
// "rejected" throws CloudUploadRejected, "api" throws VeskoAPIError. The request count shows
// whether a second attempt was made.
struct Scenario {
    const char *name;
    std::vector<std::pair<int, const char *>> replies; // status, error code (nullptr: none)
    int refresh;                                       // 0 none, 1 fresh token for the same account
    int requests;
    const char *outcome; // "ok", "rejected", "api"
    int status;
};

TEST_F(UploadTest, AttemptAndRetryScenarios)
{
    // The same account with an expiry 100 seconds later, so the token text differs and the retried
    // request shows which of the two it used.
    const QString fresh = makeJwt({{"sub", kUploadSub.toStdString()}, {"exp", 4102444900}});
    // A 5xx reply earns one more attempt. The same validation error is a rejection as the first
    // answer but a plain API error after a 502. A 401 leads to a refresh only when it carries the
    // "unauthorized" code and a handler is set; without the code, the handler alone brings no
    // second request.
    const std::vector<Scenario> table = {
        {"503 then 200", {{503, nullptr}, {200, nullptr}}, 0, 2, "ok", 200},
        {"503 twice", {{503, nullptr}, {503, nullptr}}, 0, 2, "api", 503},
        {"400 validation first", {{400, "validation_error"}}, 0, 1, "rejected", 400},
        {"400 validation after 502", {{502, nullptr}, {400, "validation_error"}}, 0, 2, "api", 400},
        {"401 unauthorized without refresh", {{401, "unauthorized"}}, 0, 1, "rejected", 401},
        {"401 unauthorized with refresh", {{401, "unauthorized"}, {200, nullptr}}, 1, 2, "ok", 200},
        {"401 twice with refresh", {{401, "unauthorized"}, {401, "unauthorized"}}, 1, 2, "rejected", 401},
        {"401 without code", {{401, nullptr}}, 1, 1, "api", 401},
        {"429 busy", {{429, "transcription_busy"}}, 0, 1, "rejected", 429},
        {"409 conflict", {{409, "transcription_identity_conflict"}}, 0, 1, "api", 409},
    };
    for (const auto &s : table) {
        SCOPED_TRACE(s.name);
        // The counts below are per scenario. A row also has to list exactly as many replies as it
        // expects requests: a leftover reply would answer the next row's first request, and a
        // missing one would turn into a 404.
        server.clearRequests();
        log.clear();
        if (s.refresh)
            APIRequestAuthorizer::setRefreshHandler([fresh](QString) -> QCoro::Task<std::optional<QString>> { co_return fresh; });
        else
            APIRequestAuthorizer::setRefreshHandler({});
        for (const auto &[status, code] : s.replies) {
            QByteArray body = "{}";
            if (status == 200)
                body = kOk;
            else if (code)
                body = "{\"error\":{\"code\":\"" + QByteArray(code) + "\",\"message\":\"m\"}}";
            replies.push("POST", "/v1/transcriptions", FakeResponse::json(status, body));
        }
        // Held as std::string so that the comparisons below compare text and not the addresses of
        // two literals.
        const std::string outcome = s.outcome;
        try {
            drive(uploader.uploadWithTimeLimit(params(server.baseUrl().toString())));
            EXPECT_EQ(outcome, "ok");
        } catch (const CloudUploadRejected &r) {
            EXPECT_EQ(outcome, "rejected");
            EXPECT_EQ(r.underlyingError().statusCode(), s.status);
        } catch (const VeskoAPIError &e) {
            EXPECT_EQ(outcome, "api");
            EXPECT_EQ(e.statusCode(), s.status);
            EXPECT_EQ(e.description(), errorMessage(s.status, std::nullopt, QStringLiteral("m")).isEmpty() ? QString() : e.description());
        }
        EXPECT_EQ(int(server.requests().size()), s.requests);
        EXPECT_EQ(lines("upload_network").size(), s.requests);
        // Attempts and failures are counted differently: "503 twice" logs two network lines but a
        // single failure, because the failure line belongs to the upload as a whole.
        EXPECT_EQ(lines("upload_failed").size(), outcome == "ok" ? 0 : 1);
        if (s.refresh && s.requests == 2 && std::string(s.name).find("401") != std::string::npos) {
            EXPECT_EQ(server.requests()[1].header("Authorization"), "Bearer " + fresh.toUtf8());
        }
    }
}

TEST(RetryAfter, ReadsSecondsAndEveryHttpDateForm)
{
    // Every date in the table is measured from 08:49:00 on this day, so 08:49:37 is a wait of 37
    // seconds in all three date forms.
    const QDateTime now(QDate(1994, 11, 6), QTime(8, 49, 0), QTimeZone::utc());
    struct Case {
        const char *value;
        std::optional<qint64> seconds;
    };
    // Waits are capped at one day, 86400 seconds, and a number too long for an integer gives the
    // cap instead of overflowing. A date in the past means no wait, which differs from unreadable
    // text: that gives no value. Impossible dates, signs, fractions and zones other than GMT count
    // as unreadable.
    const Case cases[] = {
        {"120", 120},
        {" 7 ", 7},
        {"0", 0},
        {"99999999999999999999999", 24 * 3600},
        {"Sun, 06 Nov 1994 08:49:37 GMT", 37},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 37},
        {"Sun Nov  6 08:49:37 1994", 37},
        {"Sun, 06 Nov 1994 08:00:00 GMT", 0}, // passed
        {"Mon, 07 Nov 1994 08:49:00 GMT", 24 * 3600},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {"soon", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const auto wait = parseRetryAfter(QByteArrayView(c.value), now);
        ASSERT_EQ(wait.has_value(), c.seconds.has_value());
        if (wait) {
            EXPECT_EQ(wait->count(), *c.seconds);
        }
    }
    // The header is found under its name in any case, and only there.
    ServiceReply reply{true, 503, {}, {{"content-type", "application/json"}, {"retry-after", "9"}}};
    EXPECT_EQ(retryAfterOf(reply, now), std::chrono::seconds(9));
    reply.headers.removeLast();
    EXPECT_FALSE(retryAfterOf(reply, now));
}

// A refusal that announces when to come back: the one retry waits that long (seconds or an
// HTTP date), never less than its own pause; a wait longer than the upload keeps for itself ends
// the upload, and an unreadable one changes nothing.
TEST_F(UploadTest, AnnouncedRetryAfterSetsTheWaitBeforeTheRetry)
{
    struct Case {
        const char *name;
        // A function and not a value, because the virtual clock moves on with every case: a date
        // written while the table is built would already be too early when its turn comes.
        std::function<QByteArray()> retryAfter;
        int requests;
        Duration atLeast;
    };
    const auto dateAhead = [this](int seconds) {
        return [this, seconds] {
            // The C locale gives the English day and month names that HTTP dates require, whatever
            // the machine's language is.
            return QLocale::c().toString(rig.clock.wallNow().toUTC().addSecs(seconds), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
        };
    };
    // The lower bound for a date four seconds ahead is three seconds, since the header has whole
    // seconds and loses the fraction of the current one. For the date that passed, the "0" and the
    // unreadable text, the upload's own pause sets the wait.
    const std::vector<Case> cases = {
        {"seconds", [] { return QByteArray("5"); }, 2, std::chrono::seconds(5)},
        {"a date", dateAhead(4), 2, std::chrono::seconds(3)},
        {"a date that passed", dateAhead(-60), 2, std::chrono::milliseconds(900)},
        {"shorter than the pause", [] { return QByteArray("0"); }, 2, std::chrono::milliseconds(900)},
        {"unreadable", [] { return QByteArray("soon"); }, 2, std::chrono::milliseconds(900)},
        {"longer than the upload waits", [] { return QByteArray("120"); }, 1, Duration{0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        FakeResponse refusal = FakeResponse::json(503, "{}");
        refusal.headers.append({"Retry-After", c.retryAfter()});
        replies.push("POST", "/v1/transcriptions", refusal);
        // Queued only when a retry is expected; otherwise the spare reply would answer the
        // following case.
        if (c.requests == 2)
            replies.push("POST", "/v1/transcriptions", FakeResponse::json(200, kOk));
        const Duration started = rig.clock.uptimeNow();
        try {
            drive(uploader.uploadWithTimeLimit(params(server.baseUrl().toString())));
            EXPECT_EQ(c.requests, 2);
        } catch (const VeskoAPIError &e) {
            EXPECT_EQ(c.requests, 1);
            EXPECT_EQ(e.statusCode(), 503);
            // Said as the refusal of the last attempt is said, and the wait goes with it to
            // the saved dictation's retry.
            EXPECT_EQ(e.description(), QStringLiteral("Сервер расшифровки временно недоступен. Попробуй ещё раз."));
            // The wait travels on a second type of the same exception, so code that catches
            // VeskoAPIError has to ask for it with a cast.
            const auto *announced = dynamic_cast<const AnnouncedRefusal *>(&e);
            ASSERT_TRUE(announced);
            EXPECT_EQ(announced->wait(), std::chrono::seconds(120));
        }
        const Duration took = rig.clock.uptimeNow() - started;
        EXPECT_EQ(int(server.requests().size()), c.requests);
        EXPECT_GE(took, c.atLeast);
    }
}

// Too many requests is waited out as a busy server is: with a short "Retry-After" the upload
// sends once more after it; with a long one, or none, the refusal goes on (with its wait) to the
// saved dictation's retry.
TEST_F(UploadTest, ATooManyRequestsRefusalIsWaitedOutOrHandedOnWithItsWait)
{
    struct Case {
        const char *name;
        const char *code;
        std::optional<QByteArray> retryAfter;
        int requests;
        Duration atLeast;
        std::optional<std::chrono::seconds> handedOn; ///< the wait the failure carries
        bool rejected;                                ///< as a definitive first refusal
    };
    // A wait of 5 seconds is sat out, while 120 seconds ends the upload after one request. The
    // error code then decides the type of the failure: "transcription_busy" becomes a rejection
    // and "rate_limited" an API error, and both carry the 120 seconds.
    const std::vector<Case> cases = {
        {"a short wait", "rate_limited", QByteArray("5"), 2, std::chrono::seconds(5), std::nullopt, false},
        {"busy, a short wait", "transcription_busy", QByteArray("4"), 2, std::chrono::seconds(4), std::nullopt, false},
        {"a long wait", "rate_limited", QByteArray("120"), 1, Duration{0}, std::chrono::seconds(120), false},
        {"busy, a long wait", "transcription_busy", QByteArray("120"), 1, Duration{0}, std::chrono::seconds(120), true},
        {"no wait named", "rate_limited", std::nullopt, 1, Duration{0}, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        FakeResponse refusal = FakeResponse::json(429, QByteArray(R"({"error":{"code":")") + c.code + R"(","message":"Подожди"}})");
        if (c.retryAfter)
            refusal.headers.append({"Retry-After", *c.retryAfter});
        replies.push("POST", "/v1/transcriptions", refusal);
        if (c.requests == 2)
            replies.push("POST", "/v1/transcriptions", FakeResponse::json(200, kOk));
        const Duration started = rig.clock.uptimeNow();
        // Kept as a pointer so the counts and times can be checked for successes and failures
        // alike, and because announcedWaitOf takes the exception in this form.
        std::exception_ptr failure;
        try {
            drive(uploader.uploadWithTimeLimit(params(server.baseUrl().toString())));
        } catch (...) {
            failure = std::current_exception();
        }
        EXPECT_EQ(int(server.requests().size()), c.requests);
        EXPECT_GE(rig.clock.uptimeNow() - started, c.atLeast);
        EXPECT_EQ(bool(failure), c.requests == 1);
        if (!failure)
            continue;
        try {
            std::rethrow_exception(failure);
        } catch (const CloudUploadRejected &r) {
            EXPECT_TRUE(c.rejected);
            EXPECT_EQ(r.underlyingError().statusCode(), 429);
            EXPECT_EQ(r.announcedWait(), c.handedOn);
        } catch (const VeskoAPIError &e) {
            EXPECT_FALSE(c.rejected);
            EXPECT_EQ(e.statusCode(), 429);
            // With no header, announcedWaitOf still answers, with zero seconds, although the
            // exception is no AnnouncedRefusal, as the cast below confirms. Reading that zero as
            // "no wait known" would lose the difference.
            EXPECT_EQ(announcedWaitOf(failure), c.handedOn.value_or(std::chrono::seconds(0)))
                << "a 429 passes by itself: with its wait, or at once";
            EXPECT_EQ(dynamic_cast<const AnnouncedRefusal *>(&e) != nullptr, c.handedOn.has_value());
        }
    }
}

TEST_F(UploadTest, ServerThatNeverTakesTheBodyIsRetriedOnce)
{
    StalledListener stalled;
    ASSERT_TRUE(stalled.full()) << "the listener's queue never filled";
    try {
        drive(uploader.uploadWithTimeLimit(params(stalled.baseUrl())));
        FAIL();
    } catch (const VeskoAPIError &e) {
        EXPECT_EQ(e.description(), QStringLiteral("Не удалось подключиться к серверу Vesko. Запись сохранена для повтора."));
    }
    // One such line per attempt: the watchdog ends the first, the retry meets the same full queue,
    // and then the upload fails once.
    EXPECT_EQ(lines("upload_connection no_body_progress").size(), 2);
    EXPECT_EQ(lines("upload_failed").size(), 1);
}

// A port that refuses every connection: both attempts end before anything is sent, and the
// upload says so, with the transport's own error underneath.
TEST_F(UploadTest, ConnectionsRefusedBeforeSendingAreToldAsNotSent)
{
    // Listening for a moment finds a free port, and closing it leaves nothing there to accept a
    // connection. The port has to be read before the close, since a server that is not listening
    // reports 0.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    try {
        drive(uploader.uploadWithTimeLimit(params(QStringLiteral("http://127.0.0.1:%1").arg(port))));
        FAIL();
    } catch (const CloudUploadNotSent &e) {
        EXPECT_EQ(e.description(), QStringLiteral("Не удалось подключиться к серверу Vesko."));
        EXPECT_THROW(std::rethrow_exception(e.underlyingError()), TransportError);
    }
    EXPECT_EQ(lines("upload_failed").size(), 1);
}

TEST_F(UploadTest, GoingOfflineEndsTheAttemptWithoutRetry)
{
    replies.push("POST", "/v1/transcriptions", FakeResponse::hanging());
    auto task = uploader.uploadWithTimeLimit(params(server.baseUrl().toString()));
    // Waits until the request is at the server, so the network goes away in the middle of an
    // attempt and not before it. The virtual clock stands still here, so no timeout can end the
    // upload first.
    ASSERT_TRUE(spinUntil([&] { return server.count("POST", "/v1/transcriptions") == 1; }));
    rig.reachability.set(NetworkReachability::Availability::unavailable);
    try {
        drive(std::move(task));
        FAIL();
    } catch (const VeskoAPIError &e) {
        EXPECT_EQ(e.kind(), VeskoAPIError::Kind::offline);
    }
    EXPECT_EQ(lines("upload_connection offline").size(), 1);
    EXPECT_EQ(server.count("POST", "/v1/transcriptions"), 1);
}

TEST_F(UploadTest, PreparationLongerThanTheLimitSendsNothing)
{
    auto slow = std::make_shared<SlowPreparer>();
    CloudUploader slowUploader(client, slow, rig.reachability);
    slowUploader.setLog([this](const QString &l) { log << l; });
    try {
        // Steps of a whole second bring the preparation limit close in few rounds, as the blocked
        // worker makes no progress anyway.
        drive(slowUploader.uploadWithTimeLimit(params(server.baseUrl().toString())), std::chrono::seconds(1));
        FAIL();
    } catch (const VeskoAPIError &e) {
        EXPECT_EQ(e.description(), QStringLiteral("Обработка записи заняла слишком много времени. Повтори попытку."));
    }
    // The worker is still blocked although the upload has failed. It must be released before the
    // wait for the pool, which would otherwise never return. Checking after that wait also shows
    // that a preparation that finishes late sends nothing.
    slow->gate.release();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(lines("upload_prepared").isEmpty());
}

TEST_F(UploadTest, RefusalsBeforeSending)
{
    auto p = params(server.baseUrl().toString());
    p.requestId = QStringLiteral("not-a-uuid");
    EXPECT_THROW(drive(uploader.uploadWithTimeLimit(p)), VeskoAPIError);
    // A malformed request id is refused before the first log line, so there is not even a failure
    // line for it.
    EXPECT_TRUE(log.isEmpty());

    // Audio that is neither given nor readable nor convertible.
    p = params(server.baseUrl().toString());
    p.audioData.reset();
    try {
        drive(uploader.uploadWithTimeLimit(p));
        FAIL();
    } catch (const CloudUploadNotSent &e) {
        EXPECT_EQ(e.description(), VoiceAnonymizerPrivacyError::description());
    }

    // A device-only account: the guard stops it, nothing is retried.
    rig.guard.on = true;
    // Narrowed to the upload's own path; prefixes match from the start, so this one covers
    // "/v1/transcriptions". The guard's exception reaches the caller under its own type, not
    // wrapped as an upload failure.
    rig.guard.prefixes = {QStringLiteral("/v1/transcription")};
    EXPECT_THROW(drive(uploader.uploadWithTimeLimit(params(server.baseUrl().toString()))), GuardRefusal);
    // The requests were not cleared in between, so this covers all three refusals above.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UploadTest, FingerprintIsTakenOverTheCanonicalWav)
{
    const QByteArray audio = wav(320);
    TestEnvironment::writeFile(env.root() + "/upload.wav", audio);
    // Once read from the file with FLAC allowed, once given as bytes with an empty clip and FLAC
    // refused. The equal fingerprints show that neither the source of the audio nor the upload
    // format has a part in them.
    auto prepared = runTask(uploader.prepareUploadAudio(RecordedClip{env.root() + "/upload.wav", 20, {}, {}}, std::nullopt, true, {}));
    EXPECT_EQ(prepared.fingerprint, QString::fromLatin1(QCryptographicHash::hash(audio, QCryptographicHash::Sha256).toHex()));
    auto given = runTask(uploader.prepareUploadAudio(RecordedClip{}, audio, false, {}));
    EXPECT_EQ(given.fingerprint, prepared.fingerprint);
    EXPECT_TRUE(UploadAudioPreparer().isCanonicalWAV(audio));
    // Cut to 50 bytes, the header still promises 640 bytes of samples while 6 are left, so the
    // declared size has to match what is there.
    EXPECT_FALSE(UploadAudioPreparer().isCanonicalWAV(audio.left(50)));
    EXPECT_FALSE(UploadAudioPreparer().isCanonicalWAV(wav(0))); // a bare header is no recording
}

} // namespace
