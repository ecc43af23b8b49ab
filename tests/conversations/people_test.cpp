// People, folders, marks and the trash: voice suggestions over synthetic prints, finding,
// renaming and deleting people, the person, folder, quote and unnamed-voice queries, folders
// in the directory, marks of a running recording, renaming, the trash and the audio export.
#include "enginefixture.h"

#include "clock.h"

#include <QDir>

#include <cmath>

using namespace vesko;
using namespace vesko::test;

namespace {

// Beside the helpers of the same name in the other test files of a unity batch.
using vesko::test::turn;

/// A unit print at `cosine` to (1, 0).
QList<float> printAt(double cosine) { return {float(cosine), float(std::sqrt(1 - cosine * cosine))}; }

// Builds a record in which each speaker has one turn of a second, laid end to end in the order of
// the speaker numbers. Prints for speakers 1 and 3 give turns at 0 to 1 s and 1 to 2 s. People are
// linked by id alone, so a test that needs names in the record sets them itself.
ConversationRecord voicedRecord(int n, const std::map<int, QList<float>> &prints, const std::map<int, QString> &people = {})
{
    ConversationRecord r = makeRecord(n);
    double t = 0;
    for (const auto &[speaker, print] : prints) {
        r.turns.append(turn(t, t + 1, {speaker}, QStringLiteral("реплика %1").arg(speaker)));
        r.speakerOrder.append(speaker);
        r.voicePrints[speaker] = print;
        t += 1;
    }
    for (const auto &[speaker, person] : people)
        r.speakerPeople[speaker] = person;
    return r;
}

const QString kVera = QStringLiteral("a1000000-0000-4000-8000-000000000001");
const QString kOleg = QStringLiteral("a1000000-0000-4000-8000-000000000002");

class People : public Recording {
protected:
    void seedPeople()
    {
        ConversationDirectory directory;
        // Vera has no contact and Oleg has one. The naming test depends on that difference.
        directory.people = {{kVera, QStringLiteral("Вера"), false, {}, kStart},
                            {kOleg, QStringLiteral("Олег"), false, QStringLiteral("contact-oleg"), kStart}};
        storeDirectory(directory);
    }
    // Counts the calls made so far, so a test takes the number before a step and compares it
    // afterwards.
    int directoryMarks() { return int(sync().calls.count(QStringLiteral("markDirectoryDirty"))); }
    int recordMarks(int n) { return int(sync().calls.count(QStringLiteral("markDirty(%1)").arg(recordUuid(n)))); }
};

TEST_F(People, AVoiceIsSuggestedOnlyWhenOnePersonIsClearlyClosest)
{
    seedPeople();
    // The prints are unit vectors and record 3 holds (1, 0), so each cosine given here is directly
    // the likeness to the unknown voice: 0.75 for Vera and 0.7 for Oleg.
    store(voicedRecord(1, {{0, printAt(0.75)}}, {{0, kVera}}));
    store(voicedRecord(2, {{0, printAt(0.7)}}, {{0, kOleg}}));
    store(voicedRecord(3, {{0, printAt(1)}}));
    signIn();
    struct Case {
        const char *name;
        double oleg;
        std::optional<QString> suggested;
    };
    // A lead of 0.05 is too small to name anyone, while one of 0.15 is enough. The last row takes
    // Oleg out of the running, so Vera has no rival to be compared with.
    const Case cases[] = {
        {"0.75 against 0.7: too close", 0.7, std::nullopt},
        {"0.75 against 0.6: the first", 0.6, kVera},
        {"0.75 alone above 0.6", -1, kVera},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConversationRecord other = current(2);
        // A negative value stands for no rival: the print then has three numbers and not two, and
        // does not resemble the voice in question.
        other.voicePrints[0] = c.oleg < 0 ? QList<float>{0, 0, 1} : printAt(c.oleg);
        model->save(other);
        const auto suggestion = model->personSuggestions(current(3));
        EXPECT_EQ(suggestion.has_value(), c.suggested.has_value());
        if (suggestion && c.suggested) {
            EXPECT_EQ(suggestion->first, 0);
            EXPECT_EQ(suggestion->second.id, *c.suggested);
        }
    }
    // A speaker without a print, a linked one, or a record not ready: nothing.
    ConversationRecord record = current(3);
    // Record 3 has just speaker 0, so speaker 1 has no print to compare.
    EXPECT_FALSE(model->lookalikePerson(1, record));
    record.speakerPeople[0] = kOleg;
    EXPECT_FALSE(model->lookalikePerson(0, record));
    // Starts from a fresh copy, because the link added above would by itself prevent a suggestion
    // and hide the effect of the state.
    record = current(3);
    record.state = ConversationRecord::State::processing;
    EXPECT_FALSE(model->personSuggestions(record));
}

TEST_F(People, DeclinedOrAlreadyLinkedPeopleAreNotSuggestedAgain)
{
    seedPeople();
    store(voicedRecord(1, {{0, printAt(1)}}, {{0, kVera}}));
    store(voicedRecord(2, {{0, printAt(0)}}, {{0, kOleg}}));
    // Speaker 2 sounds like Vera, speaker 0 like Oleg; 2 speaks first.
    ConversationRecord target = voicedRecord(3, {{0, printAt(0.1)}, {2, printAt(0.95)}});
    // voicedRecord() lists speakers by number, which would put 0 first. The reversed order shows
    // that suggestions follow who speaks first.
    target.speakerOrder = {2, 0};
    store(target);
    signIn();
    auto suggestion = model->personSuggestions(current(3));
    ASSERT_TRUE(suggestion);
    EXPECT_EQ(suggestion->first, 2);
    EXPECT_EQ(suggestion->second.id, kVera);
    model->declineLookalike(2, recordUuid(3));
    // A refusal is remembered under the record id and the speaker number, so it covers this one
    // voice in this one record.
    EXPECT_TRUE(model->declinedLookalikes().contains(recordUuid(3) + QStringLiteral("-2")));
    suggestion = model->personSuggestions(current(3));
    ASSERT_TRUE(suggestion);
    // With speaker 2 declined, the search goes on to speaker 0. Its print is about (0.1, 0.995),
    // which is 0.995 close to Oleg's (0, 1) and just 0.1 close to Vera's.
    EXPECT_EQ(suggestion->first, 0);
    EXPECT_EQ(suggestion->second.id, kOleg);

    // Vera linked to another speaker of the record is never proposed for a second one.
    ConversationRecord linked = current(3);
    linked.speakerPeople[0] = kVera;
    linked.speakerNames[0] = QStringLiteral("Вера");
    EXPECT_NE(model->lookalikePerson(2, linked).value_or(ConversationPerson{}).id, kVera);
}

TEST_F(People, NamesFindOrMakePeople)
{
    seedPeople();
    signIn();
    // Taken after signIn(), because the directory then also holds the user's own person besides
    // the two seeded ones.
    const int before = int(model->directory().people.size());
    EXPECT_FALSE(model->assignPerson(QStringLiteral(" \n "), std::nullopt));
    // Names are compared without outer blanks and without regard to case.
    EXPECT_EQ(model->assignPerson(QStringLiteral("  вЕРА "), std::nullopt)->id, kVera);
    // No person has this name, so the contact decides and leads to Oleg; the new name is not used.
    EXPECT_EQ(model->assignPerson(QStringLiteral("Кто угодно"), QStringLiteral("contact-oleg"))->id, kOleg);
    // Another contact for a person who has one: that person, unchanged.
    const auto oleg = model->assignPerson(QStringLiteral("олег"), QStringLiteral("contact-other"));
    EXPECT_EQ(oleg->contactID, QStringLiteral("contact-oleg"));
    // Counted again here, so that the single save expected below belongs to the added contact
    // alone.
    const int marks = directoryMarks();
    // A contact for a person without one: added and saved.
    const auto vera = model->assignPerson(QStringLiteral("Вера"), QStringLiteral("contact-vera"));
    EXPECT_EQ(vera->contactID, QStringLiteral("contact-vera"));
    EXPECT_EQ(model->directory().person(kVera)->contactID, QStringLiteral("contact-vera"));
    EXPECT_EQ(directoryMarks(), marks + 1);
    EXPECT_EQ(int(model->directory().people.size()), before);

    const QString longName = QString(100, QChar(0x043B));
    const auto made = model->assignPerson(longName, std::nullopt);
    // A name of 100 characters is cut to its first 80.
    EXPECT_EQ(made->name, longName.left(80));
    EXPECT_FALSE(made->isMe);
    EXPECT_EQ(made->id, made->id.toLower());
    EXPECT_EQ(model->directory().people.last(), *made);
    // The directory is written in the background, so it is loaded from the library repeatedly
    // until the new person is found there.
    ASSERT_TRUE(spinUntil([&] { return runTask(library->loadDirectory(kEngineOwner)).person(made->id).has_value(); }));
}

TEST_F(People, RenamesAndDeletionsReachEveryRecord)
{
    seedPeople();
    ConversationRecord a = voicedRecord(1, {{0, printAt(1)}, {1, printAt(0)}}, {{0, kVera}, {1, kOleg}});
    a.speakerNames = {{0, QStringLiteral("Вера")}, {1, QStringLiteral("Олег")}};
    ConversationRecord b = voicedRecord(2, {{0, printAt(1)}}, {{0, kVera}});
    b.speakerNames = {{0, QStringLiteral("Вера")}};
    // Puts this record into the trash, to show that renaming a person reaches archived records as
    // well.
    b.archivedAt = kStart;
    store(a);
    store(b);
    store(voicedRecord(3, {{0, printAt(1)}}));
    signIn();
    // No such person was seeded; it is in the directory once an account is signed in, and it can
    // be neither renamed nor deleted.
    const QString me = model->directory().mePerson()->id;

    model->savePerson(kVera, QStringLiteral("  Вера Н. "));
    EXPECT_EQ(model->directory().person(kVera)->name, QStringLiteral("Вера Н."));
    EXPECT_EQ(current(1).speakerNames.at(0), QStringLiteral("Вера Н."));
    EXPECT_EQ(current(2).speakerNames.at(0), QStringLiteral("Вера Н.")) << "the trash too";
    EXPECT_EQ(current(3).revision, 0) << "records without the person are left alone";
    // A blank name is ignored, so the one set above must still be there afterwards.
    model->savePerson(kVera, QStringLiteral("   "));
    model->savePerson(me, QStringLiteral("Другое имя"));
    EXPECT_EQ(model->directory().person(kVera)->name, QStringLiteral("Вера Н."));
    EXPECT_NE(model->directory().person(me)->name, QStringLiteral("Другое имя"));

    model->deletePerson(kOleg);
    model->deletePerson(me);
    EXPECT_FALSE(model->directory().person(kOleg));
    EXPECT_TRUE(model->directory().person(me));
    // The deletion leaves an entry with its time behind and does not merely drop the person from
    // the list.
    EXPECT_EQ(model->directory().removed.at(kOleg), clock.wallNow());
    // The speaker keeps the name as plain text and loses just the link, so old conversations stay
    // readable.
    EXPECT_EQ(current(1).speakerNames.at(1), QStringLiteral("Олег"));
    EXPECT_FALSE(current(1).speakerPeople.count(1));
    EXPECT_FALSE(model->pendingUndo());
    EXPECT_FALSE(onDisk(1)->speakerPeople.count(1));
}

TEST_F(People, LinkingASpeakerToAPersonOfAnotherSpeakerMergesThem)
{
    seedPeople();
    store(voicedRecord(1, {{1, printAt(1)}, {3, printAt(0.9)}}, {{1, kVera}}));
    signIn();
    const ConversationPerson vera = *model->directory().person(kVera);
    // Speaker 1 is Vera already. Linking speaker 3 to her as well makes them one voice, and the
    // turns of 3 go over to 1. The text given here becomes the label of the undo.
    model->updateRecord(recordUuid(1), QStringLiteral("Голос подписан: Вера"), [&](ConversationRecord &r) { r.linkSpeaker(3, vera); });
    EXPECT_EQ(current(1).speakingSpeakers(), QList<int>{1});
    EXPECT_EQ(model->pendingUndo()->label, QStringLiteral("Голос подписан: Вера"));
}

TEST_F(People, QueriesReadTheListedRecords)
{
    seedPeople();
    // Both speakers are linked to the same person, so the queries must list the record once and
    // still take quotes from either speaker.
    ConversationRecord twice = voicedRecord(1, {{0, printAt(1)}, {1, printAt(0)}}, {{0, kVera}, {1, kVera}});
    ConversationSummary summary;
    summary.created = kStart;
    summary.highlights = {{QStringLiteral("близко к реплике"), 0, 0.04, std::nullopt},
                          {QStringLiteral("чужая реплика"), 1, 1.0, 0},
                          {QStringLiteral("далеко, но своя"), 0, 0.5, 0},
                          {QStringLiteral("далеко, чужая"), 0, 0.56, 1}};
    twice.summary = summary;
    twice.folderID = QStringLiteral("f1");
    store(twice);
    ConversationRecord trashed = voicedRecord(2, {{0, printAt(1)}}, {{0, kVera}});
    trashed.archivedAt = kStart;
    store(trashed);
    ConversationRecord many = voicedRecord(3, {{0, printAt(1)}}, {{0, kVera}});
    many.summary = summary;
    for (int i = 0; i < 8; ++i)
        many.summary->highlights.append({QStringLiteral("ещё %1").arg(i), 0, 10.0 + i, 0});
    store(many);
    ConversationRecord unnamed = voicedRecord(4, {{0, printAt(1)}, {5, printAt(0)}});
    unnamed.speakerNames[5] = QStringLiteral("Имя");
    store(unnamed);
    store(voicedRecord(5, {{0, printAt(1)}}, {}));
    signIn();
    ConversationRecord processing = current(5);
    // A record that is still being processed stays in the lists, but its voices are not offered
    // for naming yet.
    processing.state = ConversationRecord::State::processing;
    model->save(processing);

    EXPECT_EQ(conversationsWithPerson(model->records(), kVera).size(), 2);
    const auto veras = conversationsWithPerson(model->records(), kVera);
    ASSERT_EQ(veras.size(), 2);
    EXPECT_EQ(veras[0].id, recordUuid(1));
    EXPECT_EQ(veras[1].id, recordUuid(3));
    EXPECT_EQ(conversationsInFolder(model->records(), QStringLiteral("f1")).size(), 1);
    // Records 3, 4 and 5 have no folder. Record 2 has none either, but it is in the trash and does
    // not count.
    EXPECT_EQ(conversationsInFolder(model->records(), std::nullopt).size(), 3);

    // A limit of 0 means no limit, whereas the 5 used below cuts the list off in the middle of
    // record 3.
    const auto all = personQuotes(model->records(), kVera, 0);
    QStringList texts;
    for (const auto &quote : all)
        texts.append(quote.highlight.text);
    // Record 1: a turn of the person's own speaker at 0.04 s away, none near 0.5 s.
    EXPECT_EQ(texts.mid(0, 2), (QStringList{QStringLiteral("близко к реплике"), QStringLiteral("далеко, но своя")}));
    EXPECT_EQ(all[0].id, recordUuid(1) + QStringLiteral("-0-0.04"));
    const auto five = personQuotes(model->records(), kVera, 5);
    ASSERT_EQ(five.size(), 5);
    // Record 1 fills places 0 to 2, because its speaker 1 is Vera too and the last highlight
    // therefore counts as hers. Record 3 follows with the close quote at 3 and this one at 4.
    EXPECT_EQ(five[4].highlight.text, QStringLiteral("далеко, но своя")) << "record order, then highlight order";

    QStringList voicesFound;
    for (const auto &voice : unnamedVoices(model->records()))
        voicesFound.append(voice.record.id.right(1) + QLatin1Char('/') + QString::number(voice.speaker));
    // A voice counts as unnamed when the record has no name for it, even if it is linked to a
    // person, as in records 1 and 3. Speaker 5 of record 4 has a name, and record 5 is being
    // processed.
    EXPECT_EQ(voicesFound, (QStringList{QStringLiteral("1/0"), QStringLiteral("1/1"), QStringLiteral("3/0"), QStringLiteral("4/0")}));
}

// --- folders ------------------------------------------------------------------------------

TEST_F(People, FoldersAreNamedColouredAndReusedByName)
{
    signIn();
    const int marks = directoryMarks();
    EXPECT_FALSE(model->createFolder(QStringLiteral("   ")));
    const auto work = model->createFolder(QStringLiteral("  Работа "));
    ASSERT_TRUE(work);
    EXPECT_EQ(work->name, QStringLiteral("Работа"));
    EXPECT_EQ(work->symbol, QStringLiteral("folder"));
    EXPECT_EQ(work->color, 0);
    EXPECT_FALSE(work->note);
    // The name matches apart from case, so the existing folder is returned and nothing is saved,
    // as the count below confirms.
    EXPECT_EQ(model->createFolder(QStringLiteral("РАБОТА"))->id, work->id);
    EXPECT_EQ(directoryMarks(), marks + 1);
    const QString longName = QString(70, QChar(0x0444));
    EXPECT_EQ(model->createFolder(longName)->name, longName.left(60));
    for (int i = 2; i < 7; ++i)
        model->createFolder(QStringLiteral("Папка %1").arg(i));
    const auto eighth = model->createFolder(QStringLiteral("Восьмая"));
    // Seven folders exist by now: the first, the long one and five from the loop. Colour numbers
    // follow the count, and after 0 to 6 it is 0 again.
    EXPECT_EQ(eighth->color, 0);
    model->deleteFolder(work->id);
    EXPECT_EQ(model->createFolder(QStringLiteral("После удаления"))->color, 0) << "seven folders before it";

    // Another folder already has this name. Names are matched when a folder is created, not when
    // one is renamed, so two may end up alike.
    model->renameFolder(eighth->id, QStringLiteral("Папка 2"));
    EXPECT_EQ(model->directory().folder(eighth->id)->name, QStringLiteral("Папка 2"));
    model->renameFolder(eighth->id, QStringLiteral(" "));
    EXPECT_EQ(model->directory().folder(eighth->id)->name, QStringLiteral("Папка 2"));

    model->saveFolder(eighth->id, QString(200, QChar(0x043D)), std::nullopt, std::nullopt);
    EXPECT_EQ(model->directory().folder(eighth->id)->note->size(), 160);
    // A missing argument leaves its field alone, so the note survives. The symbol is stored as
    // given, including its blanks.
    model->saveFolder(eighth->id, std::nullopt, QStringLiteral(" star "), 4);
    const ConversationFolder saved = *model->directory().folder(eighth->id);
    EXPECT_EQ(saved.note->size(), 160);
    EXPECT_EQ(saved.symbol, QStringLiteral(" star "));
    EXPECT_EQ(saved.color, 4);
    // A blank note removes the note, unlike a blank name, which is ignored, and unlike a missing
    // one, which changes nothing.
    model->saveFolder(eighth->id, QStringLiteral("   "), std::nullopt, std::nullopt);
    EXPECT_FALSE(model->directory().folder(eighth->id)->note);
    ASSERT_TRUE(spinUntil([&] { return runTask(library->loadDirectory(kEngineOwner)) == model->directory(); }));
}

TEST_F(People, DeletingAFolderUnfilesItsConversations)
{
    signIn();
    const auto folder = model->createFolder(QStringLiteral("Проект"));
    for (int n = 1; n <= 4; ++n)
        store(makeRecord(n));
    // The records were stored after the first sign-in. Going to another account and back makes the
    // model load them.
    signIn(kEngineOther);
    signIn();
    for (int n = 1; n <= 3; ++n)
        model->moveToFolder(recordUuid(n), folder->id);
    // An unknown folder id is refused, so no record can point to a folder that does not exist.
    model->moveToFolder(recordUuid(4), QStringLiteral("нет такой"));
    EXPECT_FALSE(current(4).folderID);
    const qint64 revision = current(1).revision;
    model->moveToFolder(recordUuid(1), folder->id); // already there
    EXPECT_EQ(current(1).revision, revision);
    EXPECT_EQ(conversationsInFolder(model->records(), folder->id).size(), 3);

    const int marks = directoryMarks();
    model->deleteFolder(folder->id);
    // One directory change covers the deletion, however many conversations were in the folder.
    EXPECT_EQ(directoryMarks(), marks + 1);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_FALSE(current(n).folderID) << n;
        // The revision was read from record 1 after its single move. Records 2 and 3 went through
        // the same steps, so one number serves all three.
        EXPECT_EQ(current(n).revision, revision + 1) << n;
    }
    model->deleteFolder(QStringLiteral("никогда не было"));
    // Even an id the directory did not contain is noted as removed.
    EXPECT_TRUE(model->directory().removed.count(QStringLiteral("никогда не было")));
    EXPECT_FALSE(onDisk(2)->folderID);

    // Signed out: the directory changes in memory, nothing is written or synchronised.
    model->setAccount(std::nullopt);
    EXPECT_TRUE(model->createFolder(QStringLiteral("Без аккаунта")));
    EXPECT_EQ(model->directory().folders.size(), 1);
}

// --- marks --------------------------------------------------------------------------------

TEST_F(People, MarksAreTheRunningRecordingsTime)
{
    signIn();
    // Nothing is running yet, so this mark is dropped; the list at the end has no entry for it.
    model->addMark();
    start();
    advance(2.0);
    model->addMark();
    model->addMark();
    advance(1.5);
    model->addMark();
    // Marks are seconds from the start of the recording: 2.0, then 2.0 + 1.5 = 3.5. The two set at
    // the same moment are both kept.
    EXPECT_EQ(model->record(runningID())->marks, (QList<double>{2.0, 2.0, 3.5}));
}

// --- renaming and the trash ---------------------------------------------------------------

TEST_F(People, RenamingTakesTheUsersTitle)
{
    store(makeRecord(1));
    signIn();
    model->rename(recordUuid(1), QStringLiteral(" \n "));
    // A blank title is ignored without a save, so the revision stays at 0.
    EXPECT_EQ(current(1).revision, 0);
    const QString title = QString(121, QChar(0x0442));
    model->rename(recordUuid(1), title);
    EXPECT_EQ(current(1).title, title.left(120));
    // Renaming also sets the flag that tells a title chosen by the user, and the flag is written
    // to disk with it.
    EXPECT_TRUE(current(1).titled);
    EXPECT_TRUE(onDisk(1)->titled);
}

TEST_F(People, TheTrashTakesFinishedConversationsAndGivesThemBack)
{
    for (int n = 1; n <= 3; ++n)
        store(makeRecord(n));
    signIn();
    // Opens the conversation first, so that moving it to the trash has a route to clear.
    model->openConversation(recordUuid(1));
    model->moveToTrash(recordUuid(1));
    EXPECT_FALSE(model->route());
    const auto first = *model->trashed();
    EXPECT_EQ(first.record, recordUuid(1));
    EXPECT_EQ(current(1).archivedAt, clock.wallNow());
    EXPECT_EQ(model->archivedRecords().size(), 1);
    const qint64 revision = current(1).revision;
    // The record is in the trash already, so neither its revision nor the banner's id may change.
    model->moveToTrash(recordUuid(1));
    EXPECT_EQ(current(1).revision, revision);
    EXPECT_EQ(model->trashed()->id, first.id);

    // Called without a second argument, this takes the record out of the trash; repeated below, it
    // does nothing.
    model->setArchived(recordUuid(1));
    EXPECT_FALSE(current(1).archivedAt);
    EXPECT_EQ(model->trashed()->id, first.id) << "the banner is left to its own clearing";
    const qint64 restored = current(1).revision;
    model->setArchived(recordUuid(1));
    EXPECT_EQ(current(1).revision, restored);
    model->moveToTrash(recordUuid(1));
    // Each real move to the trash gets a new banner id, even for a record that was there before.
    EXPECT_NE(model->trashed()->id, first.id);

    // Gives record 3 a later time than record 1. The trash lists the newest first, and emptying it
    // reports the deletions in the same order.
    advance(1.0);
    model->moveToTrash(recordUuid(3));
    ASSERT_EQ(model->archivedRecords().size(), 2);
    EXPECT_EQ(model->archivedRecords().at(0).id, recordUuid(3));
    runTask(model->emptyTrash());
    EXPECT_TRUE(model->archivedRecords().isEmpty());
    EXPECT_FALSE(QDir(folder(1)).exists());
    EXPECT_EQ(sync().calls.filter(QStringLiteral("markDeleted")),
              (QStringList{QStringLiteral("markDeleted(%1)").arg(recordUuid(3)), QStringLiteral("markDeleted(%1)").arg(recordUuid(1))}));

    // The running recording stays out of the trash.
    start();
    model->moveToTrash(runningID());
    EXPECT_FALSE(model->record(runningID())->archivedAt);
}

TEST_F(People, OnlyTheAssembledTrackIsExported)
{
    for (int n = 1; n <= 3; ++n)
        store(makeRecord(n));
    TestEnvironment::writeFile(folder(1) + QStringLiteral("/audio.wav"), "RIFF");
    // This record has a chunk but no assembled track, so there is nothing to export.
    TestEnvironment::writeFile(folder(2) + QStringLiteral("/chunk-0000.wav"), "RIFF");
    TestEnvironment::writeFile(env.root() + QStringLiteral("/private.wav"), "RIFF");
    // The name is right, but the file is a link to one outside the record's folder, and the export
    // must not hand that out.
    ASSERT_TRUE(QFile::link(env.root() + QStringLiteral("/private.wav"), folder(3) + QStringLiteral("/audio.wav")));
    EXPECT_FALSE(runTask(model->exportAudio(recordUuid(1)))) << "signed out";
    signIn();
    // The result is the path of the track in the record's own folder.
    EXPECT_EQ(runTask(model->exportAudio(recordUuid(1))), folder(1) + QStringLiteral("/audio.wav"));
    EXPECT_FALSE(runTask(model->exportAudio(recordUuid(2))));
    EXPECT_FALSE(runTask(model->exportAudio(recordUuid(3))));
    // No record 9 was stored; the answer is an empty result, as for the other refusals.
    EXPECT_FALSE(runTask(model->exportAudio(recordUuid(9))));
}

} // namespace
