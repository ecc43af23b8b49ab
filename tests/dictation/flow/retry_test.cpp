// Saved dictations on the virtual clock: one retry, the automatic retry's choice, back-off,
// floor and replacement rule, the batch and the deletion of all.
#include "flowtest.h"

#include "paths.h"
#include "retryafter.h"
#include "veskoapierror.h"

using namespace vesko;
using namespace vesko::flow;
using namespace vesko::flow::test;

namespace {

class RetryTest : public FlowTest {
protected:
    bool marked(const QString &id)
    {
        for (const auto &d : drafts())
            if (d.requestID == id)
                return d.macAutomaticRetryPending.value_or(false);
        return false;
    }
    bool exists(const QString &id)
    {
        for (const auto &d : drafts())
            if (d.requestID == id)
                return true;
        return false;
    }
    std::exception_ptr timedOut() { return std::make_exception_ptr(TransportError(TransportError::Code::timedOut)); }
};

/// A store whose n-th resolve fails.
class FailingResolveStore final : public DraftStore {
public:
    FailingResolveStore(std::shared_ptr<DraftStore> inner, int *calls, int failAt)
        : m_inner(std::move(inner)), m_calls(calls), m_failAt(failAt) {}
    QString ownerID() const override { return m_inner->ownerID(); }
    std::vector<RetryDraft> drafts() override { return m_inner->drafts(); }
    bool isResolved(const QString &id) override { return m_inner->isResolved(id); }
    QString fileURL(const QString &id, const QString &ext) override { return m_inner->fileURL(id, ext); }
    void writeDraft(const RetryDraft &d) override { m_inner->writeDraft(d); }
    void configureOutputStyle(const QString &id, const std::optional<QString> &s) override { m_inner->configureOutputStyle(id, s); }
    void setWritingSnapshot(const QString &id, const QByteArray &b) override { m_inner->setWritingSnapshot(id, b); }
    void setAutomaticRetryPending(const QString &id, bool p) override { m_inner->setAutomaticRetryPending(id, p); }
    void resolve(const QString &id) override
    {
        if (++*m_calls == m_failAt)
            throw FlowError(QStringLiteral("disk"));
        m_inner->resolve(id);
    }

private:
    std::shared_ptr<DraftStore> m_inner;
    int *m_calls;
    int m_failAt;
};

} // namespace

TEST_F(RetryTest, NextRetryChoosesTheEarliestDueOldestFirstWithATenSecondFloor)
{
    const QDateTime now = clock.wallNow();
    auto draft = [&](const QString &id, int age, std::optional<bool> mark) {
        RetryDraft d;
        d.requestID = id;
        d.createdAt = now.addSecs(-age);
        d.macAutomaticRetryPending = mark;
        return d;
    };
    const std::vector<RetryDraft> drafts{draft("old-unmarked", 900, std::nullopt), draft("a", 60, true),
                                         draft("b", 30, true), draft("c", 10, false)};
    auto next = DictationFlow::nextAutomaticRetry(drafts, {}, now);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->requestID, QStringLiteral("a")); // equal due times: the oldest
    EXPECT_EQ(next->delay, 10s);                     // due now, but never sooner than 10 s
    QHash<QString, QDateTime> notBefore{{"a", now.addSecs(100)}, {"b", now.addSecs(45)}};
    next = DictationFlow::nextAutomaticRetry(drafts, notBefore, now);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->requestID, QStringLiteral("b"));
    EXPECT_EQ(next->delay, 45s);
    EXPECT_FALSE(DictationFlow::nextAutomaticRetry({drafts[0], drafts[3]}, {}, now));
}

TEST_F(RetryTest, FailingAutomaticRetriesBackOff20To300Seconds)
{
    const QString id = addDraft(60, true);
    std::vector<QDateTime> runs;
    pipeline.onProcess = [&] { runs.push_back(clock.wallNow()); };
    for (int i = 0; i < 7; ++i)
        failNext(timedOut());
    const QDateTime scheduled = clock.wallNow();
    flow->scheduleAutomaticRetry();
    ASSERT_TRUE(flow->automaticRetryWaiting());
    until([&] { return runs.size() == 7 && !flow->automaticRetryRunning(); });
    EXPECT_EQ(scheduled.secsTo(runs[0]), 10);
    std::vector<qint64> gaps;
    for (std::size_t i = 1; i < runs.size(); ++i)
        gaps.push_back(runs[i - 1].secsTo(runs[i]));
    EXPECT_EQ(gaps, (std::vector<qint64>{20, 40, 80, 160, 300, 300}));
    EXPECT_EQ(flow->automaticRetryFailures().value(id), 5);
    EXPECT_TRUE(marked(id));
    EXPECT_FALSE(flow->lastError()); // automatic failures are silent
    EXPECT_FALSE(overlay.notice);

    // The draft then succeeds: it leaves both tables and the store.
    until([&] { return runs.size() == 8 && !flow->automaticRetryRunning(); });
    settle();
    EXPECT_FALSE(exists(id));
    EXPECT_FALSE(flow->automaticRetryFailures().contains(id));
    EXPECT_FALSE(flow->automaticRetryNotBefore().contains(id));
    EXPECT_EQ(flow->lastTranscript(), QStringLiteral("Привет мир."));
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово ")); // a retry never pastes
}

// A refusal is no reason that passes by itself, unless the service names its wait: then the
// draft stays queued, and its next attempt comes no sooner than that wait (nor the back-off).
TEST_F(RetryTest, ARefusalThatNamesItsWaitStaysQueuedForThatLong)
{
    struct Case {
        const char *name;
        std::optional<std::chrono::seconds> announced;
        bool queued;
        qint64 gap; // seconds from the refused attempt to the next one
    };
    const Case cases[] = {
        {"no wait named", std::nullopt, false, 0},
        {"two minutes", 120s, true, 120},
        {"shorter than the back-off", 5s, true, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        flow->resetRecordingState();
        for (const auto &d : drafts())
            store()->resolve(d.requestID);
        pipeline.runs = 0;
        const QString id = addDraft(60, true);
        std::vector<QDateTime> runs;
        pipeline.onProcess = [&] { runs.push_back(clock.wallNow()); };
        const auto refusal = VeskoAPIError::api(503, std::nullopt, QStringLiteral("Service Unavailable"));
        failNext(c.announced ? std::make_exception_ptr(AnnouncedRefusal(refusal, *c.announced)) : std::make_exception_ptr(refusal));
        flow->scheduleAutomaticRetry();
        until([&] { return runs.size() == 1 && !flow->automaticRetryRunning(); });
        settle();
        EXPECT_EQ(marked(id), c.queued);
        EXPECT_EQ(flow->automaticRetryWaiting(), c.queued);
        if (c.queued) {
            until([&] { return runs.size() == 2 && !flow->automaticRetryRunning(); });
            EXPECT_EQ(runs[0].secsTo(runs[1]), c.gap);
            settle();
            EXPECT_FALSE(exists(id));
        }
        pipeline.onProcess = nullptr;
    }
}

// Attempts that failed while the network path was gone earned a back-off that says nothing of
// the service: the path's return sends the waiting dictation again after the usual floor,
// not at the end of that back-off; a wait the service itself named still holds.
TEST_F(RetryTest, TheNetworkPathsReturnRetriesTheWaitingDictationButKeepsAWaitTheServiceNamed)
{
    struct Case {
        const char *name;
        std::exception_ptr second; // how the second automatic attempt failed
        bool namedWait;
    };
    const auto refusal = VeskoAPIError::api(503, std::nullopt, QStringLiteral("Service Unavailable"));
    const Case cases[] = {
        {"failed offline", timedOut(), false},
        {"the service named two minutes", std::make_exception_ptr(AnnouncedRefusal(refusal, 120s)), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        flow->resetRecordingState();
        for (const auto &d : drafts())
            store()->resolve(d.requestID);
        const QString id = addDraft(60, true);
        std::vector<QDateTime> runs;
        pipeline.onProcess = [&] { runs.push_back(clock.wallNow()); };
        failNext(timedOut());
        failNext(c.second);
        flow->scheduleAutomaticRetry();
        until([&] { return runs.size() == 2 && !flow->automaticRetryRunning(); });
        settle();
        ASSERT_TRUE(marked(id));
        // The path goes for five seconds and comes back.
        inputs.value.hasInternet = false;
        clock.advance(5s);
        inputs.value.hasInternet = true;
        const QDateTime back = clock.wallNow();
        flow->networkPathReturned();
        until([&] { return runs.size() == 3 && !flow->automaticRetryRunning(); });
        if (c.namedWait)
            EXPECT_EQ(runs[1].secsTo(runs[2]), 120);
        else
            EXPECT_EQ(back.secsTo(runs[2]), 10); // the floor, not the 40 s back-off

        settle();
        EXPECT_FALSE(exists(id));
        pipeline.onProcess = nullptr;
    }
}

// A dictation refused in a way that passes by itself waits as a saved dictation and is sent
// again by itself: too many requests (at the wait named, else with the back-off), or a request
// the service's status answer calls retryable; a plain refusal waits for the user.
TEST_F(RetryTest, ADictationRefusedForAWhileIsSentAgainByItself)
{
    struct Case {
        const char *name;
        std::exception_ptr error;
        bool queued;
        qint64 gap; // seconds from the refused dictation to its automatic retry
    };
    const auto tooMany = VeskoAPIError::api(429, std::nullopt, QStringLiteral("Too Many Requests"));
    const auto internal = VeskoAPIError::api(500, QStringLiteral("internal"), QStringLiteral("Сервис недоступен"));
    const Case cases[] = {
        {"429 naming no wait", std::make_exception_ptr(tooMany), true, 10},
        {"429 naming two minutes", std::make_exception_ptr(AnnouncedRefusal(tooMany, 120s)), true, 120},
        {"500 whose request the service calls retryable", std::make_exception_ptr(AnnouncedRefusal(internal, 0s)), true, 10},
        {"a plain 500", std::make_exception_ptr(internal), false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        flow->resetRecordingState();
        for (const auto &d : drafts())
            store()->resolve(d.requestID);
        std::vector<QDateTime> runs;
        pipeline.onProcess = [&] { runs.push_back(clock.wallNow()); };
        failNext(c.error);
        startDictation();
        releaseAndFinish();
        ASSERT_EQ(drafts().size(), 1u);
        const QString id = drafts().front().requestID;
        EXPECT_EQ(marked(id), c.queued);
        EXPECT_EQ(flow->automaticRetryWaiting(), c.queued);
        ASSERT_EQ(runs.size(), 1u);
        if (c.queued) {
            until([&] { return runs.size() == 2 && !flow->automaticRetryRunning(); });
            ASSERT_EQ(runs.size(), 2u) << "never sent again";
            EXPECT_EQ(runs[0].secsTo(runs[1]), c.gap);
            settle();
            EXPECT_FALSE(exists(id)) << "the retry's text did not resolve the saved dictation";
        }
        pipeline.onProcess = nullptr;
    }
}

TEST_F(RetryTest, AnEarlierScheduleReplacesTheWaitingTaskOnlyByMoreThanHalfASecond)
{
    for (const double lead : {0.3, 0.6}) {
        SCOPED_TRACE(lead);
        flow->resetRecordingState();
        for (const auto &d : drafts())
            store()->resolve(d.requestID);
        addDraft(600, true);
        failNext(timedOut());
        flow->scheduleAutomaticRetry();
        until([&] { return pipeline.runs == 1 && !flow->automaticRetryRunning(); });
        // Waits 20 s after its first failure.
        const auto waiting = flow->automaticRetryScheduledAt();
        ASSERT_TRUE(waiting);
        ASSERT_EQ(clock.wallNow().secsTo(*waiting), 20);
        // A newly marked draft would be due 10 s from now: `lead` seconds before the waiting one.
        let(clock, seconds(10 - lead));
        addDraft(1, true);
        flow->scheduleAutomaticRetry();
        if (lead < 0.5)
            EXPECT_EQ(flow->automaticRetryScheduledAt(), waiting);
        else
            EXPECT_EQ(flow->automaticRetryScheduledAt(), waiting->addMSecs(-600));
        pipeline.runs = 0;
    }
}

TEST_F(RetryTest, AUserDictationCancelsTheAutomaticRetryAndKeepsTheDraftQueued)
{
    const QString id = addDraft(60, true);
    failNext(nullptr, true); // the retry hangs in the pipeline
    flow->scheduleAutomaticRetry();
    until([&] { return flow->automaticRetryRunning() && pipeline.runs == 1; });
    // The mark stays on disk while the attempt runs.
    EXPECT_TRUE(marked(id));
    EXPECT_FALSE(hotkeys->cancellationEnabled()); // Escape leaves background work alone
    flow->startRecording();
    EXPECT_TRUE(flow->isRecording());
    until([&] { return !flow->automaticRetryRunning(); });
    EXPECT_TRUE(marked(id));
    EXPECT_TRUE(flow->automaticRetryFailures().isEmpty());
    EXPECT_FALSE(flow->lastError());
    until([this] { return flow->session().phase() == Phase::recording; });
    releaseAndFinish();
    EXPECT_TRUE(flow->automaticRetryWaiting()); // the release scheduled it again
}

// The same through the hotkey: the press that stops the retry is the press of the dictation
// it starts, so letting the key go ends that dictation.
TEST_F(RetryTest, TheHotkeyHeldOverAnAutomaticRetryRecordsUntilItIsLetGo)
{
    flow->setupRecordingFlow();
    ASSERT_TRUE(hotkeys->isTapRunning());
    const QString id = addDraft(60, true);
    failNext(nullptr, true); // the retry hangs in the pipeline
    flow->scheduleAutomaticRetry();
    until([&] { return flow->automaticRetryRunning() && pipeline.runs == 1; });
    hotkeyTap->pressModifier(hotkey::kDefaultKeyCode);
    until([this] { return flow->session().phase() == Phase::recording; });
    EXPECT_FALSE(flow->automaticRetryRunning());
    hotkeyTap->releaseModifier(hotkey::kDefaultKeyCode);
    // Within the 30 s: the longest dictation runs for minutes.
    ASSERT_TRUE(driveUntil(clock, [this] { return !flow->isRecording(); }, std::chrono::seconds(30)))
        << "letting the key go left the dictation recording";
    until([this] { return idle(); });
    EXPECT_TRUE(marked(id));
}

TEST_F(RetryTest, AFailureThatWillNotPassClearsTheMarkAfterTheOutcome)
{
    const QString id = addDraft(60, true);
    failNext(std::make_exception_ptr(CloudResultError(CloudResultError::Case::empty)));
    flow->scheduleAutomaticRetry();
    until([&] { return pipeline.runs == 1 && !flow->automaticRetryRunning(); });
    settle();
    EXPECT_TRUE(exists(id));
    EXPECT_FALSE(marked(id));
    EXPECT_FALSE(flow->automaticRetryFailures().contains(id));
    EXPECT_FALSE(flow->automaticRetryWaiting());

    // Offline, any failure goes back into the queue.
    store()->setAutomaticRetryPending(id, true);
    failNext(std::make_exception_ptr(FlowError(QStringLiteral("x"))));
    pipeline.onProcess = [this] { inputs.value.hasInternet = false; }; // the network goes while it runs
    flow->scheduleAutomaticRetry();
    until([&] { return pipeline.runs == 2 && !flow->automaticRetryRunning(); });
    EXPECT_TRUE(marked(id));
    // Nothing is scheduled while offline.
    EXPECT_FALSE(flow->automaticRetryWaiting());
    inputs.value.hasInternet = true;
    flow->scheduleAutomaticRetry();
    EXPECT_TRUE(flow->automaticRetryWaiting());
}

TEST_F(RetryTest, RetryOfOneDraft)
{
    const QString oldest = addDraft(300, false);
    addDraft(200, false);
    addDraft(100, false);
    // No id: the oldest.
    EXPECT_TRUE(run(flow->retryDraft(std::nullopt, false)));
    ASSERT_EQ(pipeline.seen.size(), 1u);
    EXPECT_EQ(pipeline.seen[0].requestID, oldest);
    EXPECT_EQ(flow->pendingCloudRetryCount(), 2);
    // An id that names nothing: true, no pipeline run.
    EXPECT_TRUE(run(flow->retryDraft(lowerUuid(QUuid::createUuid()), false)));
    EXPECT_EQ(pipeline.runs, 1);
    // No speech lets a batch go on; the user sees the issue.
    failNext(std::make_exception_ptr(MicrophoneIssuePresenter::make(MicrophoneIssuePresenter::noSpeech)));
    EXPECT_TRUE(run(flow->retryDraft(std::nullopt, false)));
    ASSERT_TRUE(overlay.notice);
    EXPECT_EQ(overlay.notice->title, QStringLiteral("Речь не распознана"));
    // A manual failure shows its message.
    failNext(std::make_exception_ptr(FlowError(QStringLiteral("Нужен iPhone"))));
    EXPECT_FALSE(run(flow->retryDraft(std::nullopt, false)));
    EXPECT_EQ(flow->lastError(), QStringLiteral("Нужен компьютер"));
    // Refused while recording.
    startDictation();
    EXPECT_FALSE(run(flow->retryDraft(std::nullopt, false)));
    flow->stopRecording(true, false);
}

TEST_F(RetryTest, AttemptsOfARetryBelongToTheDraftAndSkipDeviceOnlyDrafts)
{
    const QString id = addDraft(100, false);
    EXPECT_TRUE(run(flow->retryDraft(id, false)));
    ASSERT_EQ(attempts.events.size(), 1u);
    EXPECT_EQ(attempts.events[0].phase, QStringLiteral("succeeded"));
    EXPECT_EQ(attempts.events[0].attemptID,
              stableIdentifier(QStringLiteral("vesko-attempt-v1:") + owner() + u':' + id));

    // No stored flag, engine "parakeet", no policy: device-only, no events.
    RetryDraft d;
    d.requestID = lowerUuid(QUuid::createUuid());
    d.ownerID = owner();
    d.createdAt = clock.wallNow();
    d.recognitionEngine = QStringLiteral("parakeet");
    paths::writeFileAtomically(store()->fileURL(d.requestID, QStringLiteral("wav")), QByteArray(100, '\1'));
    store()->writeDraft(d);
    attempts.events.clear();
    failNext(timedOut());
    EXPECT_FALSE(run(flow->retryDraft(d.requestID, false)));
    EXPECT_TRUE(attempts.events.empty());
}

TEST_F(RetryTest, BatchOfThreeStopsAtAFailureEveryDraftWouldMeetAndGoesOnPastADraftsOwn)
{
    struct Case {
        const char *what;
        std::exception_ptr failure;
        bool stops;
    };
    const std::vector<Case> cases{
        {"the service as a whole", std::make_exception_ptr(VeskoAPIError::api(503, std::nullopt, QStringLiteral("Сервис недоступен"))), true},
        {"no network", timedOut(), true},
        {"that draft's damaged recording",
         std::make_exception_ptr(FlowError(QStringLiteral("Не удалось прочитать или сохранить запись."), QStringLiteral("fileReadCorruptFile"))),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &d : drafts())
            store()->resolve(d.requestID);
        pipeline.runs = 0;
        const QString first = addDraft(300, false);
        const QString second = addDraft(200, false);
        const QString third = addDraft(100, false);
        pipeline.outcomes.push_back({ProcessedDictation{QStringLiteral("один"), {}}, nullptr, false});
        failNext(c.failure);
        run(flow->retryPendingRecordings());
        EXPECT_EQ(pipeline.runs, c.stops ? 2 : 3);
        EXPECT_FALSE(exists(first));
        EXPECT_TRUE(exists(second));
        EXPECT_EQ(exists(third), c.stops);
        // Stopped, the failure is what the person reads; gone past it, the damaged draft stays listed.
        EXPECT_EQ(bool(flow->lastError()), c.stops);
        EXPECT_FALSE(flow->retryBatchInProgress());
        EXPECT_EQ(flow->pendingCloudRetryCount(), c.stops ? 2 : 1);
        pipeline.outcomes.clear();
    }
}

TEST_F(RetryTest, BatchGoesOnAfterNoSpeechAndRefusesWhileBusy)
{
    addDraft(300, false);
    addDraft(200, false);
    failNext(std::make_exception_ptr(MicrophoneIssuePresenter::make(MicrophoneIssuePresenter::noSpeech)));
    run(flow->retryPendingRecordings());
    EXPECT_EQ(pipeline.runs, 2);

    addDraft(100, false);
    startDictation();
    run(flow->retryPendingRecordings());
    EXPECT_EQ(pipeline.runs, 2);
    flow->stopRecording(true, false);
}

TEST_F(RetryTest, ADraftWhoseNoteAnEarlierRunSavedIsResolvedAtLaunchAndNotSentAgain)
{
    const QString delivered = addDraft(300, true);
    const QString waiting = addDraft(200, false);
    pipeline.delivered = {delivered};
    run(flow->recoverInterruptedCaptures());
    EXPECT_FALSE(exists(delivered));
    EXPECT_TRUE(exists(waiting));
    EXPECT_EQ(flow->pendingCloudRetryCount(), 1);
    run(flow->retryPendingRecordings());
    ASSERT_EQ(pipeline.seen.size(), 1u);
    EXPECT_EQ(pipeline.seen[0].requestID, waiting);
}

// A dictation started while the launch still recovers its interrupted captures (work that
// waits on another thread) finds the finished dictations already gone from the store.
TEST_F(RetryTest, ADictationStartedDuringLaunchRecoveryLeavesNoFinishedDraftWaiting)
{
    const QString delivered = addDraft(300, true);
    pipeline.delivered = {delivered};
    bool done = false;
    std::exception_ptr error;
    auto recovery = vesko::test::detail::captureVoid(flow->recoverInterruptedCaptures(), error, done);
    startDictation();
    until([&] { return done; });
    EXPECT_FALSE(error);
    EXPECT_FALSE(exists(delivered));
    flow->stopRecording(true, false);
}

// Recovery may queue what it recovered for the background retry (a short dictation cut off by
// a crash): the retry is scheduled once recovery is done, and a recording without speech then
// ends without a word.
TEST_F(RetryTest, WhatRecoveryQueuedIsSentInTheBackgroundAndNoSpeechEndsSilently)
{
    const QString queued = addDraft(0, true);
    const QString waiting = addDraft(0, false);
    run(flow->recoverInterruptedCaptures());
    ASSERT_TRUE(flow->automaticRetryWaiting());
    failNext(std::make_exception_ptr(MicrophoneIssuePresenter::make(MicrophoneIssuePresenter::noSpeech)));
    until([&] { return pipeline.runs == 1 && !flow->automaticRetryRunning(); });
    ASSERT_EQ(pipeline.seen.size(), 1u);
    EXPECT_EQ(pipeline.seen[0].requestID, queued);
    EXPECT_FALSE(overlay.notice) << "the background retry told of a recording without speech";
    EXPECT_FALSE(flow->lastError());
    EXPECT_TRUE(exists(waiting));
    EXPECT_FALSE(flow->automaticRetryWaiting()) << "the one left for the user is sent by itself";
}

TEST_F(RetryTest, DeletionThatFailsOnTheThirdOfFive)
{
    for (int i = 0; i < 5; ++i)
        addDraft(500 - i * 10, false);
    flow->refreshPendingCloudRetryCount(owner());
    ASSERT_EQ(flow->pendingCloudRetryCount(), 5);
    int calls = 0;
    flow->services().openStore = [&](const QString &o) {
        return std::make_shared<FailingResolveStore>(FileDraftStore::open(o), &calls, 3);
    };
    run(flow->deletePendingRecordings());
    EXPECT_EQ(drafts().size(), 3u);
    EXPECT_EQ(flow->lastError(), QStringLiteral("Не удалось удалить все незавершённые записи. Повтори попытку."));
    EXPECT_EQ(flow->pendingCloudRetryCount(), 5); // refreshed only after a success

    flow->services().openStore = opener;
    run(flow->deletePendingRecordings());
    EXPECT_TRUE(drafts().empty());
    EXPECT_EQ(flow->pendingCloudRetryCount(), 0);
}

TEST_F(RetryTest, PendingCountLeavesOutTheDictationInProgress)
{
    addDraft(100, false);
    startDictation();
    FakeFlowPipeline::Outcome waits;
    waits.waits = true;
    waits.result = ProcessedDictation{QStringLiteral("x"), {}};
    pipeline.outcomes.push_back(waits);
    flow->handleHotkeyUp();
    until([this] { return pipeline.runs == 1; });
    EXPECT_EQ(drafts().size(), 2u);
    EXPECT_EQ(flow->pendingCloudRetryCount(), 1);
    pipeline.release->set();
    until([this] { return idle(); });
    settle();
    EXPECT_EQ(flow->pendingCloudRetryCount(), 1);
    account.user.reset();
    flow->refreshPendingCloudRetryCount(std::nullopt);
    EXPECT_EQ(flow->pendingCloudRetryCount(), 0);
}

// A draft's creation time is read as whole milliseconds only when a date can hold it; a time
// that overflows them makes the draft unreadable, never a wrapped date.
TEST(FileDraftStoreDecoding, CreationTimesNoDateCanHoldMakeTheDraftUnreadable)
{
    struct Case {
        const char *createdAt;
        bool readable;
    };
    const Case cases[] = {
        {"1781000000.25", true}, {"0", true}, {"-1000", true},
        {"1e300", false},        {"-1e300", false}, {"9.3e15", false}, {"1e400", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.createdAt);
        const QByteArray json = QByteArray(R"({"requestID":"9f1c2d3e-0000-4000-8000-000000000001","createdAt":)") + c.createdAt + "}";
        const auto draft = FileDraftStore::decode(json);
        ASSERT_EQ(draft.has_value(), c.readable);
        if (draft) {
            EXPECT_EQ(draft->createdAt.toMSecsSinceEpoch(), qint64(QByteArray(c.createdAt).toDouble() * 1000));
        }
    }
}
