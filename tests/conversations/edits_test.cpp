// Edits of saved conversations: summary lines with their undo step and dictionary suggestion,
// next steps ticked, ratings reported as insights and analytics, dialogue edits with undo,
// moving turns, the name wave and the debounced relearning.
#include "enginefixture.h"

#include "clock.h"

#include <service/veskoapierror.h>

#include <mutex>

using namespace vesko;
using namespace vesko::test;

namespace {

// Beside the helpers of the same name in the other test files of a unity batch.
using vesko::test::turn;

using Part = ConversationSummaryPart;

// One call to the recorder, kept as plain values. The defaulted comparison lets a test check a
// whole list of calls, order included, with a single EXPECT_EQ.
struct Feedback {
    QString conversation;
    QString version;
    bool liked = false;
    std::optional<QString> reason;
    bool operator==(const Feedback &) const = default;
};

// Takes the place of the real feedback recorder and appends calls in the order they arrive,
// repeats included, so an unwanted second report shows up as an extra entry.
class FeedbackOutbox final : public SummaryFeedbackRecorder {
public:
    void recordFeedback(const QString &conversationID, const QString &version, bool liked, const std::optional<QString> &reason) override
    {
        entries.push_back({conversationID, version, liked, reason});
    }
    std::vector<Feedback> entries;
};

// The summary that the expectations below are computed from. Changing a line, a position or the
// creation time here changes the expected values in several tests.
ConversationSummary editableSummary()
{
    ConversationSummary summary;
    summary.overview = QStringLiteral("Обзор встречи");
    // The first two sections share a point, so its text alone does not tell which one is meant.
    // The third has a single point, so deleting that point leaves the section empty.
    summary.sections = {{QStringLiteral("Сроки"), {QStringLiteral("общий пункт"), QStringLiteral("до пятницы")}, {}},
                        {QStringLiteral("Бюджет"), {QStringLiteral("общий пункт")}, {}},
                        {QStringLiteral("Один"), {QStringLiteral("единственный")}, {}}};
    summary.decisions = {QStringLiteral("выпускаем")};
    summary.items = {QStringLiteral("Анна — позвонить завтра"), QStringLiteral("второй"), QStringLiteral("третий"),
                     QStringLiteral("четвёртый")};
    // Zero-based positions into items: the second and the fourth are ticked. Deleting or ticking a
    // line has to keep these positions in step with the list.
    summary.done = {1, 3};
    // The 250 ms matter: the rating test expects this moment as the version string
    // "1717000000.25", in seconds with the fraction kept.
    summary.created = QDateTime::fromMSecsSinceEpoch(1717000000250, Qt::UTC);
    // Runs last, once the lines are filled in, because the tests later dereference the id looked
    // up for a line.
    summary.normalizeLineIDs();
    return summary;
}

class RecordEdits : public Engine {
protected:
    void configure(ConversationsModelOptions &options) override
    {
        // Stands in for the dictionary. Each pair is recorded before the decision, so compared
        // counts the questions asked, including those that lead to no suggestion.
        options.dictionarySuggestion = [this](const QString &before, const QString &after) -> std::optional<std::pair<QString, QString>> {
            compared.append({before, after});
            if (before == after)
                return std::nullopt;
            // The pair goes back unchanged, so what reaches learned can be checked against the
            // wording that was compared.
            return std::make_pair(before, after);
        };
        options.insights = outbox;
        // Runs on a pool thread; the virtual clock stands still meanwhile.
        options.voicePrints = [this](QString, ConversationRecord record, std::optional<int>) {
            // The test thread reads the same vector through relearnings() while this callback may
            // be appending to it.
            const std::lock_guard<std::mutex> lock(relearnedLock);
            // The time comes from the virtual clock, which lets the debounce test check the delay
            // to the exact millisecond.
            relearned.push_back({record.id, clock.continuousNow(), record.ownerID});
            return std::map<int, QList<float>>{};
        };
    }
    void SetUp() override
    {
        Engine::SetUp();
        // The hooks are attached after the base SetUp(), since they belong to the model. They only
        // collect their arguments for the tests to compare.
        model->hooks.dictionaryCorrectionSuggested = [this](const QString &wrong, const QString &right) { learned.append({wrong, right}); };
        model->hooks.summaryRated = [this](bool liked, int reading, int recording) { rated.push_back({liked, reading, recording}); };
        model->hooks.summaryReasonRated = [this](const QString &reason) { reasons.append(reason); };
    }

    /// A ready conversation of two speakers with a summary and one answered question.
    ConversationRecord seeded(int n)
    {
        // Starts from the fixture's record and replaces what the edits touch. The two speakers
        // alternate, and the last two turns carry the same text at 9 s and 12 s, so looking up a
        // turn by text has to consider its start as well.
        ConversationRecord r = makeRecord(n);
        r.turns = {turn(0, 4, {0}, QStringLiteral("Начнём"), 1), turn(4, 9, {1}, QStringLiteral("Давай"), 1),
                   turn(9, 12, {0}, QStringLiteral("Итак"), 1), turn(12, 15, {1}, QStringLiteral("Итак"), 1)};
        r.speakerOrder = {0, 1};
        // One and a half minutes, so that the reported recording length shows how part of a minute
        // is rounded.
        r.duration = 90;
        r.summary = editableSummary();
        ConversationQuestion question;
        question.question = QStringLiteral("О чём?");
        // Set explicitly, so that a later true can only come from the edit under test.
        question.outdated = false;
        r.questions = {question};
        return r;
    }
    // The tests call this before signIn(), so the records are already stored when the account
    // opens.
    void seed(int n) { store(seeded(n)); }
    void advance(int milliseconds) { clock.advance(std::chrono::milliseconds(milliseconds)); }
    // Both the record's summary and the line must exist, as neither optional is checked before it
    // is dereferenced.
    QString lineID(int n, const ConversationSummary::LinePlace &place, int position)
    {
        return *current(n).summary->lineID(place, position);
    }

    // Created with the fixture object itself, so it already exists when configure() hands it to
    // the options.
    std::shared_ptr<FeedbackOutbox> outbox = std::make_shared<FeedbackOutbox>();
    // Filled at the moment of the edit, whereas learned is filled by the hook once the record is
    // written. The dictionary test relies on this difference.
    QList<std::pair<QString, QString>> compared;
    QList<std::pair<QString, QString>> learned;
    // Whether the summary was liked, its reading minutes and the recording minutes, in the order
    // the hook passes them.
    std::vector<std::tuple<bool, int, int>> rated;
    QStringList reasons;
    struct Relearned {
        QString id;
        Duration at;
        QString owner;
    };
    std::mutex relearnedLock;
    std::vector<Relearned> relearned;
    // Returns a copy taken under the lock, so a test can poll and inspect it without holding the
    // lock itself.
    std::vector<Relearned> relearnings()
    {
        const std::lock_guard<std::mutex> lock(relearnedLock);
        return relearned;
    }
};

// --- summary lines ------------------------------------------------------------------------

TEST_F(RecordEdits, SummaryLineEditsFindTheirLineOrRefuseAStaleOne)
{
    using Place = ConversationSummary::LinePlace;
    // One edit and its expected outcome. A refusal and a stale line are separate columns, because
    // some edits are refused without any error being shown.
    struct Case {
        const char *name;
        Part part;
        std::optional<std::pair<Place, int>> byID; ///< the line whose id the editor holds
        QString expected;
        // Absent means that the line is to be deleted.
        std::optional<QString> newText;
        bool result;
        bool stale;
        std::optional<QString> label; ///< absent: no undo step
        // Called only for cases with a label, so the rows without one can leave it empty.
        std::function<void(const ConversationSummary &)> check;
    };
    const Part items{Part::Kind::items, 0};
    const Part decisions{Part::Kind::decisions, 0};
    const Part overview{Part::Kind::overview, 0};
    const Part section1{Part::Kind::section, 1};
    // Row k works on record k, so no case sees the edits of another. A new row gets its record
    // from the loop that stores them.
    const Case cases[] = {
        {"item 1 deleted: done [1, 3] becomes [2]", items, std::nullopt, QStringLiteral("второй"), std::nullopt, true, false,
         QStringLiteral("Пункт итогов удалён"),
         [](const ConversationSummary &s) {
             EXPECT_EQ(s.items.size(), 3);
             // Position 1 was the deleted line and drops out. The tick at 3 moves down to 2
             // because the item it belongs to did.
             EXPECT_EQ(s.done, QList<int>{2});
         }},
        {"a point two sections share, without an id", section1, std::nullopt, QStringLiteral("общий пункт"), QStringLiteral("новый"),
         false, true, std::nullopt, {}},
        {"by id in another section than the one given", section1, std::make_pair(Place::section(0), 0), QStringLiteral("общий пункт"),
         QStringLiteral("уточнённый"), true, false, QStringLiteral("Пункт итогов изменён"),
         [](const ConversationSummary &s) {
             // The id decides over the section passed in: section 0 changes, while the identical
             // point in section 1 stays as it was.
             EXPECT_EQ(s.sections[0].points[0], QStringLiteral("уточнённый"));
             EXPECT_EQ(s.sections[1].points[0], QStringLiteral("общий пункт"));
         }},
        {"by id whose text changed meanwhile", decisions, std::make_pair(Place::decisions(), 0), QStringLiteral("не то"),
         QStringLiteral("новое"), false, true, std::nullopt, {}},
        {"the only point of a section deleted", Part{Part::Kind::section, 2}, std::nullopt, QStringLiteral("единственный"),
         std::nullopt, true, false, QStringLiteral("Пункт итогов удалён"),
         [](const ConversationSummary &s) { EXPECT_EQ(s.sections.size(), 2); }},
        {"spaces only", decisions, std::nullopt, QStringLiteral("выпускаем"), QStringLiteral("  \n "), false, false, std::nullopt, {}},
        {"the same text after trimming", decisions, std::nullopt, QStringLiteral("выпускаем"), QStringLiteral(" выпускаем "), true,
         false, std::nullopt, {}},
        {"the overview corrected", overview, std::nullopt, QStringLiteral("Обзор встречи"), QStringLiteral("Обзор созвона"), true,
         false, QStringLiteral("Пункт итогов изменён"),
         [](const ConversationSummary &s) { EXPECT_EQ(s.overview, QStringLiteral("Обзор созвона")); }},
        {"the overview cannot be deleted", overview, std::nullopt, QStringLiteral("Обзор встречи"), std::nullopt, false, false,
         std::nullopt, {}},
        {"an overview changed meanwhile", overview, std::nullopt, QStringLiteral("Старый обзор"), QStringLiteral("Новый"), false, true,
         std::nullopt, {}},
    };
    const int count = int(std::size(cases));
    for (int n = 1; n <= count; ++n) {
        ConversationRecord r = seeded(n);
        // Even records start with an outdated summary. Of the rows that write something, 1, 3 and
        // 5 therefore start up to date and row 8 starts outdated, so both values are checked for
        // being left alone.
        r.summaryOutdated = n % 2 == 0;
        store(r);
    }
    signIn();
    int n = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The error and the undo step outlive an edit, so both are cleared here. Otherwise a case
        // expecting neither would see what the previous one left behind.
        model->setError(std::nullopt);
        model->dismissUndo(model->pendingUndo().value_or(ConversationUndo{}));
        const ConversationRecord before = current(n);
        // Read from the stored record just before the edit, as an editor would hold it. In the row
        // with the changed text the id is valid and only the expected wording disagrees.
        const std::optional<QString> id = c.byID ? std::optional<QString>(lineID(n, c.byID->first, c.byID->second)) : std::nullopt;
        EXPECT_EQ(model->editSummaryLine(recordUuid(n), c.part, id, c.expected, c.newText), c.result);
        // Blank text and deleting the overview return false without an error. Only a line that
        // can't be matched any more raises the message.
        EXPECT_EQ(model->errorTitle().has_value(), c.stale);
        if (c.stale) {
            EXPECT_EQ(model->errorTitle(), ConversationsModel::staleEditTitle());
            EXPECT_EQ(model->error(), ConversationsModel::staleSummaryLineMessage());
        }
        if (c.label) {
            ASSERT_TRUE(model->pendingUndo());
            EXPECT_EQ(model->pendingUndo()->label, *c.label);
            // The step carries the summary as it was before the edit, which is what undoing needs.
            EXPECT_EQ(model->pendingUndo()->record.summary, before.summary);
            EXPECT_EQ(current(n).revision, before.revision + 1);
            // Correcting the summary by hand does not make it outdated, nor does it make an
            // outdated one current.
            EXPECT_EQ(current(n).summaryOutdated, before.summaryOutdated);
            c.check(*current(n).summary);
        } else {
            // This also covers the row that returns true for text equal after trimming: it counts
            // as accepted, yet nothing is written and no undo step appears.
            EXPECT_FALSE(model->pendingUndo());
            EXPECT_EQ(current(n).revision, before.revision);
        }
        ++n;
    }
}

// The comparison happens during the edit, but the suggestion waits for the write. Hence compared
// is checked before settle() and learned after it.
TEST_F(RecordEdits, ACorrectedWordingIsOfferedToTheDictionaryAfterTheWrite)
{
    seed(1);
    seed(2);
    signIn();
    const Part items{Part::Kind::items, 0};
    EXPECT_TRUE(model->editSummaryLine(recordUuid(1), items, std::nullopt, QStringLiteral("Анна — позвонить завтра"),
                                       QStringLiteral("Анна — позвонить послезавтра")));
    ASSERT_EQ(compared.size(), 1);
    // The shared "Анна — " in front of the task is left out on both sides, so the name does not
    // become part of the suggested wording.
    EXPECT_EQ(compared[0], std::make_pair(QStringLiteral("позвонить завтра"), QStringLiteral("позвонить послезавтра")));
    EXPECT_TRUE(learned.isEmpty()) << "only once the record is written";
    settle();
    ASSERT_EQ(learned.size(), 1);
    EXPECT_EQ(learned[0].second, QStringLiteral("позвонить послезавтра"));

    // A reference wording is what the edit is compared with; a decision is compared whole.
    EXPECT_TRUE(model->editSummaryLine(recordUuid(1), Part{Part::Kind::decisions, 0}, std::nullopt, QStringLiteral("выпускаем"),
                                       QStringLiteral("Анна — выпускаем"), QStringLiteral("выпусаем")));
    // The reference "выпусаем" takes the place of the stored "выпускаем" as the old wording. The
    // new text keeps its "Анна — ", because the prefix is dropped for next steps and not for
    // decisions.
    EXPECT_EQ(compared.last(), std::make_pair(QStringLiteral("выпусаем"), QStringLiteral("Анна — выпускаем")));
    // A deletion suggests nothing.
    EXPECT_TRUE(model->editSummaryLine(recordUuid(1), items, std::nullopt, QStringLiteral("второй"), std::nullopt));
    EXPECT_EQ(compared.size(), 2);
    settle();
    EXPECT_EQ(learned.size(), 2);

    // Signed out before the write completes: no suggestion.
    EXPECT_TRUE(model->editSummaryLine(recordUuid(2), items, std::nullopt, QStringLiteral("третий"), QStringLiteral("пятый")));
    // The edit itself was accepted. Only the account goes away between it and the completed write,
    // so learned must stay at two entries.
    model->setAccount(std::nullopt);
    settle();
    EXPECT_EQ(learned.size(), 2);
}

// Ticks are stored in the order they were made: [1, 3] plus position 0 gives [1, 3, 0], and
// toggling position 3 then removes it from the middle, leaving [1, 0].
TEST_F(RecordEdits, NextStepsTickAndUntick)
{
    seed(1);
    signIn();
    const QString first = lineID(1, ConversationSummary::LinePlace::items(), 0);
    model->toggleSummaryItem(first, recordUuid(1));
    EXPECT_EQ(current(1).summary->done, (QList<int>{1, 3, 0}));
    model->toggleSummaryItem(lineID(1, ConversationSummary::LinePlace::items(), 3), recordUuid(1));
    EXPECT_EQ(current(1).summary->done, (QList<int>{1, 0}));
    // An unknown id must not cause a write, which an unchanged revision proves. Ticking also
    // leaves no undo step, unlike editing a line.
    const qint64 revision = current(1).revision;
    model->toggleSummaryItem(QStringLiteral("нет такого"), recordUuid(1));
    EXPECT_EQ(current(1).revision, revision);
    EXPECT_FALSE(model->pendingUndo());
    EXPECT_EQ(onDisk(1)->summary->done, (QList<int>{1, 0}));
}

// Ten calls lead to five entries in the outbox. Repeating a rating or a reason reports nothing,
// and a reason counts only while the summary is rated down.
TEST_F(RecordEdits, RatingsAreStoredAndReportedOncePerChange)
{
    ConversationRecord shortOne = seeded(2);
    shortOne.duration = 20;
    seed(1);
    store(shortOne);
    signIn();
    const QString version = QStringLiteral("1717000000.25");
    const QString id = recordUuid(1);
    model->rateSummaryReason(id, QStringLiteral("general")); // unrated: ignored
    model->rateSummary(id, true);
    model->rateSummary(id, true);
    model->rateSummaryReason(id, QStringLiteral("general")); // thumbs up: ignored
    model->rateSummary(id, false);
    // Unlike "missing", this reason leaves no trace in the outbox or in reasons, although the
    // summary is rated down at this point.
    model->rateSummaryReason(id, QStringLiteral("boring"));
    model->rateSummaryReason(id, QStringLiteral("missing"));
    model->rateSummaryReason(id, QStringLiteral("missing"));
    model->rateSummary(id, true);
    model->rateSummary(recordUuid(2), false);

    const std::vector<Feedback> expected = {{id, version, true, std::nullopt},
                                            {id, version, false, std::nullopt},
                                            {id, version, false, QStringLiteral("missing")},
                                            {id, version, true, std::nullopt},
                                            {recordUuid(2), version, false, std::nullopt}};
    EXPECT_EQ(outbox->entries, expected);
    // Three changes of the thumb on the first record and one on the second. The reason goes
    // through its own hook and is not counted here.
    ASSERT_EQ(rated.size(), 4u);
    EXPECT_EQ(rated[0], std::make_tuple(true, current(1).summary->readingMinutes(), 2)) << "90 s are 2 minutes";
    EXPECT_EQ(std::get<2>(rated[3]), 1) << "20 s are 1 minute";
    EXPECT_EQ(reasons, QStringList{QStringLiteral("missing")});
    EXPECT_EQ(current(1).summary->liked, true);
    EXPECT_FALSE(current(1).summary->feedbackReason) << "thumbs up clears the reason";
    EXPECT_EQ(onDisk(2)->summary->liked, false);
}

// --- dialogue edits -----------------------------------------------------------------------

TEST_F(RecordEdits, OnlyReadyRecordsAreEdited)
{
    // Record 1 is ready, 2 is processing, 3 has failed and 9 does not exist. Only the first may
    // accept an edit.
    seed(1);
    for (const auto state : {ConversationRecord::State::processing, ConversationRecord::State::failed}) {
        ConversationRecord r = seeded(state == ConversationRecord::State::processing ? 2 : 3);
        r.state = state;
        store(r);
    }
    signIn();
    model->updateRecord(recordUuid(1), QStringLiteral("Текст исправлен"), [](ConversationRecord &r) { r.turns[0].text = QStringLiteral("Начнём же"); });
    // Kept so that its id can be compared later: a refused edit must not replace the step of the
    // last accepted one.
    const auto step = model->pendingUndo();
    ASSERT_TRUE(step);
    for (int n : {2, 3, 9}) {
        const qint64 revision = model->record(recordUuid(n)) ? current(n).revision : 0;
        model->updateRecord(recordUuid(n), QStringLiteral("Текст исправлен"), [](ConversationRecord &r) { r.title = QStringLiteral("x"); });
        EXPECT_EQ(model->pendingUndo()->id, step->id) << n;
        if (n != 9) {
            EXPECT_EQ(current(n).revision, revision) << n;
        }
    }
}

// Follows one record through an edit without effect, two namings, a removed name and a repeated
// one. The steps build on each other and on the virtual time passed so far.
TEST_F(RecordEdits, AnEditMarksWhatItMadeStaleAndBecomesTheUndoStep)
{
    seed(1);
    signIn();
    // Nothing changed: the summary still counts as outdated, the answers do not.
    model->updateRecord(recordUuid(1), QStringLiteral("Текст исправлен"), [](ConversationRecord &) {});
    EXPECT_TRUE(current(1).summaryOutdated);
    EXPECT_EQ(current(1).questions[0].outdated, false);
    EXPECT_EQ(model->pendingUndo()->label, QStringLiteral("Текст исправлен"));
    EXPECT_FALSE(model->namedWave());

    // Naming a voice: answers outdated and a wave for 3 s.
    model->updateRecord(recordUuid(1), QStringLiteral("Голос подписан"), [](ConversationRecord &r) { r.speakerNames[1] = QStringLiteral("Борис"); });
    EXPECT_EQ(current(1).questions[0].outdated, true);
    ASSERT_TRUE(model->namedWave());
    const auto wave = *model->namedWave();
    EXPECT_EQ(wave.speaker, 1);
    EXPECT_EQ(wave.record, recordUuid(1));
    // The first wave started at 0 s and would end at 3 s. The second starts here at 2 s and ends
    // at 5 s.
    advance(2000);
    // A newer wave is left alone by the older one's end.
    model->updateRecord(recordUuid(1), QStringLiteral("Голос подписан"), [](ConversationRecord &r) { r.speakerNames[0] = QStringLiteral("Вера"); });
    EXPECT_EQ(model->namedWave()->speaker, 0);
    // Now at 3 s, when the first wave's end falls due. It must not take away the second one, which
    // lasts until 5 s.
    advance(1000);
    ASSERT_TRUE(model->namedWave());
    advance(2000);
    EXPECT_FALSE(model->namedWave());

    // Removing a name gives no wave; the same name again neither.
    model->updateRecord(recordUuid(1), QStringLiteral("Имя убрано"), [](ConversationRecord &r) { r.speakerNames.erase(1); });
    model->updateRecord(recordUuid(1), QStringLiteral("Голос подписан"), [](ConversationRecord &r) { r.speakerNames[0] = QStringLiteral("Вера"); });
    EXPECT_FALSE(model->namedWave());
    // Over 1.5 s, the relearning delay, have passed since the namings, so a relearning started by
    // them would be due. Names alone do not change the speaker layout.
    EXPECT_TRUE(relearnings().empty());
    EXPECT_EQ(onDisk(1)->speakerNames, (std::map<int, QString>{{0, QStringLiteral("Вера")}}));
}

// Only one step is kept, and it goes back to the state just before the latest edit. What returns
// is the dialogue, while the title and a newer summary stay.
TEST_F(RecordEdits, UndoRestoresTheDialogueOfTheStepAndKeepsANewerSummary)
{
    seed(1);
    seed(2);
    signIn();
    // Two edits: undo goes back to the state before the second.
    model->updateRecord(recordUuid(1), QStringLiteral("Текст исправлен"), [](ConversationRecord &r) { r.turns[0].text = QStringLiteral("Первая правка"); });
    model->updateRecord(recordUuid(1), QStringLiteral("Текст исправлен"), [](ConversationRecord &r) {
        r.turns[0].text = QStringLiteral("Вторая правка");
        r.title = QStringLiteral("Заголовок");
    });
    model->undo();
    EXPECT_FALSE(model->pendingUndo());
    EXPECT_EQ(current(1).turns[0].text, QStringLiteral("Первая правка"));
    EXPECT_EQ(current(1).title, QStringLiteral("Заголовок")) << "only the dialogue fields come back";
    // The step was taken after the first edit, which had already marked the summary as outdated,
    // so true is the value to restore.
    EXPECT_TRUE(current(1).summaryOutdated) << "the step's own flag";
    EXPECT_EQ(current(1).questions[0].outdated, true) << "undo does not refresh answers";

    // A summary made after the edit survives the undo with its own flag.
    model->updateRecord(recordUuid(2), QStringLiteral("Текст исправлен"), [](ConversationRecord &r) { r.turns[1].text = QStringLiteral("Правка"); });
    ConversationRecord refreshed = current(2);
    // Imitates a summary generated after the edit: new creation time, new text and a cleared flag.
    // Saving it leaves the pending step in place, so undo() meets a summary that differs from the
    // one in its step.
    refreshed.summary->created = kStart.addSecs(100);
    refreshed.summary->overview = QStringLiteral("Новые итоги");
    refreshed.summaryOutdated = false;
    model->save(refreshed);
    model->undo();
    EXPECT_EQ(current(2).turns[1].text, QStringLiteral("Давай"));
    EXPECT_EQ(current(2).summary->overview, QStringLiteral("Новые итоги"));
    EXPECT_FALSE(current(2).summaryOutdated);

    // After only a dialogue edit the old flag comes back.
    model->updateRecord(recordUuid(2), QStringLiteral("Текст исправлен"), [](ConversationRecord &r) { r.turns[1].text = QStringLiteral("Ещё"); });
    // Here the summary is the same before and after the edit, so undo brings back the flag from
    // the step, which is false.
    EXPECT_TRUE(current(2).summaryOutdated);
    model->undo();
    EXPECT_FALSE(current(2).summaryOutdated);

    // The step of a record deleted meanwhile is dropped; a dismissal clears only its own step.
    model->updateRecord(recordUuid(2), QStringLiteral("Реплика удалена"), [](ConversationRecord &r) { r.turns.removeAt(0); });
    const auto step = *model->pendingUndo();
    // A step with a fresh random id stands for one that has already been replaced. Dismissing it
    // must leave the current step alone.
    model->dismissUndo(ConversationUndo{QUuid::createUuid(), {}, {}});
    EXPECT_TRUE(model->pendingUndo());
    runTask(model->purge(recordUuid(2)));
    // With the record purged there is nothing to restore. The step is used up all the same, and
    // the record must not come back through it.
    model->undo();
    EXPECT_FALSE(model->pendingUndo());
    EXPECT_FALSE(model->record(recordUuid(2)));
    model->dismissUndo(step);
}

TEST_F(RecordEdits, MovingTurnsFindsThemByUidOrByTextAndStart)
{
    seed(1);
    signIn();
    const ConversationRecord shown = current(1);
    struct Case {
        const char *name;
        QList<ConversationTurn> turns;
        bool moved;
        bool stale;
    };
    // Neither the uid nor the text matches a stored turn any more, so the unchanged start alone
    // must not be enough to find it.
    ConversationTurn renamedElsewhere = shown.turns[1];
    renamedElsewhere.uid = QStringLiteral("gone");
    renamedElsewhere.text = QStringLiteral("Давай же");
    ConversationTurn withoutUid = shown.turns[1];
    withoutUid.uid.reset();
    // The stored turn starts at 4 s, so 4.005 s lies within the 0.01 s allowed and the equal text
    // settles the match.
    withoutUid.start += 0.005;
    ConversationTurn ambiguous = shown.turns[2];
    ambiguous.uid.reset();
    ambiguous.start = 10.5; // "Итак" twice, neither within 0.01 s
    // The successful move comes last because it changes the record and leaves the undo step that
    // is checked after the loop.
    const Case cases[] = {
        {"nothing to move", {}, false, false},
        {"changed on another device", {renamedElsewhere}, false, true},
        {"no turn within 0.01 s", {ambiguous}, false, true},
        {"found by text and start", {withoutUid}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model->setError(std::nullopt);
        EXPECT_EQ(model->moveTurns(recordUuid(1), c.turns, 0, false), c.moved);
        // An empty selection returns false as well, but it is not stale and shows no error.
        EXPECT_EQ(model->error().has_value(), c.stale);
        if (c.stale) {
            EXPECT_EQ(model->error(), ConversationsModel::staleTurnsMessage());
        }
    }
    EXPECT_EQ(model->pendingUndo()->label, QStringLiteral("Реплика перенесена"));
    EXPECT_TRUE(current(1).corrected);

    // Two turns to a new speaker: one new speaker, the plural label.
    const ConversationRecord now = current(1);
    ASSERT_GE(now.turns.size(), 2);
    const QList<ConversationTurn> two = {now.turns.first(), now.turns.last()};
    EXPECT_TRUE(model->moveTurns(recordUuid(1), two, 0, true));
    EXPECT_EQ(model->pendingUndo()->label, QStringLiteral("Реплики перенесены"));
    // Both turns go to the same added speaker. One speaker per turn would have made the order grow
    // by two.
    EXPECT_EQ(current(1).speakerOrder.size(), now.speakerOrder.size() + 1);
}

// Layout edits come at 0, 400 and 800 ms, and each restarts the 1.5 s wait, so the relearning is
// due at 2300 ms.
TEST_F(RecordEdits, EditsOfTheSpeakerLayoutRelearnOnce1Point5SecondsAfterTheLast)
{
    seed(1);
    signIn();
    const Duration start = clock.continuousNow();
    for (int i = 0; i < 3; ++i) {
        model->updateRecord(recordUuid(1), QStringLiteral("Реплика перенесена"), [i](ConversationRecord &r) {
            r.turns[0].end = 4.0 + 0.1 * (i + 1); // a new signature each time
        });
        advance(400);
    }
    // An edit of a text alone neither starts nor delays the relearning.
    model->updateRecord(recordUuid(1), QStringLiteral("Текст исправлен"), [](ConversationRecord &r) { r.turns[1].text = QStringLiteral("Да"); });
    // Now at 1800 ms. A wait counted from the first edit would have ended at 1500 ms, so an empty
    // list proves that later edits restart it.
    advance(600);
    EXPECT_TRUE(relearnings().empty());
    // Now at 2300 ms. Had the text edit at 1200 ms restarted the wait, nothing would be due before
    // 2700 ms.
    advance(500);
    // The prints are computed off the main thread once the library has named the folder.
    ASSERT_TRUE(spinUntil([&] { return !relearnings().empty(); }));
    const auto first = relearnings();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].id, recordUuid(1));
    EXPECT_EQ(first[0].owner, kEngineOwner);
    // 800 ms is the time of the last layout edit and 1500 ms the delay after it.
    EXPECT_EQ(first[0].at - start, std::chrono::milliseconds(800 + 1500));
    advance(5000);
    spinUntil([] { return false; }, std::chrono::milliseconds(200)); // proves no second relearning comes
    EXPECT_EQ(relearnings().size(), 1u);
}

} // namespace
