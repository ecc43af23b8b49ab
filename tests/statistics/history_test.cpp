// The tempo history: the validity rules of a reply, the merge, and the store against the fake
// service on 127.0.0.1 with its replies released in the order a test chooses.
#include "speechspeedhistory.h"
#include "speechspeedservice.h"

#include <support/async.h>
#include <support/typedsettings.h>

#include <service/wirecoding.h>

#include <coroutinetest.h>
#include <fakehttpserver.h>
#include <servicetestsupport.h>
#include <testenvironment.h>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

using namespace vesko;
using namespace vesko::statistics;
using namespace vesko::test;

namespace {

const QString kPath = QStringLiteral("/v1/transcripts/speech-speed");
// Written in capitals on purpose: the scope and the cache key are expected to hold it in lower
// case.
const QString kOwner = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
const QString kZone = QStringLiteral("Europe/Moscow");

// One week as the service sends it, complete up to its Sunday. `monday` has to be a Monday for the
// week to be valid. The defaults give 1,000 × 60,000 / 480,000 = 125 words a minute.
nlohmann::json weekJson(const QDate &monday, qint64 words = 1000, qint64 ms = 480000, qint64 count = 5)
{
    nlohmann::json w{{"week_start", monday.toString(Qt::ISODate).toStdString()},
                     {"week_end", monday.addDays(6).toString(Qt::ISODate).toStdString()},
                     {"through_date", monday.addDays(6).toString(Qt::ISODate).toStdString()},
                     {"word_count", words},
                     {"audio_duration_ms", ms},
                     {"transcript_count", count}};
    // Halves round away from zero, so 1 word in 120,000 ms gives 0.5 and then 1. A week without
    // audio gets no rate at all. A rate too large for 64 bits is written as 0, because converting
    // such a double to an integer is undefined; the case that needs it sets its own rate
    // afterwards.
    const double rate = ms > 0 ? std::round(double(words) * 60000.0 / double(ms)) : 0;
    if (ms > 0)
        w["avg_wpm"] = std::fabs(rate) < 9e18 ? qint64(rate) : 0;
    return w;
}

/// `count` consecutive weeks ending with the week of `newest`.
nlohmann::json replyJson(int count, const QDate &newest = QDate(2025, 12, 8), const QString &zone = kZone, qint64 words = 1000)
{
    // The weeks go from oldest to newest without gaps. Three of them with the default date start
    // on 2025-11-24, 2025-12-01 and 2025-12-08. A count of 0 gives an empty list, which the tests
    // use as an invalid reply.
    nlohmann::json weeks = nlohmann::json::array();
    for (int i = count - 1; i >= 0; --i)
        weeks.push_back(weekJson(newest.addDays(-7 * i), words));
    return {{"weeks", weeks}, {"timezone", zone.toStdString()}, {"generated_at", "2025-12-08T10:00:00Z"}, {"lifetime_avg_wpm", 110}};
}

// Goes through text and the wire decoder, so the tests work on what a real reply would become,
// with its snake_case names.
SpeechSpeedHistoryResponse decoded(const nlohmann::json &json)
{
    return wire::decode<SpeechSpeedHistoryResponse>(QByteArray::fromStdString(json.dump()));
}

// Each case starts from the same valid reply of three weeks and changes it in one respect, and
// isValid() must agree with the last column. The cases at the edges come in pairs, such as 5,200
// weeks accepted and 5,201 refused.
TEST(SpeechSpeedValidity, OneCasePerRule)
{
    struct Case {
        const char *name;
        std::function<void(nlohmann::json &)> change;
        bool valid;
    };
    // In the cases below index 0 is the week of 2025-11-24, index 1 that of 2025-12-01 and index 2
    // that of 2025-12-08. Where a week's end is moved, its through date moves with it, so the
    // length of the week is what is wrong. The rate 124 is refused because the week's own numbers
    // give 125.
    const Case cases[] = {
        {"a valid reply", [](nlohmann::json &) {}, true},
        {"no weeks", [](nlohmann::json &r) { r["weeks"] = nlohmann::json::array(); }, false},
        {"5,201 weeks", [](nlohmann::json &r) { r = replyJson(5201); }, false},
        {"5,200 weeks", [](nlohmann::json &r) { r = replyJson(5200); }, true},
        {"an unknown time zone", [](nlohmann::json &r) { r["timezone"] = "Mars/Olympus"; }, false},
        {"an empty time zone", [](nlohmann::json &r) { r["timezone"] = ""; }, false},
        {"generatedAt with fractions", [](nlohmann::json &r) { r["generated_at"] = "2025-12-08T10:00:00.123Z"; }, true},
        {"generatedAt with an offset", [](nlohmann::json &r) { r["generated_at"] = "2025-12-08T13:00:00+03:00"; }, true},
        {"generatedAt without its zone", [](nlohmann::json &r) { r["generated_at"] = "2025-12-08T10:00:00"; }, true},
        {"generatedAt a bare date", [](nlohmann::json &r) { r["generated_at"] = "2025-12-08"; }, false},
        {"generatedAt not a time", [](nlohmann::json &r) { r["generated_at"] = "2025-12-08T25:00:00Z"; }, false},
        {"two weeks of one start", [](nlohmann::json &r) { r["weeks"][1] = r["weeks"][0]; }, false},
        {"newest first", [](nlohmann::json &r) { std::swap(r["weeks"][0], r["weeks"][2]); }, false},
        {"a negative lifetime rate", [](nlohmann::json &r) { r["lifetime_avg_wpm"] = -1; }, false},
        {"a null lifetime rate", [](nlohmann::json &r) { r["lifetime_avg_wpm"] = nullptr; }, true},
        {"an oldest week that is no day", [](nlohmann::json &r) { r["oldest_week_start"] = "2025-2-03"; }, false},
        {"an oldest week", [](nlohmann::json &r) { r["oldest_week_start"] = "2024-01-01"; }, true},
        {"a gap between weeks", [](nlohmann::json &r) { r["weeks"].erase(1); }, false},
        {"a week starting on Sunday",
         [](nlohmann::json &r) { r["weeks"] = nlohmann::json::array({weekJson(QDate(2025, 12, 7))}); }, false},
        {"a week end seven days on",
         [](nlohmann::json &r) { r["weeks"][2]["week_end"] = "2025-12-15"; r["weeks"][2]["through_date"] = "2025-12-15"; }, false},
        {"throughDate after the end", [](nlohmann::json &r) { r["weeks"][2]["through_date"] = "2025-12-15"; }, false},
        {"throughDate before the start", [](nlohmann::json &r) { r["weeks"][2]["through_date"] = "2025-12-07"; }, false},
        {"throughDate mid-week", [](nlohmann::json &r) { r["weeks"][2]["through_date"] = "2025-12-10"; }, true},
        {"negative words", [](nlohmann::json &r) { r["weeks"][0]["word_count"] = -1; }, false},
        {"a rate that does not match", [](nlohmann::json &r) { r["weeks"][0]["avg_wpm"] = 124; }, false},
        {"a missing rate with audio", [](nlohmann::json &r) { r["weeks"][0].erase("avg_wpm"); }, false},
        {"audio without dictations", [](nlohmann::json &r) { r["weeks"][0]["transcript_count"] = 0; }, false},
        {"no audio and no rate", [](nlohmann::json &r) { r["weeks"][0] = weekJson(QDate(2025, 11, 24), 0, 0, 0); }, true},
        {"no audio but a rate",
         [](nlohmann::json &r) { r["weeks"][0] = weekJson(QDate(2025, 11, 24), 0, 0, 0); r["weeks"][0]["avg_wpm"] = 0; }, false},
        {"no audio but words", [](nlohmann::json &r) { r["weeks"][0] = weekJson(QDate(2025, 11, 24), 3, 0, 0); }, false},
        {"rate 0.5 rounds to 1",
         [](nlohmann::json &r) { r["weeks"][0] = weekJson(QDate(2025, 11, 24), 1, 120000, 1); r["weeks"][0]["avg_wpm"] = 1; }, true},
        {"a rate beyond 64 bits",
         [](nlohmann::json &r) { r["weeks"][0] = weekJson(QDate(2025, 11, 24), 9223372036854775807LL, 1, 1); r["weeks"][0]["avg_wpm"] = 1; },
         false},
    };
    for (const auto &c : cases) {
        // Built anew for every case, so that one change does not carry over into the next.
        nlohmann::json reply = replyJson(3);
        c.change(reply);
        EXPECT_EQ(decoded(reply).isValid(), c.valid) << c.name;
    }
    EXPECT_EQ(decoded(replyJson(1)).weeks[0].avgWpm, 125) << "1,000 words in 480,000 ms";
}

// Merging joins the weeks on screen with a reply, one week per start date. Where both have a week
// the reply's is taken, and the lifetime rate is the reply's too.
TEST(SpeechSpeedValidity, MergeKeepsOneWeekPerStartAscendingAndTheNewest5200)
{
    // Four weeks from 2025-11-17 to 2025-12-08 meet three from 2025-11-10 to 2025-11-24. Two of
    // them overlap, so 4 + 3 − 2 = 5 remain. The word counts, 1,000 against 2,000, show which side
    // a week came from.
    const auto base = decoded(replyJson(4, QDate(2025, 12, 8))).weeks;
    auto older = decoded(replyJson(3, QDate(2025, 11, 24), kZone, 2000));
    older.lifetimeAvgWpm = 90;
    const auto merged = SpeechSpeedHistoryStore::merged(&base, older);
    ASSERT_EQ(merged.weeks.size(), 5u);
    EXPECT_EQ(merged.weeks.front().weekStart, QStringLiteral("2025-11-10"));
    EXPECT_EQ(merged.weeks[2].weekStart, QStringLiteral("2025-11-24"));
    EXPECT_EQ(merged.weeks[2].wordCount, 2000) << "the reply's version wins";
    EXPECT_EQ(merged.weeks[3].wordCount, 1000);
    EXPECT_EQ(merged.lifetimeAvgWpm, 90);
    EXPECT_TRUE(merged.isValid());

    // Without a base the result is the reply alone.
    const auto plain = SpeechSpeedHistoryStore::merged(nullptr, decoded(replyJson(2)));
    EXPECT_EQ(plain.weeks.size(), 2u);

    const auto many = decoded(replyJson(5200, QDate(2025, 12, 8)));
    // These ten weeks end right before the oldest of the 5,200, so the union has 5,210 weeks
    // without a gap. The limit must cut at the old end, which here removes all ten weeks of the
    // reply and keeps the week of 2025-12-08.
    const auto more = decoded(replyJson(10, QDate(2025, 12, 8).addDays(-7 * 5200)));
    const auto capped = SpeechSpeedHistoryStore::merged(&many.weeks, more);
    EXPECT_EQ(capped.weeks.size(), 5200u);
    EXPECT_EQ(capped.weeks.back().weekStart, QStringLiteral("2025-12-08"));
}

TEST(SpeechSpeedValidity, WeekStartKeyAndCacheForm)
{
    const QTimeZone moscow("Europe/Moscow");
    // Sunday 23:30 UTC is already Monday in Moscow.
    const QDateTime late(QDate(2025, 12, 7), QTime(23, 30), QTimeZone::utc());
    // The zone decides the day before the week is looked up. Moscow is three hours ahead, so there
    // it is Monday 02:30 and a new week has begun, while in UTC it is still the Sunday of the week
    // of 2025-12-01.
    EXPECT_EQ(SpeechSpeedHistoryStore::weekStartKey(late, moscow), QStringLiteral("2025-12-08"));
    EXPECT_EQ(SpeechSpeedHistoryStore::weekStartKey(late, QTimeZone::utc()), QStringLiteral("2025-12-01"));
    // Owner and zone are both in the key, so the histories of two zones are kept side by side.
    EXPECT_EQ(SpeechSpeedHistoryStore::cacheKey(QStringLiteral("abc"), kZone), QStringLiteral("Vesko.speechSpeedHistory.abc.Europe/Moscow"));

    SpeechSpeedHistoryStore::Cache cache{QStringLiteral("abc"), decoded(replyJson(1))};
    // The cache uses the plain key style, weekStart, where the service's replies have week_start.
    // Data in one form does not decode as the other.
    const auto json = nlohmann::json::parse(coding::encodeText(cache, coding::KeyStyle::plain));
    EXPECT_EQ(json["response"]["weeks"][0]["weekStart"], "2025-12-08");
    EXPECT_EQ(json["response"]["generatedAt"], "2025-12-08T10:00:00Z");
    EXPECT_FALSE(json["response"].contains("oldestWeekStart")) << "absent optionals are left out";
}

/// Holds the calls that wait on it until release(), so a test chooses the order in which
/// requests reach the fake service and their replies come back.
struct ReplyGate {
    AsyncEvent event;
    void release() { event.set(); }
};

/// The real service client to the fake service, with a gate per token in front of it.
class GatedService final : public SpeechSpeedHistoryService {
public:
    explicit GatedService(VeskoAPIClient client) : m_real(std::move(client)) {}
    // The gate stands before the request: while a call waits, the fake service has not seen it.
    // The reply is therefore chosen after the release, from what is set for the token at that
    // moment. A token without a gate goes straight through.
    QCoro::Task<SpeechSpeedHistoryResponse> fetchSpeechSpeedHistory(QString baseURL, QString token, std::optional<QString> before) override
    {
        ++entered;
        const auto it = gates.find(token);
        if (it != gates.end()) {
            // The call holds the gate itself while it is suspended, so a later hold() for the same
            // token may replace the map's entry without destroying the event being waited on.
            std::shared_ptr<ReplyGate> gate = it->second;
            co_await gate->event.wait();
        }
        SpeechSpeedHistoryResponse reply = co_await m_real.fetchSpeechSpeedHistory(baseURL, token, before);
        co_return reply;
    }
    std::map<QString, std::shared_ptr<ReplyGate>> gates;
    int entered = 0;

private:
    APISpeechSpeedService m_real;
};

/// The store over the real service client and the fake service; each reply is chosen by the
/// request's token, and a held request waits at its gate until the test releases it.
class StoreTest : public IsolatedTest {
protected:
    // The handler takes the token from the Authorization header by dropping the seven characters
    // of "Bearer ". A token that has no reply set gets a 500, so a mistyped token shows up as a
    // failed refresh.
    StoreTest()
    {
        server.setHandler([this](const RecordedRequest &request) {
            const QString token = QString::fromLatin1(request.header("authorization")).mid(7);
            const auto it = replies.find(token);
            if (it == replies.end())
                return FakeResponse::json(500, R"({"error":{"code":"boom","message":"no reply"}})");
            return it->second;
        });
    }
    // Sets the reply and puts a gate in front of it. The gate stays in place after its release, so
    // a test that wants to hold the same token again calls hold() again, which installs a new one.
    std::shared_ptr<ReplyGate> hold(const QString &token, const nlohmann::json &body, int status = 200)
    {
        answer(token, body, status);
        auto gate = std::make_shared<ReplyGate>();
        service.gates[token] = gate;
        return gate;
    }
    // Replaces any earlier reply for the token and leaves its gate alone.
    void answer(const QString &token, const nlohmann::json &body, int status = 200)
    {
        replies[token] = FakeResponse::json(status, QByteArray::fromStdString(body.dump()));
    }
    // Fills in what the tests share: the owner, the service and its address. The token selects the
    // reply, `before` asks for an older page, and the generation and the zone are part of the
    // store's scope.
    QCoro::Task<> refresh(SpeechSpeedHistoryStore &target, const QString &token, const QString &zone = kZone,
                          std::optional<QString> before = std::nullopt, const QString &generation = QStringLiteral("g1"),
                          CancellationToken cancel = {})
    {
        return target.refresh(kOwner, generation, zone, std::move(before), service, server.baseUrl().toString(), token, cancel);
    }
    /// Starts a refresh; it runs up to its gate at once.
    std::shared_ptr<bool> start(QCoro::Task<> task)
    {
        // The flag is shared with the coroutine below, so it stays valid whichever of the two ends
        // first.
        auto done = std::make_shared<bool>(false);
        // The lambda captures nothing and takes the task and the flag as parameters. Parameters
        // are kept in the coroutine's frame, whereas captures would belong to the lambda object,
        // which is gone once this statement ends.
        tasks.push_back([](QCoro::Task<> t, std::shared_ptr<bool> flag) -> QCoro::Task<> {
            co_await std::move(t);
            *flag = true;
        }(std::move(task), done));
        return done;
    }
    // Runs the event loop until the condition holds, since held requests and their replies make
    // progress through events. The assertion ends this helper after ten seconds, not the test that
    // called it, so the test goes on to its own checks.
    void waitFor(const std::function<bool()> &condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            ASSERT_LT(timer.elapsed(), 10000) << "timed out";
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    // The order of the members matters. The service is built from the rig and the store from the
    // caches, so these come first. The tasks come last and are destroyed first, while the store
    // and the service that unfinished refreshes refer to still exist.
    FakeHttpServer server;
    ClientRig rig;
    GatedService service{rig.client()};
    TypedSettings caches;
    SpeechSpeedHistoryStore store{caches};
    std::map<QString, FakeResponse> replies;
    std::vector<QCoro::Task<>> tasks;
};

// Follows an accepted reply into the snapshot and the cache, then builds a second store on the
// same settings to stand for a restart.
TEST_F(StoreTest, AcceptedReplyIsPublishedAndCachedAndShownAtOnceAfterARestart)
{
    answer(QStringLiteral("t1"), replyJson(30));
    runTask(refresh(store, QStringLiteral("t1")));
    ASSERT_TRUE(store.snapshot());
    EXPECT_EQ(store.snapshot()->weeks.size(), 30u);
    EXPECT_FALSE(store.isLoading());
    EXPECT_EQ(store.errorText(), std::nullopt);
    // The scope joins the owner in lower case, the generation and the zone.
    EXPECT_EQ(store.scope(), kOwner.toLower() + QStringLiteral(":g1:") + kZone);
    const auto request = server.requests().back();
    // The request names the system's time zone: the fetch call has no parameter for the zone given
    // to refresh(). The value is decoded fully because zone names contain a slash.
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("timezone"), QUrl::FullyDecoded), QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    EXPECT_FALSE(request.query.hasQueryItem(QStringLiteral("before")));

    const QString key = SpeechSpeedHistoryStore::cacheKey(kOwner.toLower(), kZone);
    const auto cache = coding::decodeBytes<SpeechSpeedHistoryStore::Cache>(caches.dataValue(key), coding::KeyStyle::plain);
    EXPECT_EQ(cache.owner, kOwner.toLower());
    // The cache holds the newest 12 of the 30 weeks, so its first is the snapshot's week at index
    // 30 − 12 = 18.
    ASSERT_EQ(cache.response.weeks.size(), 12u);
    EXPECT_EQ(cache.response.weeks.front(), store.snapshot()->weeks[18]);
    EXPECT_EQ(cache.response.weeks.back(), store.snapshot()->weeks.back());

    // A new process: the 12 cached weeks are there while the service is still asked.
    SpeechSpeedHistoryStore restarted(caches);
    // The gate keeps the reply back, so whatever the new store shows before the release can come
    // from the cache alone.
    auto gate = hold(QStringLiteral("t2"), replyJson(30));
    auto done = start(refresh(restarted, QStringLiteral("t2")));
    ASSERT_TRUE(restarted.snapshot());
    EXPECT_EQ(restarted.snapshot()->weeks.size(), 12u);
    EXPECT_TRUE(restarted.isLoading());
    gate->release();
    waitFor([&] { return *done; });
    // The full reply takes the place of the 12 cached weeks.
    EXPECT_EQ(restarted.snapshot()->weeks.size(), 30u);
    EXPECT_FALSE(restarted.isLoading());

    // The current week is found only for this owner, generation and zone.
    const QTimeZone zone(kZone.toUtf8());
    const QDateTime wednesday(QDate(2025, 12, 10), QTime(12, 0), zone);
    // Wednesday 2025-12-10 falls in the week of 2025-12-08, the newest one of the reply. The
    // checks after it change one thing at a time: the generation, the owner, the zone and the
    // date. A week later the start would be 2025-12-15, which the history does not have.
    ASSERT_TRUE(restarted.currentWeek(kOwner, QStringLiteral("g1"), zone, wednesday));
    EXPECT_EQ(restarted.currentWeek(kOwner, QStringLiteral("g1"), zone, wednesday)->weekStart, QStringLiteral("2025-12-08"));
    EXPECT_FALSE(restarted.currentWeek(kOwner, QStringLiteral("g2"), zone, wednesday));
    EXPECT_FALSE(restarted.currentWeek(std::nullopt, QStringLiteral("g1"), zone, wednesday));
    EXPECT_FALSE(restarted.currentWeek(kOwner, QStringLiteral("g1"), QTimeZone::utc(), wednesday));
    EXPECT_FALSE(restarted.currentWeek(kOwner, QStringLiteral("g1"), zone, wednesday.addDays(7)));
}

// An unusable cache entry counts as no entry: nothing is shown from it, and starting the refresh
// does not delete it.
TEST_F(StoreTest, DamagedOrForeignCacheEntriesAreIgnoredAndKept)
{
    const QString key = SpeechSpeedHistoryStore::cacheKey(kOwner.toLower(), kZone);
    // This entry decodes without error and sits under the right key. The owner written inside it
    // is what must keep it from being shown.
    const QByteArray foreign = QByteArray::fromStdString(
        coding::encodeText(SpeechSpeedHistoryStore::Cache{QStringLiteral("someone-else"), decoded(replyJson(2))}, coding::KeyStyle::plain));
    // Three ways to be unusable: not JSON at all, JSON without a response, and a well-formed entry
    // of someone else.
    for (const QByteArray &entry : {QByteArray("{not json"), QByteArray(R"({"owner":"x"})"), foreign}) {
        caches.setValue(key, entry);
        SpeechSpeedHistoryStore fresh(caches);
        auto gate = hold(QStringLiteral("t"), replyJson(1));
        auto done = start(refresh(fresh, QStringLiteral("t")));
        EXPECT_FALSE(fresh.snapshot());
        EXPECT_EQ(caches.dataValue(key), entry) << "left untouched while loading";
        gate->release();
        // The refresh works on `fresh`, which ends with this pass of the loop, so it has to finish
        // first.
        waitFor([&] { return *done; });
    }
}

// Two requests of the same scope overlap, and the one that started first is answered last. The one
// that started last decides what is shown.
TEST_F(StoreTest, AStaleRequestIsDroppedWhenItsReplyComesLast)
{
    // The held reply differs in both length and newest week, 2025-12-01 against 2025-12-08, so it
    // would be noticed if it replaced the other.
    auto first = hold(QStringLiteral("old"), replyJson(3, QDate(2025, 12, 1)));
    auto firstDone = start(refresh(store, QStringLiteral("old")));
    answer(QStringLiteral("new"), replyJson(2));
    runTask(refresh(store, QStringLiteral("new")));
    EXPECT_EQ(store.snapshot()->weeks.back().weekStart, QStringLiteral("2025-12-08"));
    // The older request is still waiting at its gate here, yet loading is over, because the flag
    // follows the latest request.
    EXPECT_FALSE(store.isLoading());
    first->release();
    waitFor([&] { return *firstDone; });
    EXPECT_EQ(store.snapshot()->weeks.size(), 2u);
    EXPECT_EQ(store.snapshot()->weeks.back().weekStart, QStringLiteral("2025-12-08"));
    EXPECT_FALSE(store.isLoading());

    // A failure of a superseded request shows nothing either.
    auto failing = hold(QStringLiteral("fails"), nlohmann::json::object(), 500);
    auto failingDone = start(refresh(store, QStringLiteral("fails")));
    // Started after the failing request and finished before it, so the failure arrives for a
    // request that no longer counts.
    runTask(refresh(store, QStringLiteral("new")));
    failing->release();
    waitFor([&] { return *failingDone; });
    EXPECT_EQ(store.errorText(), std::nullopt);
}

// A reset makes the request that is under way count for nothing: its reply, though valid, must not
// bring back weeks, a scope or an error.
TEST_F(StoreTest, AResetInFlightDropsTheReply)
{
    auto gate = hold(QStringLiteral("t"), replyJson(3));
    auto done = start(refresh(store, QStringLiteral("t")));
    EXPECT_TRUE(store.isLoading());
    // Called while the request waits at its gate, so the reply is certain to come after it.
    store.reset();
    gate->release();
    waitFor([&] { return *done; });
    EXPECT_FALSE(store.snapshot());
    EXPECT_FALSE(store.isLoading());
    EXPECT_EQ(store.errorText(), std::nullopt);
    EXPECT_EQ(store.scope(), QString());
}

// Changing the zone changes the scope. The weeks of the old zone disappear at once, but their
// cache entry stays for a return to it.
TEST_F(StoreTest, AScopeChangeForgetsTheOldZoneAndDropsItsReply)
{
    answer(QStringLiteral("moscow"), replyJson(3));
    runTask(refresh(store, QStringLiteral("moscow")));
    ASSERT_TRUE(store.snapshot());

    // Another zone: nothing of Moscow is shown; its own reply is held, Moscow's comes late.
    const QString berlin = QStringLiteral("Europe/Berlin");
    // A second Moscow request is left waiting, so that it is still open when the zone changes.
    auto moscowLate = hold(QStringLiteral("moscow-late"), replyJson(5));
    auto lateDone = start(refresh(store, QStringLiteral("moscow-late")));
    auto berlinGate = hold(QStringLiteral("berlin"), replyJson(2, QDate(2025, 12, 8), berlin));
    auto berlinDone = start(refresh(store, QStringLiteral("berlin"), berlin));
    EXPECT_FALSE(store.snapshot()) << "the old zone's weeks are not shown";
    EXPECT_TRUE(store.isLoading());
    moscowLate->release();
    waitFor([&] { return *lateDone; });
    EXPECT_FALSE(store.snapshot());
    // The end of the late Moscow request must not clear the loading flag, which by now belongs to
    // Berlin's.
    EXPECT_TRUE(store.isLoading()) << "Berlin's request still runs";
    berlinGate->release();
    waitFor([&] { return *berlinDone; });
    ASSERT_TRUE(store.snapshot());
    EXPECT_EQ(store.snapshot()->timezone, berlin);

    // Back in Moscow, its cached weeks are shown while loading; the Berlin entry stays.
    auto moscowAgain = hold(QStringLiteral("moscow-again"), replyJson(3));
    // The reply is held, so the Moscow weeks seen here were read from the cache.
    auto againDone = start(refresh(store, QStringLiteral("moscow-again")));
    EXPECT_EQ(store.snapshot()->timezone, kZone);
    EXPECT_TRUE(caches.contains(SpeechSpeedHistoryStore::cacheKey(kOwner.toLower(), berlin)));
    moscowAgain->release();
    waitFor([&] { return *againDone; });

    // A reply that names another zone than the one asked for is a failure.
    answer(QStringLiteral("wrong-zone"), replyJson(3, QDate(2025, 12, 8), berlin));
    // The reply is valid in itself but names Berlin while Moscow was asked for. The Moscow weeks
    // stay on screen, hence the text about a failed update.
    runTask(refresh(store, QStringLiteral("wrong-zone")));
    EXPECT_EQ(store.errorText(), QString::fromUtf8(SpeechSpeedHistoryStore::kUpdateFailedText));
    EXPECT_EQ(store.snapshot()->timezone, kZone);
}

// A refresh whose caller has cancelled ends without weeks, without an error and without a loading
// flag, whether its reply is good or a failure.
TEST_F(StoreTest, ACancelledCallerLeavesNoTrace)
{
    CancellationSource source;
    auto gate = hold(QStringLiteral("t"), replyJson(3));
    auto done = start(refresh(store, QStringLiteral("t"), kZone, std::nullopt, QStringLiteral("g1"), source.token()));
    // Cancelled before the gate opens, so the refresh learns of it while its request is still
    // waiting.
    source.cancel();
    gate->release();
    waitFor([&] { return *done; });
    EXPECT_FALSE(store.snapshot());
    EXPECT_FALSE(store.isLoading());
    EXPECT_EQ(store.errorText(), std::nullopt);

    auto failing = hold(QStringLiteral("f"), nlohmann::json::object(), 503);
    // The first source is cancelled already, so the failing request needs one of its own to be
    // cancelled midway.
    CancellationSource second;
    auto failed = start(refresh(store, QStringLiteral("f"), kZone, std::nullopt, QStringLiteral("g1"), second.token()));
    second.cancel();
    failing->release();
    waitFor([&] { return *failed; });
    EXPECT_EQ(store.errorText(), std::nullopt);
    EXPECT_FALSE(store.isLoading());
}

// There are two texts for a failure: one when there is nothing to show, one when weeks from before
// stay visible.
TEST_F(StoreTest, FailuresSayWhetherSavedWeeksAreShown)
{
    // Status 200 with an empty list of weeks: the transfer succeeds and the validity rules refuse
    // the reply. The store has no weeks yet, so the text is the one for a failed load.
    answer(QStringLiteral("bad"), replyJson(0));
    runTask(refresh(store, QStringLiteral("bad")));
    EXPECT_EQ(store.errorText(), QString::fromUtf8(SpeechSpeedHistoryStore::kLoadFailedText));
    EXPECT_FALSE(store.isLoading());

    answer(QStringLiteral("good"), replyJson(3));
    runTask(refresh(store, QStringLiteral("good")));
    EXPECT_EQ(store.errorText(), std::nullopt);
    // A reply with a gap between its weeks, an error status, and a body that is an array instead
    // of an object. All three must leave the same three weeks in place.
    for (const auto &[token, body, status] :
         std::vector<std::tuple<QString, nlohmann::json, int>>{{QStringLiteral("gap"), [] { auto r = replyJson(3); r["weeks"].erase(1); return r; }(), 200},
                                                               {QStringLiteral("500"), nlohmann::json::object(), 500},
                                                               {QStringLiteral("junk"), nlohmann::json::array({1}), 200}}) {
        answer(token, body, status);
        runTask(refresh(store, token));
        EXPECT_EQ(store.errorText(), QString::fromUtf8(SpeechSpeedHistoryStore::kUpdateFailedText)) << token.toStdString();
        EXPECT_EQ(store.snapshot()->weeks.size(), 3u);
        EXPECT_FALSE(store.isLoading());
    }
    // A request clears the text when it starts.
    auto gate = hold(QStringLiteral("later"), replyJson(3));
    // Held at the gate, so the error has to be gone before any reply has come.
    auto done = start(refresh(store, QStringLiteral("later")));
    EXPECT_EQ(store.errorText(), std::nullopt);
    gate->release();
    waitFor([&] { return *done; });

    // An owner that is not a UUID resets without asking.
    const auto asked = server.requests().size();
    // Calls the store directly because the helper above always passes the valid owner. The number
    // of requests must stay the same, and the weeks shown before are gone.
    runTask(store.refresh(QStringLiteral("not-a-uuid"), QStringLiteral("g1"), kZone, std::nullopt, service,
                          server.baseUrl().toString(), QStringLiteral("t")));
    EXPECT_FALSE(store.snapshot());
    EXPECT_EQ(server.requests().size(), asked);
}

// A refresh with `before` adds to the weeks shown, while one without it replaces them.
TEST_F(StoreTest, OlderPagesMergeInFrontAndAPlainRefreshReturnsToTheNewestPage)
{
    answer(QStringLiteral("newest"), replyJson(3));
    runTask(refresh(store, QStringLiteral("newest")));
    // The page of 2025-11-10 to 2025-11-24 shares one week with the three on screen, so 3 + 3 − 1
    // = 5 remain. The shared week ends up at index 2 with the 2,000 words of the later reply.
    answer(QStringLiteral("older"), replyJson(3, QDate(2025, 11, 24), kZone, 2000));
    runTask(refresh(store, QStringLiteral("older"), kZone, QStringLiteral("2025-11-24")));
    EXPECT_EQ(server.requests().back().query.queryItemValue(QStringLiteral("before")), QStringLiteral("2025-11-24"));
    ASSERT_EQ(store.snapshot()->weeks.size(), 5u);
    EXPECT_EQ(store.snapshot()->weeks.front().weekStart, QStringLiteral("2025-11-10"));
    EXPECT_EQ(store.snapshot()->weeks[2].wordCount, 2000);
    // The same reply of three weeks as at the start: the two older weeks added in between are
    // dropped again.
    runTask(refresh(store, QStringLiteral("newest")));
    EXPECT_EQ(store.snapshot()->weeks.size(), 3u);
}

} // namespace
