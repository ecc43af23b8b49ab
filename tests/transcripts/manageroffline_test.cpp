// The transcript manager's offline usage report and upload (batches, limits, acknowledgements,
// the retry on the virtual clock) and its trash operations.

#include "managertesthelpers.h"

#include "iso8601.h"

#include <support/cancelledfailure.h>
#include <support/jsoncoding.h>

#include <sqlite3.h>

using namespace vesko;
using namespace vesko::test;

namespace {

// Follows local dictations out to the service: usage reports and text uploads are cut into
// batches, sent to a fake, and marked as done in the store only where an acknowledgement confirms
// them; failures arm a retry on the virtual clock. The rules for batches, acknowledgements and
// limits are also tested directly through the manager's static functions. The trash tests start
// from a synced history and follow records between history, trash and store. Gates hold replies
// back so that a test can switch the account or destroy the manager in the middle of a step.
QString minutesAgoStamp(int minutesAgo)
{
    // Counts back from a fixed 07:00 and not from the test clock, so minutesAgoStamp(5) is 06:55
    // on any run. A greater argument gives an older record.
    return iso8601::formatFractional(QDateTime(QDate(2026, 3, 1), QTime(7, 0), Qt::UTC).addSecs(-qint64(minutesAgo) * 60));
}

// The auto parameter makes this a template, so that one helper serves both the lists of report
// batches and the lists of upload batches.
std::vector<int> sizesOf(const auto &batches)
{
    std::vector<int> sizes;
    for (const auto &b : batches)
        sizes.push_back(int(b.size()));
    return sizes;
}

// Turns the outcome of a call into text, so that a table can compare success, cancellation and a
// service message in one way. Other exceptions pass through and fail the test.
QString networkMessage(const std::function<void()> &call)
{
    try {
        call();
    } catch (const VeskoAPIError &e) {
        return e.message();
    } catch (const CancelledError &) {
        return QStringLiteral("cancelled");
    }
    return QStringLiteral("no error");
}

class OfflineTest : public ManagerTest {
protected:
    // Records ids first to first + count - 1, each a minute older than the one before. The count
    // comes first: record(1, 2) makes a single record with id 2.
    void record(int count, int first = 1)
    {
        for (int i = first; i < first + count; ++i)
            runTask(recordLocal(uuidN(i), minutesAgoStamp(i)));
    }
    bool pending() { return runTask(manager->transcriptDB()->hasPendingOfflineWork(true)); }
};

// One run has to send everything that is pending, however many batches that takes, and leave
// nothing behind.
TEST_F(OfflineTest, UsageAndTextGoOutInBatchesOfTheirLimits)
{
    struct Case {
        QString account;
        int records;
        std::vector<int> reports;
        std::vector<int> uploads;
    };
    // A report takes at most 100 items and an upload at most 50. So 101 records go out as 100 + 1
    // and 50 + 50 + 1, and 51 records as a single report but two uploads, 50 + 1.
    const Case cases[] = {{kAccountA, 101, {100, 1}, {50, 50, 1}}, {kAccountB, 51, {51}, {50, 1}}};
    for (const auto &c : cases) {
        // Each case has its own account and with it its own store, so records of the first cannot
        // swell the batches of the second.
        signIn(c.account);
        offline->reports.clear();
        offline->uploads.clear();
        record(c.records);
        runTask(manager->reportOfflineUsage());
        EXPECT_EQ(sizesOf(offline->reports), c.reports) << c.records;
        EXPECT_EQ(sizesOf(offline->uploads), c.uploads) << c.records;
        EXPECT_FALSE(pending());
        // The acknowledged usage asks for fresh statistics through the main client.
        EXPECT_EQ(api->count("stats"), 1);
        EXPECT_FALSE(manager->localStatsNeedRefresh());
        // These revisions mark work in progress. Left set after a run, they would make the manager
        // look busy, and the retry test below waits for the first of them to clear.
        EXPECT_FALSE(manager->offlineSyncRevision());
        EXPECT_FALSE(manager->reportingRevision());
        EXPECT_FALSE(manager->uploadingRevision());
        // The fake's calls add up over the test, so they are cleared for the next case to count
        // one statistics request again.
        api->calls.clear();
    }
    // The upload carries the text and the mapping's defaults.
    const auto &item = offline->uploads.front().front();
    EXPECT_EQ(item.text, QStringLiteral("локальный текст"));
    EXPECT_EQ(item.provider, QStringLiteral("GigaAM"));
    EXPECT_EQ(item.source, QStringLiteral("macos_app"));
}

TEST_F(OfflineTest, NothingPendingSendsNothingAndRepeatedIDsGoOnce)
{
    signIn();
    // With an empty store no request is made at all, not even one with an empty list.
    runTask(manager->reportOfflineUsage());
    EXPECT_TRUE(offline->calls.empty());

    // Two usage items whose ids differ only in case: the first wins.
    std::vector<ReportOfflineItem> items{TranscriptManager::makeReportItem({uuidN(1), minutesAgoStamp(1), "ru", 2, 100, std::nullopt}),
                                         TranscriptManager::makeReportItem({uuidN(1).toUpper(), minutesAgoStamp(2), "ru", 3, 100, std::nullopt})};
    const auto batches = TranscriptManager::makeOfflineBatches(items, 100);
    EXPECT_EQ(sizesOf(batches), std::vector<int>{2}) << "batching alone does not de-duplicate";
}

TEST_F(OfflineTest, TheBodySizeCutsBatchesAndRefusesAnItemTooLargeAlone)
{
    std::vector<SyncLocalItem> items;
    for (int i = 0; i < 30; ++i) {
        SyncLocalItem item;
        item.client_id = uuidN(i);
        // Each text is 38,000 bytes, so thirty make 1,140,000 bytes before any other field. Thirty
        // items are below the count limit of 50 passed below, so only the body size can split
        // them.
        item.text = QString(19000, QChar(0x044F)); // two bytes each in UTF-8
        item.language = "ru";
        item.created_at = minutesAgoStamp(i);
        item.provider = "Local";
        items.push_back(item);
    }
    const auto batches = TranscriptManager::makeOfflineBatches(items, 50);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].size() + batches[1].size(), 30u);
    // Measures the JSON of the whole body, with the wrapping object, field names and separators,
    // since the limit applies to that and not to the texts alone.
    const auto bodyOf = [](const std::vector<SyncLocalItem> &batch) {
        json::OrderedJson list = json::OrderedJson::array();
        for (const auto &item : batch)
            list.push_back(item.toJson());
        json::OrderedJson body;
        body["items"] = list;
        return qint64(json::writeJson(body).size());
    };
    EXPECT_LE(bodyOf(batches[0]), TranscriptManager::maxBodyBytes);
    // Checks the cut from the other side: the first item of the second batch, added to the first
    // batch, must push it over the limit. Without this, batches that are far too small would pass
    // as well.
    auto grown = batches[0];
    grown.push_back(batches[1].front());
    EXPECT_GT(bodyOf(grown), TranscriptManager::maxBodyBytes) << "the first batch was cut too early";

    // This one text takes 800,002 bytes and fits into no batch, even alone. The call then throws
    // instead of leaving the item out or sending it anyway.
    items[3].text = QString(400001, QChar(0x044F));
    EXPECT_EQ(networkMessage([&] { TranscriptManager::makeOfflineBatches(items, 50); }),
              QStringLiteral("Запись слишком велика для синхронизации."));
}

// Feeds single answers to the check that decides which records may be marked as done. One wrong
// entry refuses the whole answer, whereas a missing entry only leaves its record unconfirmed.
TEST_F(OfflineTest, AcknowledgementTable)
{
    const std::vector<QString> sent{uuidN(1), uuidN(2)};
    const auto ack = [](const QString &id, bool stats = true, bool text = true, std::optional<QString> transcript = {}) {
        OfflineTranscriptAcknowledgement a;
        a.clientId = id;
        a.statsRecorded = stats;
        a.textStored = text;
        // Without an explicit transcript id the record's own id is used, so this helper cannot
        // produce an acknowledgement that lacks one; the last check below removes it by hand.
        a.transcriptId = transcript ? transcript : std::optional<QString>(id);
        return a;
    };
    const QString refused = QStringLiteral("Сервер не подтвердил сохранение записей.");
    struct Case {
        std::vector<OfflineTranscriptAcknowledgement> acks;
        bool text;
        QString outcome;
    };
    // Ids are compared without regard to letter case, which is why the upper-case spelling of id 1
    // is accepted alone but counts as a repeat next to the lower-case one. The transcript id has
    // to name the same record, and it and the stored text matter only when text was asked for.
    const Case cases[] = {
        {{ack(uuidN(1).toUpper()), ack(uuidN(2))}, true, "no error"},
        {{ack(uuidN(2))}, true, "no error"},           // partial: only the acknowledged are marked
        {{}, false, "no error"},                        // none at all
        {{ack(uuidN(3))}, false, refused},              // outside the batch
        {{ack(uuidN(1)), ack(uuidN(1).toUpper())}, false, refused}, // repeated
        {{ack(uuidN(1), false)}, false, refused},       // stats not recorded
        {{ack(uuidN(1), true, false)}, false, "no error"}, // text not asked for
        {{ack(uuidN(1), true, false)}, true, refused},
        {{ack(uuidN(1), true, true, uuidN(2))}, true, refused},
        {{ack(uuidN(1), true, true, uuidN(1).toUpper())}, true, "no error"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        std::vector<QString> confirmed;
        EXPECT_EQ(networkMessage([&] { confirmed = TranscriptManager::confirmedClientIDs(c.acks, sent, c.text); }), c.outcome)
            << "case " << i;
        if (c.outcome == "no error") {
            EXPECT_EQ(confirmed.size(), c.acks.size());
            // Confirmed ids come back in lower case whatever spelling the service used, so they
            // can be matched with the ids that were sent.
            for (const auto &id : confirmed)
                EXPECT_EQ(id, id.toLower());
        }
    }
    // Without transcriptId the upload acknowledgement fails.
    auto bare = ack(uuidN(1));
    bare.transcriptId.reset();
    EXPECT_EQ(networkMessage([&] { TranscriptManager::confirmedClientIDs({bare}, sent, true); }), refused);
}

TEST_F(OfflineTest, ItemMappingAndLimits)
{
    // The text is empty and only rawText is filled, so the mapping has to fall back to the raw
    // text.
    auto s = snap(uuidN(1), minutesAgoStamp(1), QString(), "local");
    s.rawText = "сырой";
    s.provider.reset();
    s.source = "ios_keyboard";
    auto item = TranscriptManager::makeSyncLocalItem(s);
    EXPECT_EQ(item.text, QStringLiteral("сырой"));
    EXPECT_EQ(item.provider, QStringLiteral("Local"));
    EXPECT_EQ(item.source, QStringLiteral("ios_keyboard"));
    // The keyboard source above is kept, but this one is not taken over and becomes the default
    // macos_app.
    s.source = "telegram";
    EXPECT_EQ(TranscriptManager::makeSyncLocalItem(s).source, QStringLiteral("macos_app"));
    // Absent counts are sent as 0, and zero lies within the limits.
    s.wordCount.reset();
    s.audioDurationMs.reset();
    item = TranscriptManager::makeSyncLocalItem(s);
    EXPECT_EQ(item.word_count, 0);
    EXPECT_EQ(item.audio_duration_ms, 0);
    EXPECT_TRUE(TranscriptManager::passesLimits(item));

    // Every field of this item is valid, and each entry of the table below spoils just one of them
    // in a fresh copy. A refusal can therefore only be due to that field.
    const LocalDictationUsageSnapshot good{uuidN(1), minutesAgoStamp(1), "ru", 10, 1000, QString("Europe/Moscow")};
    EXPECT_TRUE(TranscriptManager::passesLimits(TranscriptManager::makeReportItem(good)));
    // Most numbers lie one step past a limit: 100,001 words, 33 characters of language, 101 of
    // timezone, and one millisecond more than the 86,400,000 of a full day. Assigning QString() to
    // the timezone gives a value that is present but empty, not an absent one, and that is refused
    // too.
    const std::function<void(LocalDictationUsageSnapshot &)> breaks[] = {
        [](auto &u) { u.wordCount = -1; },
        [](auto &u) { u.wordCount = 100001; },
        [](auto &u) { u.language = QString(33, 'a'); },
        [](auto &u) { u.language.clear(); },
        [](auto &u) { u.recordingTimezone = QString(101, 'z'); },
        [](auto &u) { u.recordingTimezone = QString(); },
        [](auto &u) { u.audioDurationMs = 86400001; },
        [](auto &u) { u.id = "not-a-uuid"; },
    };
    for (std::size_t i = 0; i < std::size(breaks); ++i) {
        auto u = good;
        breaks[i](u);
        EXPECT_FALSE(TranscriptManager::passesLimits(TranscriptManager::makeReportItem(u))) << "case " << i;
    }
    item.text = QString(20001, 'x');
    EXPECT_FALSE(TranscriptManager::passesLimits(item));
    // The text is made valid again before the provider is spoiled, so that only one field at a
    // time is out of range.
    item.text = "x";
    item.provider = QString(101, 'p');
    EXPECT_FALSE(TranscriptManager::passesLimits(item));
    // An empty provider is accepted, unlike an empty language.
    item.provider.clear();
    EXPECT_TRUE(TranscriptManager::passesLimits(item));
}

// An item the service would not take must not hold up the others or keep the retry alive: it is
// left out of both requests, named once in the log, and stays in the store.
TEST_F(OfflineTest, ItemsOutsideTheLimitsAreLoggedOnceAndNotRetried)
{
    makeManager(true);
    signIn();
    auto s = snap(uuidN(1), minutesAgoStamp(1), "текст", "local");
    // One character over the language limit, which shuts the record out of the usage report and
    // the upload alike.
    s.language = QString(33, 'r');
    runTask(manager->transcriptDB()->recordLocalDictation(s));
    record(1, 2);

    testing::internal::CaptureStdout();
    runTask(manager->reportOfflineUsage());
    // The second call finds the valid record already acknowledged and the other one already
    // logged, so it neither sends nor prints anything.
    runTask(manager->reportOfflineUsage());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(sizesOf(offline->reports), (std::vector<int>{1}));
    EXPECT_EQ(sizesOf(offline->uploads), (std::vector<int>{1}));
    EXPECT_EQ(offline->reports[0][0].client_id, uuidN(2));
    // Counts how often a message occurs in the output, since the test has to tell one logged line
    // from two.
    const auto lines = [&](const std::string &needle) {
        int n = 0;
        for (std::size_t p = out.find(needle); p != std::string::npos; p = out.find(needle, p + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(lines("[Vesko] offline usage report left out items outside the limits: " + uuidN(1).toStdString()), 1) << out;
    EXPECT_EQ(lines("[Vesko] offline upload left out items outside the limits: " + uuidN(1).toStdString()), 1) << out;
    // The record stays, but nothing keeps the retry going.
    EXPECT_FALSE(pending());
    EXPECT_FALSE(manager->isOfflineRetryArmed());
    EXPECT_TRUE(runTask(manager->transcriptDB()->transcript(uuidN(1))));
}

TEST_F(OfflineTest, FailuresArmARetryWhoseDelayDoublesUpTo300Seconds)
{
    makeManager(true);
    signIn();
    // Both calls fail, yet the checks below count uploads, so a failed report must not keep the
    // same pass from trying the upload.
    offline->report = [](const std::vector<ReportOfflineItem> &) -> OfflineTranscriptResponse {
        throw VeskoAPIError::network(QStringLiteral("нет сети"));
    };
    offline->upload = [](const std::vector<SyncLocalItem> &) -> OfflineTranscriptResponse {
        throw VeskoAPIError::network(QStringLiteral("нет сети"));
    };
    record(1);
    testing::internal::CaptureStdout();
    runTask(manager->reportOfflineUsage());
    // The next delay counts from the moment the retry is armed, at the end of a pass. Moving the
    // clock before that would make the wait below begin too late.
    const auto settled = [&] { return manager->isOfflineRetryArmed() && !manager->offlineSyncRevision(); };
    // Starts at 15 seconds and doubles after each failure. After 240 the next value would be 480,
    // so the cap of 300 applies, and the repeated entry shows that it holds.
    for (const int wait : {15, 30, 60, 120, 240, 300, 300}) {
        ASSERT_TRUE(spinUntil(settled));
        const int before = offline->count("upload");
        // Stops one millisecond short of the delay, where nothing may be sent yet. The last
        // millisecond then has to set off exactly one upload.
        clock.advance(std::chrono::seconds(wait) - std::chrono::milliseconds(1));
        drain();
        EXPECT_EQ(offline->count("upload"), before) << "early after " << wait << " s";
        clock.advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(spinUntil([&] { return offline->count("upload") == before + 1; })) << wait;
    }
    ASSERT_TRUE(spinUntil(settled));

    // The network goes away: no retry; it comes back: at once, with the delay at 15 s.
    manager->handleNetworkPathUpdate(false);
    drain();
    EXPECT_FALSE(manager->isOfflineRetryArmed());
    EXPECT_FALSE(manager->networkAvailable());
    const int before = offline->count("upload");
    // Twice the longest delay goes by, so a retry that was still armed would certainly have fired.
    clock.advance(std::chrono::seconds(600));
    drain();
    EXPECT_EQ(offline->count("upload"), before);
    // Only the upload recovers; the report goes on failing. That the work ends all the same shows
    // that an acknowledged upload settles the usage too.
    offline->upload = [](const std::vector<SyncLocalItem> &items) { return FakeHistoryService::acknowledge(items, true); };
    manager->handleNetworkPathUpdate(true);
    ASSERT_TRUE(spinUntil([&] { return offline->count("upload") == before + 1; }));
    drain();
    testing::internal::GetCapturedStdout();
    // The upload succeeded and took the usage with it: nothing pending, no retry.
    EXPECT_FALSE(manager->isOfflineRetryArmed());
    // Success resets the delay, so the next failure would begin at 15 seconds again instead of at
    // 300.
    EXPECT_EQ(manager->offlineRetryDelay(), 15);
}

// A request made during a run must not be lost, as its records may have come too late for that
// run, but ten of them need no more than one further pass.
TEST_F(OfflineTest, CallsDuringARunFoldIntoOneMorePass)
{
    signIn();
    record(1);
    // Nothing acknowledged: every pass finds the same work again.
    offline->report = [](const std::vector<ReportOfflineItem> &) { return OfflineTranscriptResponse{}; };
    offline->upload = [](const std::vector<SyncLocalItem> &) { return OfflineTranscriptResponse{}; };
    auto gate = std::make_shared<AsyncEvent>();
    offline->gates["report"] = gate;
    auto first = manager->reportOfflineUsage();
    spinUntil([&] { return offline->count("report") == 1; });
    // All ten calls return while the first report is still held, so none of them waits for the run
    // in progress.
    for (int i = 0; i < 10; ++i)
        runTask(manager->reportOfflineUsage());
    gate->set();
    runTask(std::move(first));
    EXPECT_EQ(offline->count("report"), 2);
    EXPECT_EQ(offline->count("upload"), 2);
    // Every pass had acknowledged usage (none of it), so each asked for fresh statistics.
    EXPECT_EQ(api->count("stats"), 2);
}

// The acknowledgement belongs to account A but arrives while B is active. It may be applied
// neither to B's store nor, belatedly, to A's.
TEST_F(OfflineTest, AReplyAfterAnAccountSwitchLeavesTheStoreUntouched)
{
    signIn();
    record(1);
    auto gate = std::make_shared<AsyncEvent>();
    offline->gates["report"] = gate;
    auto run = manager->reportOfflineUsage();
    spinUntil([&] { return offline->count("report") == 1; });
    signIn(kAccountB);
    gate->set();
    runTask(std::move(run));
    drain();
    // Returning to A opens its store again. The usage record is still there, so it was not marked
    // as reported and can be sent again.
    signIn(kAccountA);
    EXPECT_EQ(runTask(manager->transcriptDB()->usageSnapshots()).size(), 1u);
}

TEST_F(OfflineTest, AManagerGoneWhileAReplyIsOnItsWayIsLeftAlone)
{
    // The application quits while a reply is on its way: it comes once the manager is gone, as
    // the work left at exit is run, and nothing of the manager may be touched then.
    struct Case {
        QString call;
        std::shared_ptr<FakeHistoryService> service;
        std::function<QCoro::Task<>(TranscriptManager &)> start;
    };
    // The first two cases start the same method; the gate on the named call decides at which of
    // its two steps the manager goes away.
    const Case cases[] = {
        {"report", offline, [](TranscriptManager &m) { return m.reportOfflineUsage(); }},
        {"upload", offline, [](TranscriptManager &m) { return m.reportOfflineUsage(); }},
        {"snapshot", api, [](TranscriptManager &m) { return m.runHistorySync(); }},
    };
    int next = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call.toStdString());
        // Has to be lowered before the next manager is built, or that manager's ordinary reads of
        // the session would count as reads after its end.
        session.managerGone = false;
        makeManager();
        signIn();
        // Every round needs something new to send, because the account and its store stay the same
        // and an earlier record may already be settled.
        record(1, next++);
        auto gate = std::make_shared<AsyncEvent>();
        c.service->gates = {{c.call, gate}};
        const int before = c.service->count(c.call);
        std::exception_ptr error;
        bool done = false;
        // The outcome goes into error and done, which outlive the manager, so the end of the work
        // can be seen without asking the manager for anything.
        auto work = vesko::test::detail::captureVoid(c.start(*manager), error, done);
        ASSERT_TRUE(spinUntil([&] { return c.service->count(c.call) == before + 1; }));
        manager.reset();
        // Raised only after the manager is destroyed, so reads made on the way out are not
        // counted, while any later read shows that a suspended step went on.
        session.managerGone = true;
        gate->set();
        ASSERT_TRUE(spinUntil([&] { return done; }));
        EXPECT_TRUE(!error || isCancellation(error)) << "a gone manager's step ends quietly or as cancelled";
        EXPECT_EQ(session.readsAfterGone, 0) << "the gone manager went on";
        c.service->gates.clear();
    }
}

// --- trash -----------------------------------------------------------------------------------

class TrashTest : public ManagerTest {
protected:
    // The base class has to be set up first, as it provides the session and the manager that
    // signIn needs.
    void SetUp() override
    {
        ManagerTest::SetUp();
        signIn();
        // One record more than a page of 20, so id 21 is in the store but not in the loaded
        // history, and there is more to load. The tests below rely on both.
        for (int i = 1; i <= 21; ++i)
            list.push_back(snap(uuidN(i), minutesAgoStamp(i), QStringLiteral("запись %1").arg(i)));
        // The handler reads the member list at the time of each request and not a copy, so list
        // has to stay valid for as long as the fake may be asked.
        api->snapshot = [this](qint64, const std::optional<QString> &) {
            TranscriptSnapshotPage page;
            page.items = list;
            page.authoritative = true;
            page.syncCheckpoint = QStringLiteral("s8:1");
            page.protocolVersion = 8;
            return page;
        };
        runTask(manager->runHistorySync());
        ASSERT_EQ(manager->transcriptHistory().size(), 20u);
        ASSERT_TRUE(manager->hasMoreTranscripts());
    }
    std::vector<SharedTranscriptSnapshot> list;
};

// Goes through one chain of steps, each resting on the state the last one left, so a step put in
// between shifts the counts that follow.
TEST_F(TrashTest, ArchiveRestoreAndDelete)
{
    manager->setLatestTranscript(manager->transcriptHistory().front());
    runTask(manager->archiveTranscript(uuidN(1)));
    // The gap is not filled from the store: the loaded part shrinks to 19, and the latest
    // transcript passes to the next newest entry, id 2.
    ASSERT_EQ(manager->transcriptHistory().size(), 19u);
    ASSERT_TRUE(manager->latestTranscript());
    EXPECT_EQ(manager->latestTranscript()->id, uuidN(2));
    ASSERT_EQ(manager->archivedTranscripts().size(), 1u);
    EXPECT_EQ(manager->loadTranscriptCache(kAccountA)->items.size(), 19u);

    // An item older than the loaded part, while more pages exist, is not inserted back.
    runTask(manager->archiveTranscript(uuidN(21)));
    EXPECT_EQ(manager->transcriptHistory().size(), 19u);
    runTask(manager->restoreTranscript(uuidN(21)));
    EXPECT_EQ(manager->transcriptHistory().size(), 19u);
    ASSERT_EQ(manager->archivedTranscripts().size(), 1u);

    // A newer one goes back to its place, once.
    runTask(manager->restoreTranscript(uuidN(1)));
    ASSERT_EQ(manager->transcriptHistory().size(), 20u);
    EXPECT_EQ(manager->transcriptHistory().front().id, uuidN(1));
    // Restoring a record that is already back must not insert it a second time.
    runTask(manager->restoreTranscript(uuidN(1)));
    EXPECT_EQ(manager->transcriptHistory().size(), 20u);
    EXPECT_TRUE(manager->archivedTranscripts().empty());
    EXPECT_EQ(manager->latestTranscript()->id, uuidN(2)) << "a restore leaves the latest entry alone";

    // Restoring an id the store does not hold changes nothing and does not fail.
    runTask(manager->restoreTranscript(uuidN(99)));
    EXPECT_EQ(manager->transcriptHistory().size(), 20u);

    // Deleting an item of the trash takes it out at once.
    runTask(manager->archiveTranscript(uuidN(2)));
    ASSERT_EQ(manager->archivedTranscripts().size(), 1u);
    runTask(manager->deleteTranscript(uuidN(2)));
    EXPECT_TRUE(manager->archivedTranscripts().empty());
    // Id 2 was the latest until it was archived, so the role goes to the newest entry left, which
    // is the restored id 1.
    EXPECT_EQ(manager->latestTranscript()->id, uuidN(1));
    drain();
    // The offline report pushed the deletion and the trash moves to the service.
    EXPECT_EQ(api->count("delete:" + uuidN(2)), 1);
    EXPECT_GE(api->count("archive:" + uuidN(21)), 1);
}

// Makes the second of three deletions fail, so that the first has to stand, the second has to be
// kept, and the third must not be tried.
TEST_F(TrashTest, EmptyingATrashStopsAtTheFirstFailure)
{
    for (int i = 1; i <= 3; ++i)
        runTask(manager->archiveTranscript(uuidN(i)));
    drain();
    ASSERT_EQ(manager->archivedTranscripts().size(), 3u);
    // Read from the manager's own list, as the trash is emptied in that order and not by id.
    const QString secondID = manager->archivedTranscripts()[1].id;

    // A trigger in the store refuses the second deletion.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(manager->transcriptDB()->storePath().toUtf8().constData(), &db), SQLITE_OK);
    // SQLite keeps collations per connection, so this second connection has to register the name
    // for itself; a statement that needs an unknown collation fails.
    sqlite3_create_collation(db, "VESKO_STANDARD", SQLITE_UTF8, nullptr,
                             [](void *, int a, const void *pa, int b, const void *pb) {
                                 // Compares the common length first and lets the shorter value
                                 // come first on a tie, so "ab" sorts before "abc".
                                 const int c = memcmp(pa, pb, std::min(a, b));
                                 return c ? c : a - b;
                             });
    // The trigger watches an update that sets permanentDeletion, since that is how a deletion
    // first reaches the row. It finds its record by the raw text, and it is part of the database,
    // so it stays in force after this connection is closed.
    const QByteArray trigger = "CREATE TRIGGER refuse BEFORE UPDATE ON LocalTranscript WHEN NEW.permanentDeletion = 1 "
                               "AND OLD.rawText = '"
        + manager->archivedTranscripts()[1].rawText.toUtf8() + "' BEGIN SELECT RAISE(ABORT, 'refused'); END;";
    ASSERT_EQ(sqlite3_exec(db, trigger.constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    EXPECT_THROW(runTask(manager->emptyTrash()), std::exception);
    // The first deletion left the list at once, so two remain with the refused one in front. The
    // store agrees with the list below, so nothing was dropped from view alone.
    ASSERT_EQ(manager->archivedTranscripts().size(), 2u);
    EXPECT_EQ(manager->archivedTranscripts()[0].id, secondID);
    drain();
    EXPECT_EQ(runTask(manager->transcriptDB()->archivedTranscripts()).size(), 2u);
}

TEST_F(TrashTest, PurgeRemovesOnlyOldLocalOnlyItems)
{
    auto *db = manager->transcriptDB();
    auto local = snap(uuidN(50), minutesAgoStamp(10), "тайна", "local");
    local.deviceOnly = true;
    runTask(db->recordLocalDictation(local));
    // The same snapshot is recorded under a second id, so the two records differ only in how long
    // they have been in the trash.
    local.id = uuidN(51);
    runTask(db->recordLocalDictation(local));
    const QDateTime now = clock.wallNow();
    // The limit lies between 29 and 31 days, so of the two local records only id 50 has expired.
    // Id 1 has been there for 90 days, but it came from the service and must not be purged.
    runTask(db->setArchived(uuidN(50), true, now.addDays(-31)));
    runTask(db->setArchived(uuidN(51), true, now.addDays(-29)));
    runTask(db->setArchived(uuidN(1), true, now.addDays(-90)));
    EXPECT_EQ(runTask(db->expiredTrashIDs(now)).size(), 1u);
    EXPECT_EQ(runTask(db->archivedTranscripts()).size(), 3u);
    runTask(manager->purgeExpiredTrash());
    std::vector<QString> ids;
    for (const auto &s : manager->archivedTranscripts())
        ids.push_back(s.id);
    // Sorted, so that the check does not depend on the order in which the trash is listed.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<QString>{uuidN(1), uuidN(51)}));
}

TEST_F(TrashTest, OperationsNeedAnAccountAndAStore)
{
    // Without a token the operations end as cancelled before they touch the history, which keeps
    // its twenty entries.
    session.token.reset();
    EXPECT_EQ(networkMessage([&] { runTask(manager->archiveTranscript(uuidN(1))); }), QStringLiteral("cancelled"));
    EXPECT_EQ(networkMessage([&] { runTask(manager->deleteTranscript(uuidN(1))); }), QStringLiteral("cancelled"));
    EXPECT_EQ(manager->transcriptHistory().size(), 20u);

    session.token = QStringLiteral("token");
    // Now the account is in order but its store cannot be opened. That is reported as a message of
    // its own and not as a cancellation, so a caller can tell the two apart.
    databaseDirectory = env.root() + QStringLiteral("/blocked");
    TestEnvironment::writeFile(*databaseDirectory, "x");
    makeManager();
    signIn();
    EXPECT_EQ(networkMessage([&] { runTask(manager->restoreTranscript(uuidN(1))); }), QStringLiteral("Локальная история недоступна."));
}


TEST_F(TrashTest, AManagerGoneWhileTheStoreWorksIsLeftAlone)
{
    // The store answers on its own thread; the answer may come once the manager is gone.
    runTask(manager->archiveTranscript(uuidN(2)));
    runTask(manager->archiveTranscript(uuidN(4)));
    drain();
    struct Case {
        const char *step;
        std::function<QCoro::Task<>(TranscriptManager &)> start;
    };
    // The first runs on the manager that holds the first page, so that there is more to load.
    const Case cases[] = {
        {"load more", [](TranscriptManager &m) { return m.loadMoreTranscripts(); }},
        {"archive", [](TranscriptManager &m) { return m.archiveTranscript(uuidN(1)); }},
        {"restore", [](TranscriptManager &m) { return m.restoreTranscript(uuidN(2)); }},
        {"delete", [](TranscriptManager &m) { return m.deleteTranscript(uuidN(3)); }},
        {"empty the trash", [](TranscriptManager &m) { return m.emptyTrash(); }},
        {"purge", [](TranscriptManager &m) { return m.purgeExpiredTrash(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        session.managerGone = false;
        // The addresses are compared, which works because the loop takes the cases by reference.
        // The first case keeps the manager from SetUp, and the others build a new one, as the
        // round before destroyed theirs.
        if (&c != &cases[0]) {
            makeManager();
            signIn();
        }
        ASSERT_FALSE(manager->archivedTranscripts().empty());
        std::exception_ptr error;
        bool done = false;
        auto work = vesko::test::detail::captureVoid(c.start(*manager), error, done);
        // The step must still be waiting for the store at this point. Had it finished already,
        // destroying the manager next would prove nothing.
        ASSERT_FALSE(done) << "the store answered without a turn of the event loop";
        manager.reset();
        session.managerGone = true;
        // Turns the event loop until the store's answer has arrived and the suspended step has
        // ended, now without its manager.
        ASSERT_TRUE(spinUntil([&] { return done; }));
        EXPECT_TRUE(!error || isCancellation(error)) << "a gone manager's step ends quietly or as cancelled";
        EXPECT_EQ(session.readsAfterGone, 0) << "the gone manager went on";
    }
}

} // namespace
