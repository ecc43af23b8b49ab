/*
 * Runs CloudStylization against a local fake HTTP server and a virtual clock, and checks what is
 * sent, what is retried and which error ends a call. The fixture starts a call, spins the Qt event
 * loop and moves the clock over short pauses, so retries cost little real time while sockets still
 * work in real time. Replies are queued or produced by a handler before the call starts, and the
 * recorded requests are read after it. Tests that need a time limit or a cancellation at an exact
 * moment start the call themselves and move the clock by hand.
 */
#include "cloudstylization.h"

#include "clock.h"

#include "../../service/servicetestsupport.h"

#include <service/veskoapierror.h>
#include <shared/deviceonlypolicy.h>

#include <coroutinetest.h>
#include <fakehttpserver.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QLocale>

using namespace vesko;
using namespace vesko::test;
using namespace Qt::StringLiterals;

namespace {

// A well-formed UUID is needed here: the client refuses an identifier such as "abc" before it
// sends anything.
const QString kStylizationRequestID = u"3f2504e0-4f89-41d3-9a0c-0305e82c3301"_s;
const QString path = u"/v1/stylization"_s;

FakeResponse reply(int status, const QByteArray &body)
{
    return FakeResponse::json(status, body);
}

class Stylization : public ::testing::Test {
protected:
    ClientRig rig;
    FakeHttpServer server;
    // Built from the server, so it has to be declared after it; members are initialized in the
    // order of their declaration.
    ReplyQueue queue{server};

    QString base() const { return server.baseUrl().toString(); }

    // Runs one call to its end, moving the virtual clock over every pause up to `longest`
    // (2 s: nothing longer, so that requests in flight keep their real answers; their time
    // limits are longer than any `longest` given).
    template<typename Call>
    QString run(Call call, Duration longest = std::chrono::seconds(2))
    {
        std::optional<QString> value;
        std::exception_ptr error;
        bool done = false;
        auto task = call();
        auto wrapper = vesko::test::detail::capture<QString>(std::move(task), value, error, done);
        // Measures real time. The virtual clock may stand still when a call hangs, so it could not
        // end this loop.
        QElapsedTimer watchdog;
        watchdog.start();
        while (!done) {
            if (watchdog.elapsed() > 15000)
                throw WatchdogExpired();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // A negative deadline means that no timer is set. With the default limit a pause 2 s
            // away is jumped over, while a 70 s attempt limit is left alone, since jumping to it
            // would time out a request whose answer is still on its way.
            const Duration next = rig.clock.nextDeadline();
            if (next.count() >= 0 && next - rig.clock.uptimeNow() <= longest) {
                rig.clock.advance(next - rig.clock.uptimeNow());
                ++pauses;
            }
        }
        // The error goes first: after a failed call the value is empty and must not be
        // dereferenced.
        if (error)
            std::rethrow_exception(error);
        return *value;
    }

    // Calls the client with defaults that lead to a plain successful request, so a test names just
    // what it changes. An empty base URL is replaced by that of the fake server, so this helper
    // cannot pass an empty one on. The local client outlives the call because run() returns after
    // the call has ended.
    QString stylize(SharedTextStyle style = SharedTextStyle::clean, std::optional<QString> prompt = {},
                    std::optional<StylizationProvider> provider = {}, QString baseURL = {}, QString token = u"tok"_s,
                    QString id = kStylizationRequestID)
    {
        if (baseURL.isEmpty())
            baseURL = base();
        CloudStylization client(rig.client());
        return run([&] { return client.stylize(u"привет мир"_s, style, prompt, baseURL, token, id, provider); });
    }

    // Turns an expected exception into a value that can be compared. Gives nullopt when nothing
    // was thrown; an exception of another type passes through and fails the test.
    template<typename E>
    std::optional<E> failure(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const E &e) {
            return e;
        }
        return std::nullopt;
    }

    // Needs at least one recorded POST, as back() on an empty list is undefined. Requests pile up
    // during a test, so the last one belongs to the latest call.
    nlohmann::json lastBody() const
    {
        const auto requests = server.requests("POST", path);
        return nlohmann::json::parse(requests.back().body.toStdString());
    }

    // Lets the client take in what the socket reported (upload progress re-arms its idle timer).
    static void settle()
    {
        // Real time again, because socket events do not follow the virtual clock.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // Uses the same test as run() with its default limit: a deadline within 2 s is taken as a
    // pause between attempts, a later one as the time limit of a request.
    bool pauseScheduled() const
    {
        const Duration next = rig.clock.nextDeadline();
        return next.count() >= 0 && next - rig.clock.uptimeNow() <= std::chrono::seconds(2);
    }

    // Counts the clock jumps made by run(). It adds up over several calls in one test and starts
    // at 0 in the next, since each test gets a new fixture object.
    int pauses = 0;
};

TEST_F(Stylization, ReturnsTheTextUnchangedAndSendsTheRequest)
{
    // The spaces around the text are part of the check: the client must not trim the answer.
    queue.push("POST", path, reply(200, R"({"text":"  Привет, мир.  "})"));
    EXPECT_EQ(stylize(), u"  Привет, мир.  "_s);
    const auto requests = server.requests("POST", path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_FALSE(requests[0].header("x-vesko-platform").isEmpty());
    const auto body = lastBody();
    EXPECT_EQ(body["request_id"], kStylizationRequestID.toStdString());
    EXPECT_EQ(body["text"], "привет мир");
    EXPECT_EQ(body["style"], "clean");
    EXPECT_EQ(body["provider"], "openai");
    EXPECT_FALSE(body.contains("custom_prompt"));
    // Compares the raw bytes, because the parsed JSON no longer shows the order of the keys. The
    // 14 bytes are the opening brace, the quoted request_id and its colon.
    EXPECT_EQ(requests[0].body.left(14), R"({"request_id":)");
}

// One scripted run: the replies in the order they are served, then the expected end. In each row
// the pauses are one fewer than the requests, as a pause lies between two attempts and none
// follows the last.
struct Outcome {
    const char *name;
    std::vector<std::pair<int, QByteArray>> replies;
    std::optional<StylizationError> error; // none: success with "ok"
    int requests;
    int pauses;
};

class StylizationReplies : public Stylization, public ::testing::WithParamInterface<Outcome> {};

TEST_P(StylizationReplies, EndAsScripted)
{
    const Outcome &o = GetParam();
    for (const auto &[status, body] : o.replies)
        queue.push("POST", path, reply(status, body));
    if (o.error) {
        // Fails with an empty optional if the call succeeds, which the assertion below reports
        // before the value is read.
        const auto e = failure<StylizationError>([&] { stylize(); });
        ASSERT_TRUE(e) << o.name;
        EXPECT_EQ(*e, *o.error) << o.name;
    } else {
        EXPECT_EQ(stylize(), u"ok"_s) << o.name;
    }
    // Without this count a missing or an extra attempt could go unnoticed when the final result
    // happens to be the same.
    EXPECT_EQ(server.count("POST", path), o.requests) << o.name;
    EXPECT_EQ(pauses, o.pauses) << o.name;
}

// Served with status 202 and with 200 in the table. Both are retried and both end as processing
// after four attempts, so the code in the body counts even under a success status.
const QByteArray processingBody = R"({"error":{"code":"stylization_processing"}})";

// The rows show three groups: 502, 503, 504 and the processing body are retried, up to four
// attempts; 401, 404 and 500 end the call at once; a 200 without a usable text is an empty result
// and is not retried either.
INSTANTIATE_TEST_SUITE_P(
    Table, StylizationReplies,
    ::testing::Values(
        Outcome{"401 never retried", {{401, "{}"}}, StylizationError::unauthorized(), 1, 0},
        Outcome{"500", {{500, R"({"error":{"code":"boom"}})"}}, StylizationError::invalidResponse(500), 1, 0},
        Outcome{"four 503", {{503, "{}"}, {503, "{}"}, {503, "{}"}, {503, "{}"}},
                StylizationError::invalidResponse(503), 4, 3},
        Outcome{"503 then success", {{503, "{}"}, {200, R"({"text":"ok"})"}}, std::nullopt, 2, 1},
        Outcome{"502 and 504 retried", {{502, "{}"}, {504, "{}"}, {200, R"({"text":"ok"})"}}, std::nullopt, 3, 2},
        Outcome{"processing 202 then 200", {{202, processingBody}, {200, R"({"text":"ok"})"}}, std::nullopt, 2, 1},
        Outcome{"processing 202 four times",
                {{202, processingBody}, {202, processingBody}, {202, processingBody}, {202, processingBody}},
                StylizationError::processing(), 4, 3},
        Outcome{"processing with 200 four times",
                {{200, processingBody}, {200, processingBody}, {200, processingBody}, {200, processingBody}},
                StylizationError::processing(), 4, 3},
        Outcome{"empty text", {{200, R"({"text":""})"}}, StylizationError::emptyResult(), 1, 0},
        Outcome{"text not a string", {{200, R"({"text":5})"}}, StylizationError::emptyResult(), 1, 0},
        Outcome{"non-JSON", {{200, "<html>oops</html>"}}, StylizationError::emptyResult(), 1, 0},
        Outcome{"JSON array", {{200, "[1]"}}, StylizationError::emptyResult(), 1, 0},
        Outcome{"non-JSON 404", {{404, "nope"}}, StylizationError::invalidResponse(404), 1, 0}),
    [](const auto &info) {
        // Test names may hold just letters, digits and underscores, so "non-JSON 404" becomes
        // "non_JSON_404". Rows that differ in punctuation alone would get the same name, which
        // GoogleTest rejects.
        std::string n = info.param.name;
        for (char &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// A refusal that names its wait in "Retry-After" is retried after that wait, not sooner; a
// wait that ends past the call's deadline ends the call at once as unavailable.
TEST_F(Stylization, AnAnnouncedWaitIsKeptBeforeTheRetry)
{
    // Uses the C locale because HTTP dates carry English day and month names whatever the system
    // language is.
    auto httpDate = [](const QDateTime &at) {
        return QLocale::c().toString(at.toUTC(), u"ddd, dd MMM yyyy hh:mm:ss 'GMT'"_s).toLatin1();
    };
    struct Case {
        const char *name;
        int status;
        // A function of the current time, since an HTTP date has to be built from the virtual wall
        // clock, which has moved on by the time a later case runs.
        std::function<QByteArray(const QDateTime &now)> retryAfter;
        bool succeeds;
        std::chrono::seconds waited; // virtual time from the call to its end
    };
    // The longer of the two waits wins: an announced 1 s still gives the client's own pause of 2
    // s, and 12 s gives 12 s. A past date or an unreadable value falls back to 2 s. The 120 s do
    // not fit into the call's deadline, so that case ends without waiting.
    const Case cases[] = {
        {"seconds", 503, [](const QDateTime &) { return QByteArray("12"); }, true, std::chrono::seconds(12)},
        {"shorter than the own pause", 502, [](const QDateTime &) { return QByteArray("1"); }, true, std::chrono::seconds(2)},
        {"an HTTP date", 503, [&](const QDateTime &now) { return httpDate(now.addSecs(20)); }, true, std::chrono::seconds(20)},
        {"a date already past", 504, [&](const QDateTime &now) { return httpDate(now.addSecs(-3600)); }, true, std::chrono::seconds(2)},
        {"not a wait", 503, [](const QDateTime &) { return QByteArray("soon"); }, true, std::chrono::seconds(2)},
        {"processing with a wait", 202, [](const QDateTime &) { return QByteArray("9"); }, true, std::chrono::seconds(9)},
        {"past the deadline", 503, [](const QDateTime &) { return QByteArray("120"); }, false, std::chrono::seconds(0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        FakeResponse refused = reply(c.status, c.status == 202 ? processingBody : QByteArray("{}"));
        refused.headers.append({"Retry-After", c.retryAfter(rig.clock.wallNow())});
        queue.push("POST", path, refused);
        if (c.succeeds)
            queue.push("POST", path, reply(200, R"({"text":"ok"})"));
        // The clock runs on from case to case, so the wait is measured as a difference.
        const Duration started = rig.clock.uptimeNow();
        CloudStylization client(rig.client());
        auto call = [&] { return client.stylize(u"x"_s, SharedTextStyle::clean, {}, base(), u"tok"_s, kStylizationRequestID, {}); };
        if (c.succeeds) {
            // 30 s lets run() jump over the longest accepted wait, 20 s, and still stays below the
            // 70 s limit of an attempt.
            EXPECT_EQ(run(call, std::chrono::seconds(30)), u"ok"_s);
        } else {
            const auto e = failure<StylizationError>([&] { run(call, std::chrono::seconds(30)); });
            ASSERT_TRUE(e);
            EXPECT_EQ(*e, StylizationError::unavailable());
        }
        EXPECT_EQ(server.count("POST", path), c.succeeds ? 2 : 1);
        const Duration waited = rig.clock.uptimeNow() - started;
        // The lower bound catches a retry that comes too early, the upper one a wait that is a
        // second or more too long.
        EXPECT_GE(waited, Duration(c.waited));
        EXPECT_LT(waited, Duration(c.waited) + std::chrono::seconds(1));
    }
}

TEST_F(Stylization, MessagesAndCodes)
{
    // The status ends up in both texts: 500 gives "HTTP 500" for the user and "cloud_http_500" for
    // diagnostics.
    const auto e500 = StylizationError::invalidResponse(500);
    EXPECT_EQ(e500.errorDescription(), u"Сервис стилизации: HTTP 500"_s);
    EXPECT_EQ(e500.diagnosticCode(), u"cloud_http_500"_s);
    EXPECT_EQ(StylizationError::unauthorized().errorDescription(), u"Войди в Vesko заново."_s);
    EXPECT_EQ(StylizationError::unauthorized().diagnosticCode(), u"cloud_unauthorized"_s);
    EXPECT_EQ(StylizationError::emptyResult().diagnosticCode(), u"cloud_empty_result"_s);
    EXPECT_EQ(StylizationError::processing().diagnosticCode(), u"cloud_processing"_s);
    EXPECT_EQ(StylizationError::unavailable().errorDescription(),
              u"Сервис стилизации временно недоступен. Попробуй ещё раз."_s);
    // Code that knows just the general error type must still get the specific code.
    const TranslationDiagnosticError &asDiagnostic = e500;
    EXPECT_EQ(asDiagnostic.diagnosticCode(), u"cloud_http_500"_s);
}

TEST_F(Stylization, RefusedBeforeAnythingIsSent)
{
    // An empty token wins over an invalid URL.
    auto e = failure<StylizationError>([&] { stylize(SharedTextStyle::clean, {}, {}, u"::not a url"_s, u""_s); });
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, StylizationError::unauthorized());

    // The real port is used so that a request sent by mistake to a loopback address would reach
    // the server and show up in the count at the end.
    const QString port = QString::number(server.port());
    // Covers a foreign scheme, a missing scheme, plain HTTP to a host that is not local, a scheme
    // in capitals and a string that is no URL. All of them end as unavailable, unlike the missing
    // token above.
    for (const QString &url : {u"ftp://127.0.0.1:"_s + port, u"127.0.0.1:"_s + port, u"http://example.com"_s,
                               u"HTTPS://example.com"_s, u"::not a url"_s}) {
        e = failure<StylizationError>([&] { stylize(SharedTextStyle::clean, {}, {}, url); });
        ASSERT_TRUE(e) << url.toStdString();
        EXPECT_EQ(*e, StylizationError::unavailable()) << url.toStdString();
    }
    e = failure<StylizationError>([&] { stylize(SharedTextStyle::clean, {}, {}, {}, u"tok"_s, u"abc"_s); });
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, StylizationError::unavailable());
    EXPECT_EQ(server.requests().size(), 0u);
}

// The empty token would give an unauthorized error by itself, so getting the privacy error instead
// proves that the device-only check comes first.
TEST_F(Stylization, DeviceOnlyAccountIsRefusedBeforeTheToken)
{
    const QString account = u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_s;
    rig.defaults.setValue(QString::fromLatin1(sessionAccountIDKey), account);
    rig.defaults.setValue(recognitionPreferenceKey(account), u"gigaam"_s);
    EXPECT_TRUE(failure<DictationPrivacyError>([&] { stylize(SharedTextStyle::clean, {}, {}, {}, u""_s); }));
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(Stylization, DeviceOnlyTurnedOnBetweenAttemptsStopsTheRetries)
{
    const QString account = u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_s;
    rig.defaults.setValue(QString::fromLatin1(sessionAccountIDKey), account);
    // Changes the setting while the first attempt is being answered. A 503 is normally retried, so
    // the single request shows that the policy is read again before the next attempt and not just
    // once per call.
    server.setHandler([&](const RecordedRequest &) {
        rig.defaults.setValue(recognitionPreferenceKey(account), u"gigaam"_s);
        return reply(503, "{}");
    });
    EXPECT_TRUE(failure<DictationPrivacyError>([&] { stylize(); }));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Stylization, UrlAndIdentifierAreSentAsGiven)
{
    queue.push("POST", path, reply(200, R"({"text":"ok"})"));
    // Capitals reveal any normalizing: an identifier parsed and printed again by QUuid would come
    // out in lower case.
    const QString upper = kStylizationRequestID.toUpper();
    CloudStylization client(rig.client());
    // The extra slashes must vanish, as the target would otherwise begin with several of them.
    const QString url = base() + u"///"_s;
    EXPECT_EQ(run([&] { return client.stylize(u"x"_s, SharedTextStyle::clean, {}, url, u"tok"_s, upper, {}); }), u"ok"_s);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rawTarget, "/v1/stylization");
    EXPECT_EQ(lastBody()["request_id"], upper.toStdString());
    EXPECT_EQ(CloudStylization::endpointURL(u"https://api.example.com/"_s)->toString(),
              u"https://api.example.com/v1/stylization"_s);
    // Plain HTTP is accepted for loopback hosts, here by name and by IPv6 address.
    EXPECT_TRUE(CloudStylization::endpointURL(u"http://localhost:8080"_s));
    EXPECT_TRUE(CloudStylization::endpointURL(u"http://[::1]:8080"_s));
}

// Shows who decides on the provider. The formal and yoda styles go to anthropic whatever the
// argument or the setting says. For clean, the argument beats the setting, the setting beats the
// default openai, and "Groq" is not recognized because case counts. A prompt is sent for the
// custom style alone, and left out there too if none is given.
TEST_F(Stylization, ProviderAndPromptRules)
{
    struct Case {
        SharedTextStyle style;
        std::optional<QString> prompt;
        std::optional<StylizationProvider> provider;
        std::optional<QString> setting;
        const char *sentProvider;
        std::optional<std::string> sentPrompt;
    };
    const std::vector<Case> cases{
        {SharedTextStyle::formal, {}, StylizationProvider::openai, {}, "anthropic", {}},
        {SharedTextStyle::yoda, {}, {}, u"groq"_s, "anthropic", {}},
        {SharedTextStyle::clean, {}, {}, {}, "openai", {}},
        {SharedTextStyle::clean, {}, {}, u"groq"_s, "groq", {}},
        {SharedTextStyle::clean, {}, {}, u"Groq"_s, "openai", {}},
        {SharedTextStyle::clean, {}, StylizationProvider::novita, u"groq"_s, "novita", {}},
        {SharedTextStyle::clean, u"prompt"_s, {}, {}, "openai", {}},
        {SharedTextStyle::custom, {}, {}, {}, "openai", {}},
        {SharedTextStyle::custom, u"Переведи"_s, {}, {}, "openai", std::string("Переведи")},
    };
    for (const Case &c : cases) {
        // The settings are shared by all rows, so a row without one has to remove what the row
        // before it stored.
        if (c.setting)
            rig.defaults.setValue(QString::fromLatin1(stylizationProviderKey), *c.setting);
        else
            rig.defaults.remove(QString::fromLatin1(stylizationProviderKey));
        queue.push("POST", path, reply(200, R"({"text":"ok"})"));
        stylize(c.style, c.prompt, c.provider);
        const auto body = lastBody();
        EXPECT_EQ(body["provider"], c.sentProvider);
        EXPECT_EQ(body["style"], coding::enumRaw(c.style).toStdString());
        if (c.sentPrompt)
            EXPECT_EQ(body["custom_prompt"], *c.sentPrompt);
        else
            EXPECT_FALSE(body.contains("custom_prompt"));
    }
}

// The figures add up to a deadline of 75 s for the whole call: 70 s for the first attempt, 2 s of
// pause and 3 s for the second attempt. run() is not used, because it would not jump over a 70 s
// limit.
TEST_F(Stylization, AttemptTimeOutsShrinkToTheDeadline)
{
    server.setHandler([](const RecordedRequest &) { return FakeResponse::hanging(); });
    CloudStylization client(rig.client());
    std::optional<QString> value;
    std::exception_ptr error;
    bool done = false;
    auto wrapper = vesko::test::detail::capture<QString>(
        client.stylize(u"x"_s, SharedTextStyle::clean, {}, base(), u"tok"_s, kStylizationRequestID, {}), value, error, done);
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 1; }));
    // Must come before the clock moves: upload progress handled after the jump would start the
    // time limit anew and the attempt would not expire.
    settle();
    rig.clock.advance(std::chrono::seconds(70)); // the first attempt times out
    ASSERT_TRUE(spinUntil([&] { return pauseScheduled(); }));
    rig.clock.advance(std::chrono::seconds(2)); // the pause
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 2; }));
    settle();
    // 3 s are left: the second attempt gives up after them, not after 70 s.
    rig.clock.advance(std::chrono::milliseconds(3100));
    // Accepts both ways to go on, another pause or the end of the call; the 2 s below cover the
    // pause if there is one.
    ASSERT_TRUE(spinUntil([&] { return pauseScheduled() || done; }));
    rig.clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(spinUntil([&] { return done; }));
    // Guards the rethrow, which is undefined for an empty exception pointer.
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const StylizationError &e) {
        EXPECT_EQ(e, StylizationError::unavailable());
    } catch (...) {
        FAIL() << "another error";
    }
    // No third attempt may start once the deadline has passed.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(Stylization, RefusedConnectionIsRetriedThenThrown)
{
    // The address is taken while the server still runs. After stop() nothing listens there, so
    // each attempt is refused.
    const QString url = base();
    server.stop();
    CloudStylization client(rig.client());
    bool transport = false;
    try {
        run([&] { return client.stylize(u"x"_s, SharedTextStyle::clean, {}, url, u"tok"_s, kStylizationRequestID, {}); });
    } catch (const TransportError &e) {
        // The transport error itself has to reach the caller, not a StylizationError. If the call
        // succeeds, the flag stays false and the test fails.
        transport = e.code == TransportError::Code::cannotConnect;
    }
    EXPECT_TRUE(transport);
    // Three pauses mean four attempts, as with four 503 replies.
    EXPECT_EQ(pauses, 3);
}

TEST_F(Stylization, CancelledDuringThePause)
{
    queue.push("POST", path, reply(503, "{}"));
    CloudStylization client(rig.client());
    CancellationSource source;
    std::optional<QString> value;
    std::exception_ptr error;
    bool done = false;
    auto wrapper = vesko::test::detail::capture<QString>(
        client.stylize(u"x"_s, SharedTextStyle::clean, {}, base(), u"tok"_s, kStylizationRequestID, {}, source.token()), value,
        error, done);
    // Waiting for the pause makes sure that the cancellation hits the pause and not the request
    // before it.
    ASSERT_TRUE(spinUntil([&] { return pauseScheduled() && server.requests().size() == 1; }));
    // The clock is not moved from here on, so the call can end just because the cancellation
    // breaks off the pause.
    source.cancel();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_THROW(std::rethrow_exception(error), CancelledError);
    EXPECT_EQ(server.requests().size(), 1u);
}

} // namespace
