// Summary runs over a scripted summarizer on the virtual clock: the one retry of transient
// failures, failure texts, cancelling and restarting, refresh conflicts, account switches,
// the shaping of the result (labels, highlights, done marks, title, outdated flag) and its
// announcement; the consent that device-only conversations need; and questions about a
// conversation.
#include "enginefixture.h"

#include "clock.h"
#include "typedsettings.h"

#include <service/veskoapierror.h>

#include <QSignalSpy>

#include <deque>

using namespace vesko;
using namespace vesko::test;

namespace {

// Beside the helpers of the same name in the other test files of a unity batch.
using vesko::test::turn;

// The title is absent unless a test gives one, so runs leave the record's title alone by default.
// `items` and `created` are what the tests use to tell one answer from another.
ConversationSummary scriptedSummary(const QStringList &items, const QDateTime &created, std::optional<QString> title = std::nullopt)
{
    ConversationSummary summary;
    summary.title = std::move(title);
    summary.overview = QStringLiteral("Обсудили сроки");
    summary.items = items;
    summary.created = created;
    return summary;
}

/// A summarizer that answers from a script: each step a summary or an error, at once or
/// when the test opens its gate.
class Summaries : public Engine {
protected:
    // One scripted answer. An error takes precedence over a summary, so a step needs one of the
    // two, and a null gate means that the call answers without waiting.
    struct Step {
        std::optional<ConversationSummary> summary;
        std::exception_ptr error;
        std::shared_ptr<AsyncEvent> gate;
    };
    // What the model sent and when. The time comes from the continuous clock, so the difference
    // between two calls is the pause between them.
    struct Call {
        QString transcript;
        Duration at;
    };

    void SetUp() override
    {
        // The base fixture comes first, because the hooks are set on the model it prepares.
        Engine::SetUp();
        model->hooks.summarizer = [this](QString transcript) -> QCoro::Task<ConversationSummary> {
            calls.push_back({transcript, clock.continuousNow()});
            // A call without a step ends in an error without a user-facing text. An unexpected run
            // therefore shows up twice: in the number of calls and as a failure of the
            // conversation.
            if (script.empty())
                throw std::runtime_error("unscripted call");
            // The step is copied and taken off the queue before any waiting. A second call made
            // while the first is held thus gets the next step, which the restart test depends on.
            // After the wait the coroutine uses this local copy alone, so neither the queue nor
            // the hook has to stay as it was.
            Step step = script.front();
            script.pop_front();
            if (step.gate)
                co_await step.gate->wait();
            if (step.error)
                std::rethrow_exception(step.error);
            co_return *step.summary;
        };
        model->hooks.summaryDidFinish = [this](const vesko::SummaryCompletion &completion) { completions.push_back(completion); };
    }

    /// A ready two-speaker conversation.
    void seed(int n = 1)
    {
        // Speaker 1 has a name and speaker 0 has none, and the last turn belongs to both. The
        // turns start at 0, 4 and 9 seconds; the question tests expect these numbers again as
        // moments.
        ConversationRecord r = makeRecord(n);
        r.turns = {turn(0, 4, {0}, QStringLiteral("Начнём с плана"), 3), turn(4, 9, {1}, QStringLiteral("Согласен"), 1),
                   turn(9, 12, {0, 1}, QStringLiteral("Вместе"), 1)};
        r.speakerOrder = {0, 1};
        r.speakerNames[1] = QStringLiteral("Борис");
        store(r);
    }
    void answer(ConversationSummary summary) { script.push_back({std::move(summary), nullptr, nullptr}); }
    void fail(std::exception_ptr error) { script.push_back({std::nullopt, std::move(error), nullptr}); }
    // Queues a step that waits and hands its gate to the test. Step and test share ownership, so
    // the gate lasts as long as either needs it. With an error given, opening the gate makes the
    // call fail instead of answering.
    std::shared_ptr<AsyncEvent> answerLater(std::optional<ConversationSummary> summary, std::exception_ptr error = nullptr)
    {
        auto gate = std::make_shared<AsyncEvent>();
        script.push_back({std::move(summary), std::move(error), gate});
        return gate;
    }
    void advance(int milliseconds) { clock.advance(std::chrono::milliseconds(milliseconds)); }
    bool running(int n = 1) const { return model->summaryJobs().isRunning(recordUuid(n)); }
    std::optional<QString> failure(int n = 1) const { return model->summaryJobs().failure(recordUuid(n)); }

    // Consumed from the front, one step a call. A step left over would answer the next run, so a
    // test queues as many as it expects calls.
    std::deque<Step> script;
    std::vector<Call> calls;
    std::vector<vesko::SummaryCompletion> completions;
};

// Walks through kinds of failure and checks for each whether a second call follows, when it comes
// and which text remains. Gateway errors 502 and 504, a missing network and transport failures are
// tried once more; 500, 503 and an unknown exception are not.
TEST_F(Summaries, TransientFailuresAreTriedOnceMoreAfterTwoSeconds)
{
    const QDateTime made = kStart.addSecs(5);
    struct Case {
        const char *name;
        std::exception_ptr first;
        bool retried;
        std::exception_ptr second;      ///< absent: the second call answers
        std::optional<QString> message; ///< absent: the summary is saved
    };
    const VeskoAPIError busy = VeskoAPIError::api(503, QStringLiteral("busy"), QStringLiteral("Сервис занят"));
    const VeskoAPIError gateway = VeskoAPIError::api(502, std::nullopt, QStringLiteral("Шлюз недоступен"));
    const VeskoAPIError timeout = VeskoAPIError::api(504, std::nullopt, QStringLiteral("Шлюз не дождался"));
    const VeskoAPIError offline = VeskoAPIError::offline();
    const VeskoAPIError network = VeskoAPIError::network(QStringLiteral("Сеть недоступна"));
    const VeskoAPIError server = VeskoAPIError::api(500, std::nullopt, QStringLiteral("Ошибка сервера"));
    // Guards the "offline twice" row: with an empty description, a run that lost its message would
    // look the same as one that kept it.
    ASSERT_FALSE(offline.description().isEmpty());
    // After two failures the message is that of the second one: a network error followed by a
    // sign-in error shows the sign-in text. Errors that bring no text for the user, such as a
    // transport failure or a plain exception, get the model's general retry message.
    const Case cases[] = {
        {"503 is not retried", std::make_exception_ptr(busy), false, nullptr, busy.description()},
        {"500 is not retried", std::make_exception_ptr(server), false, nullptr, server.description()},
        {"502 then an answer", std::make_exception_ptr(gateway), true, nullptr, std::nullopt},
        {"504 twice", std::make_exception_ptr(timeout), true, std::make_exception_ptr(timeout), timeout.description()},
        {"offline twice", std::make_exception_ptr(offline), true, std::make_exception_ptr(offline), offline.description()},
        {"network, then a sign-in error", std::make_exception_ptr(network), true,
         std::make_exception_ptr(conversationError(QStringLiteral("Войди в аккаунт, чтобы сделать итоги"))),
         QStringLiteral("Войди в аккаунт, чтобы сделать итоги")},
        {"a transport failure twice", std::make_exception_ptr(TransportError(TransportError::Code::timedOut)), true,
         std::make_exception_ptr(TransportError(TransportError::Code::timedOut)), ConversationsModel::summaryRetryMessage()},
        {"an error without text", std::make_exception_ptr(std::runtime_error("boom")), false, nullptr,
         ConversationsModel::summaryRetryMessage()},
    };
    // Each case has a conversation of its own, so a failure left by one can't pass for the result
    // of the next. They are all stored before signing in.
    int n = 1;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        seed(n++);
    signIn();
    n = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        fail(c.first);
        // The second step is queued only where a retry is expected. For the other rows a wrong
        // retry would meet an empty script and raise the number of calls.
        if (c.retried) {
            if (c.second)
                fail(c.second);
            else
                answer(scriptedSummary({QStringLiteral("Написать письмо")}, made));
        }
        model->summarize(recordUuid(n), false);
        // The first request goes out within summarize() itself, without waiting for the event
        // loop.
        ASSERT_EQ(calls.size(), 1u);
        if (c.retried) {
            EXPECT_TRUE(running(n));
            // 1900 ms leave the pause just short of its end and another 100 ms complete the 2000.
            // Checking both sides shows that the retry comes neither early nor late, and that the
            // run counts as running throughout the pause.
            advance(1900);
            EXPECT_EQ(calls.size(), 1u);
            advance(100);
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[1].at - calls[0].at, seconds(2));
            // The retry sends the transcript of the first attempt again.
            EXPECT_EQ(calls[1].transcript, calls[0].transcript);
        }
        settle();
        EXPECT_FALSE(running(n));
        EXPECT_TRUE(model->summaryJobs().noneRunning());
        if (!c.message) {
            EXPECT_FALSE(failure(n));
            ASSERT_TRUE(current(n).summary);
            EXPECT_EQ(current(n).summary->items, QStringList{QStringLiteral("Написать письмо")});
        } else {
            EXPECT_EQ(failure(n), c.message);
            EXPECT_FALSE(current(n).summary);
        }
        // Ten more seconds on the clock would bring out a third attempt, if one had been
        // scheduled.
        advance(10000);
        EXPECT_EQ(calls.size(), c.retried ? 2u : 1u) << "no later retries";
        ++n;
    }
    // The next run of a failed conversation clears its failure when it starts.
    auto last = answerLater(scriptedSummary({}, made));
    model->summarize(recordUuid(1), false);
    EXPECT_FALSE(failure(1));
    last->set();
    settle();
}

// A cancelled run may still come back, out of its pause or with a late answer. In either case it
// must not touch the record, the messages or the state of the run that replaced it.
TEST_F(Summaries, CancellingDuringThePauseOrRestartingIgnoresTheOldRun)
{
    seed(1);
    seed(2);
    signIn();
    // Cancelled while waiting to retry: no second call and no message.
    fail(std::make_exception_ptr(VeskoAPIError::api(502, std::nullopt, QString())));
    model->summarize(recordUuid(1), false);
    EXPECT_TRUE(running(1));
    model->cancelSummary(recordUuid(1));
    EXPECT_FALSE(running(1));
    EXPECT_TRUE(model->summaryJobs().noneRunning());
    // Five seconds go well past the moment at which the retry would have been sent.
    advance(5000);
    settle();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_FALSE(failure(1));

    // Cancel, then start again while the first request is in flight: only the second counts.
    calls.clear();
    // The steps are handed out in the order of the calls: the run about to be cancelled holds the
    // first gate, the restarted one the second. Opening the first lets the old answer arrive while
    // the new run is still waiting.
    auto first = answerLater(scriptedSummary({QStringLiteral("Старый пункт")}, kStart.addSecs(1)));
    auto second = answerLater(scriptedSummary({QStringLiteral("Новый пункт")}, kStart.addSecs(2)));
    model->summarize(recordUuid(2), false);
    model->summarize(recordUuid(2), false); // already running: nothing
    EXPECT_EQ(calls.size(), 1u);
    model->cancelSummary(recordUuid(2));
    model->summarize(recordUuid(2), false);
    ASSERT_EQ(calls.size(), 2u);
    first->set();
    settle();
    EXPECT_FALSE(current(2).summary);
    EXPECT_TRUE(running(2)) << "the old run's end leaves the new run's state alone";
    second->set();
    settle();
    ASSERT_TRUE(current(2).summary);
    EXPECT_EQ(current(2).summary->items, QStringList{QStringLiteral("Новый пункт")});
    EXPECT_FALSE(running(2));
    // One announcement for two runs, as the cancelled one stays silent. `updated` is false because
    // the conversation had no summary before this one.
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_FALSE(completions[0].updated);
}

// The user edits a line while a refresh is under way. The answer is then thrown away, whichever
// kind of run it was; the two differ only in whether the user is told.
TEST_F(Summaries, ASummaryChangedDuringARefreshKeepsTheUsersVersion)
{
    seed(1);
    signIn();
    ConversationRecord r = current(1);
    // The existing summary turns the runs below into refreshes and gives the user a line to edit.
    r.summary = scriptedSummary({QStringLiteral("Первый пункт")}, kStart.addSecs(-600));
    model->save(r);
    settle();

    struct Case {
        const char *name;
        bool quietly;
        std::optional<QString> error;
    };
    const Case cases[] = {
        {"a manual refresh says so", false, ConversationsModel::summaryConflictMessage()},
        {"an automatic one stays silent", true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The manual case leaves its message in the model, and the silent one would find it there
        // if it weren't cleared.
        model->setError(std::nullopt);
        auto gate = answerLater(scriptedSummary({QStringLiteral("Из сервиса")}, kStart.addSecs(60)));
        model->summarize(recordUuid(1), c.quietly);
        // The edit is given the text that the user sees, and in the second round that is the
        // result of the first edit. The flag goes into the new text so that both rounds really
        // change the line.
        const QString shown = current(1).summary->items.at(0);
        EXPECT_TRUE(model->editSummaryLine(recordUuid(1), ConversationSummaryPart{ConversationSummaryPart::Kind::items, 0},
                                           std::nullopt, shown, QStringLiteral("Правка пользователя %1").arg(c.quietly)));
        gate->set();
        settle();
        EXPECT_EQ(current(1).summary->items.at(0), QStringLiteral("Правка пользователя %1").arg(c.quietly));
        EXPECT_EQ(model->error(), c.error);
        // A conflict is shown through the model's general error and not as a failure of the run,
        // since the service did answer.
        EXPECT_FALSE(failure(1));
        EXPECT_FALSE(running(1));
    }
    // The discarded answers are not announced either.
    EXPECT_TRUE(completions.empty());
}

// Leaves the account while an answer is outstanding. Nothing may reach the disk, the error text or
// the list of jobs after that.
TEST_F(Summaries, AnAccountSwitchDuringARunDropsItsResult)
{
    seed(1);
    signIn();
    auto gate = answerLater(scriptedSummary({QStringLiteral("Пункт")}, kStart));
    model->summarize(recordUuid(1), false);
    // The same owner signs out and in again. Comparing owner ids alone would take the late answer
    // for a valid one, so the run has to be tied to the session it started in.
    model->setAccount(std::nullopt);
    signIn();
    EXPECT_FALSE(running(1));
    gate->set();
    settle();
    EXPECT_FALSE(onDisk(1)->summary);
    EXPECT_FALSE(model->error());
    EXPECT_TRUE(model->summaryJobs().isEmpty());

    // A failure that lands after the switch leaves no trace either.
    auto failing = answerLater(std::nullopt, std::make_exception_ptr(VeskoAPIError::api(500, std::nullopt, QString())));
    model->summarize(recordUuid(1), false);
    model->setAccount(std::nullopt);
    failing->set();
    settle();
    EXPECT_TRUE(model->summaryJobs().isEmpty());
    EXPECT_TRUE(completions.empty());
}

// The service's answer isn't stored as it comes: voices and highlight details are worked out from
// the record the run started with, done marks are carried over by text, and a blank title is
// ignored.
TEST_F(Summaries, TheResultIsShapedByTheSnapshot)
{
    // Two speakers named alike, one unnamed at the head of the order.
    ConversationRecord r = makeRecord(1);
    // Four turns, so the valid turn indexes are 0 to 3. Speaker 2 comes first and has no name; 0
    // and 1 share one, which puts the rule for duplicate labels to the test.
    r.turns = {turn(0, 3, {2}, QStringLiteral("Я первый")), turn(3, 6, {0}, QStringLiteral("Я второй")),
               turn(6, 9, {1}, QStringLiteral("Я третий")), turn(9, 12, {0, 1}, QStringLiteral("Мы вместе"))};
    r.speakerOrder = {2, 0, 1};
    r.speakerNames = {{0, QStringLiteral("Анна")}, {1, QStringLiteral("Анна")}};
    ConversationSummary previous = scriptedSummary({QStringLiteral("A"), QStringLiteral("B")}, kStart.addSecs(-100));
    // Mark 1 stands for "B". Mark 7 points past the two items and has no text that could be
    // carried over.
    previous.done = {1, 7};
    r.summary = previous;
    store(r);
    signIn();

    ConversationSummary result = scriptedSummary({QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("B")}, kStart,
                                                 QStringLiteral("   "));
    // A label the transcript doesn't have, with a speaker the record doesn't have. The saved
    // voices must come from the record instead.
    result.voices = {{QStringLiteral("что-то"), 9}};
    // Turn indexes -1 and 4 lie on either side of the valid range and are dropped. The two valid
    // ones keep the order of the answer, although turn 3 comes before turn 0.
    result.highlights = {{QStringLiteral("минус один"), -1, 0, std::nullopt},
                         {QStringLiteral("вместе"), 3, 0, 7},
                         {QStringLiteral("за краем"), 4, 0, std::nullopt},
                         {QStringLiteral("первый"), 0, 0, std::nullopt}};
    answer(result);
    model->summarize(recordUuid(1), false);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].transcript, current(1).transcriptForSummary());
    settle();
    const ConversationSummary saved = *current(1).summary;
    // The unnamed speaker 2 is first in the order and so gets the label with number 1. A label can
    // stand for one speaker only, so the shared name goes to speaker 0, who comes before 1 in the
    // order.
    EXPECT_EQ(saved.voices, (std::map<QString, int>{{QStringLiteral("Говорящий 1"), 2}, {QStringLiteral("Анна"), 0}}));
    ASSERT_EQ(saved.highlights.size(), 2);
    // Turn 3 starts at 9 seconds and has two speakers, so the moment is filled in and the speaker
    // 7 from the answer is removed. Turn 0 starts at 0 and has one speaker, who is filled in as 2
    // although the answer named nobody.
    EXPECT_EQ(saved.highlights[0], (ConversationSummary::Highlight{QStringLiteral("вместе"), 3, 9, std::nullopt}));
    EXPECT_EQ(saved.highlights[1], (ConversationSummary::Highlight{QStringLiteral("первый"), 0, 0, 2}));
    // "B" was done before and is now at 0 and 2, so both are marked; "C" at 1 is new and stays
    // open.
    EXPECT_EQ(saved.done, (QList<int>{0, 2}));
    EXPECT_EQ(current(1).title, QStringLiteral("Разговор 1")) << "a blank title changes nothing";
    EXPECT_FALSE(current(1).summaryOutdated);
    ASSERT_EQ(completions.size(), 1u);
    // There was a summary before, so this one is announced as an update.
    EXPECT_TRUE(completions[0].updated);
    EXPECT_EQ(completions[0].conversationID, recordUuid(1));
    EXPECT_EQ(completions[0].ownerID, kEngineOwner);
    EXPECT_EQ(completions[0].title, QStringLiteral("Разговор 1"));
    EXPECT_EQ(onDisk(1)->summary->done, (QList<int>{0, 2}));
}

// A title chosen by the user is kept. Otherwise the summary's title is trimmed and cut to 120
// characters, so 200 letters become the first 120, and with no title the old one stays.
TEST_F(Summaries, TitlesOfUntitledRecordsFollowTheSummary)
{
    const QString longTitle = QString(200, QLatin1Char('x'));
    struct Case {
        const char *name;
        bool titled;
        std::optional<QString> title;
        QString expected;
    };
    const Case cases[] = {
        {"user-titled", true, QStringLiteral("Новое"), QStringLiteral("Разговор 1")},
        {"untitled, trimmed", false, QStringLiteral("  Планёрка\n"), QStringLiteral("Планёрка")},
        {"untitled, 200 characters", false, longTitle, longTitle.left(120)},
        {"untitled, no title", false, std::nullopt, QStringLiteral("Разговор 4")},
    };
    for (int n = 1; n <= int(std::size(cases)); ++n)
        seed(n);
    signIn();
    int n = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConversationRecord r = current(n);
        // Set by hand in both directions, so that each row rests on the flag from the table and
        // not on what a stored record starts with.
        r.titled = c.titled;
        if (c.titled)
            r.title = QStringLiteral("Разговор 1");
        model->save(r);
        answer(scriptedSummary({}, kStart, c.title));
        model->summarize(recordUuid(n), true);
        settle();
        EXPECT_EQ(current(n).title, c.expected);
        ++n;
    }
    // These runs are automatic ones and all four are announced: `quietly` holds back prompts and
    // conflict messages, not completions. The announcement carries the title as it is after the
    // save.
    ASSERT_EQ(completions.size(), 4u);
    EXPECT_EQ(completions[1].title, QStringLiteral("Планёрка"));
}

// The answer belongs to the dialogue as it was when the run started. If the dialogue changes
// meanwhile, the summary is still worth saving, but it is flagged as outdated and no announcement
// is made.
TEST_F(Summaries, ADialogueEditedDuringTheRunMarksTheSummaryOutdatedAndIsNotAnnounced)
{
    seed(1);
    seed(2);
    signIn();
    auto gate = answerLater(scriptedSummary({QStringLiteral("Пункт")}, kStart));
    model->summarize(recordUuid(1), true);
    ConversationRecord edited = current(1);
    // Changes the text of one turn while the answer is held back, so the saved dialogue no longer
    // matches the transcript that was sent.
    edited.turns[1].text = QStringLiteral("Не согласен");
    model->save(edited);
    gate->set();
    settle();
    ASSERT_TRUE(current(1).summary);
    EXPECT_TRUE(current(1).summaryOutdated);
    EXPECT_TRUE(completions.empty());

    // Rated between the save and its completion: the saved summary is no longer current.
    answer(scriptedSummary({QStringLiteral("Пункт")}, kStart.addSecs(1)));
    model->summarize(recordUuid(2), false);
    ASSERT_TRUE(current(2).summary);
    model->rateSummary(recordUuid(2), true);
    settle();
    EXPECT_TRUE(completions.empty());
}

// Tries the reasons not to start: no account, no turns, a failed record and an unknown id. A run
// that never started leaves neither a call nor a job.
TEST_F(Summaries, RunsStartOnlyForReadyConversationsWithTurns)
{
    seed(1);
    ConversationRecord empty = makeRecord(2);
    store(empty);
    ConversationRecord failed = makeRecord(3, kEngineOwner, 0, ConversationRecord::State::failed);
    // The failed record has a turn, so its state is what keeps it out and not an empty dialogue.
    failed.turns = {turn(0, 1, {0}, QStringLiteral("а"))};
    store(failed);
    model->summarize(recordUuid(1), false); // signed out
    signIn();
    model->summarize(recordUuid(2), false);
    model->summarize(recordUuid(3), false);
    model->summarize(recordUuid(9), false);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(model->summaryJobs().noneRunning());

    auto gate = answerLater(scriptedSummary({}, kStart));
    model->summarize(recordUuid(1), false);
    // The second request comes three seconds later on the clock. Had it replaced the running job,
    // the start time would have moved along with it.
    const QDateTime started = model->summaryJobs().startedAt(recordUuid(1));
    advance(3000);
    model->summarize(recordUuid(1), false);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(model->summaryJobs().startedAt(recordUuid(1)), started);
    gate->set();
    settle();

    // Without a summarizer nothing starts.
    model->hooks.summarizer = {};
    model->cancelSummary(recordUuid(1));
    model->summarize(recordUuid(1), false);
    EXPECT_TRUE(model->summaryJobs().noneRunning());
}

// --- consent ------------------------------------------------------------------------------

TEST_F(Summaries, TheConsentSwitchBelongsToEachAccount)
{
    // The spy is attached before the first call to show that setting the switch while signed out
    // is ignored without even a notice.
    QSignalSpy notices(model.get(), &ConversationsModel::changed);
    model->setSummaryConsent(true); // signed out
    EXPECT_EQ(notices.count(), 0);
    EXPECT_FALSE(model->summaryConsent());
    signIn();
    EXPECT_FALSE(model->summaryConsent());
    // Signing in sends notices of its own, which would otherwise be counted with the one expected
    // from the switch.
    notices.clear();
    model->setSummaryConsent(true);
    EXPECT_EQ(notices.count(), 1);
    EXPECT_TRUE(model->summaryConsent());
    // The value is stored under a key that ends in the owner's id. That is why the other account
    // sees false and the first one finds its true again afterwards.
    EXPECT_TRUE(defaults.boolValue(ConversationsModel::summaryConsentKeyPrefix() + kEngineOwner));
    signIn(kEngineOther);
    EXPECT_FALSE(model->summaryConsent());
    signIn();
    EXPECT_TRUE(model->summaryConsent());
}

// Text that is meant to stay on the device leaves it after a yes for that very conversation. A
// manual run parks a request instead of starting, and the permission lasts until the account
// changes.
TEST_F(Summaries, DeviceOnlyTextLeavesOnlyWithPermissionForThatConversation)
{
    seed(1);
    ConversationRecord deviceOnly = makeRecord(2);
    deviceOnly.deviceOnly = true;
    deviceOnly.turns = {turn(0, 1, {0}, QStringLiteral("тихо"))};
    deviceOnly.speakerOrder = {0};
    store(deviceOnly);
    bool privateMode = false;
    model->privateMode = [&] { return privateMode; };
    signIn();

    EXPECT_FALSE(model->needsPrivateConsent(recordUuid(1)));
    EXPECT_TRUE(model->needsPrivateConsent(recordUuid(2)));
    // An unknown conversation needs no consent as long as private mode is off; with the mode on,
    // the answer is yes for any of the ids tried here, known or not.
    EXPECT_FALSE(model->needsPrivateConsent(recordUuid(9)));
    privateMode = true;
    EXPECT_TRUE(model->needsPrivateConsent(recordUuid(1)));
    EXPECT_TRUE(model->needsPrivateConsent(recordUuid(9)));

    // Automatic runs never ask; manual ones park a request and start nothing.
    model->summarize(recordUuid(1), true);
    EXPECT_FALSE(model->privateRequest());
    model->summarize(recordUuid(1), false);
    ASSERT_TRUE(model->privateRequest());
    // Copied, because the next attempt puts a new request in its place. The differing ids show
    // that it is a new request and not the old one left standing.
    const auto first = *model->privateRequest();
    EXPECT_EQ(first.conversation, recordUuid(1));
    EXPECT_FALSE(first.question);
    model->summarize(recordUuid(1), false);
    EXPECT_NE(model->privateRequest()->id, first.id);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(model->summaryJobs().noneRunning());

    answer(scriptedSummary({QStringLiteral("Разрешено")}, kStart));
    // Allowing takes the request away and starts the run at once, so the answer is queued before
    // the call.
    model->allowPrivateRequest(*model->privateRequest());
    EXPECT_FALSE(model->privateRequest());
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_FALSE(model->needsPrivateConsent(recordUuid(1)));
    EXPECT_TRUE(model->needsPrivateConsent(recordUuid(2))) << "the others still ask";
    settle();
    EXPECT_TRUE(current(1).summary);

    // A dismissed request leaves no permission; an account change forgets the given ones.
    model->summarize(recordUuid(2), false);
    model->dismissPrivateRequest(*model->privateRequest());
    EXPECT_FALSE(model->privateRequest());
    EXPECT_TRUE(model->needsPrivateConsent(recordUuid(2)));
    // Private mode is still on, so conversation 1 would need no consent only if its permission had
    // outlived the visit to the other account.
    signIn(kEngineOther);
    signIn();
    EXPECT_TRUE(model->needsPrivateConsent(recordUuid(1)));
}

// Recording and processing are the states in which a run still owns the record. A failed one
// counts as finished, although it is not ready.
TEST(ConversationsModelShared, UnfinishedMeansRecordingOrProcessing)
{
    ConversationRecord r;
    const std::pair<ConversationRecord::State, bool> cases[] = {{ConversationRecord::State::recording, true},
                                                                {ConversationRecord::State::processing, true},
                                                                {ConversationRecord::State::ready, false},
                                                                {ConversationRecord::State::failed, false}};
    for (const auto &[state, unfinished] : cases) {
        r.state = state;
        EXPECT_EQ(ConversationsModel::isUnfinished(r), unfinished);
    }
}

// --- questions ----------------------------------------------------------------------------

class AskingQuestions : public Summaries {
protected:
    void SetUp() override
    {
        // The summary hooks come first; the asker is added to the same model.
        Summaries::SetUp();
        model->hooks.asker = [this](QString question, QString transcript) -> QCoro::Task<vesko::ConversationAnswer> {
            // The question is noted before the wait, so a test can look at what was sent while the
            // answer is still held back.
            asked.append({question, transcript});
            // Every question gets a gate. If answers aren't held, it is opened right away, so both
            // modes run through the same wait.
            auto gate = std::make_shared<AsyncEvent>();
            if (holdAnswers)
                gates.push_back(gate);
            else
                gate->set();
            co_await gate->wait();
            if (failure)
                std::rethrow_exception(failure);
            co_return vesko::ConversationAnswer{ConversationQuestion::Found::partly, QStringLiteral("Во вторник"), turns};
        };
    }
    void TearDown() override
    {
        // Opens the gates before the base fixture is taken down, so that a test which ended early
        // doesn't leave a question waiting for good. Opening one that is open already changes
        // nothing.
        for (const auto &gate : gates)
            gate->set();
        Summaries::TearDown();
    }
    QList<std::pair<QString, QString>> asked;
    bool holdAnswers = false;
    std::vector<std::shared_ptr<AsyncEvent>> gates;
    // Hides the function of the same name in the base class. It is read after the wait, so its
    // value at the time of the answer counts, not the one at the time of the question.
    std::exception_ptr failure;
    // The seeded conversation has turns 0 to 2, so -1 and 3 lie just outside on either side. The 0
    // appears twice to show that repeated turns are kept.
    std::vector<qint64> turns{-1, 0, 2, 3, 0};
};

// Follows a question from its trimming to the stored answer, then an edit during the wait, then
// the deletion.
TEST_F(AskingQuestions, AnAnswerIsStoredWithTheMomentsItRestsOn)
{
    seed(1);
    signIn();
    const QString longQuestion = QString(600, QChar(0x0436));
    model->ask(recordUuid(1), QStringLiteral("  \n"));
    EXPECT_TRUE(asked.isEmpty());
    holdAnswers = true;
    // The leading space tells the order of the steps: trimming first leaves 600 letters, of which
    // 500 are sent. Cutting first would leave 499 after the trim. The second question is dropped,
    // as a conversation has one open at a time.
    model->ask(recordUuid(1), QStringLiteral(" ") + longQuestion);
    model->ask(recordUuid(1), QStringLiteral("второй вопрос"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].first, longQuestion.left(500));
    EXPECT_EQ(asked[0].second, current(1).transcriptForSummary());
    EXPECT_EQ(model->asking().value(recordUuid(1)), longQuestion.left(500));

    gates.back()->set();
    ASSERT_TRUE(spinUntil([&] { return model->asking().isEmpty(); }));
    const ConversationQuestion stored = current(1).questions.last();
    EXPECT_EQ(stored.question, longQuestion.left(500));
    EXPECT_EQ(stored.answer, QStringLiteral("Во вторник"));
    EXPECT_EQ(stored.found, ConversationQuestion::Found::partly);
    // The turns -1, 0, 2, 3, 0 lose the two outside the range, and the remaining 0, 2, 0 become
    // their start times 0, 9, 0, in the order of the answer and with the repetition.
    EXPECT_EQ(stored.moments, (QList<double>{0, 9, 0}));
    EXPECT_EQ(stored.outdated, false);
    EXPECT_EQ(stored.created, clock.wallNow());
    EXPECT_FALSE(model->pendingUndo());

    // A speaker renamed while the answer is prepared: the answer is outdated at once.
    model->ask(recordUuid(1), QStringLiteral("Кто?"));
    ConversationRecord renamed = current(1);
    renamed.speakerNames[0] = QStringLiteral("Вера");
    model->save(renamed);
    gates.back()->set();
    ASSERT_TRUE(spinUntil([&] { return model->asking().isEmpty(); }));
    EXPECT_EQ(current(1).questions.last().outdated, true);

    // Deleting an answer that is gone still saves and changes nothing else.
    const int count = int(current(1).questions.size());
    const qint64 revision = current(1).revision;
    model->deleteQuestion(stored.id, recordUuid(1));
    model->deleteQuestion(stored.id, recordUuid(1));
    EXPECT_EQ(current(1).questions.size(), count - 1);
    EXPECT_EQ(current(1).revision, revision + 2);
}

// Record 2 has a turn but failed, and record 3 has no turns, so each lacks one of the two things a
// question needs. Record 4 has both and is stopped by the missing permission.
TEST_F(AskingQuestions, QuestionsNeedAFinishedConversationAndPermission)
{
    seed(1);
    ConversationRecord failed = makeRecord(2, kEngineOwner, 0, ConversationRecord::State::failed);
    failed.turns = {turn(0, 1, {0}, QStringLiteral("а"))};
    store(failed);
    store(makeRecord(3));
    seed(4);
    signIn();
    ConversationRecord deviceOnly = current(4);
    deviceOnly.deviceOnly = true;
    model->save(deviceOnly);
    model->ask(recordUuid(2), QStringLiteral("Что?"));
    model->ask(recordUuid(3), QStringLiteral("Что?"));
    EXPECT_TRUE(asked.isEmpty());

    // Permission is asked before the question is even trimmed.
    model->ask(recordUuid(4), QStringLiteral("   "));
    ASSERT_TRUE(model->privateRequest());
    EXPECT_EQ(model->privateRequest()->question, QStringLiteral("   "));
    model->ask(recordUuid(4), QStringLiteral(" Когда? "));
    EXPECT_EQ(model->privateRequest()->question, QStringLiteral(" Когда? "));
    model->allowPrivateRequest(*model->privateRequest());
    EXPECT_FALSE(model->privateRequest());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].first, QStringLiteral("Когда?"));
}

// After a failure the question is kept so that the user can send it again, and the next question
// of that conversation clears it. A failure that arrives after an account change leaves neither a
// question nor a message.
TEST_F(AskingQuestions, AFailedQuestionWaitsToBeAskedAgainUnlessTheAccountChanged)
{
    seed(1);
    signIn();
    const VeskoAPIError server = VeskoAPIError::api(500, std::nullopt, QStringLiteral("Ошибка сервера"));
    failure = std::make_exception_ptr(server);
    // Sets a title and an old text. The failure below replaces the text but leaves the title, so
    // the two have to be checked apart.
    model->setFailure(QStringLiteral("Заголовок"), QStringLiteral("старое"));
    model->ask(recordUuid(1), QStringLiteral("Когда?"));
    ASSERT_TRUE(spinUntil([&] { return model->asking().isEmpty(); }));
    EXPECT_EQ(model->unanswered().value(recordUuid(1)), QStringLiteral("Когда?"));
    EXPECT_EQ(model->error(), server.description());
    EXPECT_EQ(model->errorTitle(), QStringLiteral("Заголовок"));

    // This error has no text for the user, so a general message is shown instead. The question
    // kept is now the newer one.
    failure = std::make_exception_ptr(std::runtime_error("boom"));
    model->ask(recordUuid(1), QStringLiteral("Где?"));
    ASSERT_TRUE(spinUntil([&] { return model->asking().isEmpty(); }));
    EXPECT_EQ(model->error(), ConversationsModel::questionFailedMessage());
    EXPECT_EQ(model->unanswered().value(recordUuid(1)), QStringLiteral("Где?"));

    holdAnswers = true;
    // The failure is still set, so this question would fail as well once its gate opens. It is
    // held until the account has been left and entered again, which makes the error arrive in a
    // session it doesn't belong to.
    model->ask(recordUuid(1), QStringLiteral("Почему?"));
    EXPECT_FALSE(model->unanswered().contains(recordUuid(1)));
    model->setAccount(std::nullopt);
    signIn();
    gates.back()->set();
    settle();
    EXPECT_TRUE(model->unanswered().isEmpty());
    EXPECT_FALSE(model->error());
    EXPECT_TRUE(current(1).questions.isEmpty());
}

} // namespace

// --- the one job record per conversation ---------------------------------------------------

TEST(SummaryJobs, OneRecordPerConversationFollowsItsRun)
{
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    const QDateTime at = kStart;
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    // The state expected of one conversation after a step. Running and failure are independent: a
    // run that has just failed is still running until it is finished.
    struct Want {
        bool running;
        std::optional<QString> failure;
    };
    struct Step {
        const char *what;
        std::function<bool(ConversationSummaryJobs &)> act; ///< answers whether the step took
        bool took;
        Want a;
        Want b;
    };
    CancellationToken firstToken;
    // The steps build on one another, so their order matters: each row states the result of
    // everything up to that point. A run is known by conversation and run id together, which is
    // why `b` may use the id `first` that `a` used before. Calls with the wrong id, or for a run
    // that has ended, answer false and change nothing.
    const Step steps[] = {
        {"start", [&](auto &jobs) { firstToken = jobs.start(a, first, at); return true; }, true, {true, {}}, {false, {}}},
        {"a stranger's run cannot end it", [&](auto &jobs) { return jobs.finish(a, second); }, false, {true, {}}, {false, {}}},
        {"failed", [&](auto &jobs) { return jobs.fail(a, first, QStringLiteral("Сеть недоступна")); }, true,
         {true, QStringLiteral("Сеть недоступна")}, {false, {}}},
        {"done: the failure stays", [&](auto &jobs) { return jobs.finish(a, first); }, true, {false, QStringLiteral("Сеть недоступна")}, {false, {}}},
        {"a late failure of the ended run", [&](auto &jobs) { return jobs.fail(a, first, QStringLiteral("поздно")); }, false,
         {false, QStringLiteral("Сеть недоступна")}, {false, {}}},
        {"retry clears the failure", [&](auto &jobs) { jobs.start(a, second, at.addSecs(30)); return true; }, true, {true, {}}, {false, {}}},
        {"a second conversation at once", [&](auto &jobs) { jobs.start(b, first, at.addSecs(31)); return true; }, true, {true, {}}, {true, {}}},
        {"cancel stops one", [&](auto &jobs) { jobs.cancel(a); return true; }, true, {false, {}}, {true, {}}},
        {"the cancelled run cannot fail", [&](auto &jobs) { return jobs.fail(a, second, QStringLiteral("поздно")); }, false, {false, {}}, {true, {}}},
        {"the other ends", [&](auto &jobs) { return jobs.finish(b, first); }, true, {false, {}}, {false, {}}},
    };
    // One table for all steps. Both conversations are checked after each of them, so a step that
    // touches the wrong one is noticed.
    ConversationSummaryJobs jobs;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.act(jobs), step.took);
        EXPECT_EQ(jobs.isRunning(a), step.a.running);
        EXPECT_EQ(jobs.failure(a), step.a.failure);
        EXPECT_EQ(jobs.isRunning(b), step.b.running);
        EXPECT_EQ(jobs.failure(b), step.b.failure);
        EXPECT_EQ(jobs.noneRunning(), !step.a.running && !step.b.running);
    }
    // A record with neither a run nor a failure is gone; the first run's token was never
    // cancelled: it ended.
    EXPECT_TRUE(jobs.isEmpty());
    EXPECT_FALSE(firstToken.isCancelled());
}

TEST(SummaryJobs, StartTimeAndStopBelongToTheRunningRun)
{
    const QDateTime at = kStart;
    ConversationSummaryJobs jobs;
    const QUuid run = QUuid::createUuid();
    // The token is a handle on the run's state: cancelling through the table shows in the copy
    // held here.
    const CancellationToken token = jobs.start(QStringLiteral("a"), run, at);
    EXPECT_EQ(jobs.startedAt(QStringLiteral("a")), at);
    // A conversation without a run has an invalid time, and so has one whose run was cancelled.
    EXPECT_FALSE(jobs.startedAt(QStringLiteral("b")).isValid());
    jobs.cancel(QStringLiteral("a"));
    EXPECT_TRUE(token.isCancelled());
    EXPECT_FALSE(jobs.startedAt(QStringLiteral("a")).isValid());
    EXPECT_TRUE(jobs.isEmpty());

    // Clearing (an account change) stops every run.
    const CancellationToken one = jobs.start(QStringLiteral("a"), QUuid::createUuid(), at);
    const CancellationToken two = jobs.start(QStringLiteral("b"), QUuid::createUuid(), at);
    jobs.clear();
    EXPECT_TRUE(one.isCancelled());
    EXPECT_TRUE(two.isCancelled());
    EXPECT_TRUE(jobs.isEmpty());
}

// Overlaps two runs and lets one fail and the other succeed, to show that neither the end nor the
// failure of one carries over to the other.
TEST_F(Summaries, TwoConversationsSummariseAtOnceEachInItsOwnRecord)
{
    seed(1);
    seed(2);
    signIn();
    const VeskoAPIError server = VeskoAPIError::api(500, std::nullopt, QStringLiteral("Ошибка сервера"));
    // The script goes by the order of the calls, so conversation 1 gets the error and conversation
    // 2 the summary. A 500 isn't retried, so one step is enough for it.
    auto firstGate = answerLater(std::nullopt, std::make_exception_ptr(server));
    auto secondGate = answerLater(scriptedSummary({QStringLiteral("Позвонить")}, kStart.addSecs(5)));
    model->summarize(recordUuid(1), false);
    // Without this second between the two starts both would have the same start time, and the
    // comparison below could not tell two job entries from one.
    advance(1000);
    model->summarize(recordUuid(2), false);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(running(1));
    EXPECT_TRUE(running(2));
    EXPECT_NE(model->summaryJobs().startedAt(recordUuid(1)), model->summaryJobs().startedAt(recordUuid(2)));

    firstGate->set();
    settle();
    EXPECT_FALSE(running(1));
    EXPECT_EQ(failure(1), server.description());
    EXPECT_TRUE(running(2)) << "the other conversation's run goes on";
    EXPECT_FALSE(failure(2));

    secondGate->set();
    settle();
    EXPECT_FALSE(running(2));
    EXPECT_FALSE(failure(2));
    ASSERT_TRUE(onDisk(2)->summary);
    EXPECT_EQ(failure(1), server.description()) << "a failure stays until that conversation's next start";

    // The retry of the failed one clears its failure at its start.
    answer(scriptedSummary({}, kStart.addSecs(9)));
    model->summarize(recordUuid(1), false);
    settle();
    EXPECT_FALSE(failure(1));
    // A successful run leaves no entry and the failure was cleared, so the table is empty again
    // for both conversations.
    EXPECT_TRUE(model->summaryJobs().isEmpty());
}
