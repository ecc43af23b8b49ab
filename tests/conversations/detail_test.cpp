// The conversation detail's model over the conversations model on a temporary library and a
// virtual clock: open requests, the meta text, the main block and the banner, freshness,
// summary line edits, marks and snippets, questions, the popover's rules, audio loading and
// the audio share row over a scripted load.
#include "enginefixture.h"

#include "clock.h"

#include "changesignals.h"

#include <conversations/detail/audiosharerow.h>
#include <conversations/detail/conversationdetail.h>

#include <QDir>
#include <QFileInfo>
#include <QMetaMethod>
#include <QSignalSpy>

#include <cmath>

#include <deque>

using namespace vesko;
using namespace vesko::test;

namespace {

using vesko::test::turn;

/// A playback that opens every file and plays nothing.
class SilentPlayback final : public ConversationPlayback {
public:
    // The counter belongs to the fixture and is only borrowed, so it has to outlive each playback
    // that points to it.
    explicit SilentPlayback(int *pauses)
        : m_pauses(pauses)
    {
    }
    double duration() const override { return 60; }
    double position() const override { return 0; }
    void setPosition(double) override {}
    void setRate(float) override {}
    bool play() override { return true; }
    void pause() override { ++*m_pauses; }
    void onEnded(std::function<void()>) override {}

private:
    int *m_pauses;
};

// Puts a ConversationDetail page over the engine's model and replaces what lies outside it.
// Summaries come from `script`, copying, sharing and the trash sound are recorded in lists, and
// playbacks are silent. Tests act on the page or the model, call settle(), then compare.
class Detail : public Engine {
protected:
    // One answer of the scripted summarizer. Without a gate it answers at once; with one it waits
    // until the test sets the gate, which keeps a run visibly in progress.
    struct Step {
        std::optional<ConversationSummary> summary;
        std::shared_ptr<AsyncEvent> gate;
    };
    // Used up from the front, one step per summarizer call. A call with no step left throws, so an
    // unexpected run ends as a failed summary.
    std::deque<Step> script;
    QStringList copies;
    QStringList shares;
    QList<float> trashSounds;
    QStringList loaded;
    int pauses = 0;
    // Keeps each gate alive after the test's own pointer has gone, so that TearDown can still open
    // it.
    std::vector<std::shared_ptr<AsyncEvent>> heldGates;
    // Summarizer calls suspended at a gate right now. Zero means none of them will touch the
    // fixture again.
    int heldSteps = 0;
    std::unique_ptr<ConversationDetail> detail;

    void SetUp() override
    {
        // Has to come first: the lines below already use the model.
        Engine::SetUp();
        // A coroutine lambda reaches its captures through the lambda object, not through its own
        // frame. The hook therefore must not be replaced while a call is suspended.
        model->hooks.summarizer = [this](QString) -> QCoro::Task<ConversationSummary> {
            if (script.empty())
                throw std::runtime_error("unscripted call");
            // Copied before the pop, because the step is still needed after the suspension, when
            // the queue's element is long gone.
            Step step = script.front();
            script.pop_front();
            if (step.gate) {
                heldGates.push_back(step.gate);
                ++heldSteps;
                co_await step.gate->wait();
                --heldSteps;
            }
            if (!step.summary)
                throw std::runtime_error("engine: tensor shape mismatch"); // a step without a summary fails
            co_return *step.summary;
        };
        // The services are static, shared by all pages in the process. They capture this fixture,
        // so TearDown puts empty ones back before it is destroyed.
        ConversationDetail::setServices({[this](const QString &text) { copies << text; },
                                            [this](const QString &text) { shares << text; },
                                            [this](float volume) { trashSounds << volume; }});
        // Called for each file the page opens, so the size of `loaded` tells how often audio was
        // loaded.
        detail = std::make_unique<ConversationDetail>(clock, [this](const QString &file) -> std::unique_ptr<ConversationPlayback> {
            loaded << file;
            return std::make_unique<SilentPlayback>(&pauses);
        });
    }
    void TearDown() override
    {
        // A cancelled run still waits for its summarizer: the held ones answer before the
        // fixture they write to goes.
        for (const auto &gate : heldGates)
            gate->set();
        // Setting a gate does not guarantee that its waiter has already run on, so the event loop
        // turns until the last one has passed its gate.
        EXPECT_TRUE(spinUntil([this] { return heldSteps == 0; }));
        // The page reads the model, so it goes before the base class takes the engine down.
        detail.reset();
        ConversationDetail::setServices({});
        Engine::TearDown();
    }

    /// A ready conversation of two speakers, Анна named; speaker 2 unnamed.
    ConversationRecord seed(int n = 1)
    {
        ConversationRecord r = makeRecord(n);
        // The arguments are start, end, speakers, text and word count. Speaker 0 talks for 4 + 11
        // = 15 s and speaker 1 for 5 s. The double space and the line break in the last text are
        // deliberate: the mark chips must fold them.
        r.turns = {turn(0, 4, {0}, QStringLiteral("Начнём с плана на ёлку"), 5), turn(4, 9, {1}, QStringLiteral("Согласен"), 1),
                   turn(9, 20, {0}, QStringLiteral("Тогда  решено\nокончательно"), 2)};
        r.speakerOrder = {0, 1};
        r.speakerNames[0] = QStringLiteral("Анна");
        return r;
    }
    // One section with two points, one decision and two items. The lines need not mention the
    // turns, since nothing here compares the two.
    ConversationSummary summary(const QDateTime &created)
    {
        ConversationSummary s;
        s.overview = QStringLiteral("Обсудили план");
        s.sections = {{QStringLiteral("Сроки"), {QStringLiteral("Сдать в пятницу"), QStringLiteral("Проверить макет")}, {}}};
        s.decisions = {QStringLiteral("Берём второй вариант")};
        s.items = {QStringLiteral("Анна — написать письмо"), QStringLiteral("Борис — созвониться")};
        s.created = created;
        // Runs after the lists are filled, so that each line gets an ID; edits find their line by
        // it.
        s.normalizeLineIDs();
        return s;
    }
    // The record is stored before signing in, because the sign-in is what brings the stored
    // records into the model. Records a test needs beside this one are stored before this call
    // too.
    void open(const ConversationRecord &r)
    {
        store(r);
        signIn();
        detail->setEngine(model.get());
        detail->setRecordID(r.id);
        detail->setShown(true);
        settle();
    }
    // `nth` counts from 0 among rows of that kind only, since `seen` grows only when the kind
    // matches. The key is empty if there is no such row, which callers should check before relying
    // on it.
    QString keyOf(const QString &kind, int nth = 0) const
    {
        int seen = 0;
        for (const auto &row : detail->summary().lines().rows()) {
            if (row.kind == kind && seen++ == nth)
                return row.key;
        }
        return {};
    }
};

// Starts from the dialogue page, so that taking the summary request shows as a change of page. The
// query table then runs against the same record.
TEST_F(Detail, OpenRequestsTakeTheSummaryFirstThenTheFocusThenTheQuery)
{
    open(seed());
    const QString id = recordUuid(1);

    // Both requests: the page takes the summary one as it is published; the focus stays pending.
    detail->setMode(ConversationDetail::Mode::dialog);
    // One call carries two requests: a moment at 7.5 s and, through the last argument, the summary
    // page.
    model->openConversation(id, {}, 7.5, true);
    EXPECT_EQ(detail->mode(), ConversationDetail::Mode::summary);
    EXPECT_FALSE(model->detailSummaryID().has_value());
    ASSERT_TRUE(model->detailFocus().has_value());
    // Applying the pending focus switches to the dialogue and also clears it in the model, so it
    // cannot be applied twice.
    detail->applyOpenRequest();
    EXPECT_EQ(detail->mode(), ConversationDetail::Mode::dialog);
    EXPECT_EQ(detail->focus(), 7.5);
    EXPECT_FALSE(model->detailFocus().has_value());

    // `focus` is the start of the turn the query should find. Without a value, neither page nor
    // focus may change.
    struct Case {
        QString query;
        std::optional<double> focus;
    };
    const Case cases[] = {
        {QStringLiteral("  \n "), std::nullopt},                 // blank: nothing changes
        {QStringLiteral("анна"), 0.0},                            // only the speaker's name
        {QStringLiteral("Говорящий 2"), 4.0},                     // the unnamed speaker's label
        {QStringLiteral("елку"), 0.0},                            // ё folds to е
        {QStringLiteral("решено"), 9.0},
        {QStringLiteral("нет такого"), std::nullopt},
    };
    for (const Case &c : cases) {
        // No turn starts at 99 s, so a focus still at 99 proves that the query did not move it.
        // This runs before setMode because opening the dialogue switches the page.
        detail->openDialogue(99);
        detail->setMode(ConversationDetail::Mode::summary);
        detail->setQuery(c.query);
        detail->applyOpenRequest();
        if (c.focus) {
            EXPECT_EQ(detail->mode(), ConversationDetail::Mode::dialog) << c.query.toStdString();
            // The first match wins: Анна speaks in the turns at 0 and at 9, and the expected focus
            // is 0.
            EXPECT_EQ(detail->focus(), *c.focus) << c.query.toStdString();
        } else {
            EXPECT_EQ(detail->mode(), ConversationDetail::Mode::summary) << c.query.toStdString();
            EXPECT_EQ(detail->focus(), 99) << c.query.toStdString();
        }
    }

    // A query change on the summary page does not switch pages.
    detail->setMode(ConversationDetail::Mode::summary);
    detail->setQuery(QStringLiteral("Согласен"));
    EXPECT_EQ(detail->mode(), ConversationDetail::Mode::summary);
    // On the dialogue page it follows the query.
    detail->setMode(ConversationDetail::Mode::dialog);
    // Matches the first turn, which starts at 0, and this time without a call to applyOpenRequest.
    detail->setQuery(QStringLiteral("план"));
    EXPECT_EQ(detail->focus(), 0.0);
}

// The query, the visibility, the engine and the record ID all arrive before there is a record. The
// request has to wait for the sign-in and then be applied without another call.
TEST_F(Detail, APageShownBeforeItsRecordLoadsAppliesTheRequestOnce)
{
    ConversationRecord r = seed();
    store(r);
    detail->setQuery(QStringLiteral("Согласен"));
    detail->setShown(true);
    detail->setEngine(model.get());
    detail->setRecordID(r.id);
    EXPECT_FALSE(detail->hasRecord());
    signIn();
    settle();
    ASSERT_TRUE(detail->hasRecord());
    EXPECT_EQ(detail->mode(), ConversationDetail::Mode::dialog);
    EXPECT_EQ(detail->focus(), 4.0);

    // Later model changes do not apply it again.
    detail->setMode(ConversationDetail::Mode::summary);
    // Any model change would do. If the request were still pending, it would bring the dialogue
    // page back.
    model->rename(r.id, QStringLiteral("Новое название"));
    settle();
    EXPECT_EQ(detail->mode(), ConversationDetail::Mode::summary);
}

TEST_F(Detail, TheShareOfAVoiceJustNamedCarriesTheEnginesWave)
{
    ConversationRecord r = seed();
    open(r);
    // A speaker who is not listed gives "missing", which keeps that case apart from a listed
    // speaker with an empty wave ID.
    auto popOf = [&](int speaker) {
        for (const QVariant &share : detail->summary().speakerShares())
            if (share.toMap().value(QStringLiteral("speaker")).toInt() == speaker)
                return share.toMap().value(QStringLiteral("pop")).toString();
        return QStringLiteral("missing");
    };
    EXPECT_EQ(popOf(1), QString());
    // Naming a voice is what starts the wave in the model. The share of that speaker then carries
    // the wave's ID, while the other speaker's stays empty.
    model->updateRecord(r.id, QStringLiteral("Голос подписан"), [](ConversationRecord &c) { c.speakerNames[1] = QStringLiteral("Борис"); });
    settle();
    ASSERT_TRUE(model->namedWave());
    EXPECT_EQ(popOf(1), model->namedWave()->id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(popOf(0), QString());
}

TEST_F(Detail, MetaTextNamesDayTimeLengthWordsAndReadingTime)
{
    // The current time and the zone are passed in, so the text does not depend on the machine's
    // clock or its time zone.
    const QTimeZone zone = QTimeZone::utc();
    const QDateTime now(QDate(2026, 3, 1), QTime(18, 0), zone);
    ConversationRecord r = makeRecord(1);
    r.created = QDateTime(QDate(2026, 3, 1), QTime(14, 5), zone);
    r.duration = 600;
    r.turns = {turn(0, 10, {0}, QStringLiteral("x"), 1234)};
    ConversationSummary s;
    // The 1200 words give the reading time. With a summary the reading time is shown and the
    // recording's length is not.
    s.overview = QStringList(1200, QStringLiteral("слово")).join(QLatin1Char(' '));
    r.summary = s;
    EXPECT_EQ(ConversationDetail::metaText(r, now, zone), QStringLiteral("Сегодня, 14:05 · 1234 слова · 7 мин чтения"));

    r.state = ConversationRecord::State::processing;
    // Without a summary the length returns: 600 s is 10 minutes.
    r.summary.reset();
    EXPECT_EQ(ConversationDetail::metaText(r, now, zone), QStringLiteral("Сегодня, 14:05 · 10 мин · 1234 слова"));

    // Russian picks the form by the last digit, except for 11 to 14. So 1 and 21 take "слово" and
    // 3 takes "слова", while 12 and 111 take "слов" although they end in 2 and 1.
    const std::pair<int, const char *> plurals[] = {{1, "1 слово"}, {3, "3 слова"}, {12, "12 слов"}, {21, "21 слово"}, {111, "111 слов"}};
    for (const auto &[words, text] : plurals) {
        r.turns = {turn(0, 1, {0}, QStringLiteral("x"), words)};
        EXPECT_TRUE(ConversationDetail::metaText(r, now, zone).endsWith(QString::fromUtf8(text))) << words;
    }
    // A count of zero drops the words part together with its separator.
    r.turns = {turn(0, 1, {0}, QStringLiteral("x"), 0)};
    EXPECT_EQ(ConversationDetail::metaText(r, now, zone), QStringLiteral("Сегодня, 14:05 · 10 мин"));
}

TEST_F(Detail, TheSourceBadgeNamesTheCallItsToolTipAndSymbol)
{
    // The source's fields are a name, an application ID and, for a call in a browser, the host. A
    // host gives the globe, an application the phone and an imported file the document. With no
    // source, all three texts are empty.
    struct Case {
        std::optional<ConversationSource> source;
        const char *name, *help, *symbol;
    } cases[] = {
        {ConversationSource{QStringLiteral("Google Meet"), QStringLiteral("chromium"), QStringLiteral("meet.google.com")},
         "Google Meet", "Звонок на meet.google.com", "globe"},
        {ConversationSource{QStringLiteral("app.zoom.us"), QStringLiteral("chromium"), QStringLiteral("app.zoom.us")},
         "Zoom", "Звонок на app.zoom.us", "globe"},
        {ConversationSource{QStringLiteral("Telegram Desktop"), QStringLiteral("org.telegram.desktop"), std::nullopt},
         "Telegram Desktop", "Звонок в Telegram Desktop", "phone"},
        {ConversationSource{QStringLiteral("планёрка.m4a"), QStringLiteral("vesko.file"), std::nullopt},
         "Из файла", "Загружено из файла «планёрка.m4a»", "doc"},
        {std::nullopt, "", "", ""},
    };
    // Record numbers start at 10 and go up with the cases. The second loop resets `n` to 10 so
    // that each case meets its own record again.
    int n = 10;
    for (const auto &c : cases) {
        ConversationRecord r = makeRecord(n++);
        r.source = c.source;
        store(r);
    }
    signIn();
    detail->setEngine(model.get());
    detail->setShown(true);
    n = 10;
    for (const auto &c : cases) {
        // One page goes through all the records, so a badge left over from the previous record
        // would show up as a failure, above all in the last case, which has no source.
        detail->setRecordID(makeRecord(n++).id);
        settle();
        EXPECT_EQ(detail->header().sourceName(), QString::fromUtf8(c.name)) << c.name;
        EXPECT_EQ(detail->header().sourceHelp(), QString::fromUtf8(c.help)) << c.name;
        EXPECT_EQ(detail->header().sourceSymbol(), QString::fromUtf8(c.symbol)) << c.name;
    }
}

// Walks one page through offer, first run, finished summary, refresh and cancellation, then
// switches to a record without turns.
TEST_F(Detail, TheMainBlockFollowsTurnsSummaryRunAndFailure)
{
    ConversationRecord empty = makeRecord(2);
    // Stored before open(), which signs in and thereby loads both records.
    store(empty);
    open(seed());
    EXPECT_EQ(detail->stateText(), QStringLiteral("ready"));
    EXPECT_EQ(detail->summary().mainBlock(), QStringLiteral("offer"));
    EXPECT_FALSE(detail->summary().bannerShown());

    // Running: the skeleton, no banner yet (no summary to pin it over).
    auto gate = std::make_shared<AsyncEvent>();
    // The gate holds the run open, so that the running state can be looked at before the summary
    // arrives.
    script.push_back({summary(clock.wallNow()), gate});
    detail->startSummaryFromOffer();
    settle();
    EXPECT_EQ(detail->summary().mainBlock(), QStringLiteral("running"));
    EXPECT_TRUE(detail->summary().bannerShown());
    EXPECT_TRUE(detail->summary().bannerFirst()) << "the first summary is made, not updated";
    // Starting from the offer also records the consent to summaries in the model.
    EXPECT_TRUE(model->summaryConsent());

    // Opening the gate lets the summarizer return. The settle that follows is needed for the model
    // to store the answer and the page to read it.
    gate->set();
    settle();
    EXPECT_EQ(detail->summary().mainBlock(), QStringLiteral("summary"));
    EXPECT_FALSE(detail->summary().bannerShown());
    EXPECT_FALSE(detail->summary().refreshing());

    // A refresh: the previous version stays, dimmed, under the running banner.
    auto second = std::make_shared<AsyncEvent>();
    script.push_back({summary(clock.wallNow()), second});
    detail->refreshSummary();
    settle();
    EXPECT_EQ(detail->summary().mainBlock(), QStringLiteral("summary"));
    // What differs from the first run is the existing summary: the block stays "summary" and
    // `refreshing` marks it as being replaced.
    EXPECT_TRUE(detail->summary().refreshing());
    EXPECT_TRUE(detail->summary().bannerShown());
    EXPECT_FALSE(detail->summary().bannerFirst());
    EXPECT_TRUE(detail->summary().bannerFailure().isEmpty());
    // The second gate stays shut, so its summarizer call is still suspended after the cancel.
    // TearDown opens it.
    detail->bannerAction(); // cancels the run
    settle();
    EXPECT_FALSE(detail->summary().refreshing());

    // Without turns the no-speech card wins whatever the model says.
    detail->setRecordID(recordUuid(2));
    // Checked without settle(): changing the record ID updates the page within the call.
    EXPECT_EQ(detail->summary().mainBlock(), QStringLiteral("noSpeech"));
}

// Holds a refresh open at a gate, tries each kind of edit on the old summary, then cancels and
// lets a second run fail.
TEST_F(Detail, WhileANewSummaryIsMadeTheOldOneCannotBeTickedOrEditedAndAFailureKeepsIt)
{
    ConversationRecord r = seed();
    r.summary = summary(clock.wallNow());
    open(r);
    const QString item = keyOf(QStringLiteral("item"));
    const QString point = keyOf(QStringLiteral("point"));
    ASSERT_FALSE(item.isEmpty());

    auto gate = std::make_shared<AsyncEvent>();
    script.push_back({summary(clock.wallNow()), gate});
    // Taken before the run starts. The virtual clock stands still until it is advanced, so the
    // run's start equals this value exactly.
    const QDateTime started = clock.wallNow();
    detail->refreshSummary();
    settle();
    ASSERT_TRUE(detail->summary().refreshing());
    EXPECT_FALSE(detail->summary().bannerFailed());
    EXPECT_EQ(detail->summary().summaryStarted(), started);
    // Moves now five seconds past the start, so the next check can tell a stored start from the
    // current time.
    clock.advance(seconds(5));
    EXPECT_EQ(detail->summary().summaryStarted(), started) << "the run's own start, not now";

    // Ticking, editing and deleting the old summary's lines all do nothing.
    detail->toggleItem(item);
    detail->beginEditing(point);
    detail->deleteLine(point);
    settle();
    // The three refused calls left no trace: nothing ticked, no editor open, and both points of
    // the section still there.
    EXPECT_TRUE(current(1).summary->done.isEmpty());
    EXPECT_FALSE(detail->editingLine());
    EXPECT_EQ(current(1).summary->sections[0].points.size(), 2);

    // The run fails: the old summary stays, the banner shows the failure.
    detail->bannerAction(); // cancels
    settle();
    script.push_back({std::nullopt, nullptr}); // the summarizer throws
    // The same action cancels while a run is going and starts one otherwise, so the settle after
    // the cancel is necessary.
    detail->bannerAction(); // not running: starts again
    settle();
    EXPECT_FALSE(detail->summary().refreshing());
    EXPECT_TRUE(detail->summary().bannerShown());
    EXPECT_TRUE(detail->summary().bannerFailed());
    // The old overview is still in the stored record: a failed run replaces nothing.
    EXPECT_EQ(current(1).summary->overview, QStringLiteral("Обсудили план"));
    EXPECT_EQ(detail->summary().summaryStarted(), clock.wallNow()) << "no run: now";

    // Once nothing runs, a tick lands again.
    detail->toggleItem(item);
    settle();
    // `done` holds positions in the list of items, so the first item appears as 0.
    EXPECT_EQ(current(1).summary->done, QList<int>{0});
}

TEST_F(Detail, FreshnessEndsAtTwelveSecondsOnTheVirtualClock)
{
    ConversationRecord r = seed();
    r.summary = summary(clock.wallNow());
    open(r);
    // Watches the notification itself, since a page that is only asked again would hide a missing
    // signal.
    QSignalSpy changes(&detail->summary(), &ConversationSummaryModel::freshChanged);
    // 11.9 s and then 0.1 s make exactly 12. The limit is exclusive: at 12 s the summary is no
    // longer fresh.
    clock.advance(seconds(11.9));
    EXPECT_TRUE(detail->summary().fresh());
    // Drops whatever was announced earlier, so the count below belongs to the last tenth of a
    // second alone.
    changes.clear();
    clock.advance(seconds(0.1));
    EXPECT_FALSE(detail->summary().fresh());
    EXPECT_EQ(changes.count(), 1); // the page hears the end without another model change
}

TEST_F(Detail, RevealOrdersFollowTheSections)
{
    ConversationRecord r = seed();
    r.summary = summary(clock.wallNow());
    open(r);
    // Gives the order of the first row of that kind, or -1 if there is none; -1 cannot be mistaken
    // for the overview's 0.
    auto reveal = [&](const QString &kind) {
        for (const auto &row : detail->summary().lines().rows())
            if (row.kind == kind)
                return row.reveal;
        return -1;
    };
    // The overview is 0 and the only section takes 2. Decisions, items and the rating follow with
    // 3, 4 and 5, so rows come in from top to bottom.
    EXPECT_EQ(reveal(QStringLiteral("overview")), 0);
    EXPECT_EQ(reveal(QStringLiteral("point")), 2);
    EXPECT_EQ(reveal(QStringLiteral("decision")), 3);
    EXPECT_EQ(reveal(QStringLiteral("item")), 4);
    EXPECT_EQ(detail->summary().ratingReveal(), 5);

    // Without an overview and sections the first section would still be 2; the rating is 4.
    ConversationRecord bare = seed(3);
    ConversationSummary s;
    s.created = clock.wallNow();
    bare.summary = s;
    // The library has already been loaded, so this record goes in through the model and not
    // through store().
    model->save(bare);
    settle();
    detail->setRecordID(bare.id);
    EXPECT_TRUE(detail->summary().lines().rows().isEmpty());
    // With no rows at all, the rating still keeps its place after the empty decisions and items.
    EXPECT_EQ(detail->summary().ratingReveal(), 4);
}

// Goes through five outcomes in turn: an unchanged save, a real edit, a conflicting edit, a line
// that vanished and deletions. Each part works on the record the previous one left.
TEST_F(Detail, LineEditsSaveThroughTheModelAndGuardConflicts)
{
    ConversationRecord r = seed();
    r.summary = summary(clock.wallNow());
    open(r);

    // A no-op save closes the editor and changes nothing.
    const QString point = keyOf(QStringLiteral("point"));
    detail->beginEditing(point);
    EXPECT_EQ(detail->lineDraft(), QStringLiteral("Сдать в пятницу"));
    EXPECT_TRUE(detail->saveLine());
    EXPECT_FALSE(detail->editingLine());
    settle();
    // An undo offer here would mean that the unchanged text had been written after all.
    EXPECT_FALSE(model->pendingUndo().has_value());

    // A real edit is saved with an undo offer.
    detail->beginEditing(point);
    detail->setLineDraft(QStringLiteral("Сдать в понедельник"));
    EXPECT_TRUE(detail->saveLine());
    settle();
    EXPECT_EQ(current(1).summary->sections[0].points[0], QStringLiteral("Сдать в понедельник"));
    ASSERT_TRUE(model->pendingUndo().has_value());

    // Another device changes the edited line's text (its ID stays): refused on save.
    const QString second = keyOf(QStringLiteral("point"), 1);
    detail->beginEditing(second);
    // Clears any earlier alert, so the one checked below can only come from the refused save.
    model->setError(std::nullopt);
    ConversationRecord remote = current(1);
    remote.summary->sections[0].points[1] = QStringLiteral("Проверить макет дважды");
    // Keeps the IDs as they are, so the line under the editor still exists and only its text
    // differs. That is a conflict to report on save, not a vanished line.
    remote.summary->sections[0].pointIDs = current(1).summary->sections[0].pointIDs;
    model->save(remote);
    settle();
    EXPECT_EQ(detail->editingLine(), second); // still open: the ID did not vanish
    detail->setLineDraft(QStringLiteral("Моя правка"));
    EXPECT_FALSE(detail->saveLine());
    // Refused: the editor and the typed text stay under the alert.
    EXPECT_EQ(detail->editingLine(), second);
    EXPECT_EQ(detail->lineDraft(), QStringLiteral("Моя правка"));
    EXPECT_EQ(model->errorTitle(), ConversationsModel::staleEditTitle());
    // The other device's text survives the refused save.
    EXPECT_EQ(current(1).summary->sections[0].points[1], QStringLiteral("Проверить макет дважды"));
    detail->cancelLine();

    // The edited line's ID vanishes (a rebuilt summary): the editor closes with the alert.
    const QString item = keyOf(QStringLiteral("item"));
    detail->beginEditing(item);
    // Cleared again, because the conflict above left the same alert title behind.
    model->setError(std::nullopt);
    ConversationRecord rebuilt = current(1);
    rebuilt.summary->items = {QStringLiteral("Новый шаг")};
    // Without this the new item could keep the old line's ID, and the editor would not notice the
    // replacement. The `done` positions are cleared too, as they referred to the old items.
    rebuilt.summary->itemIDs.clear();
    rebuilt.summary->done.clear();
    rebuilt.summary->normalizeLineIDs();
    model->save(rebuilt);
    settle();
    // Closes without any call on the page: the model change alone is enough.
    EXPECT_FALSE(detail->editingLine());
    EXPECT_EQ(model->errorTitle(), ConversationsModel::staleEditTitle());
    EXPECT_EQ(model->error(), ConversationsModel::staleSummaryLineMessage());

    // Deleting the last point of a section removes the section.
    ConversationRecord single = current(1);
    // The last pair of braces leaves the point IDs empty, and normalizeLineIDs() fills them in
    // before the save.
    single.summary->sections = {{QStringLiteral("Одна"), {QStringLiteral("Последний пункт")}, {}}};
    single.summary->normalizeLineIDs();
    model->save(single);
    settle();
    detail->deleteLine(keyOf(QStringLiteral("point")));
    settle();
    EXPECT_TRUE(current(1).summary->sections.isEmpty());

    // The overview cannot be deleted.
    detail->deleteLine(keyOf(QStringLiteral("overview")));
    settle();
    // The call is accepted silently; the text is simply still there.
    EXPECT_EQ(current(1).summary->overview, QStringLiteral("Обсудили план"));
}

/// The change signals of the page and of its three parts, named "page.…", "header.…",
/// "summary.…" and "turns.…".
class PartSignals {
public:
    // Listening begins with construction, so it is built only after the page has settled. It keeps
    // references into the page and must not outlive it.
    explicit PartSignals(ConversationDetail &detail)
        : m_page(detail)
        , m_header(detail.header())
        , m_summary(detail.summary())
        , m_turns(detail.turns())
    {
    }
    QStringList names() const
    {
        QStringList names;
        // The prefix keeps apart signals with the same name on different parts. Pointers are used
        // because a pair of the listeners themselves would copy them.
        for (const auto &[prefix, heard] : {std::pair{"page.", &m_page}, std::pair{"header.", &m_header},
                                            std::pair{"summary.", &m_summary}, std::pair{"turns.", &m_turns}}) {
            for (const QString &name : heard->names())
                names << QString::fromLatin1(prefix) + name;
        }
        // Sorted, because the order in which the parts announce is not what the tests check.
        names.sort();
        return names;
    }

private:
    vesko::test::ChangeSignals m_page;
    vesko::test::ChangeSignals m_header;
    vesko::test::ChangeSignals m_summary;
    vesko::test::ChangeSignals m_turns;
};

// Runs a table of changes on one page. For each it compares the exact set of signals, so an extra
// announcement fails as surely as a missing one.
TEST_F(Detail, EachChangeAnnouncesOnceOnlyTheValuesThatDiffer)
{
    ConversationRecord r = seed();
    // A minute old, well past the 12 s of freshness, so the end of freshness cannot add a signal
    // of its own.
    r.summary = summary(clock.wallNow().addSecs(-60));
    ConversationRecord other = seed(2);
    store(other);
    open(r);
    const QString id = recordUuid(1);
    const QString point = keyOf(QStringLiteral("point"), 1);

    // `prepare` sets the stage before anyone listens; only what `act` causes is compared with
    // `heard`. An empty `heard` demands silence.
    struct Case {
        const char *what;
        std::function<void()> prepare;
        std::function<void()> act;
        QStringList heard;
    };
    // The cases depend on their order. The rename closes the editor that the typing case left
    // open, and the unchanged setter repeats the question set two cases earlier.
    const QList<Case> cases = {
        {"a summary line edit", [&] { detail->beginEditing(point); detail->setLineDraft(QStringLiteral("Проверить макет заново")); },
         [&] { detail->saveLine(); }, {QStringLiteral("page.editingLineChanged")}},
        {"typing in the editor", [&] { detail->beginEditing(point); }, [&] { detail->setLineDraft(QStringLiteral("Проверить")); },
         {QStringLiteral("page.lineDraftChanged")}},
        {"a rename in the engine", [&] { detail->cancelLine(); }, [&] { model->rename(id, QStringLiteral("Планёрка")); },
         {QStringLiteral("header.titleChanged")}},
        {"another record's rename", {}, [&] { model->rename(other.id, QStringLiteral("Другое")); }, {}},
        {"a changed summary (its rating)", {}, [&] { model->rateSummary(id, true); },
         {QStringLiteral("summary.likedChanged"), QStringLiteral("summary.ratingPromptChanged")}},
        {"a summary request while on the dialogue", [&] { detail->setMode(ConversationDetail::Mode::dialog); },
         [&] { model->openConversation(id, {}, std::nullopt, true); },
         {QStringLiteral("header.copyHelpChanged"), QStringLiteral("page.modeChanged"), QStringLiteral("page.modeNameChanged")}},
        {"typing a question", {}, [&] { detail->setQuestion(QStringLiteral("Кто")); },
         {QStringLiteral("page.questionChanged"), QStringLiteral("summary.sendEnabledChanged")}},
        {"opening the actions", {}, [&] { detail->toggleActions(); }, {QStringLiteral("page.actionsShownChanged")}},
        {"an unchanged setter", {}, [&] { detail->setQuestion(QStringLiteral("Кто")); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.prepare)
            c.prepare();
        // Lets the signals of `prepare` and of the previous case run out before the listeners are
        // attached.
        settle();
        PartSignals announcements(*detail);
        // The list model's own signals are watched separately: PartSignals covers only the page
        // and its three parts.
        QSignalSpy rows(&detail->summary().lines(), &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&detail->summary().lines(), &QAbstractItemModel::modelReset);
        c.act();
        settle();
        QStringList expected = c.heard;
        expected.sort();
        EXPECT_EQ(announcements.names(), expected);
        // A reset would make a view rebuild all its rows, so no change in the table may cause one.
        EXPECT_EQ(resets.count(), 0);
        // Compares the text; two plain char pointers would compare addresses.
        if (c.what == std::string_view("a summary line edit")) {
            // The edited line's row alone, once.
            ASSERT_EQ(rows.count(), 1);
            // dataChanged carries the first and the last changed index. Equal rows mean that the
            // neighbours were not announced.
            const auto first = rows.first().at(0).value<QModelIndex>();
            const auto last = rows.first().at(1).value<QModelIndex>();
            EXPECT_EQ(first.row(), last.row());
            EXPECT_EQ(detail->summary().lines().rows()[first.row()].text, QStringLiteral("Проверить макет заново"));
        } else {
            EXPECT_EQ(rows.count(), 0);
        }
    }
}

// Grows a record by one turn while it is being processed and demands a single insertion, without a
// reset or changes to the rows already shown.
TEST_F(Detail, ANewTurnOfTheRecordBeingProcessedInsertsOneRow)
{
    // A record being processed reads "failed" after a restart: made processing again in memory.
    open(seed());
    ConversationRecord processing = current(1);
    processing.state = ConversationRecord::State::processing;
    model->save(processing);
    settle();
    auto &turns = detail->turns();
    ASSERT_EQ(turns.count(), 3);
    QSignalSpy inserted(&turns, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&turns, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changedRows(&turns, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&turns, &QAbstractItemModel::modelReset);
    vesko::test::ChangeSignals summaryHeard(detail->summary());

    ConversationRecord grown = current(1);
    ConversationTurn added = turn(20, 24, {1}, QStringLiteral("И ещё одно"), 3);
    // Turn IDs here follow the position in the list, so the next one equals the current size, 3.
    added.id = int(grown.turns.size());
    grown.turns.append(added);
    model->save(grown);
    settle();

    ASSERT_EQ(inserted.count(), 1);
    // rowsInserted carries the parent, the first row and the last row. Both being 3 means exactly
    // one row, added at the end.
    EXPECT_EQ(inserted.first().at(1).toInt(), 3);
    EXPECT_EQ(inserted.first().at(2).toInt(), 3);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(changedRows.count(), 0);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(turns.count(), 4);
    EXPECT_EQ(turns.rows().last().text, QStringLiteral("И ещё одно"));
    // The label comes from the record's own naming rule, so the test does not repeat the text.
    EXPECT_EQ(turns.rows().last().label, grown.speakersTitle(QList<int>{1}));
    // Of the summary, only the talk shares move: the new turn is speaker 1's talk.
    EXPECT_EQ(summaryHeard.names(), QStringList{QStringLiteral("speakerSharesChanged")});

    // A ready record lists no turns: the dialogue shows them.
    ConversationRecord ready = current(1);
    ready.state = ConversationRecord::State::ready;
    model->save(ready);
    settle();
    // The rows go away once the record is ready, yet hasTurns() stays true: it speaks of the
    // record, not of the rows listed.
    EXPECT_EQ(turns.count(), 0);
    EXPECT_TRUE(turns.hasTurns());
}

// Compares addresses as well as values, which is what shows that no copy is made.
TEST_F(Detail, ThePartsReadTheEnginesRecordAndKeepNoCopy)
{
    ConversationRecord r = seed();
    open(r);
    const ConversationRecord *shown = detail->current();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown, &model->allRecords().first()) << "the engine's own record, not a copy";
    model->rename(r.id, QStringLiteral("Новое имя"));
    settle();
    // Asked for anew on both sides after the rename. A pointer kept from before the change may no
    // longer be valid, so callers fetch current() again each time.
    EXPECT_EQ(detail->current(), &model->allRecords().first());
    EXPECT_EQ(detail->header().title(), QStringLiteral("Новое имя"));
    // Once the engine forgets the record, so does the page.
    model->setAccount(std::nullopt);
    // Signing out empties the model. The page has to let go of the record and answer with null and
    // an empty title.
    settle();
    EXPECT_EQ(detail->current(), nullptr);
    EXPECT_FALSE(detail->hasRecord());
    EXPECT_TRUE(detail->header().title().isEmpty());
}

// Checks the chip texts through static functions on plain records, then opens the dialogue on the
// page itself.
TEST_F(Detail, MarksQuoteTheirTurnAndOpenTheDialogueWithoutThePlayer)
{
    ConversationRecord r = seed();
    const QString long120 = QString(120, QLatin1Char('a'));
    // Exactly at the limit of 90, so it has to appear whole and without an ellipsis.
    const QString exact90 = QString(90, QLatin1Char('b'));
    r.turns.append(turn(20, 30, {1}, exact90, 1));
    r.turns.append(turn(30, 40, {1}, long120, 1));
    // The last mark lies far behind the last turn, which ends at 40 s.
    r.marks = {0.4, 15, 25, 3725.9};
    open(r);

    // The fraction of a second is cut off, not rounded, and the quoted turn is the one that
    // contains the mark.
    EXPECT_EQ(ConversationDetail::markChipText(r, 0.4), QStringLiteral("Начнём с плана на ёлку · 00:00"));
    EXPECT_EQ(ConversationDetail::markChipText(r, 15), QStringLiteral("Тогда решено окончательно · 00:15"));
    EXPECT_EQ(ConversationDetail::markChipText(r, 25), exact90 + QStringLiteral(" · 00:25"));
    // A mark after the end quotes the last turn. 3725.9 s becomes 3725, which is 62 × 60 + 5, so
    // 62:05: minutes run on past the hour.
    EXPECT_EQ(ConversationDetail::markChipText(r, 3725.9), QString(90, QLatin1Char('a')) + QStringLiteral("… · 62:05"));
    // Cut after 90 characters as read, not UTF-16 units: the flag that ends them stays whole.
    ConversationRecord flagged = r;
    // One character to a reader, but two code points and four UTF-16 units. Cutting at 90 units
    // would split it after the 89 letters.
    const QString flag = QStringLiteral("🇷🇺");
    flagged.turns = {turn(0, 10, {0}, QString(89, QLatin1Char('a')) + flag + QStringLiteral("bc"), 2)};
    EXPECT_EQ(ConversationDetail::markChipText(flagged, 1), QString(89, QLatin1Char('a')) + flag + QStringLiteral("… · 00:01"));

    ConversationRecord silent = r;
    for (ConversationTurn &t : silent.turns)
        t.text.clear();
    // A turn without text leaves the time alone, with no separator before it.
    EXPECT_EQ(ConversationDetail::markChipText(silent, 15), QStringLiteral("00:15"));

    // Speaker 2 begins a turn exactly at 4 s, so the label is added. At 4.5 s no turn starts, and
    // only the time remains.
    EXPECT_EQ(ConversationDetail::momentChipText(r, 4), QStringLiteral("00:04 · Говорящий 2"));
    EXPECT_EQ(ConversationDetail::momentChipText(r, 4.5), QStringLiteral("00:04"));

    settle();
    // Taken after settling, so that pauses from loading the page are not counted.
    const int before = pauses;
    detail->openDialogue(15);
    EXPECT_EQ(detail->mode(), ConversationDetail::Mode::dialog);
    EXPECT_EQ(detail->focus(), 15);
    EXPECT_EQ(pauses, before);
}

TEST_F(Detail, ARefusedQuestionStaysInTheFieldAndATakenOneIsCleared)
{
    auto gate = std::make_shared<AsyncEvent>();
    // The asker holds its own pointer to the gate, and the hook in the model keeps the asker alive
    // while a question waits.
    model->hooks.asker = [gate](QString, QString) -> QCoro::Task<vesko::ConversationAnswer> {
        co_await gate->wait();
        co_return vesko::ConversationAnswer{};
    };
    open(seed());

    detail->setQuestion(QStringLiteral("\n\n"));
    EXPECT_TRUE(detail->summary().sendEnabled()); // line breaks are not trimmed for the button
    detail->submitQuestion();
    // Only line breaks make no question, so the model refuses and the field keeps its content,
    // although the button was enabled.
    EXPECT_EQ(detail->question(), QStringLiteral("\n\n"));

    detail->setQuestion(QStringLiteral(" О чём договорились? "));
    detail->submitQuestion();
    EXPECT_TRUE(detail->question().isEmpty());
    // The model gets the question trimmed of its outer spaces.
    EXPECT_EQ(detail->summary().pendingQuestion(), QStringLiteral("О чём договорились?"));
    EXPECT_FALSE(detail->summary().sendEnabled());
    EXPECT_FALSE(detail->summary().suggestionsShown());

    // One is pending: the model refuses the next, which stays in the field.
    detail->setQuestion(QStringLiteral("Ещё вопрос"));
    detail->submitQuestion();
    EXPECT_EQ(detail->question(), QStringLiteral("Ещё вопрос"));
    // This gate is not in `heldGates`, so TearDown would not open it; the test has to release the
    // pending question itself.
    gate->set();
    settle();
}

TEST_F(Detail, TheHeaderCopiesSharesMovesAndDeletes)
{
    ConversationRecord r = seed();
    r.summary = summary(clock.wallNow());
    open(r);

    EXPECT_EQ(detail->header().copyHelp(), QStringLiteral("Скопировать итоги"));
    detail->copy();
    // Asserted, because the next line indexes the list.
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(copies[0].startsWith(r.title + QStringLiteral("\n\nОбсудили план")));
    EXPECT_TRUE(detail->copied());
    // The second copy follows one second after the first. At the check further down 1.6 s have
    // passed since the first copy but only 0.6 s since the second.
    clock.advance(seconds(1));
    detail->switchMode(QStringLiteral("dialog"));
    EXPECT_EQ(detail->header().copyHelp(), QStringLiteral("Скопировать диалог"));
    detail->copy();
    EXPECT_EQ(copies[1], current(1).dialogueText());
    clock.advance(seconds(0.6));
    EXPECT_FALSE(detail->copied()); // the first timer ends it

    // The popover reopens on its main page.
    detail->toggleActions();
    // Opens the sharing page and then closes the whole popover, which has to reset the inner page
    // as well.
    detail->setSharingShown(true);
    detail->setActionsShown(false);
    EXPECT_FALSE(detail->sharingShown());

    detail->toggleActions();
    detail->share(QStringLiteral("summary"));
    EXPECT_FALSE(detail->actionsShown());
    EXPECT_TRUE(shares.isEmpty()); // one event-loop turn later
    // The single turn of the event loop that the delayed share needs; no clock has to move.
    QCoreApplication::processEvents();
    ASSERT_EQ(shares.size(), 1);
    EXPECT_EQ(shares[0], current(1).summaryShareText());

    ConversationDirectory directory;
    directory.folders = {{QStringLiteral("F1"), QStringLiteral("Работа"), {}, {}, {}, {}}};
    model->setDirectory(directory);
    settle();
    detail->moveToFolder(QStringLiteral("F1"));
    settle();
    EXPECT_EQ(current(1).folderID, QStringLiteral("F1"));
    // Entry 0 of the list stands for "no folder", so the folder F1 is entry 1.
    EXPECT_TRUE(detail->header().folders()[1].toMap().value(QStringLiteral("current")).toBool());
    detail->moveToFolder(QString()); // "Без папки": no folder id, not an empty one
    settle();
    EXPECT_FALSE(current(1).folderID.has_value());
    EXPECT_TRUE(detail->header().folders()[0].toMap().value(QStringLiteral("current")).toBool());

    detail->deleteConversation();
    settle();
    EXPECT_TRUE(current(1).archivedAt.has_value());
    EXPECT_EQ(trashSounds, QList<float>{0.6f});
    // The trash sound belongs to the change, not to the click: with the record already archived
    // nothing changes and nothing sounds.
    detail->deleteConversation(); // already trashed: no second sound
    EXPECT_EQ(trashSounds.size(), 1);
}

TEST_F(Detail, RetentionRemovingTheAudioEmptiesThePlayerAndShowsTheNotice)
{
    ConversationRecord r = seed();
    store(r);
    // Four bytes are enough, since the silent playback never reads the file. It only has to exist
    // before the page opens, because that is when the audio is loaded.
    TestEnvironment::writeFile(folder(1) + QStringLiteral("/audio.wav"), "RIFF");
    open(r);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_TRUE(detail->playerBarShown());
    EXPECT_TRUE(detail->audioNotice().isEmpty());

    // Removes the file through the retention rules, not behind the model's back, so the model can
    // tell the page about it.
    runTask(model->audioRetention().deleteAllAudio({r.id.toLower()}));
    settle();
    EXPECT_FALSE(detail->player().ready());
    EXPECT_FALSE(detail->playerBarShown());
    EXPECT_TRUE(detail->audioNotice().startsWith(QStringLiteral("Аудио осталось ")));
    // Processing again needs the audio, so it is switched off with it.
    EXPECT_FALSE(detail->header().reprocessEnabled());

    // Leaving and the main window's hiding pause the player.
    const int before = pauses;
    // Static: it addresses whichever pages exist, and no page is named.
    ConversationDetail::announceMainWindowHidden();
    detail->setShown(false);
    EXPECT_GE(pauses, before);
}

// The row gets its load function directly, without a page behind it, so each answer and its moment
// are up to the test.
TEST_F(Detail, TheAudioShareRowWalksItsStatesOverAScriptedLoad)
{
    AudioShareRow row;
    auto gate = std::make_shared<AsyncEvent>();
    std::optional<QString> answer;
    // Reads `gate` and `answer` by reference on each call, so the test can exchange both between
    // two calls of appear(). An answer without a value means that there is no audio here.
    row.load = [&]() -> QCoro::Task<std::optional<QString>> {
        co_await gate->wait();
        co_return answer;
    };
    row.unavailable = QStringLiteral("Аудио осталось на другом компьютере");
    row.appear();
    EXPECT_EQ(row.state(), QStringLiteral("checking"));
    EXPECT_FALSE(row.enabled());
    EXPECT_EQ(row.tooltip(), AudioShareRow::defaultTooltip());
    EXPECT_TRUE(row.note().isEmpty());
    gate->set();
    settle();
    EXPECT_EQ(row.state(), QStringLiteral("missing"));
    // Once the audio is known to be missing, the same text serves as note and as tooltip.
    EXPECT_EQ(row.note(), row.unavailable);
    EXPECT_EQ(row.tooltip(), row.unavailable);

    // A source that cannot be read: the preparation fails and the row can be clicked again.
    answer = env.root() + QStringLiteral("/missing.wav");
    // A fresh event that is set before appear(), so this time the load passes without waiting.
    gate = std::make_shared<AsyncEvent>();
    gate->set();
    row.appear();
    settle();
    // Finding a path is enough for "idle". Whether the file can be read turns out only after the
    // click.
    EXPECT_EQ(row.state(), QStringLiteral("idle"));
    int readies = 0;
    row.ready = [&](const QString &) { ++readies; };
    row.click();
    EXPECT_EQ(row.state(), QStringLiteral("preparing"));
    EXPECT_EQ(row.caption(), QStringLiteral("Готовим аудио… 0 %"));
    // The preparation works on its own thread and reports through the event loop, which spinUntil
    // keeps turning.
    ASSERT_TRUE(spinUntil([&] { return row.state() == QStringLiteral("failed"); }));
    EXPECT_EQ(row.note(), AudioShareRow::failureText());
    EXPECT_TRUE(row.enabled());
    // A failure must not reach the ready callback, which is for a finished file.
    EXPECT_EQ(readies, 0);

    // Missing again while failed: the failure text wins and the row is disabled.
    answer.reset();
    row.appear();
    settle();
    // appear() does not wipe the earlier failure: its text stays in the note while the missing
    // audio disables the row.
    EXPECT_EQ(row.note(), AudioShareRow::failureText());
    EXPECT_FALSE(row.enabled());
}

// Each step begins where the previous one ended, so the signals listed are the differences between
// two neighbouring states.
TEST_F(Detail, EachChangeOfTheAudioShareRowAnnouncesOnlyTheValuesItChanged)
{
    AudioShareRow row;
    std::optional<QString> answer;
    row.load = [&]() -> QCoro::Task<std::optional<QString>> { co_return answer; };
    row.unavailable = QStringLiteral("Аудио осталось на другом компьютере");
    // The preparation runs on a thread whose answers wait for the event loop: what click and
    // disappear announce is theirs alone.
    expectAnnouncements(row, {
        {"a title", [&] { row.setTitle(QStringLiteral("Запись")); }, {"captionChanged", "titleChanged"}},
        {"the same title", [&] { row.setTitle(QStringLiteral("Запись")); }, {}},
        {"not on this device",
         [&] {
             // `answer` is still empty, so the row goes from its first state to "missing". It was
             // not enabled before either, hence no enabledChanged.
             row.appear();
             settle();
         },
         {"noteChanged", "stateChanged", "tooltipChanged"}},
        {"found",
         [&] {
             // The path turns "missing" into "idle". The row becomes enabled, and the note and the
             // tooltip lose the unavailable text.
             answer = env.root() + QStringLiteral("/missing.wav");
             row.appear();
             settle();
         },
         {"enabledChanged", "noteChanged", "stateChanged", "tooltipChanged"}},
        {"preparing", [&] { row.click(); }, {"captionChanged", "enabledChanged", "preparingChanged", "stateChanged"}},
        {"gone from the screen", [&] { row.disappear(); }, {"captionChanged", "enabledChanged", "preparingChanged", "stateChanged"}},
    });
}

TEST_F(Detail, ProcessingAndFailurePagesReadTheEngine)
{
    ConversationRecord r = seed();
    r.state = ConversationRecord::State::failed;
    // The second mark drops its fraction: 75.9 s reads 01:15.
    r.marks = {0, 75.9, 3725};
    open(r);
    EXPECT_EQ(detail->stateText(), QStringLiteral("failed"));
    EXPECT_EQ(detail->failedMessage(), QStringLiteral("Аудио сохранено. Можно повторить обработку"));
    EXPECT_EQ(detail->marksSavedText(), QStringLiteral("Отметки сохранены: 00:00, 01:15, 62:05"));
    EXPECT_EQ(detail->statusText(), QStringLiteral("Ждёт обработки"));
    EXPECT_EQ(detail->turns().count(), 0) << "only a record being processed drafts its turns";
    EXPECT_TRUE(detail->retryEnabled());
    detail->deleteFailed();
    settle();
    // Deleting a failed record also only archives it, with the same sound as the header's delete.
    EXPECT_TRUE(current(1).archivedAt.has_value());
    EXPECT_EQ(trashSounds.size(), 1);
}

TEST_F(Detail, SpeakerSharesAddUpToAHundred)
{
    ConversationRecord r = seed();
    // Sorted by talking time: 15 of 20 s make 75 percent, 5 of 20 make 25.
    const auto shares = conversationSpeakerShares(r);
    ASSERT_EQ(shares.size(), 2);
    EXPECT_EQ(shares[0].speaker, 0); // 15 s against 5 s
    open(r);
    const QVariantList listed = detail->summary().speakerShares();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].toMap().value(QStringLiteral("percent")).toInt(), 75);
    EXPECT_EQ(listed[1].toMap().value(QStringLiteral("percent")).toInt(), 25);

    ConversationRecord solo = r;
    solo.turns = {turn(0, 4, {0}, QStringLiteral("Один"), 1)};
    // With a single speaker there is nothing to compare, so the list is empty and not one entry of
    // 100 percent.
    EXPECT_TRUE(conversationSpeakerShares(solo).isEmpty());
}

} // namespace

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

/// A mono 16 kHz 16-bit WAV of a tone, `seconds` long.
QByteArray toneWav(double seconds)
{
    const int rate = 16000;
    const int samples = int(seconds * rate);
    QByteArray data;
    data.resize(samples * 2);
    // WAV samples are little-endian, so the low byte goes first. Writing the bytes one by one
    // keeps the file the same on any machine.
    for (int i = 0; i < samples; ++i) {
        const qint16 value = qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
        data[2 * i] = char(value & 0xff);
        data[2 * i + 1] = char((value >> 8) & 0xff);
    }
    auto le32 = [](quint32 v) {
        const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        return QByteArray(bytes, 4);
    };
    auto le16 = [](quint16 v) {
        const char bytes[2] = {char(v), char(v >> 8)};
        return QByteArray(bytes, 2);
    };
    // The RIFF size counts everything after itself: 4 bytes of "WAVE", 24 of the format chunk and
    // 8 of the data header make 36, plus the samples. Ten seconds are 160000 samples or 320000
    // bytes, so the field holds 320036. The byte rate is rate × 2, at two bytes per mono sample.
    QByteArray wav = QByteArray("RIFF") + le32(36 + data.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate) + le32(rate * 2)
        + le16(2) + le16(16) + "data" + le32(data.size());
    return wav + data;
}

// Counts the folders directly under the share root. The tests read one as a job at work or
// finished, and zero as cleaned up.
int shareFolders()
{
    return int(QDir(AudioShareJob::shareRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

// Uses the real preparation from click to file, then opens the result with libavformat rather than
// going by its suffix.
TEST_F(Detail, ARecordingIsSharedEndToEndAsAnM4AOfItsLength)
{
    ConversationRecord r = seed();
    // The colon and the slash do not belong in a file name; the check below expects them gone and
    // the words parted by single spaces.
    r.title = QStringLiteral("Созвон: план/сроки");
    store(r);
    TestEnvironment::writeFile(folder(1) + QStringLiteral("/audio.wav"), toneWav(10));
    open(r);

    AudioShareRow row;
    // Connects the row to the page, which then supplies the audio's path and receives the finished
    // file. No load function is set by hand here.
    row.setDetail(detail.get());
    detail->toggleActions();
    detail->setSharingShown(true);
    row.appear();
    ASSERT_TRUE(spinUntil([&] { return row.state() == QStringLiteral("idle"); }));
    row.click();
    // The long limit is for real encoding on a slow machine; the wait ends as soon as the page has
    // the file.
    ASSERT_TRUE(spinUntil([&] { return !detail->audioFile().isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(detail->actionsShown());
    EXPECT_TRUE(detail->audioRequested());
    // The row returns to "idle" after success, ready for another click, while the page has closed
    // its popover.
    EXPECT_EQ(row.state(), QStringLiteral("idle"));
    const QString file = detail->audioFile();
    EXPECT_TRUE(file.endsWith(QStringLiteral(".m4a")));
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("Созвон план сроки — "))) << file.toStdString();

    AVFormatContext *format = nullptr;
    ASSERT_EQ(avformat_open_input(&format, file.toUtf8().constData(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
    ASSERT_EQ(format->nb_streams, 1u);
    EXPECT_EQ(format->streams[0]->codecpar->codec_id, AV_CODEC_ID_AAC);
    // The container's duration is an integer in units of 1 / AV_TIME_BASE second, so the division
    // gives seconds.
    const double length = double(format->duration) / AV_TIME_BASE;
    EXPECT_NEAR(length, 10.0, 0.05);
    // Frees the context and sets the pointer to null.
    avformat_close_input(&format);
}

TEST_F(Detail, ClosingTheMenuMidRunLeavesNoFolderAndNoCallback)
{
    ConversationRecord r = seed();
    store(r);
    // Ten minutes of sound, about 19 MB, so that the encoding is still running when the menu
    // closes.
    TestEnvironment::writeFile(folder(1) + QStringLiteral("/audio.wav"), toneWav(600));
    open(r);
    // Removes what other tests left in the share root; otherwise the count of one below could be
    // met by an old folder.
    AudioShareJob::clearShareFolder();

    // Declared outside the scope of the row, because the callback refers to it and the count is
    // read after the row has gone.
    int readies = 0;
    {
        AudioShareRow row;
        row.setDetail(detail.get());
        row.ready = [&](const QString &) { ++readies; };
        row.appear();
        ASSERT_TRUE(spinUntil([&] { return row.state() == QStringLiteral("idle"); }));
        row.click();
        // The folder's appearance shows that the job has really started, so disappear() interrupts
        // work in progress.
        ASSERT_TRUE(spinUntil([&] { return shareFolders() == 1; }, std::chrono::seconds(10)));
        row.disappear();
        EXPECT_EQ(row.state(), QStringLiteral("idle")); // neither progress nor a failure
    }
    // The job's thread notices the cancellation on its own time, after the row is destroyed, so
    // the removal is waited for.
    EXPECT_TRUE(spinUntil([&] { return shareFolders() == 0; }, std::chrono::seconds(20)));
    // The condition is never true, so this simply runs the event loop for 200 ms and gives a
    // queued callback the chance to arrive.
    spinUntil([] { return false; }, std::chrono::milliseconds(200)); // proves no late callback comes
    EXPECT_EQ(readies, 0);
    EXPECT_TRUE(detail->audioFile().isEmpty());
}
