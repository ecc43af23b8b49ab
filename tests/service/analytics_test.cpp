// The analytics client: allow-lists, device-only suppression, batches of 20, sessions and
// keeping a batch that the service did not take.

#include "servicetestsupport.h"
#include "typedsettings.h"

#include <coroutinetest.h>
#include <fakehttpserver.h>
#include <testenvironment.h>

#include <service/analyticsclient.h>

#include <shared/deviceonlypolicy.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

using namespace vesko;
using namespace vesko::test;

namespace {

// One id serves as the session's account and as the account whose recognition preference the
// device-only test stores, so both sides of that test speak of the same account.
const QString kAccount = QStringLiteral("0b8c6c4e-8f43-4f7b-9a62-3f0c2a1d9e10");

// Writes each call down as one line of text, so a test can compare the order and the arguments
// together. A missing account becomes "-", which keeps it apart from an empty one.
struct RecordingOutbox : SessionOutbox {
    QStringList calls;
    void updateSession(const QString &b, const QString &t, const std::optional<QString> &a) override
    {
        // The three values go in through one arg call, which fills all places at once; with
        // chained calls a "%1" inside a URL or token would be taken for a place to fill.
        calls << QStringLiteral("update %1 %2 %3").arg(b, t, a.value_or(QStringLiteral("-")));
    }
    void clearSession() override { calls << QStringLiteral("clear"); }
    void flush() override { calls << QStringLiteral("flush"); }
};

// Members are built in this order and refer to earlier ones: identity uses both settings, client
// uses identity, replies uses server. The client exists before the server, so each test that sends
// hands it the server's address through updateSession. Tests write to defaults to change what the
// client sees, without telling it.
class AnalyticsTest : public IsolatedTest {
protected:
    TypedSettings defaults;
    TypedSettings group;
    DeviceIdentity identity{defaults, &group};
    AnalyticsClient client{defaults, &identity};
    FakeHttpServer server;
    ReplyQueue replies{server};

    // One entry per recorded POST, so index 1 is the second batch. A body that is not JSON throws
    // here; a body without "events" gives null, whose size of 0 then fails the size checks.
    std::vector<nlohmann::json> sentBatches()
    {
        std::vector<nlohmann::json> out;
        for (const auto &r : server.requests("POST", "/v1/analytics/events"))
            out.push_back(nlohmann::json::parse(r.body.toStdString())["events"]);
        return out;
    }
};

TEST_F(AnalyticsTest, PropertyAllowLists)
{
    using A = AnalyticsClient;
    auto props = [](const char *name, AnalyticsProperties p) { return A::sanitizedProperties(QString::fromLatin1(name), p); };
    // An unknown event gives no map at all, while a known event with a property that is not
    // allowed gives an empty map. The first must not be sent, the second may.
    EXPECT_FALSE(props("unknown_event", {}));
    EXPECT_EQ(props("app_open", {{"source", "mac"}})->size(), 0u);
    const auto started = props("dictation_started", {{"source", "mac"}, {"mode", "parakeet"}});
    EXPECT_EQ(started->size(), 1u);
    EXPECT_EQ(started->at("source"), "mac");
    struct C {
        const char *event;
        const char *key;
        nlohmann::json value;
        bool kept;
    };
    // The edges of each rule. "http_503" passes, while 99 and 600 are out of range and "http_0503"
    // and "http_+503" are refused although a lenient number parser would read 503 from both.
    // status_code takes integers from 100 to 599, so neither the text "404" nor 404.0 will do.
    // Minutes run from 1 to 1440, success must be a real boolean, and names are compared with
    // their case.
    const C cases[] = {
        {"transcription_error", "code", "network", true},   {"transcription_error", "code", "http_503", true},
        {"transcription_error", "code", "http_99", false},  {"transcription_error", "code", "http_600", false},
        {"transcription_error", "code", "http_0503", false}, {"transcription_error", "code", "HTTP_503", false},
        {"transcription_error", "code", "http_+503", false}, {"transcription_error", "code", "other", false},
        {"upload_error", "status_code", 100, true},         {"upload_error", "status_code", 599, true},
        {"upload_error", "status_code", 99, false},         {"upload_error", "status_code", 600, false},
        {"upload_error", "status_code", "404", false},      {"upload_error", "status_code", 404.0, false},
        {"dictation_completed", "success", true, true},     {"dictation_completed", "success", 1, false},
        {"conversation_summary_rated", "reading_minutes", 1, true}, {"conversation_summary_rated", "reading_minutes", 1440, true},
        {"conversation_summary_rated", "reading_minutes", 0, false}, {"conversation_summary_rated", "recording_minutes", 1441, false},
        {"cross_device_offer", "place", "sidebar", true},   {"cross_device_offer", "place", "Sidebar", false},
    };
    for (const auto &c : cases) {
        // Each event in the table has to be one the client knows: for an unknown one there is no
        // map, and the next line reads through the result without asking.
        const auto out = props(c.event, {{QString::fromLatin1(c.key), c.value}});
        EXPECT_EQ(out->count(QString::fromLatin1(c.key)) == 1, c.kept) << c.event << " " << c.key << " " << c.value.dump();
    }
}

TEST_F(AnalyticsTest, BatchesOfTwentyWithSessionAndHeaders)
{
    RecordingOutbox insights, attempts;
    client.setOutboxes(&insights, &attempts);
    client.track(QStringLiteral("app_open")); // before any session: dropped
    // The slash at the end is deliberate: the outbox gets the address as given, yet the batch must
    // still arrive at "/v1/analytics/events" without a doubled slash.
    client.updateSession(server.baseUrl().toString() + "/", QStringLiteral("tok"), kAccount);
    EXPECT_EQ(insights.calls, QStringList{"update " + server.baseUrl().toString() + "/ tok " + kAccount});
    EXPECT_EQ(attempts.calls.size(), 1);
    replies.push("POST", "/v1/analytics/events", FakeResponse::json(202, "{}"));
    // One short of a batch. Had the event tracked before the session been kept, this would make 20
    // and a request would go out, so the empty request list below proves the drop as well.
    for (int i = 0; i < 19; ++i)
        client.track(QStringLiteral("app_open"));
    // Without this, an empty request list could merely mean that the tracked events had not been
    // dealt with yet.
    client.drain();
    EXPECT_TRUE(server.requests().empty());
    // The twentieth event, 19 + 1. No flush is asked for: the count alone sends the batch, which
    // is why the reply was queued before the loop.
    client.track(QStringLiteral("cross_device_offer"), {{"platform", "macos"}, {"place", "sidebar"}, {"action", "opened"}});
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 1; }));
    const auto r = server.requests().back();
    EXPECT_EQ(r.header("Authorization"), "Bearer tok");
    EXPECT_EQ(r.header("X-Vesko-Platform"), "macos");
    const auto batch = sentBatches().front();
    ASSERT_EQ(batch.size(), 20u);
    EXPECT_EQ(batch[0]["event"], "app_open");
    EXPECT_EQ(batch[0]["platform"], "macos");
    EXPECT_TRUE(batch[0]["properties"].is_object() && batch[0]["properties"].empty());
    EXPECT_TRUE(batch[0].contains("os_version"));
    EXPECT_EQ(batch[19]["properties"], nlohmann::json({{"action", "opened"}, {"place", "sidebar"}, {"platform", "macos"}}));
    client.drain();
    EXPECT_TRUE(client.buffered().empty());

    // A refreshed token for the same account keeps the buffer; another account drops it.
    client.track(QStringLiteral("app_open"));
    client.updateSession(server.baseUrl().toString(), QStringLiteral("tok2"), kAccount);
    EXPECT_EQ(client.buffered().size(), 1u);
    client.updateSession(server.baseUrl().toString(), QStringLiteral("tok3"), QStringLiteral("11111111-2222-4333-8444-555555555555"));
    EXPECT_TRUE(client.buffered().empty());
    client.clearSession();
    EXPECT_EQ(insights.calls.back(), QStringLiteral("clear"));
    // The two outboxes end a session differently: insights is told to clear, attempts gets an
    // update with empty address, empty token and no account. The empty values leave three spaces
    // before the "-".
    EXPECT_EQ(attempts.calls.back(), QStringLiteral("update   -"));
    client.flushAll();
    EXPECT_EQ(insights.calls.back(), QStringLiteral("flush"));
}

TEST_F(AnalyticsTest, DeviceOnlyDropsDictationEventsOnly)
{
    client.updateSession(server.baseUrl().toString(), QStringLiteral("tok"), kAccount);
    // Both settings are needed: the first names the account, the second is stored under that
    // account's own key. The client is told nothing and finds them in the defaults it shares with
    // the test.
    defaults.setValue(QString::fromLatin1(sessionAccountIDKey), kAccount);
    defaults.setValue(recognitionPreferenceKey(kAccount), QStringLiteral("onDevice"));
    client.track(QStringLiteral("dictation_started"), {{"source", "mac"}});
    client.track(QStringLiteral("cross_device_offer"), {{"platform", "macos"}});
    client.drain();
    const auto buffered = client.buffered();
    ASSERT_EQ(buffered.size(), 1u);
    EXPECT_EQ(buffered[0].name, QStringLiteral("cross_device_offer"));
}

TEST_F(AnalyticsTest, ABatchTheServiceDidNotTakeIsKept)
{
    client.updateSession(server.baseUrl().toString(), QStringLiteral("tok"), kAccount);
    replies.push("POST", "/v1/analytics/events", FakeResponse::json(503, "{}"));
    replies.push("POST", "/v1/analytics/events", FakeResponse::json(200, "{}"));
    for (int i = 0; i < 3; ++i)
        client.track(QStringLiteral("app_open"));
    client.flushAll();
    // The request is awaited before the buffer. The buffer already holds 3 before the flush takes
    // them out, so waiting for 3 alone could succeed before anything was sent.
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return client.buffered().size() == 3; }));
    client.track(QStringLiteral("preview_saved"));
    client.flushAll();
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 2; }));
    const auto second = sentBatches()[1];
    // The 3 events that came back plus the new one. Kept events go ahead of newer ones, so
    // "preview_saved" is last, at index 3.
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[3]["event"], "preview_saved");
    ASSERT_TRUE(spinUntil([&] { return client.buffered().empty(); }));

    // Bounded: a service that never takes anything keeps only the newest events.
    server.stop();
    for (int i = 0; i < AnalyticsClient::maxBufferedEvents + 50; ++i)
        client.track(QStringLiteral("app_open"));
    client.drain();
    // A batch on its way is back in the buffer once its request fails; a flush asked for
    // then takes one out again, so each flush is followed to its end before the buffer is read.
    const auto keepsTheNewest = [&] {
        return spinUntil([&] { return client.buffered().size() == std::size_t(AnalyticsClient::maxBufferedEvents); });
    };
    ASSERT_TRUE(keepsTheNewest());
    client.flushAll();
    ASSERT_TRUE(keepsTheNewest());
}

TEST_F(AnalyticsTest, ABatchTheServiceRefusesIsDroppedAndNewerEventsGoOut)
{
    for (const int status : {400, 403, 422, 499}) {
        // The checks below count requests from 1 and read batch 1 by index, so requests of the
        // previous status must be gone.
        server.clearRequests();
        client.updateSession(server.baseUrl().toString(), QStringLiteral("tok"), kAccount);
        replies.push("POST", "/v1/analytics/events", FakeResponse::json(status, "{}"));
        replies.push("POST", "/v1/analytics/events", FakeResponse::json(200, "{}"));
        for (int i = 0; i < 3; ++i)
            client.track(QStringLiteral("app_open"));
        client.flushAll();
        ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 1; })) << status;
        client.drain();
        EXPECT_TRUE(client.buffered().empty()) << status;
        client.track(QStringLiteral("preview_saved"));
        client.flushAll();
        ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 2; })) << status;
        const auto second = sentBatches()[1];
        // A refused batch that had been kept would make this 4, the 3 old events and the new one.
        ASSERT_EQ(second.size(), 1u) << status;
        EXPECT_EQ(second[0]["event"], "preview_saved") << status;
        ASSERT_TRUE(spinUntil([&] { return client.buffered().empty(); })) << status;
    }
}

TEST_F(AnalyticsTest, AFlushWhileABatchIsOnItsWayFollowsItAndTheEndWaitsForTheLastBatch)
{
    auto slow = FakeResponse::json(200, "{}");
    // Long enough for the second event and flush to come while the first request is unanswered.
    // The second reply is slow too, so the client's end has a real wait to do.
    slow.delay = std::chrono::milliseconds(300);
    replies.push("POST", "/v1/analytics/events", slow);
    replies.push("POST", "/v1/analytics/events", slow);
    auto ending = std::make_unique<AnalyticsClient>(defaults, &identity);
    ending->updateSession(server.baseUrl().toString(), QStringLiteral("tok"), kAccount);
    ending->track(QStringLiteral("app_open"));
    ending->flushAll();
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 1; }));
    // Asked while the first batch waits for its answer: not lost, sent after it.
    ending->track(QStringLiteral("preview_saved"));
    ending->flushAll();
    ending->drain();
    // The client goes away (the application quits) with the second batch still to send; it
    // ends on another thread so that this one goes on serving the requests.
    std::atomic<bool> ended{false};
    // The flag is set after reset returns, so it tells that the destructor is done. Until the
    // join, this thread must leave the pointer alone. Spinning rather than joining at once keeps
    // the event loop, and with it the server, running.
    std::thread end([&] {
        ending.reset();
        ended = true;
    });
    ASSERT_TRUE(spinUntil([&] { return ended.load(); }));
    end.join();
    // Counted after the client is gone: the second batch must have gone out before its destructor
    // returned.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(sentBatches()[1][0]["event"], "preview_saved");
}

} // namespace
