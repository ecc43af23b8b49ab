// What the floating card, the idle pill's capsule and the live view show of a running
// conversation, over scripted facts: the capsule's five contents, warnings, offer texts, the
// live turns and the buttons' order of operations.
#include "changesignals.h"
#include "recordingfakes.h"

#include <conversations/views/recordingstatus.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace vesko;
using Status = ConversationRecordingStatus;
using Problem = CallDetector::Problem;
using vesko::test::ScriptedSource;

namespace {

// An application marked as known and without a site. The offer texts for it say that a call is on
// and promise a summary, where an unknown one only has its microphone use reported.
DetectedCall telegram()
{
    DetectedCall call;
    call.pid = 41;
    call.bundle = QStringLiteral("org.telegram.desktop");
    call.name = QStringLiteral("Telegram");
    call.known = true;
    return call;
}

// A call on a web page: the host sits in the site, next to the browser's own name. Offers for it
// are expected to name the host, not Firefox.
DetectedCall browserOn(const QString &host)
{
    DetectedCall call;
    call.pid = 42;
    call.bundle = QStringLiteral("firefox-esr");
    call.name = QStringLiteral("Firefox");
    call.app = QStringLiteral("Firefox");
    call.site = CallSite::Site{host, QString()};
    return call;
}

// Turn i depends only on i, so a longer record begins with exactly the turns of a shorter one. The
// live list tests need that to tell growth from regrouping. With count 3 the turns start at 0, 65
// and 130 seconds, and their speakers are 0, none and 1.
ConversationRecord recordWithTurns(int count)
{
    ConversationRecord record(QStringLiteral("owner"), QStringLiteral("Созвон с командой"));
    for (int i = 0; i < count; ++i) {
        ConversationTurn turn;
        turn.id = i;
        // A step above one minute makes the clock show both parts: turn 1 starts at 65 seconds and
        // reads 01:05.
        turn.start = 65.0 * i;
        turn.text = QStringLiteral("Реплика %1").arg(i);
        // Odd turns keep an empty speaker list, which gives the tests a turn without a known
        // voice.
        if (i % 2 == 0)
            turn.speakers = {i / 2};
        record.turns.append(turn);
    }
    return record;
}

} // namespace

// Several facts can hold at once, so the cases pin which one wins: preparing over an offer, a
// discarded recording over turned-off offers, and an offer over a recording that has its panel.
TEST(RecordingStatus, TheCapsuleShowsExactlyOneContentAndThePillGivesWayForIt)
{
    struct Case {
        const char *name;
        RecordingFacts facts;
        Status::CapsuleContent content;
        // Kept apart from the content because the two can disagree: an offer during a recording
        // with the panel fills the capsule, yet showsConversation() stays false.
        bool pillGivesWay;
    };
    // Builds each case from default facts, so a case spells out only what differs from nothing
    // going on.
    auto facts = [](auto change) {
        RecordingFacts f;
        change(f);
        return f;
    };
    const Case cases[] = {
        {"nothing going on", {}, Status::CapsuleContent::None, false},
        {"preparing wins over an offer", facts([](RecordingFacts &f) { f.preparingFor = 3; f.offer = telegram(); }),
         Status::CapsuleContent::Preparing, true},
        {"compact recording", facts([](RecordingFacts &f) { f.recording = true; f.compact = true; }), Status::CapsuleContent::Recording, true},
        {"recording with the panel: no capsule", facts([](RecordingFacts &f) { f.recording = true; }), Status::CapsuleContent::None, false},
        {"recording with the panel and an offer: the offer", facts([](RecordingFacts &f) { f.recording = true; f.offer = telegram(); }),
         Status::CapsuleContent::Offer, false},
        {"an offer", facts([](RecordingFacts &f) { f.offer = telegram(); }), Status::CapsuleContent::Offer, true},
        {"discarded before offers off", facts([](RecordingFacts &f) { f.discarded = QStringLiteral("Разговор не сохранён"); f.offersTurnedOff = true; }),
         Status::CapsuleContent::Discarded, true},
        {"offers turned off", facts([](RecordingFacts &f) { f.offersTurnedOff = true; }), Status::CapsuleContent::OffersOff, true},
    };
    for (const Case &c : cases) {
        ScriptedSource source;
        // The facts are written directly, with no changed() signal, so the status must show them
        // without having been told of a change.
        source.current = c.facts;
        Status status(source);
        EXPECT_EQ(status.capsuleContent(), c.content) << c.name;
        EXPECT_EQ(status.showsConversation(), c.pillGivesWay) << c.name;
    }
}

// Only warning() switches to the countdown. The problem's title, its detail and the restart button
// keep their values beneath it, as the case with both set shows.
TEST(RecordingStatus, ACountdownTakesThePlaceOfASoundProblem)
{
    struct Case {
        const char *name;
        std::optional<Problem> problem;
        // Seconds until the automatic finish; empty when none is planned. A negative value means
        // that the moment has already passed.
        std::optional<double> endsIn;
        Status::Warning warning;
        QString title, detail, countdown;
        bool restart, micHeard, callHeard;
    };
    // The countdown rounds up and stops at zero: 9.2 reads 10, 7.0 stays 7 and -2.5 reads 0. A
    // restart is offered only for missing call sound, since the microphone's problem has a
    // different remedy.
    const Case cases[] = {
        {"all heard", std::nullopt, std::nullopt, Status::Warning::None, {}, {}, {}, false, true, true},
        {"no call sound", Problem::noCallSound, std::nullopt, Status::Warning::Problem, QStringLiteral("Не слышно собеседника"),
         QStringLiteral("Звук звонка не приходит. Перезапуск обычно помогает"), {}, true, true, false},
        {"no microphone sound: no restart", Problem::noMicSound, std::nullopt, Status::Warning::Problem,
         QStringLiteral("Не слышно микрофона"), QStringLiteral("Проверь, что микрофон не выключен"), {}, false, false, true},
        {"ending over a problem", Problem::noCallSound, 9.2, Status::Warning::Ending, QStringLiteral("Не слышно собеседника"),
         QStringLiteral("Звук звонка не приходит. Перезапуск обычно помогает"), QStringLiteral("Завершим запись через 10 с"), true, true, false},
        {"whole seconds left", std::nullopt, 7.0, Status::Warning::Ending, {}, {}, QStringLiteral("Завершим запись через 7 с"), false, true, true},
        {"a finish already due reads 0", std::nullopt, -2.5, Status::Warning::Ending, {}, {}, QStringLiteral("Завершим запись через 0 с"), false, true, true},
    };
    for (const Case &c : cases) {
        ScriptedSource source;
        source.current.recording = true;
        source.current.problem = c.problem;
        source.current.endsIn = c.endsIn;
        // The reason is set in every case, including those without a planned finish, so it is also
        // checked that a reason alone starts no countdown.
        source.current.endReason = QStringLiteral("Звонок закончился");
        Status status(source);
        EXPECT_EQ(status.warning(), c.warning) << c.name;
        EXPECT_EQ(status.problemTitle(), c.title) << c.name;
        EXPECT_EQ(status.problemDetail(), c.detail) << c.name;
        EXPECT_EQ(status.countdownText(), c.countdown) << c.name;
        EXPECT_EQ(status.canRestartCallAudio(), c.restart) << c.name;
        EXPECT_EQ(status.micHeard(), c.micHeard) << c.name;
        EXPECT_EQ(status.callHeard(), c.callHeard) << c.name;
        // The end date follows the presence of endsIn, not its sign, so a finish that is 2.5
        // seconds overdue still has a valid date.
        EXPECT_EQ(status.endsAtDate().isValid(), c.endsIn.has_value()) << c.name;
    }
}

// Each case edits one baseline and lists the complete set of signals expected. A missing signal
// would leave a view stale, and an extra one fails the comparison too.
TEST(RecordingStatus, AChangeOfTheFactsAnnouncesOnlyTheValuesItChanged)
{
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(RecordingFacts &);
        QStringList heard;
    };
    // The names in each list are in alphabetical order, and the lists are compared with their
    // order, so a new signal has to go in its place. Values are compared as shown, not as stored:
    // moving elapsed from 5 to 5.4 keeps the same second on the clock and announces nothing, while
    // 6 does.
    const Case cases[] = {
        {"the same facts again", [](RecordingFacts &) {}, {}},
        {"the clock moves", [](RecordingFacts &f) { f.elapsed = 6; }, {"elapsedTextChanged"}},
        {"the clock moves within its second", [](RecordingFacts &f) { f.elapsed = 5.4; }, {}},
        {"folding", [](RecordingFacts &f) { f.compact = true; }, {"capsuleContentChanged"}},
        {"the call falls silent", [](RecordingFacts &f) { f.problem = Problem::noCallSound; },
         {"callHeardChanged", "canRestartCallAudioChanged", "problemDetailChanged", "problemTitleChanged", "warningChanged"}},
        {"the microphone falls silent", [](RecordingFacts &f) { f.problem = Problem::noMicSound; },
         {"micHeardChanged", "problemDetailChanged", "problemTitleChanged", "warningChanged"}},
        {"an automatic finish", [](RecordingFacts &f) { f.endsIn = 7; }, {"countdownTextChanged", "endsAtDateChanged", "warningChanged"}},
        {"its reason", [](RecordingFacts &f) { f.endReason = QStringLiteral("Звонок закончился"); }, {"endReasonChanged"}},
        {"a mark", [](RecordingFacts &f) { f.running->marks = {3.0}; }, {"markTitleChanged"}},
        {"a renamed record", [](RecordingFacts &f) { f.running->title = QStringLiteral("Планёрка"); }, {"titleChanged"}},
        {"the call's own sound", [](RecordingFacts &f) { f.hearsCall = true; }, {"callDetailChanged", "hearsCallChanged"}},
        {"the preview paused", [](RecordingFacts &f) { f.livePreviewPaused = true; }, {"livePreviewPausedChanged"}},
        {"an offer over the panel", [](RecordingFacts &f) { f.offer = telegram(); },
         {"capsuleContentChanged", "ignoreTitleChanged", "offerDescriptionChanged", "offerQuestionChanged"}},
        {"the recording ends and is discarded",
         [](RecordingFacts &f) {
             // The running record stays in the facts here, so the title announces nothing. The
             // capsule goes from empty to the discarded text.
             f.recording = false;
             f.discarded = QStringLiteral("Разговор не сохранён");
         },
         {"capsuleContentChanged", "discardedTextChanged", "recordingChanged"}},
        {"a preparation",
         [](RecordingFacts &f) {
             // The capsule goes from empty, as the panel was showing the recording, to the
             // preparation, and the preparation's clock leaves 00:00.
             f.recording = false;
             f.preparingFor = 2;
         },
         {"capsuleContentChanged", "preparingClockChanged", "recordingChanged"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSource source;
        source.current.recording = true;
        source.current.elapsed = 5;
        // The mark and rename cases write through running, so the baseline must hold a record;
        // dereferencing an empty optional is undefined.
        source.current.running = recordWithTurns(1);
        Status status(source);
        // Listening starts after the status has been built over the baseline, so the names heard
        // come from the one set() below.
        vesko::test::ChangeSignals heard(status);
        // The edit is made on a copy and handed over through set(), so the source goes from the
        // old facts to the new in one step.
        RecordingFacts changed = source.current;
        c.change(changed);
        source.set(changed);
        EXPECT_EQ(heard.names(), c.heard);
    }
}

// The wording has three forms. A site is named by its host, a known application by its name, and
// anything else is reported only as something using the microphone. The question is more confident
// for the known application alone.
TEST(RecordingStatus, OffersNameTheirCallAndItsIgnoreButtonNamesTheHostOrTheApplication)
{
    // Neither known nor on a site, so this call takes the cautious wording.
    DetectedCall zoomApp;
    zoomApp.name = QStringLiteral("zoom-wrapper");
    zoomApp.known = false;
    struct Case {
        DetectedCall offer;
        QString description, question, ignore;
    };
    const Case cases[] = {
        {telegram(), QStringLiteral("Идёт звонок в Telegram"), QStringLiteral("Записать? Будут итоги и задачи"),
         QStringLiteral("Не предлагать для Telegram")},
        {browserOn(QStringLiteral("calls.example.org")), QStringLiteral("Идёт звонок на calls.example.org"),
         QStringLiteral("Это разговор? Можно записать"), QStringLiteral("Не предлагать для calls.example.org")},
        {zoomApp, QStringLiteral("Микрофон занят: zoom-wrapper"), QStringLiteral("Это разговор? Можно записать"),
         QStringLiteral("Не предлагать для zoom-wrapper")},
    };
    for (const Case &c : cases) {
        ScriptedSource source;
        source.current.offer = c.offer;
        Status status(source);
        EXPECT_EQ(status.offerDescription(), c.description);
        EXPECT_EQ(status.offerQuestion(), c.question);
        EXPECT_EQ(status.ignoreTitle(), c.ignore);
    }
}

// Checks the texts first with no facts at all, then with a running record, and last which source
// calls the buttons make and in what order.
TEST(RecordingStatus, TheRunningRecordsTextsAndButtonsActInTheirOrder)
{
    ScriptedSource source;
    Status status(source);
    // Before any facts arrive the texts already have usable values: no count on the mark button,
    // sound through the microphone and a zero clock.
    EXPECT_EQ(status.markTitle(), QStringLiteral("Отметить"));
    EXPECT_EQ(status.callDetail(), QStringLiteral("Через микрофон"));
    EXPECT_EQ(status.preparingClock(), QStringLiteral("00:00"));

    RecordingFacts f;
    f.recording = true;
    // The clock drops the fraction: 754.9 seconds is 12 minutes and 34 seconds, where rounding
    // would give 12:35.
    f.elapsed = 754.9;
    f.hearsCall = true;
    f.running = recordWithTurns(0);
    // A single mark is enough for the button to carry a count; the time of the mark does not
    // appear in it.
    f.running->marks = {12.0};
    source.set(f);
    EXPECT_EQ(status.elapsedText(), QStringLiteral("12:34"));
    EXPECT_EQ(status.markTitle(), QStringLiteral("Отметить · 1"));
    EXPECT_EQ(status.title(), QStringLiteral("Созвон с командой"));
    EXPECT_EQ(status.callDetail(), QStringLiteral("Звук звонка"));

    f.preparingFor = -0.4; // the wall clock stepped back
    source.set(f);
    EXPECT_EQ(status.preparingClock(), QStringLiteral("00:00"));

    // "Записать" withdraws the offer first, so it does not come back for this call.
    status.recordOffer();
    // Restoring offers makes two source calls: it turns them on, then hides the notice that they
    // were off.
    status.restoreOffers();
    status.hideOffersTurnedOff();
    status.fold();
    status.expand();
    // Five button presses give seven calls, because recording an offer and restoring offers each
    // make two. The second hideOffersOff comes from pressing hide by itself.
    EXPECT_EQ(source.calls, (QStringList{"dismiss", "start", "offersOn", "hideOffersOff", "hideOffersOff", "fold", "expand"}));
}

// The model must keep its rows while the transcript only grows, because a reset makes a view
// rebuild all its rows. The test counts the model's signals to tell the two apart.
TEST(RecordingStatus, LiveTurnsGrowInPlaceAndStartOverWhenRegrouped)
{
    ScriptedSource source;
    Status status(source);
    ConversationLiveTurns &turns = *status.turns();
    // These count signals, not rows: the first two turns arrive together and raise inserted by 1.
    int inserted = 0, resets = 0, changed = 0;
    QObject::connect(&turns, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(&turns, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&turns, &QAbstractItemModel::dataChanged, [&] { ++changed; });

    RecordingFacts f;
    f.recording = true;
    f.running = recordWithTurns(2);
    source.set(f);
    ASSERT_EQ(turns.rowCount(), 2);
    EXPECT_EQ(inserted, 1);
    const QModelIndex second = turns.index(1);
    // Turn 0 has speaker 0, so it gets some palette index; which one is left open.
    EXPECT_EQ(turns.data(turns.index(0), ConversationLiveTurns::ColorIndexRole).toInt() >= 0, true);
    EXPECT_EQ(turns.data(second, ConversationLiveTurns::ColorIndexRole).toInt(), -1) << "no speakers: the muted colour";
    // The expected name for a turn without speakers comes from the record itself, so the model has
    // to agree with the record's wording.
    EXPECT_EQ(turns.data(second, ConversationLiveTurns::SpeakersRole).toString(), f.running->speakersTitle({}));
    EXPECT_EQ(turns.data(second, ConversationLiveTurns::ClockRole).toString(), QStringLiteral("01:05"));

    // The last turn's text grows and a turn is added: one change, one insertion, no reset.
    f.running = recordWithTurns(3);
    // Turns 0 and 2 are left as built. Turn 0 matches the row already shown, turn 1 differs by its
    // text and turn 2 is new.
    f.running->turns[1].text += QStringLiteral(" и ещё");
    source.set(f);
    EXPECT_EQ(turns.rowCount(), 3);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(inserted, 2);
    EXPECT_EQ(resets, 0);
    source.set(f);
    // The sum stands for 1 change, 2 insertions and 0 resets, so any further signal from the
    // repeated facts would raise it above 3.
    EXPECT_EQ(changed + inserted + resets, 3) << "the same turns change nothing";

    // A regrouping that drops turns starts over; the recording's end empties the list.
    f.running = recordWithTurns(1);
    // Going from three turns to one cannot be expressed as growth, so the model resets once and
    // holds the single remaining turn.
    source.set(f);
    EXPECT_EQ(turns.rowCount(), 1);
    EXPECT_EQ(resets, 1);
    // Only the record goes away while recording stays true, so the list empties because of the
    // missing record.
    f.running.reset();
    source.set(f);
    EXPECT_EQ(turns.rowCount(), 0);
}
