// The sync with the service against a fake "/v1/dictionary" on 127.0.0.1.

#include "dictionarytestsupport.h"

#include "clock.h"

#include <coroutinetest.h>

#include <shared/deviceonlypolicy.h>

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <set>

using namespace vesko;
using namespace vesko::test;
using namespace Qt::StringLiterals;

namespace {

// One text stands for every failure that is worth another try: a bad acknowledgement, a 500, a
// dropped connection or an answer without a dictionary.
const QString kUnavailable = u"Синхронизация словаря временно недоступна. Сохранённые изменения будут отправлены повторно."_s;
const QString kToken = u"token-1"_s;

/// A service that keeps one dictionary, applies what it is sent and acknowledges it.
struct FakeDictionaryService {
    // The state lasts from one request to the next, so what one PATCH stores is part of each later
    // answer.
    nlohmann::json pairs = nlohmann::json::object();
    nlohmann::json words = nlohmann::json::array();
    // The ids of each PATCH in order of arrival. They are noted before an override or a refusal is
    // looked at, so failed batches count too.
    std::vector<std::vector<std::string>> batches;
    std::set<std::string> refused;                  // ids answered with 409
    // An override that returns nullopt lets the normal answer go ahead, so a test can also use it
    // just to act while a PATCH is out.
    std::function<std::optional<FakeResponse>(const nlohmann::json &ops)> patchOverride;
    std::function<std::optional<FakeResponse>()> getOverride;
    // Runs for each request, GET or PATCH, before its answer is made, which is when the client is
    // still waiting.
    std::function<void()> onRequest;

    // The wire format has snake_case keys, unlike the stored file with its correctionPairs and
    // customWords. The stamp "u1" tells a test that the base came from here.
    QByteArray dictionary() const
    {
        return QByteArray::fromStdString(nlohmann::json{{"correction_pairs", pairs}, {"custom_words", words}, {"updated_at", "u1"}}.dump());
    }

    // The handler keeps a pointer to this object, so the service must not be moved or copied into
    // place after the call.
    void install(FakeHttpServer &server)
    {
        server.setHandler([this](const RecordedRequest &r) -> FakeResponse {
            if (onRequest)
                onRequest();
            if (r.method == "GET" && r.path == u"/v1/dictionary"_s) {
                if (getOverride) {
                    if (auto over = getOverride())
                        return *over;
                }
                return FakeResponse::json(200, "{\"dictionary\":" + dictionary() + "}");
            }
            if (r.method == "PATCH" && r.path == u"/v1/dictionary/changes"_s) {
                const auto body = nlohmann::json::parse(r.body.toStdString());
                const auto &ops = body.at("operations");
                std::vector<std::string> ids;
                for (const auto &op : ops)
                    ids.push_back(op.at("id"));
                batches.push_back(ids);
                if (patchOverride) {
                    if (auto over = patchOverride(ops))
                        return *over;
                }
                // A batch is taken whole or not at all: one refused id gives a 409 before any of
                // its operations is applied.
                for (const auto &id : ids) {
                    if (refused.contains(id))
                        return FakeResponse::json(409, R"({"error":{"code":"conflict","message":"refused"}})");
                }
                nlohmann::json ack = nlohmann::json::array();
                for (const auto &op : ops) {
                    const std::string kind = op.at("kind");
                    // Only set_pair changes the dictionary. Other kinds are acknowledged without
                    // effect, so a test that needs them applied has to extend this.
                    if (kind == "set_pair")
                        pairs[op.at("key").get<std::string>()] = op.at("value");
                    ack.push_back(op.at("id"));
                }
                return FakeResponse::json(200, "{\"dictionary\":" + dictionary() + ",\"acknowledged_ids\":"
                                                   + QByteArray::fromStdString(ack.dump()) + "}");
            }
            return FakeResponse::json(404, "{}");
        });
    }

    std::vector<std::size_t> sizes() const
    {
        std::vector<std::size_t> out;
        for (const auto &b : batches)
            out.push_back(b.size());
        return out;
    }
};

// The ids are appended in queue order, so ids[2] belongs to the key k2. The last arg() fills both
// places in one pass and does not look for markers inside the text it inserts.
QString pendingFixture(int n, std::vector<QString> *ids = nullptr)
{
    QStringList items;
    for (int i = 0; i < n; ++i) {
        const QString id = newLowerUuid();
        if (ids)
            ids->push_back(id);
        items << u"{\"id\":\"%1\",\"kind\":\"set_pair\",\"key\":\"k%2\",\"value\":\"v%2\"}"_s.arg(id).arg(i);
    }
    return u"{\"owner\":\"%1\",\"base\":{\"correctionPairs\":{},\"customWords\":[]},\"pending\":[%2]}"_s.arg(kAccount, items.join(u','));
}

class DictionarySync : public DictionaryRig {
protected:
    FakeDictionaryService service;

    // Runs before each test body, so the fake is already answering when the first manager opens.
    void SetUp() override { service.install(server); }

    DictionaryManager &openWithPending(int n, std::vector<QString> *ids = nullptr)
    {
        // The file has to be there before open(), which reads the queue from it.
        QDir().mkpath(root() + u'/' + kAccount);
        TestEnvironment::writeFile(file(), pendingFixture(n, ids).toUtf8());
        return open();
    }

    void syncAndWait(DictionaryManager &m)
    {
        m.requestSync(kAccount, base(), kToken);
        // The wait ends as soon as isLoading() is false, so it counts on requestSync() having set
        // it before returning. A failed ASSERT leaves only this helper; the test itself goes on.
        ASSERT_TRUE(spinUntil([&] { return !m.isLoading(); }));
    }

    // Counts from the start of the test or from the last clearRequests().
    int gets() const { return server.count("GET", u"/v1/dictionary"_s); }
    int patches() const { return server.count("PATCH", u"/v1/dictionary/changes"_s); }
};

} // namespace

TEST_F(DictionarySync, SendsBatchesOfFiftyAndAdoptsTheAnswer)
{
    auto &m = openWithPending(120);
    ASSERT_TRUE(m.isPendingSync());
    syncAndWait(m);
    // 120 operations in batches of at most 50 make 50, 50 and 20. One fetch opens the run, and the
    // batches follow without another.
    EXPECT_EQ(service.sizes(), (std::vector<std::size_t>{50, 50, 20}));
    EXPECT_EQ(gets(), 1);
    EXPECT_TRUE(readEnvelope(file()).pending.empty());
    EXPECT_EQ(readEnvelope(file()).base.updatedAt, u"u1"_s);
    EXPECT_EQ(m.correctionPairs().size(), 120u);
    EXPECT_FALSE(m.isPendingSync());
    EXPECT_FALSE(m.syncError());
    const auto request = server.requests("PATCH", u"/v1/dictionary/changes"_s).front();
    EXPECT_EQ(request.header("authorization"), "Bearer " + kToken.toUtf8());
}

TEST_F(DictionarySync, RefusedBatchSwitchesToOneByOne)
{
    std::vector<QString> ids;
    auto &m = openWithPending(60, &ids);
    // The third operation lies in the first batch of 50, so that batch is the one refused.
    service.refused.insert(ids[2].toStdString());
    syncAndWait(m);
    const auto sizes = service.sizes();
    // The refused batch applied nothing, so its 50 go out again, and the 10 that had not been sent
    // yet go singly too: 1 + 60 = 61 requests.
    ASSERT_EQ(sizes.size(), 61u) << "one refused batch, then each of the 60 alone";
    EXPECT_EQ(sizes[0], 50u);
    EXPECT_TRUE(std::all_of(sizes.begin() + 1, sizes.end(), [](std::size_t s) { return s == 1; }));
    // The refused operation leaves the queue as well. If it stayed, each later run would meet the
    // same 409.
    EXPECT_TRUE(readEnvelope(file()).pending.empty());
    EXPECT_EQ(m.correctionPairs().size(), 59u);
    EXPECT_EQ(m.syncError(), u"Сервер не принял изменений словаря: 1. Остальные синхронизированы."_s);
    ASSERT_EQ(m.rejectedOperations().size(), 1u) << "the refusal stays visible";
    EXPECT_EQ(m.rejectedOperations()[0].id, ids[2]);
}

TEST_F(DictionarySync, BadAcknowledgementChangesNothingAndRetriesWithBackOff)
{
    struct Case {
        const char *name;
        std::function<nlohmann::json(const nlohmann::json &ops)> ack;
    };
    // With a and b queued, the rows answer a, a, b, then a alone, then a and an id never sent. The
    // ids acknowledged must be exactly those sent, each once.
    const std::vector<Case> cases = {
        {"duplicate", [](const nlohmann::json &ops) { return nlohmann::json{ops[0].at("id"), ops[0].at("id"), ops[1].at("id")}; }},
        {"missing", [](const nlohmann::json &ops) { return nlohmann::json::array({ops[0].at("id")}); }}, // json{x} copies x under clang
        {"foreign", [](const nlohmann::json &ops) { return nlohmann::json{ops[0].at("id"), "other"}; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        manager.reset();
        // The counters start again at zero, so the numbers of requests below hold for each row by
        // itself.
        server.clearRequests();
        QDir(root()).removeRecursively();
        service.patchOverride = [&](const nlohmann::json &ops) -> std::optional<FakeResponse> {
            // The dictionary in the answer is well formed, so only the list of ids can make the
            // manager turn it down.
            return FakeResponse::json(200, R"({"dictionary":{"correction_pairs":{},"custom_words":[]},"acknowledged_ids":)"
                                               + QByteArray::fromStdString(c.ack(ops).dump()) + "}");
        };
        auto &m = openWithPending(2);
        const QByteArray before = TestEnvironment::readFile(file());
        syncAndWait(m);
        EXPECT_EQ(readEnvelope(file()).pending.size(), 2u);
        // The queue must keep its ids and their order, not just its length.
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(readEnvelope(file()).pending[i].id, DictionaryEnvelope::decode(before).pending[i].id);
        EXPECT_EQ(m.syncError(), kUnavailable);
        EXPECT_TRUE(m.isPendingSync());
        EXPECT_EQ(gets(), 1);

        // Retried after 2, 4, 8, 16 and 32 seconds, then it waits for the next trigger.
        clock.advance(seconds(1.9));
        EXPECT_EQ(gets(), 1);
        // 1.9 + 0.2 = 2.1 seconds, just past the first delay of 2.
        clock.advance(seconds(0.2));
        ASSERT_TRUE(spinUntil([&] { return gets() == 2 && !m.isLoading(); }));
        // 40 seconds exceed each of the remaining delays of 4, 8, 16 and 32, so each step sets off
        // one retry. The next delay starts only when that retry has failed, hence the wait inside
        // the loop. One run and five retries make 6 fetches.
        for (int expected = 3; expected <= 6; ++expected) {
            clock.advance(seconds(40));
            ASSERT_TRUE(spinUntil([&] { return gets() == expected && !m.isLoading(); }));
        }
        clock.advance(seconds(600));
        spinUntil([] { return false; }, std::chrono::milliseconds(100)); // no seventh try in 100 ms
        EXPECT_EQ(gets(), 6);
        EXPECT_EQ(readEnvelope(file()).pending.size(), 2u);
    }
}

TEST_F(DictionarySync, ServerErrorOrOfflineKeepsTheQueue)
{
    service.patchOverride = [](const nlohmann::json &) -> std::optional<FakeResponse> {
        return FakeResponse::json(500, R"({"error":{"code":"internal","message":"x"}})");
    };
    auto &m = openWithPending(3);
    syncAndWait(m);
    EXPECT_EQ(readEnvelope(file()).pending.size(), 3u);
    EXPECT_EQ(m.syncError(), kUnavailable);
    // A 500 says nothing about the operations themselves, so unlike a 409 it must not mark any of
    // them as rejected.
    EXPECT_TRUE(m.rejectedOperations().empty());

    service.patchOverride = nullptr;
    // Here the run already fails at the fetch, before any operation is sent.
    service.getOverride = [] { return std::optional(FakeResponse::dropped()); };
    syncAndWait(m);
    EXPECT_EQ(readEnvelope(file()).pending.size(), 3u);
    EXPECT_EQ(m.syncError(), kUnavailable);

    service.getOverride = [] { return std::optional(FakeResponse::json(200, R"({"dictionary":null})")); };
    syncAndWait(m);
    EXPECT_EQ(m.syncError(), kUnavailable) << "an answer without a dictionary is a failure";

    service.getOverride = nullptr;
    // The three operations lived through all three failures, and a run that succeeds clears the
    // message too.
    syncAndWait(m);
    EXPECT_TRUE(readEnvelope(file()).pending.empty());
    EXPECT_FALSE(m.syncError());
}

TEST_F(DictionarySync, AccountSwitchDuringARequestLeavesTheNewAccountAlone)
{
    auto &m = openWithPending(3);
    const QByteArray before = TestEnvironment::readFile(file());
    bool switched = false;
    // The switch happens while the first fetch is waiting for its answer. The flag keeps later
    // requests from switching again.
    service.onRequest = [&] {
        if (!switched) {
            switched = true;
            m.openAccountStorage(kOther);
        }
    };
    // The first account's answer still comes back; the run it ends must leave all alone.
    int replies = 0;
    QObject watch;
    // This has to be the pooled session that the dictionary requests go through, or replies stays
    // at 0 and the wait below fails. The watch object ends the connection when the test leaves,
    // before replies goes out of scope.
    QObject::connect(&pool.session(150, 180)->manager(), &QNetworkAccessManager::finished, &watch, [&] { ++replies; });
    m.requestSync(kAccount, base(), kToken);
    ASSERT_TRUE(spinUntil([&] { return switched; }));
    ASSERT_TRUE(spinUntil([&] { return replies == 1; })) << "the first account's answer never came back";
    // Lets whatever the finished reply has set off run to its end, so the checks see the state
    // after the old run and not in the middle of it.
    QCoreApplication::processEvents();
    EXPECT_EQ(m.activeAccountID(), kOther);
    EXPECT_FALSE(m.isLoading());
    EXPECT_FALSE(m.syncError());
    EXPECT_TRUE(m.correctionPairs().empty());
    EXPECT_FALSE(QFileInfo::exists(file(kOther)));
    // The first account's queue is neither sent nor lost: its file keeps the same bytes for its
    // next run.
    EXPECT_EQ(TestEnvironment::readFile(file()), before);
    EXPECT_EQ(patches(), 0);

    // The switch dropped the credentials: the other account does not sync on its own.
    ASSERT_TRUE(m.addCorrection(u"a"_s, u"b"_s));
    // Longer than the 1.5 seconds after which an edit would otherwise start a sync.
    clock.advance(seconds(2));
    spinUntil([] { return false; }, std::chrono::milliseconds(100)); // no request in 100 ms
    EXPECT_EQ(gets(), 1);
}

TEST_F(DictionarySync, TenEditsGiveOnePatchAfterTheDebounce)
{
    auto &m = open();
    // This run makes the credentials known, without which the edits below would start nothing. The
    // queue is empty, so it only fetches.
    syncAndWait(m);
    ASSERT_EQ(gets(), 1);
    // The edits come at 0, 0.1 and so on to 0.9 seconds, and the clock stands at 1.0 after the
    // loop.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(m.addCorrection(u"w%1"_s.arg(i), u"W%1"_s.arg(i)));
        clock.advance(seconds(0.1));
    }
    // At 2.3 seconds the last edit is 1.4 seconds old. A delay counted from the first edit would
    // have run out at 1.5, so this shows that each edit starts it anew.
    clock.advance(seconds(1.3));
    spinUntil([] { return false; }, std::chrono::milliseconds(50)); // no request in 50 ms
    EXPECT_EQ(gets(), 1) << "still inside 1.5 s of the last edit";
    // Now at 2.55 seconds, 1.65 after the last edit.
    clock.advance(seconds(0.25));
    ASSERT_TRUE(spinUntil([&] { return patches() == 1 && !m.isLoading(); }));
    EXPECT_EQ(gets(), 2);
    EXPECT_EQ(service.sizes(), (std::vector<std::size_t>{10}));
    EXPECT_FALSE(m.isPendingSync());
}

TEST_F(DictionarySync, EditWhileABatchIsOutIsSentNext)
{
    auto &m = openWithPending(1);
    bool edited = false;
    service.patchOverride = [&](const nlohmann::json &) -> std::optional<FakeResponse> {
        if (!edited) {
            // Runs while the first PATCH is out: the edit of the same key queues behind it.
            edited = true;
            // The queued operation for k0 is already on its way, so this one must not take its
            // place as it would in an idle queue: the acknowledgement still has to find the id
            // that was sent.
            EXPECT_TRUE(m.commit({op("set_pair", u"k0"_s, u"later"_s)}));
        }
        return std::nullopt;
    };
    m.requestSync(kAccount, base(), kToken);
    ASSERT_TRUE(spinUntil([&] { return !m.isLoading(); }));
    EXPECT_TRUE(edited);
    EXPECT_EQ(service.sizes(), (std::vector<std::size_t>{1, 1}));
    // The first answer carries k0 with the value v0. The later edit must stay on top of it until
    // its own batch of one has gone out.
    EXPECT_EQ(m.correctionPairs().at(u"k0"_s), u"later"_s);
    EXPECT_TRUE(readEnvelope(file()).pending.empty());
}

TEST_F(DictionarySync, RequestsDuringARunGiveExactlyOneMoreFetch)
{
    auto &m = openWithPending(1);
    int asked = 0;
    service.onRequest = [&] {
        // Only the first request asks again. Without the guard each new fetch would ask for
        // another and the runs would not end.
        if (asked == 0) {
            ++asked;
            m.requestSync(kAccount, base(), kToken);
            m.requestSync(kAccount, base(), kToken);
        }
    };
    m.requestSync(kAccount, base(), kToken);
    // Both conditions are needed: isLoading() alone could be false before the second fetch has
    // begun.
    ASSERT_TRUE(spinUntil([&] { return !m.isLoading() && gets() >= 2; }));
    spinUntil([] { return false; }, std::chrono::milliseconds(100)); // no third fetch in 100 ms
    EXPECT_EQ(gets(), 2);
}

TEST_F(DictionarySync, DeviceOnlyNeverReachesTheService)
{
    setDeviceOnly(kAccount, true);
    // The policy is already set when the file is opened, so the manager starts in the device-only
    // scope while two operations lie in the normal file.
    auto &m = openWithPending(2);
    ASSERT_TRUE(m.privateScope());
    // Nothing is sent, but the credentials are kept, and the end of this test relies on them.
    m.requestSync(kAccount, base(), kToken);
    ASSERT_TRUE(m.addCorrection(u"a"_s, u"b"_s));
    clock.advance(seconds(5));
    spinUntil([] { return false; }, std::chrono::milliseconds(100)); // no request in 100 ms
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(m.isPendingSync());

    // Leaving device-only with known credentials syncs the normal file at once.
    setDeviceOnly(kAccount, false);
    DictationPrivacyNotifier::shared()->post();
    ASSERT_TRUE(spinUntil([&] { return gets() == 1 && !m.isLoading(); }));
    // The batch holds the two operations of the normal file. The pair added in the device-only
    // scope is not among them.
    EXPECT_EQ(service.sizes(), (std::vector<std::size_t>{2}));
}

TEST_F(DictionarySync, NetworkComingBackStartsARun)
{
    make({}, true);
    auto &m = openWithPending(2);
    // Nothing is expected to listen on port 1, so the connection fails and the queue of two stays.
    m.requestSync(kAccount, u"http://127.0.0.1:1"_s, kToken);
    ASSERT_TRUE(spinUntil([&] { return !m.isLoading(); }));
    EXPECT_EQ(m.syncError(), kUnavailable);
    m.requestSync(kAccount, base(), kToken); // credentials stored; run succeeds
    ASSERT_TRUE(spinUntil([&] { return !m.isLoading(); }));
    // The clock is not moved from here on, so the delay after an edit cannot run out, and only the
    // network change can start the next run.
    ASSERT_TRUE(m.commit({op("set_pair", u"x"_s, u"y"_s)}));
    // Going offline first makes the next line a real change from unavailable to available.
    reachability.set(NetworkReachability::Availability::unavailable);
    reachability.set(NetworkReachability::Availability::available);
    // The first PATCH carried the two operations of the fixture, the second carries x. The failed
    // run never reached this server and does not count.
    ASSERT_TRUE(spinUntil([&] { return patches() == 2 && !m.isLoading(); }));
    EXPECT_FALSE(m.isPendingSync());
}
