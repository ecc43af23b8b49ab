/*
 * Tests an outbox that stores insight records in one ledger per account on disk and delivers them
 * by PUT to a fake HTTP server. Recording appends or replaces an entry under its key; a session
 * with a token starts delivery, oldest entry first, and an accepted or rejected entry leaves the
 * ledger. Pauses between deliveries run on the virtual clock, but replies arrive in real time on
 * other threads, so tests advance the clock and then call settle before they look at requests or
 * files.
 */
#include <diagnostics/veskoinsights.h>

#include <support/identifiers.h>
#include <support/jsoncoding.h>

#include "coroutinetest.h"
#include "fakehttpserver.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <nlohmann/json.hpp>

#include <QDir>

#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace vesko;
using namespace vesko::test;
using I = VeskoInsights;
using Json = nlohmann::json;

namespace {

const QString kInsightsOwner = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
const QString kOtherOwner = QStringLiteral("16fd2706-8baf-433b-82eb-8c7fada847da");
// In upper case, while the outbox writes the subject in lower case, so expected keys have to go
// through toLower().
const QString kSubject = QStringLiteral("9B2E0F5C-2A1D-4C8B-9E7F-3A6D5C4B2A19");

Json contextObject()
{
    return {{"platform", "macos"}, {"appVersion", "1.4"}, {"appBuild", "27"}, {"deviceModel", "pc"}, {"osVersion", "12.5.0"}};
}

class InsightsTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        server.setHandler([](const RecordedRequest &r) {
            // Saves everything and echoes a feedback entry's revision.
            const Json body = Json::parse(r.body.toStdString(), nullptr, false);
            Json reply = {{"saved", true}};
            // A body that isn't JSON parses to a discarded value instead of throwing; it is no
            // object, so the reply then has no revision.
            if (body.is_object() && body.contains("revision"))
                reply["revision"] = body.at("revision");
            return FakeResponse::json(200, QByteArray::fromStdString(reply.dump()));
        });
    }
    // Built on the first call, which copies the options. A test that needs another value of
    // enabled has to set it before anything calls outbox(), including ledgerPath() and signIn().
    I &outbox()
    {
        if (!m_outbox) {
            I::Options options;
            options.root = root();
            options.clock = &clock;
            options.clientContext = [] { return contextObject(); };
            options.log = [this](const QString &line) {
                // Lines can come from the outbox's own thread while the test reads them, so both
                // sides take the mutex.
                std::lock_guard guard(logMutex);
                logged << line;
            };
            // The fake server is reached over plain HTTP on the loopback address, which the outbox
            // refuses by default.
            options.allowLoopbackHttp = true;
            options.enabled = enabled;
            m_outbox = std::make_unique<I>(options);
        }
        return *m_outbox;
    }
    QString root() const { return QDir(env.root()).filePath(QStringLiteral("insights")); }
    QString ledgerPath() { return outbox().ledgerFolder(kInsightsOwner) + QStringLiteral("/queue.json"); }
    // The token is what permits delivery, and signing in with one also queues a "client" entry.
    void signIn(const QString &account = kInsightsOwner)
    {
        outbox().updateSession(server.baseUrl().toString() + QStringLiteral("/"), QStringLiteral("tok"), account);
    }
    /// Lets the reply in flight arrive and be handled.
    void settle()
    {
        // The first drain lets queued work start its request, and the last one lets the outbox
        // finish handling the reply. Without the last, the ledger could still hold an entry the
        // server has accepted.
        outbox().drain();
        // A failed ASSERT here leaves only settle(), not the test that called it.
        ASSERT_TRUE(spinUntil([this] { return !outbox().hasDeliveryInFlight(); }));
        outbox().drain();
    }
    // Returns the keys in order of arrival. The path is already percent-decoded, so a feedback key
    // shows "|" here and "%7C" only in rawTarget.
    std::vector<QString> putKeys()
    {
        std::vector<QString> keys;
        for (const auto &r : server.requests())
            if (r.method == "PUT")
                keys.push_back(r.path.mid(QStringLiteral("/v1/audience/").size()));
        return keys;
    }
    QStringList log()
    {
        std::lock_guard guard(logMutex);
        return logged;
    }

    VirtualClock clock;
    FakeHttpServer server;
    std::mutex logMutex;
    QStringList logged;
    std::optional<bool> enabled = true;
    // Declared last and so destroyed first: its callbacks use the mutex, the log and the clock,
    // which must still exist while it shuts down.
    std::unique_ptr<I> m_outbox;
};

} // namespace

TEST(InsightsCoding, RecordIdentifierAndDeliveryPath)
{
    const QString id = I::recordIdentifier(kInsightsOwner, QStringLiteral("summary|a|1"));
    EXPECT_EQ(id, lowerUuid(nameBasedUuidSha256((kInsightsOwner + QStringLiteral("|summary|a|1")).toUtf8())));
    // In the text form of a UUID, position 14 holds the version and position 19 the variant. The
    // version reads 5 although the hash is SHA-256.
    EXPECT_EQ(id[14], u'5');
    EXPECT_TRUE(QStringLiteral("89ab").contains(id[19]));
    // The account is part of the hashed name, so the same key gives different identifiers for
    // different accounts.
    EXPECT_NE(id, I::recordIdentifier(kOtherOwner, QStringLiteral("summary|a|1")));

    // The key is one segment: neither "/" nor ".." nor "?" can change the path.
    const QUrl base(QStringLiteral("https://api.example.ru/base"));
    EXPECT_EQ(I::deliveryURL(base, QStringLiteral("summary|ab|17")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://api.example.ru/base/v1/audience/summary%7Cab%7C17"));
    EXPECT_EQ(I::deliveryURL(base, QStringLiteral("../x/y?z#w")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://api.example.ru/base/v1/audience/..%2Fx%2Fy%3Fz%23w"));
}

TEST(InsightsCoding, BaseURLValidation)
{
    I outbox({});
    const struct {
        const char *text;
        bool accepted;
    } cases[] = {
        {"https://api.example.ru/", true},   {"  https://api.example.ru\n", true},  {"http://api.example.ru/", false},
        {"https://api.example.ru/?a=1", false}, {"https://api.example.ru/#f", false}, {"https://u:p@api.example.ru/", false},
        {"https:///path", false},            {"", false},                           {"HTTPS://api.example.ru/", true},
        {"http://127.0.0.1:8080/", false},
    };
    // Surrounding whitespace is trimmed and the scheme's case ignored, but a query, a fragment,
    // credentials or an empty host make the address unusable.
    for (const auto &c : cases)
        EXPECT_EQ(outbox.validatedBaseURL(QString::fromUtf8(c.text)).has_value(), c.accepted) << c.text;
}

TEST(InsightsCoding, LedgerDecodingNeedsEverySixKeys)
{
    const I::Ledger ledger{{{QStringLiteral("client"), QStringLiteral("client"), 7, QByteArrayLiteral(R"({"a":1})")}}, 7};
    EXPECT_EQ(I::decodeLedger(I::encodeLedger(ledger)), ledger);
    // Compares exact bytes, which fixes the format on disk: keys in alphabetical order, no spaces,
    // and the body as Base64 text. A change here would affect queues that are already stored.
    EXPECT_EQ(I::encodeLedger(ledger), QByteArrayLiteral(R"({"pending":[{"body":"eyJhIjoxfQ==","key":"client","kind":"client","revision":7}],"revision":7})"));
    // Each text breaks one rule: not an object, a missing field, a wrong type, a fractional
    // revision, a body that isn't Base64, or an entry that isn't an object. One bad entry fails
    // the whole ledger; it isn't skipped.
    const char *bad[] = {
        "", "[]", "not json", R"({"pending":[]})", R"({"revision":1})", R"({"pending":{},"revision":1})",
        R"({"pending":[],"revision":"1"})", R"({"pending":[],"revision":1.5})",
        R"({"pending":[{"key":"k","kind":"client","revision":1}],"revision":1})",
        R"({"pending":[{"key":"k","kind":"client","body":"e30="}],"revision":1})",
        R"({"pending":[{"key":1,"kind":"client","revision":1,"body":"e30="}],"revision":1})",
        R"({"pending":[{"key":"k","kind":"client","revision":1,"body":"***"}],"revision":1})",
        R"({"pending":[3],"revision":1})",
    };
    for (const char *text : bad)
        EXPECT_THROW(I::decodeLedger(QByteArray(text)), json::DecodeError) << text;
}

TEST(InsightsCoding, AppendEnrichesReplacesAndKeepsTheCap)
{
    I::Ledger ledger;
    // Revisions rise strictly, also with the clock set back.
    ASSERT_TRUE(I::appendEntry(ledger, kInsightsOwner, QStringLiteral("client"), QStringLiteral("client"), contextObject(), 5000, {}));
    ASSERT_TRUE(I::appendEntry(ledger, kInsightsOwner, QStringLiteral("feedback"), QStringLiteral("summary|s|1"),
                               {{"kind", "summary"}}, 1000, contextObject()));
    // The clock says 1000, below the ledger's last revision of 5000, so the entry takes 5000 + 1.
    EXPECT_EQ(ledger.pending.back().revision, 5001);
    const Json feedback = Json::parse(ledger.pending.back().body.toStdString());
    EXPECT_EQ(feedback.at("revision"), 5001);
    EXPECT_EQ(feedback.at("platform"), "macos");
    EXPECT_EQ(feedback.at("appVersion"), "1.4");
    // Feedback carries the context twice: platform and version as fields of its own, and the whole
    // object under "client".
    EXPECT_EQ(feedback.at("client"), contextObject());
    EXPECT_EQ(QString::fromStdString(feedback.at("id").get<std::string>()), I::recordIdentifier(kInsightsOwner, QStringLiteral("summary|s|1")));
    EXPECT_FALSE(Json::parse(ledger.pending.front().body.toStdString()).contains("client"));

    // A re-recorded key moves to the end.
    ASSERT_TRUE(I::appendEntry(ledger, kInsightsOwner, QStringLiteral("client"), QStringLiteral("client"), contextObject(), 9000, {}));
    // Still two entries: the old "client" entry is removed when the new one is appended.
    ASSERT_EQ(ledger.pending.size(), 2u);
    EXPECT_EQ(ledger.pending.back().key, QStringLiteral("client"));

    // 1,000 pending: a new key is refused, a pending key still replaces.
    for (int i = 2; i < I::capacity; ++i)
        ASSERT_TRUE(I::appendEntry(ledger, kInsightsOwner, QStringLiteral("feedback"), QStringLiteral("k%1").arg(i), Json::object(), 0, {}));
    ASSERT_EQ(ledger.pending.size(), std::size_t(I::capacity));
    const I::Ledger full = ledger;
    EXPECT_FALSE(I::appendEntry(ledger, kInsightsOwner, QStringLiteral("acquisition"), QStringLiteral("acquisition"), Json::object(), 0, {}));
    // A refusal changes nothing at all, the ledger's revision included.
    EXPECT_EQ(ledger, full);
    EXPECT_TRUE(I::appendEntry(ledger, kInsightsOwner, QStringLiteral("feedback"), QStringLiteral("k5"), Json::object(), 0, {}));
    EXPECT_EQ(ledger.pending.size(), std::size_t(I::capacity));
    EXPECT_EQ(ledger.pending.back().key, QStringLiteral("k5"));
}

TEST_F(InsightsTest, RecordsAreCheckedAndDroppedWithoutASession)
{
    // No session has been set yet, so there is no account to file the record under, and not even a
    // file is created.
    outbox().recordAcquisition(QStringLiteral("search"), QString());
    outbox().drain();
    EXPECT_FALSE(QFile::exists(ledgerPath()));

    outbox().updateSession(QStringLiteral("https://api.example.ru/"), QString(), kInsightsOwner); // no token: no delivery
    // None of these three is stored: the source kind is matched with its case, "article" isn't a
    // known kind, and the subject has to be a UUID.
    outbox().recordAcquisition(QStringLiteral("Search"), QString());
    outbox().recordAcquisition(QStringLiteral("article"), QString());
    outbox().recordFeedback(QStringLiteral("not-a-uuid"), QStringLiteral("1"), true);
    outbox().drain();
    EXPECT_TRUE(outbox().readLedger(kInsightsOwner).pending.empty());

    // Trimming comes before the cut to 80. The other way round, the two leading spaces would use
    // up part of the limit and leave 78 letters. The limit counts characters, not UTF-8 bytes, of
    // which this letter takes two.
    outbox().recordAcquisition(QStringLiteral("own_telegram"), QStringLiteral("  ") + QString(100, u'я') + QStringLiteral("\n"));
    // A reason is kept only with a negative rating and only if it is a known one. The first two
    // records lose theirs but are stored all the same.
    outbox().recordFeedback(kSubject, QStringLiteral("1767225600"), true, QStringLiteral("missing"));
    outbox().recordFeedback(kSubject, QStringLiteral("1767225601"), false, QStringLiteral("other"));
    outbox().recordFeedback(kSubject, QStringLiteral("1767225602"), false, QStringLiteral("missing"));
    const I::Ledger ledger = outbox().readLedger(kInsightsOwner);
    // One acquisition and three feedback entries; a session without a token adds no "client"
    // entry.
    ASSERT_EQ(ledger.pending.size(), 4u);
    const Json acquisition = Json::parse(ledger.pending[0].body.toStdString());
    EXPECT_EQ(acquisition.at("sourceKind"), "own_telegram");
    EXPECT_EQ(QString::fromStdString(acquisition.at("sourceName").get<std::string>()), QString(80, u'я'));
    const QString subject = kSubject.toLower();
    EXPECT_EQ(ledger.pending[1].key, QStringLiteral("summary|") + subject + QStringLiteral("|1767225600"));
    EXPECT_FALSE(Json::parse(ledger.pending[1].body.toStdString()).contains("reason"));
    EXPECT_FALSE(Json::parse(ledger.pending[2].body.toStdString()).contains("reason"));
    const Json missing = Json::parse(ledger.pending[3].body.toStdString());
    EXPECT_EQ(missing.at("reason"), "missing");
    EXPECT_EQ(missing.at("rating"), "down");
    EXPECT_EQ(QString::fromStdString(missing.at("subjectId").get<std::string>()), subject);
    // The folder, the queue and its lock file are open to their owner only.
    EXPECT_EQ(TestEnvironment::mode(outbox().ledgerFolder(kInsightsOwner)), 0700);
    EXPECT_EQ(TestEnvironment::mode(ledgerPath()), 0600);
    EXPECT_EQ(TestEnvironment::mode(outbox().ledgerFolder(kInsightsOwner) + QStringLiteral("/queue.lock")), 0600);

    // A name of only whitespace leaves "sourceName" out.
    outbox().recordAcquisition(QStringLiteral("website"), QStringLiteral(" \n\t "));
    // The second acquisition has the same key as the first, replaces it and moves to the end, so
    // back() finds it.
    EXPECT_FALSE(Json::parse(outbox().readLedger(kInsightsOwner).pending.back().body.toStdString()).contains("sourceName"));
}

TEST_F(InsightsTest, AQueueWrittenEarlierIsReadAsItIsAndLeftUntouched)
{
    QDir().mkpath(outbox().ledgerFolder(kInsightsOwner));
    // A literal file rather than one made by encodeLedger, so a change made to encoder and decoder
    // together would still show here.
    const QByteArray earlier = QByteArrayLiteral(
        R"({"pending":[{"body":"eyJzb3VyY2VLaW5kIjoic2VhcmNoIn0=","key":"acquisition","kind":"acquisition","revision":1767225600000}],)"
        R"("revision":1767225600000})");
    TestEnvironment::writeFile(ledgerPath(), earlier);
    const I::Ledger ledger = outbox().readLedger(kInsightsOwner);
    ASSERT_EQ(ledger.pending.size(), 1u);
    EXPECT_EQ(ledger.revision, 1767225600000);
    EXPECT_EQ(ledger.pending[0].key, QStringLiteral("acquisition"));
    EXPECT_EQ(ledger.pending[0].body, QByteArrayLiteral(R"({"sourceKind":"search"})"));
    // Reading must not write the file again, not even with the same content in another layout.
    EXPECT_EQ(TestEnvironment::readFile(ledgerPath()), earlier);
}

TEST_F(InsightsTest, DrainsOldestFirstTenthOfASecondApart)
{
    // Without a token the entries only pile up, which fixes their order before the first delivery
    // starts.
    outbox().updateSession(QStringLiteral("https://api.example.ru/"), QString(), kInsightsOwner);
    outbox().recordAcquisition(QStringLiteral("search"), QString());
    outbox().recordFeedback(kSubject, QStringLiteral("1"), true);
    outbox().drain();
    signIn(); // the fresh client entry goes last
    settle();
    const QString feedbackKey = QStringLiteral("summary|") + kSubject.toLower() + QStringLiteral("|1");
    // One entry per turn: the virtual clock stands still, so the second delivery isn't due yet,
    // however long settle takes.
    EXPECT_EQ(putKeys(), (std::vector<QString>{QStringLiteral("acquisition")}));
    // 99 ms are too few, and the next millisecond completes the 100 ms gap.
    clock.advance(std::chrono::milliseconds(99));
    settle();
    EXPECT_EQ(putKeys().size(), 1u);
    clock.advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_EQ(putKeys(), (std::vector<QString>{QStringLiteral("acquisition"), feedbackKey}));
    clock.advance(std::chrono::milliseconds(100));
    settle();
    EXPECT_EQ(putKeys(), (std::vector<QString>{QStringLiteral("acquisition"), feedbackKey, QStringLiteral("client")}));
    // The queue is empty now, so another full gap sends nothing.
    clock.advance(std::chrono::milliseconds(100));
    settle();
    EXPECT_EQ(putKeys().size(), 3u);
    EXPECT_TRUE(outbox().readLedger(kInsightsOwner).pending.empty());

    const auto requests = server.requests();
    // On the wire the separators are escaped, so the key stays one path segment.
    EXPECT_EQ(requests[1].rawTarget, QByteArray("/v1/audience/summary%7C") + kSubject.toLower().toLatin1() + "%7C1");
    EXPECT_EQ(requests[1].header("authorization"), "Bearer tok");
    EXPECT_EQ(requests[1].header("content-type"), "application/json");
    EXPECT_EQ(Json::parse(requests[0].body.toStdString()).at("sourceKind"), "search");
}

TEST_F(InsightsTest, AFailurePausesThirtySecondsAndRepeatsTheSameEntry)
{
    // Four replies for one entry, used in order. The 503, the redirect and "saved":false all count
    // as failures that keep the entry; only the last reply removes it.
    server.enqueue("PUT", QStringLiteral("/v1/audience/client"), FakeResponse::json(503, "{}"));
    FakeResponse redirect = FakeResponse::json(302, "");
    // The target is on the same server, so a redirect that was followed would show among its
    // requests.
    redirect.headers.append({QByteArrayLiteral("Location"), server.baseUrl().toString().toUtf8() + "/elsewhere"});
    server.enqueue("PUT", QStringLiteral("/v1/audience/client"), redirect);
    server.enqueue("PUT", QStringLiteral("/v1/audience/client"), FakeResponse::json(200, R"({"saved":false})"));
    server.enqueue("PUT", QStringLiteral("/v1/audience/client"), FakeResponse::json(200, R"({"saved":true})"));
    signIn();
    settle();
    // Before each new attempt, 29.9 seconds bring no request and the next 0.1 completes the 30.
    // After three such pauses the fourth attempt succeeds.
    for (int attempt = 2; attempt <= 4; ++attempt) {
        clock.advance(std::chrono::milliseconds(29'900));
        settle();
        EXPECT_EQ(int(putKeys().size()), attempt - 1);
        clock.advance(std::chrono::milliseconds(100));
        settle();
        EXPECT_EQ(int(putKeys().size()), attempt);
    }
    // Both methods are counted, since an HTTP client may turn a redirected PUT into a GET.
    EXPECT_EQ(server.requests("GET", QStringLiteral("/elsewhere")).size() + server.requests("PUT", QStringLiteral("/elsewhere")).size(), 0u);
    EXPECT_TRUE(outbox().readLedger(kInsightsOwner).pending.empty());
}

TEST_F(InsightsTest, RejectionsDropTheEntryAndFeedbackNeedsItsRevision)
{
    outbox().updateSession(QStringLiteral("https://api.example.ru/"), QString(), kInsightsOwner);
    // Recorded first and so delivered first; the acquisition and the "client" entry from signIn
    // follow.
    outbox().recordFeedback(kSubject, QStringLiteral("1"), false, QStringLiteral("general"));
    outbox().recordAcquisition(QStringLiteral("referral"), QStringLiteral("Маша"));
    outbox().drain();
    const QString feedbackPath = QStringLiteral("/v1/audience/summary|") + kSubject.toLower() + QStringLiteral("|1");
    server.enqueue("PUT", feedbackPath, FakeResponse::json(200, R"({"saved":true})")); // no revision: not accepted
    server.enqueue("PUT", feedbackPath, FakeResponse::json(409, "{}"));
    server.enqueue("PUT", QStringLiteral("/v1/audience/acquisition"), FakeResponse::json(200, R"({"saved":true})"));
    signIn();
    settle();
    // The server said "saved", but without echoing the revision, so the feedback stays and all
    // three entries remain. The acquisition below is accepted with the same reply.
    EXPECT_EQ(outbox().readLedger(kInsightsOwner).pending.size(), 3u);
    clock.advance(std::chrono::seconds(30));
    settle();
    EXPECT_TRUE(log().contains(QStringLiteral("rejected_409")));
    // A rejection drops the entry and costs only the usual 100 ms, not the 30-second pause of a
    // failure.
    clock.advance(std::chrono::milliseconds(100));
    settle();
    clock.advance(std::chrono::milliseconds(100));
    settle();
    EXPECT_TRUE(outbox().readLedger(kInsightsOwner).pending.empty());
    // Feedback twice, then the acquisition and the client entry once each.
    EXPECT_EQ(putKeys().size(), 4u);
}

TEST_F(InsightsTest, AnotherAccountIgnoresTheReplyInFlight)
{
    // The lambda is called on the spot and only builds the delayed reply.
    server.enqueue("PUT", QStringLiteral("/v1/audience/client"), [] {
        FakeResponse slow = FakeResponse::json(200, R"({"saved":true})");
        slow.delay = std::chrono::milliseconds(300);
        return slow;
    }());
    signIn();
    outbox().drain();
    // The first request has to reach the server before the account changes; otherwise no reply
    // would be in flight.
    ASSERT_TRUE(spinUntil([this] { return server.requests().size() == 1; }));
    signIn(kOtherOwner);
    settle();
    ASSERT_TRUE(spinUntil([this] { return server.requests().size() == 2; }));
    settle();
    ASSERT_TRUE(spinUntil([this] { return server.repliesSent() >= 2; })) << "the first account's late reply was never sent";
    // Taken in on the outbox's thread a moment later: it must change nothing meanwhile.
    spinUntil([] { return false; }, std::chrono::milliseconds(100));
    outbox().drain();
    EXPECT_TRUE(outbox().readLedger(kOtherOwner).pending.empty());
    // The late reply said "saved", but it came after the change of account, so the first account's
    // entry is still pending and can be sent again.
    EXPECT_EQ(outbox().readLedger(kInsightsOwner).pending.size(), 1u);

    // Something that isn't a UUID is ignored, while an account in upper case finds the same ledger
    // as in lower case.
    outbox().forgetAccount(QStringLiteral("nope"));
    outbox().forgetAccount(kInsightsOwner.toUpper());
    outbox().drain();
    // Forgetting leaves an empty ledger with revision 0 in place instead of deleting the file.
    EXPECT_EQ(TestEnvironment::readFile(ledgerPath()), QByteArrayLiteral(R"({"pending":[],"revision":0})"));
}

TEST_F(InsightsTest, ADamagedLedgerIsMovedAside)
{
    QDir().mkpath(outbox().ledgerFolder(kInsightsOwner));
    // Valid JSON, but the entry has only a key, so decoding fails. The outbox has to start a new
    // ledger without losing these bytes.
    TestEnvironment::writeFile(ledgerPath(), QByteArrayLiteral(R"({"pending":[{"key":"x"}],"revision":1})"));
    outbox().updateSession(QStringLiteral("https://api.example.ru/"), QString(), kInsightsOwner);
    outbox().recordAcquisition(QStringLiteral("telegram"), QString());
    const I::Ledger ledger = outbox().readLedger(kInsightsOwner);
    ASSERT_EQ(ledger.pending.size(), 1u);
    EXPECT_EQ(ledger.pending[0].key, QStringLiteral("acquisition"));
    EXPECT_TRUE(log().contains(QStringLiteral("local_outbox_ledger_moved_aside")));
    // The ending of the name varies, so the file is looked up by pattern.
    const QStringList aside = QDir(outbox().ledgerFolder(kInsightsOwner)).entryList({QStringLiteral("queue.json.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(TestEnvironment::readFile(outbox().ledgerFolder(kInsightsOwner) + u'/' + aside[0]),
              QByteArrayLiteral(R"({"pending":[{"key":"x"}],"revision":1})"));
}

TEST_F(InsightsTest, TwoForkedWritersLoseNothing)
{
    constexpr int perWriter = 60;
    pid_t children[2];
    for (int w = 0; w < 2; ++w) {
        // The parent hasn't called outbox() yet, so the children inherit neither its thread nor
        // its locks. Each child builds its own outbox on the same folder, and the two meet only
        // through the files.
        children[w] = fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            I::Options options;
            options.root = root();
            options.clock = &clock;
            options.clientContext = [] { return contextObject(); };
            options.log = [](const QString &) {};
            options.enabled = true;
            I writer(options);
            // No token, so the children only record and never deliver, and every entry is still
            // there to be counted.
            writer.updateSession(QStringLiteral("https://api.example.ru/"), QString(), kInsightsOwner);
            for (int i = 0; i < perWriter; ++i)
                writer.recordFeedback(kSubject, QStringLiteral("%1-%2").arg(w).arg(i), true);
            // Waits until all records are on disk, because _exit ends the process without running
            // the writer's destructor.
            writer.drain();
            // _exit also keeps the child from returning into the test runner and going through the
            // remaining tests a second time.
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const I::Ledger ledger = outbox().readLedger(kInsightsOwner);
    EXPECT_EQ(ledger.pending.size(), std::size_t(2 * perWriter));
    std::set<QString> keys;
    std::int64_t last = 0;
    for (const auto &e : ledger.pending) {
        keys.insert(e.key);
        // Both children see the same unmoving clock, so revisions rise strictly only if each
        // writer reads the other's last one before it adds its own.
        EXPECT_GT(e.revision, last);
        last = e.revision;
    }
    // 120 different keys, from "0-0" to "1-59" in their last part: neither writer has overwritten
    // an entry of the other.
    EXPECT_EQ(keys.size(), std::size_t(2 * perWriter));
}

TEST_F(InsightsTest, TheApplicationSwitchTurnsRecordingOffButNotForgetting)
{
    // Has to come before the first outbox() call, which copies the value. Left empty, it lets the
    // environment variable decide.
    enabled.reset(); // the application's switch
    qputenv("VeskoInsightsEnabled", "NO");
    signIn();
    outbox().recordAcquisition(QStringLiteral("search"), QString());
    outbox().recordFeedback(kSubject, QStringLiteral("1"), true);
    outbox().drain();
    EXPECT_FALSE(QFile::exists(ledgerPath()));
    outbox().forgetAccount(kInsightsOwner);
    outbox().drain();
    // Forgetting still works while recording is off, and it writes the empty ledger even though no
    // file existed.
    EXPECT_EQ(TestEnvironment::readFile(ledgerPath()), QByteArrayLiteral(R"({"pending":[],"revision":0})"));
    // A word that is not a switch leaves insights on.
    qputenv("VeskoInsightsEnabled", "maybe");
    // The same outbox now accepts the session, so the switch is read again after construction and
    // not fixed by it.
    signIn();
    settle();
    // The variable belongs to the whole process and would otherwise reach the tests that run after
    // this one.
    qunsetenv("VeskoInsightsEnabled");
    EXPECT_EQ(putKeys(), (std::vector<QString>{QStringLiteral("client")}));
    EXPECT_TRUE(server.requests().size() == 1);
}
