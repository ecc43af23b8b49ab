// The voice screens over the engine on a temporary library: the recognised-voice row, the
// namer, the who-spoke card, the share segment and the speaker count.
#include "changesignals.h"
#include "enginefixture.h"

#include "contactpicker.h"
#include "peoplerules.h"
#include "speakercount.h"
#include "speakernamer.h"
#include "voicecards.h"
#include "voicepreview.h"
#include "virtualclock.h"

#include <conversations/player/conversationplayer.h>

#include <QSignalSpy>

#include <cmath>

using namespace vesko;
using namespace vesko::test;

namespace {

using vesko::test::turn;

/// A unit print at `cosine` to (1, 0).
QList<float> screenPrint(double cosine) { return {float(cosine), float(std::sqrt(1 - cosine * cosine))}; }

// Fixed ids let a test link a voice to a directory person before any model exists, and let it
// check the link afterwards.
const QString kScreenVera = QStringLiteral("b2000000-0000-4000-8000-000000000001");
const QString kScreenOleg = QStringLiteral("b2000000-0000-4000-8000-000000000002");

/// One turn per speaker, in the given order, each with its print and person.
ConversationRecord screenRecord(int n, const QList<std::pair<int, QList<float>>> &prints, const std::map<int, QString> &people = {})
{
    // The caller's order of prints becomes both the order of the turns and speakerOrder, so the
    // first entry is "Говорящий 1".
    ConversationRecord r = makeRecord(n);
    double t = 0;
    for (const auto &[speaker, print] : prints) {
        // Turns last 2 s and follow each other without gaps: three speakers fill 0–2, 2–4 and 4–6.
        // That is why tests that add a turn to three voices start it at 6. Three words are enough
        // for the turn to be quoted in a summary.
        r.turns.append(turn(t, t + 2, {speaker}, QStringLiteral("говорит голос %1").arg(speaker), 3));
        r.speakerOrder.append(speaker);
        // An empty print means no entry at all for the speaker, which is how a test gets a voice
        // that matches nobody.
        if (!print.isEmpty())
            r.voicePrints[speaker] = print;
        t += 2;
    }
    r.turns = ConversationTurn::renumbered(r.turns);
    for (const auto &[speaker, person] : people) {
        r.speakerPeople[speaker] = person;
        // Any person other than Vera is written as "Олег", while the directory calls him "Олег
        // Смирнов". An expectation of the full name therefore shows that it came from the
        // directory.
        r.speakerNames[speaker] = person == kScreenVera ? QStringLiteral("Вера") : QStringLiteral("Олег");
    }
    return r;
}

// Tests first store the directory and the records, then sign in, then attach a screen with
// setEngine, setRecordID and, where it has one, setSpeaker. The screens are given a raw pointer to
// the fixture's model; as locals of the test body they are destroyed before the fixture is.
class VoiceScreens : public Recording {
protected:
    void seedScreenPeople()
    {
        ConversationDirectory directory;
        directory.people = {{kScreenVera, QStringLiteral("Вера"), false, {}, kStart},
                            {kScreenOleg, QStringLiteral("Олег Смирнов"), false, {}, kStart}};
        storeDirectory(directory);
    }
    /// Vera's voice is (1, 0), Oleg's (0, 1), each known from one named conversation.
    void seedKnownVoices()
    {
        seedScreenPeople();
        // Cosines 1 and 0 give perpendicular prints, so a test print can be close to one person
        // and far from the other. 0.98 becomes about (0.98, 0.20), near Vera; 0.05 becomes about
        // (0.05, 1.00), near Oleg.
        store(screenRecord(1, {{0, screenPrint(1)}}, {{0, kScreenVera}}));
        store(screenRecord(2, {{0, screenPrint(0)}}, {{0, kScreenOleg}}));
    }
    /// Voice 1 of conversation 3, whose three voices begin with Vera's.
    void showSecondOfThreeVoices(SpeakerNamerModel &namer)
    {
        seedScreenPeople();
        // None of the voices has a print, so nothing the namer shows can come from a voice match;
        // Vera is known here only through her link to voice 0.
        store(screenRecord(3, {{0, {}}, {1, {}}, {2, {}}}, {{0, kScreenVera}}));
        signIn();
        namer.setEngine(model.get());
        namer.setRecordID(recordUuid(3));
        namer.setSpeaker(1);
    }
    // Stands in for a restart of the application: stored conversations are read again, while what
    // only the old model remembered is gone. A screen holding model.get() has to be destroyed
    // before this call, or its pointer dangles.
    void restartModel()
    {
        model.reset();
        drain();
        SetUp();
        signIn();
    }
};

// Keeps the callback instead of showing a picker, so the test decides when the contact comes back
// and what may change in the meantime. available() returns true to switch on the contact path,
// which is off in the namer test without a picker.
class RecordingPicker final : public ContactPicker {
public:
    bool available() const override { return true; }
    void present(Picked picked) override { handler = std::move(picked); }
    Picked handler;
};

} // namespace

TEST_F(VoiceScreens, ConfirmingARecognisedVoiceAndUndoingBringsTheSuggestionBack)
{
    seedKnownVoices();
    // Only voice 0 can be recognised. Voice 1 has no print, so once voice 0 is confirmed the row
    // has nothing left to suggest and hides.
    store(screenRecord(3, {{0, screenPrint(0.98)}, {1, {}}}));
    signIn();
    RecognizedVoice row;
    row.setEngine(model.get());
    row.setRecordID(recordUuid(3));
    ASSERT_TRUE(row.shown());
    EXPECT_EQ(row.speaker(), 0);
    EXPECT_EQ(row.title(), QStringLiteral("Узнал по голосу: Вера"));
    // Speaker indexes start at 0 and the shown number at 1, so "Говорящий 1" quotes the turn of
    // voice 0.
    EXPECT_EQ(row.description(), QStringLiteral("Говорящий 1 · «говорит голос 0»"));
    EXPECT_EQ(row.confirmTitle(), QStringLiteral("Да, это Вера"));
    EXPECT_EQ(row.declineHelp(), QStringLiteral("Это не Вера"));
    EXPECT_EQ(row.initials(), QStringLiteral("В"));
    EXPECT_EQ(row.paletteIndex(), personColorIndex(kScreenVera)) << "the avatar in the person's colour";

    row.confirm();
    EXPECT_FALSE(row.shown());
    // With nothing to show the row reports -1 instead of a palette entry.
    EXPECT_EQ(row.paletteIndex(), -1);
    // Confirming writes both the link to the person and the name; the screens read the two
    // separately.
    EXPECT_EQ(current(3).speakerPeople.at(0), kScreenVera);
    EXPECT_EQ(current(3).speakerNames.at(0), QStringLiteral("Вера"));
    ASSERT_TRUE(model->pendingUndo());
    EXPECT_EQ(model->pendingUndo()->label, QStringLiteral("Голос подписан"));
    // The wave marks the voice that has just been named, so it has to carry the speaker and not
    // only the fact of naming.
    ASSERT_TRUE(model->namedWave());
    EXPECT_EQ(model->namedWave()->speaker, 0);

    // The row is not touched here: it has to notice the restored record by itself. Confirming does
    // not count as declining, so the same suggestion is allowed to return.
    model->undo();
    ASSERT_TRUE(row.shown());
    EXPECT_EQ(row.personName(), QStringLiteral("Вера"));
    EXPECT_FALSE(current(3).speakerPeople.count(0));
}

TEST_F(VoiceScreens, DecliningMovesToTheNextVoiceUntilTheApplicationRestarts)
{
    seedKnownVoices();
    // Voice 0 is close to Vera and voice 1 to Oleg, so declining the first leaves a second
    // suggestion to move on to.
    store(screenRecord(3, {{0, screenPrint(0.98)}, {1, screenPrint(0.05)}}));
    signIn();
    // Held by pointer because the row must be gone before restartModel destroys the model it
    // points to.
    auto row = std::make_unique<RecognizedVoice>();
    row->setEngine(model.get());
    row->setRecordID(recordUuid(3));
    ASSERT_TRUE(row->shown());
    EXPECT_EQ(row->personName(), QStringLiteral("Вера"));
    row->decline();
    ASSERT_TRUE(row->shown());
    EXPECT_EQ(row->speaker(), 1);
    EXPECT_EQ(row->personName(), QStringLiteral("Олег Смирнов"));
    // The button shortens the name to its first word, while the help text keeps it whole.
    EXPECT_EQ(row->confirmTitle(), QStringLiteral("Да, это Олег"));
    EXPECT_EQ(row->declineHelp(), QStringLiteral("Это не Олег Смирнов"));
    row->decline();
    EXPECT_FALSE(row->shown());
    // A refusal leaves no trace in the record; nobody is linked after both voices have been
    // declined.
    EXPECT_TRUE(current(3).speakerPeople.empty());

    // Not while the record is being processed, nor while the who-spoke card is asked for.
    row.reset();
    restartModel();
    row = std::make_unique<RecognizedVoice>();
    row->setEngine(model.get());
    row->setRecordID(recordUuid(3));
    ASSERT_TRUE(row->shown());
    // Vera was declined earlier in this test. Her return shows that refusals live in the model and
    // are not stored.
    EXPECT_EQ(row->personName(), QStringLiteral("Вера"));
    model->setIntroduce(recordUuid(3));
    EXPECT_FALSE(row->shown());
    // The card's request is cleared first, so that the next hiding can only be due to the
    // processing.
    model->setIntroduce(std::nullopt);
    model->reprocess(recordUuid(3), 2);
    EXPECT_FALSE(row->shown());
    // Ends the run that reprocess started, so the test does not leave it held.
    finishPipeline();
}

TEST_F(VoiceScreens, TheNamerOffersTheLookalikeFirstAndReusesPeopleByName)
{
    seedKnownVoices();
    ConversationRecord record = screenRecord(3, {{0, screenPrint(0.98)}, {1, {}}});
    // Three kinds of title: one that equals the look-alike apart from case, one unknown to the
    // directory, and one that is a directory person. Vera must not appear twice, Антон becomes a
    // plain name and Oleg is offered as a person.
    record.callTitles = {QStringLiteral("вера"), QStringLiteral("Антон"), QStringLiteral("Олег Смирнов")};
    store(record);
    signIn();
    SpeakerNamerModel namer;
    namer.setEngine(model.get());
    namer.setRecordID(recordUuid(3));
    namer.setSpeaker(0);
    // The voice speaks for 2 s, and the summary still says one minute.
    EXPECT_EQ(namer.voiceSummaryText(), QStringLiteral("Говорит 1 мин · например «говорит голос 0»"));
    EXPECT_TRUE(namer.hasPreview());
    EXPECT_TRUE(namer.canMerge());
    EXPECT_FALSE(namer.canRemoveName());
    EXPECT_FALSE(namer.contactsAvailable()); // no address book on Linux
    EXPECT_EQ(namer.allTurnsTitle(), QStringLiteral("Все реплики · 1"));
    // A reference to the namer's own rows, so the checks further down see the list as it is after
    // each change.
    const PeopleRows &answers = *namer.answers();
    // The look-alike, the person the call names, the user from the profile, one new call name.
    ASSERT_EQ(answers.count(), 4);
    EXPECT_EQ(answers.value(0, QStringLiteral("name")).toString(), QStringLiteral("Вера"));
    EXPECT_EQ(answers.value(0, QStringLiteral("caption")).toString(), QStringLiteral("похоже по голосу"));
    EXPECT_EQ(answers.value(1, QStringLiteral("name")).toString(), QStringLiteral("Олег Смирнов"));
    EXPECT_EQ(answers.value(1, QStringLiteral("caption")).toString(), QStringLiteral("в звонке"));
    EXPECT_EQ(answers.value(1, QStringLiteral("initials")).toString(), QStringLiteral("ОС"));
    EXPECT_EQ(answers.value(2, QStringLiteral("name")).toString(), QStringLiteral("Анна Петрова"));
    EXPECT_EQ(answers.value(2, QStringLiteral("caption")).toString(), QString());
    EXPECT_EQ(answers.value(3, QStringLiteral("kind")).toString(), QStringLiteral("call"));
    EXPECT_EQ(answers.value(3, QStringLiteral("name")).toString(), QStringLiteral("Антон"));
    EXPECT_EQ(answers.value(3, QStringLiteral("caption")).toString(), QStringLiteral("из окна звонка"));
    EXPECT_TRUE(answers.value(3, QStringLiteral("dashed")).toBool());

    QSignalSpy done(&namer, &SpeakerNamerModel::done);
    // A name made only of spaces must neither close the panel nor create a person, hence no done
    // signal and no link.
    namer.setName(QStringLiteral("   "));
    namer.submitName();
    EXPECT_EQ(done.count(), 0);
    EXPECT_TRUE(current(3).speakerPeople.empty());

    // Spaces and case are ignored when the typed name is looked up, and the record then takes the
    // directory's spelling, not the typed one.
    namer.setName(QStringLiteral("  ОЛЕГ СМИРНОВ "));
    namer.submitName();
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(current(3).speakerPeople.at(0), kScreenOleg);
    EXPECT_EQ(current(3).speakerNames.at(0), QStringLiteral("Олег Смирнов"));
    const qsizetype known = model->directory().people.size();
    // Typing alone must leave the directory unchanged; only submitting or choosing an answer names
    // the voice.
    namer.setName(QStringLiteral("вера"));
    EXPECT_EQ(model->directory().people.size(), known);
    // The linked person is checked; the name can be removed now.
    EXPECT_TRUE(namer.canRemoveName());
    bool checked = false;
    // Found by person id and not by position, since linking a person may change the order of the
    // answers.
    for (int i = 0; i < answers.count(); ++i) {
        if (answers.value(i, QStringLiteral("personID")).toString() == kScreenOleg)
            checked = answers.value(i, QStringLiteral("linked")).toBool();
    }
    EXPECT_TRUE(checked);

    namer.removeName();
    EXPECT_EQ(done.count(), 2);
    EXPECT_EQ(model->pendingUndo()->label, QStringLiteral("Имя убрано"));
    // Removing the name has to clear the link as well; a link left behind would still tie the
    // voice to Oleg.
    EXPECT_TRUE(current(3).speakerNames.empty());
    EXPECT_TRUE(current(3).speakerPeople.empty());

    // A call-window name becomes a person of the directory.
    const qsizetype people = model->directory().people.size();
    // With the name removed the answers are back to the first list, so row 3 is Антон again. The
    // index means a row of answers, not a speaker.
    namer.chooseAnswer(3);
    EXPECT_EQ(done.count(), 3);
    EXPECT_EQ(current(3).speakerNames.at(0), QStringLiteral("Антон"));
    EXPECT_EQ(model->directory().people.size(), people + 1);
}

// The steps run in order on one namer, and each starts from the state the previous one left, so
// moving or removing a step changes what the later ones should announce.
TEST_F(VoiceScreens, EachChangeOfTheNamerAnnouncesOnlyTheValuesItChanged)
{
    SpeakerNamerModel namer;
    showSecondOfThreeVoices(namer);
    // Going from voice 1 to voice 2 changes the preview and the quote, but both voices have one
    // solo turn, so the turn count and its title must stay silent. Only voice 0 is named, so
    // canRemoveName changes when the namer reaches it and again when the name is removed.
    expectAnnouncements(namer, {
        {"a typed name", [&] { namer.setName(QStringLiteral("Вера")); }, {"nameChanged"}},
        {"the same name", [&] { namer.setName(QStringLiteral("Вера")); }, {}},
        {"the merge list", [&] { namer.setMerging(true); }, {"mergingChanged"}},
        {"another unnamed voice", [&] { namer.setSpeaker(2); },
         {"previewEndChanged", "previewStartChanged", "previewTurnIDChanged", "speakerChanged", "voiceSummaryChanged"}},
        {"the named voice", [&] { namer.setSpeaker(0); },
         {"canRemoveNameChanged", "previewEndChanged", "previewStartChanged", "previewTurnIDChanged", "speakerChanged",
          "voiceSummaryChanged"}},
        {"its name removed", [&] { namer.removeName(); }, {"canRemoveNameChanged"}},
        {"a short turn more elsewhere",
         [&] {
             ConversationRecord r = current(3);
             // The new turn is shorter than voice 0's first one and has a single word. The preview
             // therefore stays on the 0–2 s turn, the quote stays the same and 3 s still reads as
             // one minute; only the number of solo turns grows from 1 to 2.
             r.turns.append(turn(6, 7, {0}, QStringLiteral("да"), 1));
             r.turns = ConversationTurn::renumbered(r.turns);
             // Saved through the model and not through the namer, to show that the namer follows
             // changes made by others.
             model->save(r);
         },
         {"allTurnsTitleChanged", "soloTurnCountChanged"}},
    });
}

TEST_F(VoiceScreens, NamingAVoiceAfterAnotherVoicesPersonMergesThem)
{
    SpeakerNamerModel namer;
    showSecondOfThreeVoices(namer);
    // Vera is another voice's person: not offered, but typing her name merges.
    for (int i = 0; i < namer.answers()->count(); ++i)
        EXPECT_NE(namer.answers()->value(i, QStringLiteral("personID")).toString(), kScreenVera);
    // Every voice but the shown one is a target: voice 0 under Vera's name, and voice 2, whose
    // dashed avatar marks it as unnamed.
    ASSERT_EQ(namer.mergeTargets()->count(), 2);
    EXPECT_EQ(namer.mergeTargets()->value(0, QStringLiteral("name")).toString(), QStringLiteral("Вера"));
    EXPECT_FALSE(namer.mergeTargets()->value(0, QStringLiteral("dashed")).toBool());
    EXPECT_TRUE(namer.mergeTargets()->value(1, QStringLiteral("dashed")).toBool());
    // The typed name matches Vera regardless of case, and she already belongs to voice 0. Linking
    // her to a second voice would split one person in two, so the turns of voice 1 go over to
    // voice 0 and voice 1 stops speaking.
    namer.setName(QStringLiteral("вера"));
    namer.submitName();
    EXPECT_EQ(current(3).speakingSpeakers(), (QList<int>{0, 2}));
    EXPECT_EQ(current(3).speakerPeople.at(0), kScreenVera);

    // Merging into an unnamed voice hands it this voice's name and person.
    namer.setSpeaker(0);
    namer.mergeInto(2);
    EXPECT_EQ(model->pendingUndo()->label, QStringLiteral("Голоса объединены"));
    // Voice 0 was merged into voice 2, so 2 is the index that remains, although 0 was the one with
    // the name.
    EXPECT_EQ(current(3).speakingSpeakers(), (QList<int>{2}));
    EXPECT_EQ(current(3).speakerNames.at(2), QStringLiteral("Вера"));
    // One voice is left, so there is nothing to merge it with.
    EXPECT_FALSE(namer.canMerge());
}

TEST_F(VoiceScreens, APickedContactNamesTheVoiceTheNamerShowedThen)
{
    seedScreenPeople();
    store(screenRecord(3, {{0, {}}, {1, {}}}));
    signIn();
    RecordingPicker picker;
    SpeakerNamerModel namer;
    // Set before the engine and without a voice chosen; the picker is used only when chooseContact
    // is called.
    namer.setContactPicker(&picker);
    namer.setEngine(model.get());
    namer.setRecordID(recordUuid(3));
    namer.setSpeaker(1);
    EXPECT_TRUE(namer.contactsAvailable());
    QSignalSpy done(&namer, &SpeakerNamerModel::done);
    // The voice to name is fixed at this moment. If it were read when the contact arrives, the
    // name would land on whichever voice the panel shows by then.
    namer.chooseContact();
    ASSERT_TRUE(picker.handler);
    namer.setSpeaker(0); // the panel moved on before the contact came back
    // The name is that of a known person, so the contact id has to be attached to Oleg's existing
    // entry instead of to a second Oleg.
    picker.handler(QStringLiteral("Олег Смирнов"), QStringLiteral("contact-7"));
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(current(3).speakerPeople.at(1), kScreenOleg);
    EXPECT_FALSE(current(3).speakerPeople.count(0));
    EXPECT_EQ(model->directory().person(kScreenOleg)->contactID, QStringLiteral("contact-7"));
}

TEST_F(VoiceScreens, TheWhoSpokeCardListsUnnamedVoicesUntilSkipped)
{
    seedKnownVoices();
    ConversationRecord record = screenRecord(3, {{0, screenPrint(0.98)}, {1, {}}, {2, {}}});
    // Voice 2 has a name but no linked person. The name alone is enough to keep it off the card,
    // although the intro still counts it among the three voices heard.
    record.speakerNames[2] = QStringLiteral("Катя");
    ConversationSummary summary;
    // The summary speaks of voices by label; this entry ties "Говорящий 2" to voice 1, and the
    // mentions below refer to the same label.
    summary.voices = {{QStringLiteral("Говорящий 2"), 1}};
    // The first mention is the pronoun "я", which cannot serve as a name, so the card has to pass
    // over it and suggest Пётр.
    summary.mentioned = {{QStringLiteral("Говорящий 2"), QStringLiteral("я"), QStringLiteral("сам")},
                         {QStringLiteral("Говорящий 2"), QStringLiteral("Пётр"), QStringLiteral("его позвали по имени")}};
    record.summary = summary;
    // With 1 s and 9 words this turn loses to the voice's 2 s turn on length but wins on words, so
    // the quote shows which measure the card uses. Its 200 characters also reach past the quote
    // limit.
    record.turns.append(turn(6, 7, {1}, QString(200, QLatin1Char('x')), 9));
    store(record);
    signIn();
    // Time moves only when the test advances it. Declared before the card, which is given a
    // pointer to it, so the clock outlives the card.
    VirtualClock delays;
    WhoSpoke card;
    card.setClock(&delays);
    card.setEngine(model.get());
    card.setRecordID(recordUuid(3));
    // Having unnamed voices is not enough; the card waits until the model asks to introduce this
    // very record.
    EXPECT_FALSE(card.shown());
    model->setIntroduce(recordUuid(3));
    ASSERT_TRUE(card.shown());
    EXPECT_EQ(card.intro(), QStringLiteral("Vesko услышал 3 голоса. Подпиши их."));
    const PeopleRows &voices = *card.voices();
    ASSERT_EQ(voices.count(), 2);
    EXPECT_EQ(voices.value(0, QStringLiteral("suggestion")).toString(), QStringLiteral("lookalike"));
    EXPECT_EQ(voices.value(0, QStringLiteral("suggestionName")).toString(), QStringLiteral("Вера"));
    EXPECT_EQ(voices.value(0, QStringLiteral("suggestionCaption")).toString(), QStringLiteral("похоже по голосу"));
    EXPECT_EQ(voices.value(1, QStringLiteral("suggestion")).toString(), QStringLiteral("mention"));
    EXPECT_EQ(voices.value(1, QStringLiteral("suggestionName")).toString(), QStringLiteral("Пётр"));
    EXPECT_EQ(voices.value(1, QStringLiteral("suggestionWhy")).toString(), QStringLiteral("его позвали по имени"));
    // The wordier solo turn is quoted, cut to 90 characters.
    EXPECT_EQ(voices.value(1, QStringLiteral("quote")).toString(), QStringLiteral("«") + QString(90, QLatin1Char('x')) + QStringLiteral("»"));

    // A declined look-alike is still offered here.
    model->declineLookalike(0, recordUuid(3));
    // The recognised-voice row drops a declined suggestion, but this card keeps it, so the two
    // screens must not share one filter.
    EXPECT_EQ(voices.value(0, QStringLiteral("suggestion")).toString(), QStringLiteral("lookalike"));

    // Row 1 and speaker 1 coincide here because voices 0 and 1 are the two rows, so this call does
    // not tell the two meanings apart.
    card.acceptSuggestion(1);
    EXPECT_EQ(current(3).speakerNames.at(1), QStringLiteral("Пётр"));
    ASSERT_EQ(voices.count(), 1);
    model->undo();
    // Undoing removes the name, and the voice comes back to the list without the card being
    // reopened.
    EXPECT_EQ(voices.count(), 2);

    card.setNaming(1);
    // Asking for the turns closes the naming panel at once but opens the list after a pause, so
    // the two are not open together. The list is still closed at 190 ms and open at 210 ms, which
    // brackets the delay without fixing its exact value.
    card.showTurns(1);
    EXPECT_EQ(card.naming(), -1);
    EXPECT_EQ(card.turnsOf(), -1);
    delays.advance(std::chrono::milliseconds(190));
    EXPECT_EQ(card.turnsOf(), -1);
    delays.advance(std::chrono::milliseconds(20));
    EXPECT_EQ(card.turnsOf(), 1);

    card.skip();
    EXPECT_FALSE(model->introduce());
    EXPECT_FALSE(card.shown());
    // The one remaining name is Катя from the setup: skipping names nobody.
    EXPECT_EQ(current(3).speakerNames.size(), 1u);
}

TEST_F(VoiceScreens, TheShareSegmentFollowsTheVoicesName)
{
    store(screenRecord(3, {{0, {}}, {1, {}}}));
    signIn();
    ShareSegmentModel segment;
    segment.setEngine(model.get());
    segment.setRecordID(recordUuid(3));
    segment.setSpeaker(1);
    // The share is supplied from outside; the segment puts it into its texts and does not compute
    // it.
    segment.setPercent(40);
    EXPECT_FALSE(segment.named());
    EXPECT_EQ(segment.help(), QStringLiteral("Говорящий 2 · 40% разговора · кто это?"));
    EXPECT_EQ(segment.accessibleName(), QStringLiteral("Говорящий 2, без имени, 40 процентов разговора"));
    EXPECT_EQ(segment.number(), 2);
    EXPECT_EQ(segment.paletteIndex(), speakerColorIndex(current(3), 1));
    // The argument changes the opacity: an unnamed voice goes from 0.05 to 0.12, and once named it
    // reaches 0.3 with the same true.
    EXPECT_DOUBLE_EQ(segment.fillOpacity(false), 0.05);
    EXPECT_DOUBLE_EQ(segment.fillOpacity(true), 0.12);
    // The change goes through the model and no setter of the segment is called, so the values
    // below show that the segment listens to the record.
    model->updateRecord(recordUuid(3), QStringLiteral("Голос подписан"),
                        [](ConversationRecord &r) { r.speakerNames[1] = QStringLiteral("Вера Соколова"); });
    EXPECT_TRUE(segment.named());
    // The label keeps the first word only, while the help text has the full name and the initials
    // use both words.
    EXPECT_EQ(segment.label(), QStringLiteral("Вера"));
    EXPECT_EQ(segment.initials(), QStringLiteral("ВС"));
    EXPECT_EQ(segment.help(), QStringLiteral("Вера Соколова · 40% разговора"));
    EXPECT_DOUBLE_EQ(segment.fillOpacity(true), 0.3);
}

TEST_F(VoiceScreens, EachChangeOfTheSpeakerCountAnnouncesOnlyTheValuesItChanged)
{
    ConversationRecord hinted = screenRecord(2, {{0, {}}, {1, {}}});
    // The sheet starts at the hint, 3, although two voices were heard. That leaves room for a
    // first step down that lands exactly on the number heard.
    hinted.speakerHint = 3;
    store(hinted);
    signIn();
    SpeakerCount sheet;
    sheet.setEngine(model.get());
    sheet.setRecordID(recordUuid(2));
    ASSERT_EQ(sheet.count(), 3);
    // Offering a new split depends on the count differing from the voices heard. Going from 3 to 2
    // meets that number and hides the offer, and going to 1 shows it again. The noun is the same
    // for 3 and 2, so it is announced only when 1 is entered or left.
    expectAnnouncements(sheet, {
        {"down to the voices heard", [&] { sheet.lower(); }, {"countChanged", "resplitShownChanged"}},
        {"down to one", [&] { sheet.lower(); }, {"canLowerChanged", "countChanged", "nounChanged", "resplitShownChanged"}},
        {"no lower than one", [&] { sheet.lower(); }, {}},
        {"up again", [&] { sheet.raise(); }, {"canLowerChanged", "countChanged", "nounChanged", "resplitShownChanged"}},
        {"a third voice heard elsewhere",
         [&] {
             ConversationRecord r = current(2);
             r.turns.append(turn(6, 8, {2}, QStringLiteral("и я тут"), 3));
             // The order is extended together with the turns, so the new voice is known to both.
             // The count stays at 2 while the number heard becomes 3, which is why the offer to
             // split again appears without countChanged.
             r.speakerOrder.append(2);
             r.turns = ConversationTurn::renumbered(r.turns);
             model->save(r);
         },
         {"explanationChanged", "heardChanged", "resplitShownChanged"}},
    });
}

TEST_F(VoiceScreens, TheSpeakerCountStepsAndSplitsAgain)
{
    // No turns at all: zero voices heard, yet the count starts at 1, and since the two differ a
    // new split is offered.
    ConversationRecord none = makeRecord(1);
    ConversationRecord hinted = screenRecord(2, {{0, {}}, {1, {}}});
    hinted.speakerHint = 3;
    ConversationRecord many = makeRecord(3);
    for (int i = 0; i < 10; ++i) {
        many.turns.append(turn(i, i + 1, {i}, QStringLiteral("т"), 1));
        many.speakerOrder.append(i);
    }
    many.turns = ConversationTurn::renumbered(many.turns);
    store(none);
    store(hinted);
    store(many);
    signIn();
    // Record 3 has as many voices heard as the count says, so there is nothing to split again, and
    // at 10 the count cannot be raised any further.
    const struct {
        int n;
        int count;
        int heard;
        bool resplit;
        bool canRaise;
    } cases[] = {{1, 1, 0, true, true}, {2, 3, 2, true, true}, {3, 10, 10, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        SpeakerCount sheet;
        sheet.setEngine(model.get());
        sheet.setRecordID(recordUuid(c.n));
        EXPECT_EQ(sheet.count(), c.count);
        EXPECT_EQ(sheet.heard(), c.heard);
        EXPECT_EQ(sheet.resplitShown(), c.resplit);
        EXPECT_EQ(sheet.canRaise(), c.canRaise);
    }
    SpeakerCount many10;
    many10.setEngine(model.get());
    many10.setRecordID(recordUuid(3));
    // From 10 the count goes down one at a time, through 9 to 8, with no jump.
    many10.lower();
    EXPECT_EQ(many10.count(), 9);
    many10.lower();
    EXPECT_EQ(many10.count(), 8);
    EXPECT_EQ(many10.noun(), QStringLiteral("участников"));

    SpeakerCount sheet;
    QSignalSpy closed(&sheet, &SpeakerCount::closeRequested);
    sheet.setEngine(model.get());
    sheet.setRecordID(recordUuid(2));
    // From the hint of 3 to the two voices heard; one more step reaches 1, the lowest count.
    sheet.lower();
    EXPECT_EQ(sheet.count(), 2);
    EXPECT_FALSE(sheet.resplitShown()); // back at the voices heard
    sheet.lower();
    EXPECT_FALSE(sheet.canLower());
    EXPECT_EQ(sheet.noun(), QStringLiteral("участник"));
    // Splitting again saves the chosen count as the record's hint, asks for the who-spoke card and
    // closes the sheet, all before the run has finished.
    sheet.resplit();
    EXPECT_EQ(model->introduce(), recordUuid(2));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(current(2).speakerHint, 1);
    // The run starts asynchronously, so the hint it was given can be read only after it has
    // reached the point where the fixture holds it. It stays held on purpose: the next block needs
    // a busy engine.
    ASSERT_TRUE(spinUntil([&] { return heldPipelines == 1; }));
    EXPECT_EQ(lastHint, 1);

    // Busy at opening: disabled, open; closing waits for the next change to busy.
    SpeakerCount busy;
    QSignalSpy busyClosed(&busy, &SpeakerCount::closeRequested);
    busy.setEngine(model.get());
    busy.setRecordID(recordUuid(1));
    // This sheet shows record 1 while the held run belongs to record 2, so busy reflects the
    // engine as a whole and not the record on screen.
    EXPECT_TRUE(busy.busy());
    busy.resplit();
    EXPECT_EQ(busyClosed.count(), 0);
    // The request made while busy was dropped, not queued: when the run ends, the sheet becomes
    // usable and does not close by itself.
    finishPipeline();
    EXPECT_FALSE(busy.busy());
    EXPECT_EQ(busyClosed.count(), 0);
    busy.resplit();
    EXPECT_EQ(busyClosed.count(), 1);
    // Finishes this second run so that the next sheet opens on an idle engine and its refusal can
    // come only from the missing pack.
    finishPipeline();

    // The pack not ready: the engine says so and the sheet stays open.
    assetsReady = false;
    SpeakerCount refused;
    QSignalSpy refusedClosed(&refused, &SpeakerCount::closeRequested);
    refused.setEngine(model.get());
    refused.setRecordID(recordUuid(1));
    refused.resplit();
    // The message is read from the model, since the sheet's only visible reaction is that it does
    // not close.
    EXPECT_EQ(model->error(), ConversationsModel::reprocessAssetsMissingMessage());
    EXPECT_EQ(refusedClosed.count(), 0);
}


namespace {

// A playback without sound: play() reports success, the position moves only when it is set, and
// the end callback is dropped, so nothing stops by itself while a test checks who is playing.
class PreviewPlayback final : public ConversationPlayback {
public:
    double duration() const override { return 30; }
    double position() const override { return at; }
    void setPosition(double seconds) override { at = seconds; }
    void setRate(float) override {}
    bool play() override { return true; }
    void pause() override {}
    void onEnded(std::function<void()>) override {}
    double at = 0;
};

} // namespace

TEST(VoicePreview, PlaysItsTurnPausesItAndTakesOverFromAnother)
{
    VirtualClock clock;
    // The factory ignores the path, so load() needs no audio file. The player is declared before
    // the preview that points to it and is therefore destroyed after it.
    ConversationPlayer player([](const QString &) { return std::make_unique<PreviewPlayback>(); }, &clock);
    VoicePreview preview;
    preview.setPlayer(&player);
    ConversationTurn mine;
    mine.id = 3;
    mine.start = 4;
    mine.end = 6;
    preview.setTurn(mine);
    EXPECT_FALSE(preview.ready());
    preview.toggle(); // disabled until the file is open
    EXPECT_FALSE(player.playing());

    // Readiness comes from the player having its audio open, not from the turn, which was already
    // set when the toggle above did nothing.
    player.load(QStringLiteral("/audio.wav"));
    ASSERT_TRUE(preview.ready());
    preview.toggle();
    EXPECT_TRUE(preview.playing());
    EXPECT_EQ(player.playingTurn(), 3);
    preview.toggle();
    EXPECT_FALSE(preview.playing());
    EXPECT_FALSE(player.playing());

    // Same start and end but another id: the preview must recognise its turn by id, because the
    // range alone would make it look as if it were still playing.
    ConversationTurn other = mine;
    other.id = 5;
    player.play(other);
    EXPECT_FALSE(preview.playing());
    // While another turn plays, the toggle starts the preview's own turn instead of pausing the
    // player.
    preview.toggle();
    EXPECT_TRUE(preview.playing());
    EXPECT_EQ(player.playingTurn(), 3);
    EXPECT_EQ(VoicePreview::help(), QStringLiteral("Послушать этот голос"));
}

TEST(VoicePreview, EachChangeAnnouncesOnlyTheValuesItChanged)
{
    VirtualClock clock;
    ConversationPlayer player([](const QString &) { return std::make_unique<PreviewPlayback>(); }, &clock);
    VoicePreview preview;
    ConversationTurn mine;
    mine.id = 3;
    mine.start = 4;
    mine.end = 6;
    ConversationTurn other = mine;
    other.id = 5;
    // The steps build on each other. Setting the end to 6 again is silent; turn 5 takes playback
    // away from turn 3; and giving the preview id 5 turns playing back on without touching the
    // player. Removing the player then drops ready and playing together.
    expectAnnouncements(preview, {
        {"a player", [&] { preview.setPlayer(&player); }, {"playerChanged"}},
        {"a turn", [&] { preview.setTurn(mine); }, {"endChanged", "startChanged", "turnIDChanged"}},
        {"the same end", [&] { preview.setEnd(6); }, {}},
        {"the audio opened", [&] { player.load(QStringLiteral("/audio.wav")); }, {"readyChanged"}},
        {"its turn plays", [&] { preview.toggle(); }, {"playingChanged"}},
        {"another turn plays", [&] { player.play(other); }, {"playingChanged"}},
        {"the preview of that turn", [&] { preview.setTurnID(5); }, {"playingChanged", "turnIDChanged"}},
        {"no player", [&] { preview.setPlayer(nullptr); }, {"playerChanged", "playingChanged", "readyChanged"}},
    });
}
