/*
 * Checks the outbox that stores analytics events in a ledger file per account and uploads them in
 * batches until the service acknowledges them. Tests record events, sign in through updateSession,
 * and let settle() run the event loop until no upload is in flight; a later batch goes out once
 * the virtual clock is advanced. The fake server's answers decide which events leave the ledger
 * and how long the next attempt waits. Other tests write events.json themselves, or read its
 * bytes, to fix the format and the handling of damage.
 */
#include "attemptoutbox.h"
#include "identifiers.h"
#include "paths.h"
#include "virtualclock.h"

#include <nlohmann/json.hpp>

#include "coroutinetest.h"
#include "fakehttpserver.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;
using A = DictationAttemptAnalytics;

namespace {

const QString kOutboxOwner = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");

class OutboxTest : public IsolatedTest {
protected:
    // The outbox is an optional so that it can be built here, after the options are filled in with
    // the addresses of other members.
    OutboxTest()
    {
        A::Options options;
        options.clock = &clock;
        options.appVersion = QStringLiteral("1.4+27");
        options.log = [this](const QString &line) { logged << line; };
        outbox.emplace(options);
    }
    QString ledgerPath() { return outbox->ledgerFolder(kOutboxOwner) + QStringLiteral("/events.json"); }
    void recordMany(int n, QDateTime at = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC))
    {
        for (int i = 0; i < n; ++i) {
            // A new UUID per round gives each event its own attempt and client id; otherwise the
            // outbox would drop the later ones as already seen.
            const QString attempt = A::attemptIdentifier(kOutboxOwner, QUuid::createUuid());
            outbox->record(kOutboxOwner, A::clientIdentifier(attempt, A::Phase::started), attempt, A::Phase::started, at.addMSecs(i));
        }
    }
    /// Acknowledges everything sent.
    void acknowledgeAll()
    {
        server.setHandler([](const RecordedRequest &r) {
            const auto json = nlohmann::json::parse(r.body.toStdString());
            nlohmann::json ack = nlohmann::json::array();
            for (const auto &e : json.at("events"))
                ack.push_back(e.at("client_id"));
            return FakeResponse::json(200, QByteArray::fromStdString(nlohmann::json{{"acknowledged", ack}}.dump()));
        });
    }
    int uploads() { return server.count("POST", QStringLiteral("/v1/analytics/attempts")); }
    // Waits just for an upload that is already running. A send that is armed for later needs
    // clock.advance() first.
    void settle() { spinUntil([this] { return !outbox->hasUploadInFlight(); }); }

    // Declared before outbox and therefore destroyed after it: the outbox holds the clock's
    // address, and its log function writes to logged.
    VirtualClock clock;
    FakeHttpServer server;
    QStringList logged;
    std::optional<A> outbox;
};

} // namespace

TEST(AttemptIdentifiers, StableVector)
{
    // The first 16 bytes of the SHA-256 of abc are ba7816bf 8f01cfea 414140de 5dae2223. To make
    // them a valid UUID, the c of cfea is replaced by the version digit 5, and the byte 41 after
    // it becomes 81 to carry the variant bits.
    EXPECT_EQ(A::stableIdentifier(QStringLiteral("abc")), QStringLiteral("ba7816bf-8f01-5fea-8141-40de5dae2223"));
    for (int i = 0; i < 20; ++i) {
        const QString id = A::stableIdentifier(QString::number(i));
        // In the dashed form, position 14 is the version digit and position 19 the variant digit,
        // which may be 8, 9, a or b.
        EXPECT_EQ(id[14], u'5');
        EXPECT_TRUE(QStringLiteral("89ab").contains(id[19]));
    }
    // The owner is passed in upper case and the UUID with braces, yet the hashed text has both in
    // lower case and without braces, so the spelling of an account id does not change the
    // identifier.
    const QString attempt = A::attemptIdentifier(kOutboxOwner.toUpper(), QUuid(QStringLiteral("{11111111-2222-4333-8444-555555555555}")));
    EXPECT_EQ(attempt, A::stableIdentifier(QStringLiteral("vesko-attempt-v1:") + kOutboxOwner + QStringLiteral(":11111111-2222-4333-8444-555555555555")));
    // Derived from attempt and phase alone: recording the same phase of an attempt twice gives the
    // same id, which is how the duplicate is recognised.
    EXPECT_EQ(A::clientIdentifier(attempt, A::Phase::failed), A::stableIdentifier(attempt + QStringLiteral(":failed")));
}

TEST_F(OutboxTest, GoldenLedgerAndFirstRead)
{
    // Reading is enough to create the folder, the lock file and an empty ledger, and the modes
    // checked next give access to the owner alone.
    EXPECT_TRUE(outbox->readBatch(kOutboxOwner).empty());
    EXPECT_EQ(TestEnvironment::mode(outbox->ledgerFolder(kOutboxOwner)), 0700);
    EXPECT_EQ(TestEnvironment::mode(outbox->ledgerFolder(kOutboxOwner) + QStringLiteral("/events.lock")), 0600);
    EXPECT_EQ(TestEnvironment::readFile(ledgerPath()), QByteArrayLiteral(R"({"pending":[],"seen":{}})"));

    const QDateTime at(QDate(2026, 3, 1), QTime(8, 0, 0, 250), Qt::UTC);
    outbox->record(kOutboxOwner, QStringLiteral("c1"), QStringLiteral("a1"), A::Phase::failed, at, A::Source::macos, A::Code::no_speech);
    // The storage code is dropped, because a success has no failure code; the golden text has no
    // code for c2.
    outbox->record(kOutboxOwner, QStringLiteral("c2"), QStringLiteral("a1"), A::Phase::succeeded, at, A::Source::macos, A::Code::storage);
    // A failure recorded without a code is stored as unknown.
    outbox->record(kOutboxOwner, QStringLiteral("c3"), QStringLiteral("a2"), A::Phase::failed, at);
    // The bytes are fixed: keys in alphabetical order, absent values left out, times with
    // milliseconds. The numbers under seen are seconds since the start of 2001 in UTC, so the
    // event time above becomes 794044800.25.
    const QByteArray golden = QByteArrayLiteral(
        R"({"pending":[{"app_version":"1.4+27","attempt_id":"a1","client_id":"c1","code":"no_speech","kind":"failed",)"
        R"("occurred_at":"2026-03-01T08:00:00.250Z","source":"macos"},{"app_version":"1.4+27","attempt_id":"a1","client_id":"c2",)"
        R"("kind":"succeeded","occurred_at":"2026-03-01T08:00:00.250Z","source":"macos"},{"app_version":"1.4+27","attempt_id":"a2",)"
        R"("client_id":"c3","code":"unknown","kind":"failed","occurred_at":"2026-03-01T08:00:00.250Z","source":"macos"}],)"
        R"("seen":{"c1":794044800.25,"c2":794044800.25,"c3":794044800.25}})");
    EXPECT_EQ(TestEnvironment::readFile(ledgerPath()).toStdString(), golden.toStdString());
    EXPECT_EQ(A::decodeLedger(golden).pending.size(), 3u);
}

TEST_F(OutboxTest, ALedgerWrittenEarlierIsReadAsItIsAndLeftUntouched)
{
    QDir().mkpath(outbox->ledgerFolder(kOutboxOwner));
    // Differs from what is written today in ways that must stay readable: the first event has no
    // app_version, the second a time without milliseconds, and two of the seen values are whole
    // numbers.
    const QByteArray earlier = QByteArrayLiteral(
        R"({"pending":[{"attempt_id":"a1","client_id":"c1","code":"no_speech","kind":"failed",)"
        R"("occurred_at":"2026-03-01T08:00:00.250Z","source":"ios"},{"app_version":"1.3+2","attempt_id":"a2",)"
        R"("client_id":"c2","kind":"started","occurred_at":"2026-03-01T08:00:01Z","source":"macos"}],)"
        R"("seen":{"c0":794044700,"c1":794044800.25,"c2":794044801}})");
    TestEnvironment::writeFile(ledgerPath(), earlier);
    const auto batch = outbox->readBatch(kOutboxOwner);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0].source, A::Source::ios);
    EXPECT_EQ(batch[0].code, A::Code::no_speech);
    EXPECT_EQ(batch[1].appVersion, QStringLiteral("1.3+2"));
    const auto seen = outbox->readSeenIDs(kOutboxOwner);
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("c0"), QStringLiteral("c1"), QStringLiteral("c2")}));
    // Reading must not rewrite the file in the current form, so the bytes are compared and not
    // just the parsed events.
    EXPECT_EQ(TestEnvironment::readFile(ledgerPath()), earlier);
}

TEST_F(OutboxTest, ALockFileThatIsALinkIsNeverFollowed)
{
    const QString folder = outbox->ledgerFolder(kOutboxOwner);
    QDir().mkpath(folder);
    const QString target = QDir(env.root()).filePath(QStringLiteral("elsewhere"));
    // The link points to a file that does not exist. Opening the lock through it would create that
    // file, which is what the check on target below would notice.
    ASSERT_TRUE(QFile::link(target, folder + QStringLiteral("/events.lock")));
    outbox->record(kOutboxOwner, QStringLiteral("c1"), QStringLiteral("a1"), A::Phase::started, QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(logged.contains(QStringLiteral("local_outbox_write_failed")));
    EXPECT_FALSE(QFileInfo::exists(target));
    // Without the lock nothing is written: the event is given up and logged instead of being
    // stored unprotected.
    EXPECT_FALSE(QFileInfo::exists(ledgerPath()));
}

TEST_F(OutboxTest, SeenPruningAndDuplicates)
{
    const QDateTime now(QDate(2026, 3, 31), QTime(8, 0), Qt::UTC);
    A::Ledger ledger;
    // 2592000 s are 30 days. An entry of exactly that age is removed, and one a millisecond
    // younger stays.
    ledger.seen[QStringLiteral("exactly30")] = now.addSecs(-2'592'000);
    ledger.seen[QStringLiteral("justInside")] = now.addSecs(-2'592'000).addMSecs(1);
    // Three times the age limit, but kept because its event is still pending; forgetting it would
    // let the same event be added a second time.
    ledger.seen[QStringLiteral("oldPending")] = now.addDays(-90);
    ledger.pending.push_back({QStringLiteral("oldPending"), QStringLiteral("a"), A::Phase::started, QStringLiteral("x"), A::Source::ios, std::nullopt, std::nullopt});
    A::Event event{QStringLiteral("new"), QStringLiteral("a"), A::Phase::started, QStringLiteral("x"), A::Source::macos, std::nullopt, std::nullopt};
    A::appendEvent(ledger, event, now);
    EXPECT_FALSE(ledger.seen.count(QStringLiteral("exactly30")));
    EXPECT_TRUE(ledger.seen.count(QStringLiteral("justInside")));
    EXPECT_TRUE(ledger.seen.count(QStringLiteral("oldPending")));
    const A::Ledger before = ledger;
    // The repeat changes nothing, not even the time stored under seen, so duplicates do not
    // prolong an entry's life.
    A::appendEvent(ledger, event, now.addSecs(5));
    EXPECT_EQ(ledger, before);
}

TEST_F(OutboxTest, HundredTwentyEventsGoOutAs50_50_20)
{
    acknowledgeAll();
    recordMany(120);
    // The trailing slash and the upper-case owner are deliberate: requests still have to arrive
    // under the exact path, and the events recorded for the lower-case id have to be found.
    outbox->updateSession(server.baseUrl().toString() + QStringLiteral("/"), QStringLiteral("token"), kOutboxOwner.toUpper());
    settle();
    // One upload carries at most 50 events, and the rest does not follow at once: each further
    // batch waits for a second of virtual time.
    EXPECT_EQ(uploads(), 1);
    clock.advance(std::chrono::seconds(1));
    settle();
    clock.advance(std::chrono::seconds(1));
    settle();
    std::vector<std::size_t> sizes;
    for (const auto &r : server.requests("POST", QStringLiteral("/v1/analytics/attempts"))) {
        sizes.push_back(nlohmann::json::parse(r.body.toStdString()).at("events").size());
        EXPECT_EQ(r.header("authorization"), "Bearer token");
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 20}));
    EXPECT_TRUE(outbox->readBatch(kOutboxOwner).empty());
    // The same attempt recorded again is refused from memory.
    clock.advance(std::chrono::seconds(1));
    settle();
    const int before = uploads();
    const auto seen = outbox->readSeenIDs(kOutboxOwner);
    outbox->record(kOutboxOwner, seen.front(), QStringLiteral("a"), A::Phase::started, QDateTime::currentDateTimeUtc());
    // The pending list is empty by now, so the refusal rests on the seen ids, and a refused event
    // must not schedule a send either.
    EXPECT_FALSE(outbox->hasArmedSend());
    EXPECT_EQ(uploads(), before);
}

TEST_F(OutboxTest, AckRejectionsBackOff)
{
    struct Case {
        const char *name;
        FakeResponse reply;
    };
    // An answer is accepted or refused as a whole: naming c0 twice, or next to the unknown zz,
    // does not remove c0. The status counts as well, so a 500 with a valid list removes nothing.
    const std::vector<Case> cases = {
        {"empty list", FakeResponse::json(200, R"({"acknowledged":[]})")},
        {"duplicate", FakeResponse::json(200, R"({"acknowledged":["c0","c0"]})")},
        {"unknown id", FakeResponse::json(200, R"({"acknowledged":["c0","zz"]})")},
        {"status 500", FakeResponse::json(500, R"({"acknowledged":["c0"]})")},
        {"no body", FakeResponse::text(200, "")},
        {"not json", FakeResponse::text(200, "nope")},
        {"dropped", FakeResponse::dropped()},
    };
    const QDateTime at = QDateTime::currentDateTimeUtc();
    outbox->record(kOutboxOwner, QStringLiteral("c0"), QStringLiteral("a"), A::Phase::started, at);
    outbox->record(kOutboxOwner, QStringLiteral("c1"), QStringLiteral("a"), A::Phase::cancelled, at, A::Source::macos, A::Code::network);
    EXPECT_FALSE(outbox->readBatch(kOutboxOwner).at(1).code); // a cancelled event never carries a code
    // Comes before the sign-in, because updateSession on a connected outbox would start an upload
    // before the first reply is queued.
    outbox->setOnline(false);
    outbox->updateSession(server.baseUrl().toString(), QStringLiteral("token"), kOutboxOwner);
    EXPECT_EQ(uploads(), 0); // offline: nothing goes out
    // Mirrors the outbox's delay, which doubles per failure up to 300: the seven cases give 30,
    // 60, 120, 240, 300, 300, 300.
    double expected = 15;
    for (const auto &c : cases) {
        server.enqueue("POST", QStringLiteral("/v1/analytics/attempts"), c.reply);
        // In the first round the outbox is still offline at this point, so that upload can start
        // only after setOnline(true).
        outbox->flush();
        outbox->setOnline(true);
        settle();
        EXPECT_EQ(outbox->readBatch(kOutboxOwner).size(), 2u) << c.name;
        expected = std::min(expected * 2, 300.0);
        EXPECT_EQ(outbox->retryDelay(), expected) << c.name;
        EXPECT_TRUE(outbox->hasArmedSend()) << c.name;
    }
    // A partial acknowledgement removes just that event and brings the delay back.
    server.enqueue("POST", QStringLiteral("/v1/analytics/attempts"), FakeResponse::json(200, R"({"acknowledged":["c1"]})"));
    // Sends although the wait of 300 has not passed: the virtual clock is never moved in this
    // test, so flush does not depend on the armed send.
    outbox->flush();
    settle();
    ASSERT_EQ(outbox->readBatch(kOutboxOwner).size(), 1u);
    EXPECT_EQ(outbox->readBatch(kOutboxOwner)[0].clientId, QStringLiteral("c0"));
    EXPECT_EQ(outbox->retryDelay(), 15);
}

TEST_F(OutboxTest, DamagedLedgerIsMovedAsideOnce)
{
    QDir().mkpath(outbox->ledgerFolder(kOutboxOwner));
    // Valid JSON, but with an unknown kind and missing fields. A ledger that cannot be read in
    // full is treated as damaged, not just one that fails to parse.
    TestEnvironment::writeFile(ledgerPath(), R"({"pending":[{"kind":"exploded"}],"seen":{}})");
    outbox->record(kOutboxOwner, QStringLiteral("c0"), QStringLiteral("a"), A::Phase::started, QDateTime::currentDateTimeUtc());
    // The event that met the damage is not lost; it starts a new ledger.
    EXPECT_EQ(outbox->readBatch(kOutboxOwner).size(), 1u);
    const auto aside = QDir(outbox->ledgerFolder(kOutboxOwner)).entryList({QStringLiteral("events.json.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(TestEnvironment::readFile(outbox->ledgerFolder(kOutboxOwner) + QLatin1Char('/') + aside[0]),
              QByteArrayLiteral(R"({"pending":[{"kind":"exploded"}],"seen":{}})"));
    // Copies already lying under the names the next move could pick (a damage within the same
    // millisecond) stay as they are, and the ledger still moves aside.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Takes the names for the next 300 milliseconds, so a move within that time finds its first
    // choice occupied.
    for (qint64 t = now; t < now + 300; ++t)
        TestEnvironment::writeFile(ledgerPath() + QStringLiteral(".damaged-") + QString::number(t), "older copy");
    TestEnvironment::writeFile(ledgerPath(), "{");
    EXPECT_TRUE(outbox->readBatch(kOutboxOwner).empty());
    outbox->record(kOutboxOwner, QStringLiteral("c1"), QStringLiteral("a"), A::Phase::started, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(outbox->readBatch(kOutboxOwner).size(), 1u);
    // Two ledgers have been moved aside by now, but the log line appears once per outbox, not once
    // per move.
    EXPECT_EQ(logged.count(QStringLiteral("local_outbox_ledger_moved_aside")), 1);
    const QDir folder(outbox->ledgerFolder(kOutboxOwner));
    int older = 0;
    bool secondKept = false;
    for (const QString &name : folder.entryList({QStringLiteral("events.json.damaged-*")})) {
        const QByteArray bytes = TestEnvironment::readFile(folder.filePath(name));
        // Adds 1 for a matching file and 0 otherwise. The copy from the first damage matches
        // neither text and is left out of both results.
        older += bytes == "older copy";
        secondKept = secondKept || bytes == "{";
    }
    EXPECT_EQ(older, 300);
    EXPECT_TRUE(secondKept);
}

TEST_F(OutboxTest, AccountChangesAndDiscard)
{
    acknowledgeAll();
    outbox->record(kOutboxOwner, QStringLiteral("c0"), QStringLiteral("a"), A::Phase::started, QDateTime::currentDateTimeUtc());
    // Not signed in: it waits in that account's ledger.
    outbox->updateSession(server.baseUrl().toString(), QStringLiteral("token"), newLowerUuid());
    settle();
    EXPECT_EQ(uploads(), 0);
    // An id that is not a UUID has to be tolerated; an exception here would fail the test.
    outbox->discardAccount(QStringLiteral("not-a-uuid"));
    outbox->discardAccount(kOutboxOwner);
    EXPECT_TRUE(outbox->readBatch(kOutboxOwner).empty());
    // The owner is signed in and the server would acknowledge, so the absence of uploads shows
    // that the discarded event is really gone.
    outbox->updateSession(server.baseUrl().toString(), QStringLiteral("token"), kOutboxOwner);
    settle();
    EXPECT_EQ(uploads(), 0);
}
