// The conversations model over a library on a temporary root, a virtual clock and a fake
// sync engine: its state and shared operations, the account switch and the loader, saving,
// deleting and the directory, the holder's person, the lists and navigation.
#include "changesignals.h"
#include "enginefailures.h"
#include "enginefixture.h"
#include "enginetasks.h"
#include "recordingactivity.h"

#include <audio/audiofileleases.h>
#include <conversations/records/conversationerror.h>
#include <recognition/downloaderrors.h>
#include <recognition/localrecognitionengine.h>
#include <support/clock.h>
#include <support/diagnosticlogger.h>
#include <support/typedsettings.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>


using namespace vesko;
using namespace vesko::test;

namespace {

// Beside the helpers of the same name in the other test files of a unity batch.
using vesko::test::turn;

// --- state and shared operations ----------------------------------------------------------

TEST_F(Engine, NewModelIsSignedOutAndEmpty)
{
    // This model is built beside the fixture's own and gets no account, so the values come from
    // the constructor alone. generation() must already hold an id at that point, while owner, sync
    // engine, records and people are still absent.
    ConversationsModel fresh(library, defaults);
    EXPECT_FALSE(fresh.ownerID());
    EXPECT_FALSE(fresh.isLoadingLibrary());
    EXPECT_EQ(fresh.sync(), nullptr);
    EXPECT_FALSE(fresh.generation().isNull());
    EXPECT_TRUE(fresh.allRecords().isEmpty());
    EXPECT_TRUE(fresh.directory().people.isEmpty());
    EXPECT_TRUE(fresh.status().isEmpty());
    EXPECT_EQ(fresh.elapsed(), 0);
    EXPECT_FALSE(fresh.hooks.accountIdentity().accountID);
    EXPECT_FALSE(fresh.isPrivateMode());
}

TEST_F(Engine, ErrorClearedClearsItsTitleAndANewMessageKeepsIt)
{
    // setFailure sets title and message together, setError with a text replaces the message alone.
    // After the second call the title of the recording failure therefore stands over "Другая
    // ошибка", and only setError(std::nullopt) takes both away.
    model->setFailure(QStringLiteral("Не получилось начать запись"), QStringLiteral("Нет места"));
    model->setError(QStringLiteral("Другая ошибка"));
    EXPECT_EQ(model->errorTitle(), QStringLiteral("Не получилось начать запись"));
    model->setError(std::nullopt);
    EXPECT_FALSE(model->error());
    EXPECT_FALSE(model->errorTitle());
}

TEST_F(Engine, APublishedChangeAnnouncesOnlyTheValuesItChanged)
{
    // The record is stored before signIn because the load at sign-in is what brings it into the
    // model. Its one turn contains "план", so the search step further down finds a match. Without
    // one the query would be dropped and detailQueryChanged would not be announced.
    ConversationRecord r = makeRecord(1);
    r.turns = {turn(0, 4, {0}, QStringLiteral("Обсудим план на неделю"))};
    store(r);
    // The steps below form one sequence over the same model, so each expected list depends on the
    // state the step before left. "no error" announces errorTitleChanged only because the failure
    // before it set a title. Repeating an error still publishes `changed`, whereas repeating the
    // invitation publishes nothing at all, so the two setters differ on equal values. A new step
    // in the middle can change the lists after it.
    signIn();
    // `changed` comes with every publication: the engine's followers re-read it as a whole.
    expectAnnouncements(*model, {
        {"an error", [&] { model->setError(QStringLiteral("Нет сети")); }, {"changed", "errorChanged"}},
        {"the same error", [&] { model->setError(QStringLiteral("Нет сети")); }, {"changed"}},
        {"a failure with its title", [&] { model->setFailure(QStringLiteral("Не получилось начать запись"), QStringLiteral("Нет места")); },
         {"changed", "errorChanged", "errorTitleChanged"}},
        {"no error", [&] { model->setError(std::nullopt); }, {"changed", "errorChanged", "errorTitleChanged"}},
        {"an invitation to name the voices", [&] { model->setIntroduce(recordUuid(1)); }, {"changed", "introduceChanged"}},
        {"the same invitation", [&] { model->setIntroduce(recordUuid(1)); }, {}},
        {"a conversation opened on its summary", [&] { model->openConversation(recordUuid(1), {}, std::nullopt, true); },
         {"changed", "detailSummaryIDChanged", "routeIDChanged"}},
        {"the same conversation searched", [&] { model->openConversation(recordUuid(1), QStringLiteral("план"), std::nullopt, false); },
         {"changed", "detailQueryChanged", "detailSearchVisibleChanged", "detailSummaryIDChanged"}},
        // The emptied lists publish first, the reset state after them.
        {"signing out", [&] { model->setAccount(std::nullopt); },
         {"changed×2", "detailQueryChanged", "introduceChanged", "ownerIDChanged", "routeIDChanged"}},
    });
}

TEST(ConversationsModelShared, TurnSignatures)
{
    ConversationRecord record;
    record.turns = {turn(1.5, 3, {0}, QStringLiteral("да")), turn(3, 4.25, {0, 1}, QStringLiteral("оба")),
                    turn(4.25, 5, {1}, QString(), 0), turn(5, 7.1, {1}, QStringLiteral("нет")),
                    turn(0.1 + 0.2, 10, {2}, QStringLiteral("сумма"))};
    // The numbers are written with as many digits as it takes to read the same double back, and
    // whole numbers keep ".0". That is why 0.1 + 0.2 gives 0.30000000000000004 and 3 gives 3.0.
    // Rounding them would make slightly moved turns look equal.
    EXPECT_EQ(conversationTurnSignatures(record),
              (QStringList{QStringLiteral("0@1.5-3.0"), QStringLiteral("1@5.0-7.1"), QStringLiteral("2@0.30000000000000004-10.0")}));
    // One turn has two speakers and the other has no words, so neither is signed and the list is
    // empty although the record has turns.
    record.turns = {turn(0, 1, {0, 1}, QStringLiteral("оба")), turn(1, 2, {0}, QString(), 0)};
    EXPECT_TRUE(conversationTurnSignatures(record).isEmpty());
}

// sameConversationTurnSignatures answers without the caller building the two lists of texts. The
// table names no expected result. Each pair is judged by comparing the texts themselves, so a
// change to the text form has to be followed by the direct comparison or a case here breaks.
TEST(ConversationsModelShared, SameTurnSignaturesAgreesWithTheirTexts)
{
    const auto record = [](QList<ConversationTurn> turns) {
        ConversationRecord r;
        r.turns = std::move(turns);
        return r;
    };
    // NaN is a value where comparing numbers and comparing texts part: NaN is unequal to itself as
    // a double, but its text equals itself. The negative zero case is the reverse, since 0.0 ==
    // -0.0 as doubles while a text may carry the sign.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char *name;
        QList<ConversationTurn> a, b;
    } cases[] = {
        {"both empty", {}, {}},
        {"equal", {turn(1.5, 3, {0}, QStringLiteral("да"))}, {turn(1.5, 3, {0}, QStringLiteral("да"))}},
        {"other speaker", {turn(1.5, 3, {0}, QStringLiteral("да"))}, {turn(1.5, 3, {1}, QStringLiteral("да"))}},
        {"moved end", {turn(1.5, 3, {0}, QStringLiteral("да"))}, {turn(1.5, 3.0000001, {0}, QStringLiteral("да"))}},
        {"other text only", {turn(1.5, 3, {0}, QStringLiteral("да"))}, {turn(1.5, 3, {0}, QStringLiteral("нет"))}},
        {"unsigned turns between", {turn(0, 1, {0, 1}, QStringLiteral("оба")), turn(1.5, 3, {0}, QStringLiteral("да"))},
         {turn(1.5, 3, {0}, QStringLiteral("да")), turn(3, 4, {1}, QString(), 0)}},
        {"one more", {turn(1.5, 3, {0}, QStringLiteral("да"))}, {turn(1.5, 3, {0}, QStringLiteral("да")), turn(3, 4, {1}, QStringLiteral("нет"))}},
        {"negative zero", {turn(0.0, 3, {0}, QStringLiteral("да"))}, {turn(-0.0, 3, {0}, QStringLiteral("да"))}},
        {"not a number", {turn(nan, 3, {0}, QStringLiteral("да"))}, {turn(nan, 3, {0}, QStringLiteral("да"))}},
    };
    for (const auto &c : cases) {
        const ConversationRecord a = record(c.a);
        const ConversationRecord b = record(c.b);
        // In "unsigned turns between" the lists have two turns each, but only the turn from 1.5 to
        // 3 is signed on either side. The comparison therefore has to skip unsigned turns
        // independently in both records instead of walking them by the same index.
        EXPECT_EQ(sameConversationTurnSignatures(a, b), conversationTurnSignatures(a) == conversationTurnSignatures(b))
            << c.name;
    }
}

// The lookup goes from the speaker's number to its label through summary.voices, and from the
// label to the entries of summary.mentioned. The order of the mentions matters, because the first
// usable one wins.
TEST(ConversationsModelShared, MentionsSkipTheUserAndLinkedSpeakers)
{
    ConversationRecord record;
    // A record without a summary has nothing to look in and gives no mention.
    EXPECT_FALSE(speakerMention(1, record));
    ConversationSummary summary;
    summary.voices = {{QStringLiteral("Говорящий 1"), 0}, {QStringLiteral("Говорящий 2"), 1}};
    summary.mentioned = {{QStringLiteral("Говорящий 2"), QStringLiteral("Я"), {}},
                         {QStringLiteral("Говорящий 1"), QStringLiteral("Борис"), {}},
                         {QStringLiteral("Говорящий 2"), QStringLiteral("Вера"), {}}};
    record.summary = summary;
    // Speaker 1 has the label "Говорящий 2", which is mentioned twice. The first mention is named
    // "Я", the user's own name in a dialogue, so it is passed over and the later one is returned.
    EXPECT_EQ(speakerMention(1, record)->name, QStringLiteral("Вера"));
    EXPECT_EQ(speakerMention(0, record)->name, QStringLiteral("Борис"));
    // No voice of the summary has the number 2, so there is no label to search for.
    EXPECT_FALSE(speakerMention(2, record));
    // Once a speaker is linked to a person the mention is withheld, although the summary still
    // holds it.
    record.speakerPeople[1] = QStringLiteral("person");
    EXPECT_FALSE(speakerMention(1, record));
}

// --- account and loading ------------------------------------------------------------------

TEST_F(Engine, LoadsTheOwnersPeopleAndConversationsNewestFirst)
{
    // The records are stored in the order 2, 1, and the list must still begin with 1, so the order
    // comes from the records and not from the order of writing. Record 3 belongs to another owner
    // and must not appear.
    store(makeRecord(2));
    store(makeRecord(1));
    store(makeRecord(3, kEngineOther));
    ConversationDirectory directory;
    directory.people.append({QStringLiteral("p1"), QStringLiteral("Борис"), false, {}, {}});
    storeDirectory(directory);

    // The account id is given in upper case and ownerID() must still equal kEngineOwner, so the id
    // is brought to one spelling before it is compared or used. The loading flag is checked before
    // any event runs: it has to be set inside setAccount itself.
    model->setAccount(kEngineOwner.toUpper());
    EXPECT_EQ(model->ownerID(), kEngineOwner);
    EXPECT_TRUE(model->isLoadingLibrary());
    signIn();
    ASSERT_EQ(model->allRecords().size(), 2);
    EXPECT_EQ(model->allRecords().at(0).id, recordUuid(1));
    EXPECT_EQ(model->recordList()->rowCount(), 2);
    // A directory without the user gains a made-up "Я" in memory, renamed after the account.
    ASSERT_EQ(model->directory().people.size(), 2);
    // The made-up user is appended behind the stored people, so it is found at index 1, after the
    // one person written above.
    EXPECT_TRUE(model->directory().people.at(1).isMe);
    EXPECT_EQ(model->directory().people.at(1).name, QStringLiteral("Анна Петрова"));
    EXPECT_TRUE(model->directoryLoaded());
    // setAccount ran twice for this owner, once here and once in signIn. One engine shows that the
    // second call did not start another load.
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(engines[0]->owner, kEngineOwner);
    EXPECT_TRUE(engines[0]->calls.contains(QStringLiteral("schedule(0.5)")));
    // The load marks this owner's backlog as dealt with even when nothing is held, as here, where
    // the device-only mode is off. The key is per owner, so another account still gets its own
    // first load.
    EXPECT_TRUE(defaults.boolValue(ConversationsModel::backlogKeyPrefix() + kEngineOwner));
    EXPECT_FALSE(defaults.boolValue(ConversationsModel::relearnedKeyPrefix() + kEngineOwner))
        << "no voice printer here: nothing was relearned";
    EXPECT_FALSE(engines[0]->calls.contains(QStringLiteral("holdBacklog")));

    // The same owner in another letter case reloads nothing.
    model->setAccount(kEngineOwner.toUpper());
    EXPECT_FALSE(model->isLoadingLibrary());
    EXPECT_EQ(engines.size(), 1u);

    // A text that is not a UUID signs out.
    model->setAccount(QStringLiteral("nobody"));
    // Signing out must empty everything that was read from the library in the same call, the rows
    // of the list model and the sync engine included. No event loop runs between setAccount and
    // these checks.
    EXPECT_FALSE(model->ownerID());
    EXPECT_FALSE(model->isLoadingLibrary());
    EXPECT_TRUE(model->allRecords().isEmpty());
    EXPECT_EQ(model->recordList()->rowCount(), 0);
    EXPECT_EQ(model->sync(), nullptr);
}

TEST_F(Engine, OnlyTheLastOfQuickSwitchesPublishes)
{
    store(makeRecord(1));
    store(makeRecord(2, kEngineOther));
    // The first and the third call name the same owner, so comparing owner ids would not be enough
    // to tell the abandoned first load from the current one. Publishing both would make two
    // engines, which the count at the end rules out.
    model->setAccount(kEngineOwner);
    model->setAccount(kEngineOther);
    model->setAccount(kEngineOwner);
    ASSERT_TRUE(spinUntil([&] { return !model->isLoadingLibrary(); }));
    // The abandoned loads may answer after the current one has finished. Draining the work and
    // running the events once more gives such an answer its chance to arrive before the records
    // and engines are counted.
    drain();
    QCoreApplication::processEvents();
    ASSERT_EQ(model->allRecords().size(), 1);
    EXPECT_EQ(model->allRecords().at(0).id, recordUuid(1));
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(engines[0]->owner, kEngineOwner);
}

// When directory.json cannot be parsed the model works on with a directory in memory that has only
// the made-up user. directoryLoaded() stays false, and that state has to keep every later
// setDirectory away from the disk and from the sync engine. Otherwise the nearly empty directory
// would replace the people and folders of the file.
TEST_F(Engine, AnUnreadableDirectoryGivesAMadeUpUserAndIsNeverWritten)
{
    store(makeRecord(1));
    const QString path = root + QLatin1Char('/') + kEngineOwner + QStringLiteral("/directory.json");
    TestEnvironment::writeFile(path, "{ not json");
    signIn();
    EXPECT_EQ(model->error(), ConversationsModel::directoryUnreadableMessage());
    ASSERT_EQ(model->directory().people.size(), 1);
    // The made-up user keeps the name "Я" here. After a directory that could be read it is renamed
    // after the account, as the loading test above expects.
    EXPECT_EQ(model->directory().people.at(0).name, QStringLiteral("Я"));
    EXPECT_TRUE(model->directory().people.at(0).isMe);
    EXPECT_FALSE(model->directoryLoaded());
    // The conversations are read regardless of the directory: the record is there although the
    // people could not be loaded.
    EXPECT_EQ(model->allRecords().size(), 1);

    // The edit is made the ordinary way, by copying the directory, adding a folder and setting it.
    // The file must afterwards hold the same bytes as before, and no markDirectoryDirty may be
    // recorded.
    ConversationDirectory changed = model->directory();
    changed.folders.append({QStringLiteral("f1"), QStringLiteral("Работа"), {}, {}, {}, {}});
    model->setDirectory(changed);
    drain();
    EXPECT_EQ(TestEnvironment::readFile(path), QByteArray("{ not json"));
    EXPECT_FALSE(sync().calls.contains(QStringLiteral("markDirectoryDirty")));
}

TEST_F(Engine, TrashOfDeviceOnlyOrUnfinishedConversationsExpiresAfterThirtyDays)
{
    // Stores a record that was moved to the trash `daysAgo` days before the virtual clock's start.
    // The clock does not move before the load, so the age seen there is exactly that number.
    auto trashed = [&](int n, int daysAgo, bool deviceOnly, ConversationRecord::State state) {
        ConversationRecord r = makeRecord(n, kEngineOwner, 0, state);
        r.deviceOnly = deviceOnly;
        r.archivedAt = kStart.addDays(-daysAgo);
        store(r);
    };
    // Records 1 and 2 lie on either side of the thirty days. Record 3 is not device-only but
    // failed, so it expires as well. Record 4 has been in the trash for 400 days and stays,
    // because it is ready and not device-only. Record 5 is not in the trash at all.
    trashed(1, 31, true, ConversationRecord::State::ready);
    trashed(2, 29, true, ConversationRecord::State::ready);
    trashed(3, 31, false, ConversationRecord::State::failed);
    trashed(4, 400, false, ConversationRecord::State::ready);
    store(makeRecord(5));
    signIn();
    // The expired records are deleted after the load has published the list, so the test waits for
    // three to remain: 2, 4 and 5.
    ASSERT_TRUE(spinUntil([&] { return model->allRecords().size() == 3; }));
    EXPECT_FALSE(model->record(recordUuid(1)));
    EXPECT_FALSE(model->record(recordUuid(3)));
    EXPECT_TRUE(model->record(recordUuid(2)));
    EXPECT_TRUE(model->record(recordUuid(4)));
    EXPECT_FALSE(QDir(folder(1)).exists());
    EXPECT_FALSE(QDir(folder(3)).exists());
    EXPECT_TRUE(QDir(folder(2)).exists());
    // Only the one that was not device-only goes to the service.
    EXPECT_TRUE(sync().calls.contains(QStringLiteral("markDeleted(%1)").arg(recordUuid(3))));
    EXPECT_FALSE(sync().calls.contains(QStringLiteral("markDeleted(%1)").arg(recordUuid(1))));
    // The trash list holds records 2 and 4. Record 5 is in the ordinary list.
    EXPECT_EQ(model->archivedRecordList()->rowCount(), 2);
}

TEST_F(Engine, BacklogIsHeldOnceAtTheFirstLoadInDeviceOnlyMode)
{
    bool privateMode = true;
    // The mode has to be in place before signIn, since the load is the moment at which the backlog
    // is held or let through.
    model->privateMode = [&] { return privateMode; };
    signIn();
    // sync() is read anew after each sign-in. The second check looks at the engine of the second
    // load, which must not hold the backlog again although the mode is still device-only, because
    // the first load has recorded the owner's key.
    EXPECT_TRUE(sync().calls.contains(QStringLiteral("holdBacklog")));
    model->setAccount(std::nullopt);
    signIn();
    EXPECT_FALSE(sync().calls.contains(QStringLiteral("holdBacklog")));
}

TEST_F(Engine, PendingSummaryDestinationWaitsForItsOwnersLibrary)
{
    store(makeRecord(1));
    int navigations = 0;
    // The hook must be called once for a destination that was really opened. The counter stays at
    // 1 to the end of the test, through the two destinations that are dropped.
    model->hooks.summaryNavigationReady = [&](const QString &owner) {
        EXPECT_EQ(owner, kEngineOwner);
        ++navigations;
    };
    // Both ids are given in upper case, and the destination must still be matched with the owner
    // and the record, whose ids are spelled differently. No account is signed in yet, so it can
    // only be kept.
    model->setPendingSummaryDestination(kEngineOwner.toUpper(), recordUuid(1).toUpper());
    EXPECT_TRUE(model->pendingSummaryDestination());
    signIn();
    // The load itself opens the conversation, on its summary, then calls the hook and uses the
    // destination up. A second load would not open it again.
    EXPECT_EQ(model->route(), ConversationRoute{recordUuid(1)});
    EXPECT_EQ(model->detailSummaryID(), recordUuid(1));
    EXPECT_EQ(navigations, 1);
    EXPECT_FALSE(model->pendingSummaryDestination());

    // Another owner's destination is used up without opening anything; a sign-out drops one.
    model->openConversation(recordUuid(1), {}, std::nullopt, false);
    // With a library already loaded the destination is resolved inside the call, so it is gone on
    // the next line. It names a record that exists here but the wrong owner, and the owner
    // decides. detailSummaryID stays empty because openConversation above asked for the dialogue.
    model->setPendingSummaryDestination(kEngineOther, recordUuid(1));
    EXPECT_FALSE(model->pendingSummaryDestination());
    EXPECT_FALSE(model->detailSummaryID());
    model->setAccount(std::nullopt);
    // The destination is set while signed out and names an owner who does not sign in next.
    // Signing in as the other account has to drop it at once, before that account's library is
    // loaded.
    model->setPendingSummaryDestination(kEngineOwner, recordUuid(1));
    model->setAccount(kEngineOther);
    EXPECT_FALSE(model->pendingSummaryDestination());
    EXPECT_EQ(navigations, 1);
}

// --- the holder's person ------------------------------------------------------------------

TEST_F(Engine, HoldersPersonFollowsTheAccountAndLinksSpeakersNamedMe)
{
    // The stored user is still called "Я" while the signed-in account has a name. The load first
    // renames this person, then goes through the records and links the speakers who carry the old
    // name.
    ConversationDirectory directory;
    directory.people.append({QStringLiteral("me"), QStringLiteral("Я"), true, {}, {}});
    directory.people.append({QStringLiteral("boris"), QStringLiteral("Борис"), false, {}, {}});
    storeDirectory(directory);
    ConversationRecord named = makeRecord(1);
    named.speakerOrder = {0, 1, 2};
    named.turns = {turn(0, 1, {0}, QStringLiteral("а")), turn(1, 2, {1}, QStringLiteral("б")), turn(2, 3, {2}, QStringLiteral("в"))};
    // Speakers 0 and 1 are both named "Я", but 1 is already linked to another person. Only 0 may
    // be linked to the user: an existing link outranks the name. Speaker 2 has no name and stays
    // without a link.
    named.speakerNames = {{0, QStringLiteral("Я")}, {1, QStringLiteral("Я")}};
    named.speakerPeople = {{1, QStringLiteral("boris")}};
    store(named);
    store(makeRecord(2));
    signIn();

    EXPECT_EQ(model->directory().mePerson()->name, QStringLiteral("Анна Петрова"));
    const ConversationRecord linked = current(1);
    EXPECT_EQ(linked.speakerNames.at(0), QStringLiteral("Анна Петрова"));
    EXPECT_EQ(linked.speakerPeople.at(0), QStringLiteral("me"));
    EXPECT_EQ(linked.speakerPeople.at(1), QStringLiteral("boris"));
    EXPECT_FALSE(linked.speakerPeople.count(2));
    EXPECT_EQ(current(2).revision, 0); // needed no change, not saved
    // The linked record and the renamed person are also written. The directory is read back from
    // the library in a wait, since its write may still be under way when the load has ended.
    EXPECT_EQ(onDisk(1)->speakerPeople.at(0), QStringLiteral("me"));
    ASSERT_TRUE(spinUntil([&] {
        return runTask(library->loadDirectory(kEngineOwner)).mePerson()->name == QStringLiteral("Анна Петрова");
    }));

    // In step: nothing changes and nothing is saved.
    const qint64 revision = current(1).revision;
    // The load has already marked the directory once or more, so the number is taken first and
    // compared afterwards. The second reconcile must leave both it and the record's revision
    // alone.
    const int dirtyMarks = int(sync().calls.count(QStringLiteral("markDirectoryDirty")));
    model->reconcileAuthorPerson();
    EXPECT_EQ(current(1).revision, revision);
    EXPECT_EQ(sync().calls.count(QStringLiteral("markDirectoryDirty")), dirtyMarks);

    // Names are cut to 80 characters; no name turns "Я" into "Автор записи" and keeps others.
    identity.name = QString(100, QLatin1Char('x')) + QStringLiteral("\n");
    // The name has 100 letters and a line break, and 80 letters are expected back. The cut applies
    // to the name taken from the account, before it is compared and stored.
    model->reconcileAuthorPerson();
    EXPECT_EQ(model->directory().mePerson()->name, QString(80, QLatin1Char('x')));
    // An account without a name does not wipe a real one: the 80 letters stay. Only the
    // placeholder "Я", put back a few lines below, is exchanged for the neutral text.
    identity.name.clear();
    model->reconcileAuthorPerson();
    EXPECT_EQ(model->directory().mePerson()->name, QString(80, QLatin1Char('x')));
    ConversationDirectory placeholder = model->directory();
    placeholder.people[0].name = QStringLiteral("Я");
    model->setDirectory(placeholder);
    model->reconcileAuthorPerson();
    EXPECT_EQ(model->directory().mePerson()->name, QStringLiteral("Автор записи"));

    // Another signed-in owner changes nothing.
    identity = {kEngineOther, QStringLiteral("Другой")};
    // identity now names another account than the one whose directory is loaded. Without the check
    // of the id the other account's name would be written into this owner's directory.
    model->reconcileAuthorPerson();
    EXPECT_EQ(model->directory().mePerson()->name, QStringLiteral("Автор записи"));
}

// --- saving -------------------------------------------------------------------------------

TEST_F(Engine, SaveStampsTheRecordAndTellsTheSyncEngineOnlyOfRealChanges)
{
    store(makeRecord(1));
    signIn();
    const QDateTime before = current(1).updatedAt;

    // Only updatedAt differs here, and that does not count as a change: the passed time is thrown
    // away and the stored one stays. The revision still goes up, from 0 to 1, since it counts
    // saves and not edits.
    ConversationRecord same = current(1);
    same.updatedAt = kStart.addDays(5);
    model->save(same);
    EXPECT_EQ(current(1).revision, 1);
    EXPECT_EQ(current(1).updatedAt, before);
    model->save(current(1));
    EXPECT_EQ(current(1).revision, 2);
    // Two saves have raised the revision to 2 without a single markDirty. The sync engine hears of
    // a record only when its content differs.
    EXPECT_EQ(sync().calls.filter(QStringLiteral("markDirty")).size(), 0);

    ConversationRecord renamed = current(1);
    renamed.title = QStringLiteral("Планёрка");
    // The turns arrive with the ids 3 and 4 and one uid for both. The save renumbers the ids by
    // position, to 0 and 1, and gives at least one of the turns a new uid, so that a uid points to
    // one turn. Code that keeps a turn's id across a save would point to the wrong turn.
    renamed.turns = {turn(0, 1, {0}, QStringLiteral("а")), turn(1, 2, {0}, QStringLiteral("б"))};
    renamed.turns[0].id = 3;
    renamed.turns[1].id = 4;
    renamed.turns[0].uid = QStringLiteral("same");
    renamed.turns[1].uid = QStringLiteral("same");
    model->save(renamed);
    const ConversationRecord saved = current(1);
    EXPECT_EQ(saved.revision, 3);
    // A real change takes the time from the virtual clock, which has not moved from kStart.
    EXPECT_EQ(saved.updatedAt, kStart);
    EXPECT_EQ(saved.turns.at(0).id, 0);
    EXPECT_EQ(saved.turns.at(1).id, 1);
    EXPECT_NE(saved.turns.at(0).uid, saved.turns.at(1).uid);
    // Only the third save reached the sync engine. The base handed over with it is the record as
    // it was before that save, still with its former title.
    ASSERT_EQ(sync().bases.size(), 1u);
    EXPECT_EQ(sync().bases[0]->title, QStringLiteral("Разговор 1"));
    EXPECT_EQ(onDisk(1)->title, QStringLiteral("Планёрка"));
    EXPECT_EQ(onDisk(1)->revision, 3);
}

// The new time is the latest of three: now, one millisecond after the old time, and one
// millisecond after notBefore. With now at 0, an old time of 60000 and a notBefore of 120000 give
// 120001, whereas -5000 and -1000 lie behind now and give 0. The clock being behind a stored time
// can therefore not turn an edit into an older version.
TEST_F(Engine, UpdateTimeAlwaysMovesForward)
{
    struct Case {
        const char *name;
        qint64 oldOffsetMs;
        std::optional<qint64> notBeforeMs;
        qint64 expectedMs;
    };
    const Case cases[] = {
        {"old in the past", -5000, std::nullopt, 0},
        {"old in the future", 60000, std::nullopt, 60001},
        {"notBefore later than both", 60000, 120000, 120001},
        {"notBefore earlier", -5000, -1000, 0},
    };
    // Each case has a record of its own, numbered from 1 in the order of the table. The second
    // loop counts in the same way, so both have to start at 1 and step together.
    int n = 1;
    for (const Case &c : cases) {
        ConversationRecord r = makeRecord(n);
        r.updatedAt = kStart.addMSecs(c.oldOffsetMs);
        store(r);
        ++n;
    }
    signIn();
    n = 1;
    for (const Case &c : cases) {
        ConversationRecord r = current(n);
        r.title = QStringLiteral("Новое");
        // The title is changed because a save without a real change keeps the old time and would
        // not show the rule at all.
        model->save(r, c.notBeforeMs ? std::optional<QDateTime>(kStart.addMSecs(*c.notBeforeMs)) : std::nullopt);
        EXPECT_EQ(current(n).updatedAt, kStart.addMSecs(c.expectedMs)) << c.name;
        ++n;
    }
}

// Two conditions are told apart. A device-only record that is ready gets a new updatedAt on a
// change but is not reported. A failed record is not even given a new time. Neither may leave a
// base with the sync engine.
TEST_F(Engine, UnfinishedOrDeviceOnlyRecordsDoNotReachTheSyncEngine)
{
    ConversationRecord deviceOnly = makeRecord(1);
    deviceOnly.deviceOnly = true;
    store(deviceOnly);
    store(makeRecord(2, kEngineOwner, 0, ConversationRecord::State::failed));
    signIn();
    ConversationRecord a = current(1);
    a.title = QStringLiteral("А");
    model->save(a);
    EXPECT_EQ(current(1).updatedAt, kStart); // a real change of a ready record
    ConversationRecord b = current(2);
    b.title = QStringLiteral("Б");
    const QDateTime before = b.updatedAt;
    model->save(b);
    EXPECT_EQ(current(2).updatedAt, before);
    EXPECT_TRUE(sync().bases.empty());
}

TEST_F(Engine, SavesThatCannotApplyChangeNothing)
{
    store(makeRecord(1));
    bool completed = false;
    // Three saves must be ignored without calling their completion: one while signed out, one of a
    // record the model does not have, and one whose id exists but whose owner is another. A caller
    // that waits for the completion gets none in these cases.
    model->save(makeRecord(1), std::nullopt, [&](const ConversationRecord &) { completed = true; });
    signIn();
    model->save(makeRecord(3), std::nullopt, [&](const ConversationRecord &) { completed = true; });
    model->save(makeRecord(1, kEngineOther), std::nullopt, [&](const ConversationRecord &) { completed = true; });
    // Whatever a wrongly accepted save would have queued is run to its end first. The checks that
    // follow say that nothing happened, and would prove little if taken too early.
    drain();
    QCoreApplication::processEvents();
    EXPECT_FALSE(completed);
    EXPECT_EQ(current(1).revision, 0);
    EXPECT_FALSE(onDisk(3));
}

TEST_F(Engine, RecordWritesReachTheLibraryInCallOrder)
{
    store(makeRecord(1));
    signIn();
    QStringList completions;
    // The saves follow one another without running the event loop. Each starts from current(1),
    // which already holds the version before it because the model's list is changed inside save.
    // The writes behind them are still queued at that time.
    for (int i = 0; i < 40; ++i) {
        ConversationRecord r = current(1);
        r.title = QStringLiteral("Версия %1").arg(i);
        model->save(r, std::nullopt, [&](const ConversationRecord &saved) { completions.append(saved.title); });
    }
    // Forty completions, the first and the last in their places, and the last title on disk show
    // that no older version was written over a newer one. The revision is 40 because the record
    // started at 0 and each save adds one.
    ASSERT_TRUE(spinUntil([&] { return completions.size() == 40; }));
    EXPECT_EQ(completions.first(), QStringLiteral("Версия 0"));
    EXPECT_EQ(completions.last(), QStringLiteral("Версия 39"));
    const auto stored = onDisk(1);
    EXPECT_EQ(stored->title, QStringLiteral("Версия 39"));
    EXPECT_EQ(stored->revision, 40);
}

TEST_F(Engine, AFailedWriteIsShownOnlyToTheSameOwner)
{
    store(makeRecord(1));
    signIn();
    // A link in place of the folder: the library refuses to write through it.
    QDir(folder(1)).removeRecursively();
    // The folder is replaced by a link to a directory that does exist, so the write could succeed
    // if the link were followed. The failure therefore comes from refusing the link, which is what
    // the test needs.
    QDir().mkpath(env.root() + QStringLiteral("/elsewhere"));
    ASSERT_TRUE(QFile::link(env.root() + QStringLiteral("/elsewhere"), folder(1)));
    ConversationRecord r = current(1);
    r.title = QStringLiteral("Не запишется");
    model->save(r);
    ASSERT_TRUE(spinUntil([&] { return model->error().has_value(); }));
    EXPECT_EQ(model->error(), ConversationsModel::saveFailedMessage());
    // The failed write does not undo the edit: the record in memory keeps the new title while the
    // error is shown.
    EXPECT_EQ(current(1).title, QStringLiteral("Не запишется"));
    model->setError(std::nullopt);
    // The second write fails in the same way, but the account changes before its answer is
    // handled. The error belongs to the account that was left and must not appear under the new
    // one.
    model->save(current(1));
    model->setAccount(kEngineOther);
    drain();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->error());
}

TEST_F(Engine, PurgeDeletesForGood)
{
    ConversationRecord deviceOnly = makeRecord(2);
    deviceOnly.deviceOnly = true;
    store(makeRecord(1));
    store(deviceOnly);
    signIn();
    // The conversation is opened first so that the purge also has a route to close. A route left
    // behind would point to a record that no longer exists.
    model->openConversation(recordUuid(1));
    runTask(model->purge(recordUuid(1)));
    EXPECT_FALSE(model->record(recordUuid(1)));
    EXPECT_FALSE(model->route());
    EXPECT_FALSE(QDir(folder(1)).exists());
    runTask(model->purge(recordUuid(2)));
    EXPECT_FALSE(model->record(recordUuid(2)));
    // Both records were purged but only one deletion is reported. Record 2 was device-only, so the
    // service is told nothing about it.
    EXPECT_EQ(sync().calls.filter(QStringLiteral("markDeleted")), QStringList{QStringLiteral("markDeleted(%1)").arg(recordUuid(1))});

    // Signed out: nothing.
    store(makeRecord(3));
    model->setAccount(std::nullopt);
    // With no owner the purge finishes without doing anything, and the folder of a record stored
    // after the load stays on disk.
    runTask(model->purge(recordUuid(3)));
    EXPECT_TRUE(QDir(folder(3)).exists());
}

TEST_F(Engine, APurgeThatCannotDeleteKeepsTheRecords)
{
    store(makeRecord(1));
    signIn();
    // The text is not a UUID, so the library cannot turn it into a folder to delete. A failed
    // deletion has to be shown and must neither remove a record from the list nor report it to the
    // sync engine, because a reported deletion would reach the other devices.
    runTask(model->purge(QStringLiteral("not-a-conversation")));
    EXPECT_EQ(model->error(), ConversationsModel::deleteFailedMessage());
    EXPECT_TRUE(model->record(recordUuid(1)));
    EXPECT_TRUE(sync().calls.filter(QStringLiteral("markDeleted")).isEmpty());
}

TEST_F(Engine, DirectoryWritesFollowTheChangesInOrder)
{
    model->setDirectory({}); // signed out: nothing
    signIn();
    drain();
    // The load may mark the directory itself, for instance when it renames the user. The marks are
    // therefore counted after the drain and the twenty edits are measured against that number.
    const int marks = int(sync().calls.count(QStringLiteral("markDirectoryDirty")));
    for (int i = 0; i < 20; ++i) {
        // Each round builds on the directory in memory, so the version written last holds all
        // twenty folders. Starting from one copy made before the loop would leave a single folder.
        ConversationDirectory d = model->directory();
        d.folders.append({QStringLiteral("f%1").arg(i), QStringLiteral("Папка %1").arg(i), {}, {}, {}, {}});
        model->setDirectory(d);
    }
    EXPECT_EQ(sync().calls.count(QStringLiteral("markDirectoryDirty")), marks + 20);
    // Reading twenty folders once is not enough, since an earlier version could still be written
    // afterwards. The directory is read again once all work has ended, and the number must not
    // have gone down.
    ASSERT_TRUE(spinUntil([&] { return runTask(library->loadDirectory(kEngineOwner)).folders.size() == 20; }));
    drain();
    QCoreApplication::processEvents();
    EXPECT_EQ(runTask(library->loadDirectory(kEngineOwner)).folders.size(), 20);
}

// --- lists, sync requests and navigation --------------------------------------------------

TEST_F(Engine, ListsFollowTheMasterListByRow)
{
    for (int n = 1; n <= 4; ++n)
        store(makeRecord(n));
    signIn();
    QAbstractListModel *list = model->recordList();
    QAbstractListModel *trash = model->archivedRecordList();
    // The spies watch the list and the trash separately. Each save is expected to arrive as
    // changes of single rows, and the reset spy must stay at zero through the moves between the
    // two lists.
    QSignalSpy changed(list, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(list, &QAbstractItemModel::modelReset);
    QSignalSpy removed(list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);
    QSignalSpy trashInserted(trash, &QAbstractItemModel::rowsInserted);

    ConversationRecord renamed = current(2);
    renamed.title = QStringLiteral("Новое имя");
    model->save(renamed);
    // The records lie in the order 1 to 4, so record 2 is row 1, and only that row may be
    // announced.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    EXPECT_EQ(list->data(list->index(1), ConversationRecordList::TitleRole).toString(), QStringLiteral("Новое имя"));

    // Moves a record to the trash by saving it with an archivedAt some minutes back, the same path
    // a user's edit takes. There is no separate call for archiving here.
    auto archive = [&](int n, int minutesAgo) {
        ConversationRecord r = current(n);
        r.archivedAt = kStart.addSecs(-60 * minutesAgo);
        model->save(r);
    };
    archive(3, 10);
    ASSERT_EQ(removed.size(), 1);
    // Record 3 is the third row of the list, index 2, as nothing has been removed before it.
    EXPECT_EQ(removed.at(0).at(1).toInt(), 2);
    EXPECT_EQ(trashInserted.size(), 1);
    // Records 3 and 4 get the same date, ten minutes ago, and record 1 the latest. This makes the
    // trash order 1, 3, 4: the tie between 3 and 4 is settled by their places in the master list
    // and not by which was archived first.
    archive(1, 0);
    archive(4, 10);
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(model->records().size(), 1);
    EXPECT_EQ(model->records().at(0).id, recordUuid(2));
    // Latest archived first; equal dates keep the master order.
    QStringList trashOrder;
    for (const ConversationRecord &r : model->archivedRecords())
        trashOrder << r.id;
    EXPECT_EQ(trashOrder, (QStringList{recordUuid(1), recordUuid(3), recordUuid(4)}));

    // Taking the date away moves the record back. It lands behind record 2, at its place in the
    // master order, and not at the end by chance of insertion: with only these two left, index 1
    // is where that order puts it.
    ConversationRecord restored = current(3);
    restored.archivedAt.reset();
    model->save(restored);
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(model->records().at(1).id, recordUuid(3));
    EXPECT_TRUE(model->record(recordUuid(1)));
    // record() compares ids exactly, so a caller holding an id in another letter case has to
    // convert it first. The account and the pending destination, by contrast, accept upper case.
    EXPECT_FALSE(model->record(recordUuid(1).toUpper()));
}

TEST_F(Engine, SyncRequestsDuringARunGiveOneMoreRun)
{
    model->requestSync(); // signed out: nothing
    model->resumeSync();
    signIn();
    FakeSyncEngine &engine = sync();
    // The fake now keeps each pass open until releasePass, which gives the test a moment at which
    // requests arrive during a run.
    engine.holdPasses = true;
    model->requestSync();
    EXPECT_EQ(engine.passes, 1);
    model->requestSync();
    model->requestSync();
    model->requestSync();
    // Three requests came during the first pass and give one further pass together. They cannot be
    // dropped, because the running pass may have started before the change they stand for, and
    // they need not be counted.
    engine.releasePass();
    ASSERT_TRUE(spinUntil([&] { return engine.passes == 2; }));
    engine.releasePass();
    ASSERT_TRUE(spinUntil([&] { return !engine.isRunning(); }));
    EXPECT_EQ(engine.passes, 2);
    // When no pass runs a request starts one inside the call, so the count is 3 without waiting
    // for events.
    model->requestSync();
    EXPECT_EQ(engine.passes, 3);
    engine.releasePass();
    ASSERT_TRUE(spinUntil([&] { return !engine.isRunning(); }));

    bool privateMode = false;
    model->privateMode = [&] { return privateMode; };
    // Resuming asks for the current mode each time through the callback. With the mode off the
    // last call is resetToken, with it on the same method cancels the engine instead.
    model->resumeSync();
    EXPECT_EQ(engine.calls.last(), QStringLiteral("resetToken"));
    privateMode = true;
    model->resumeSync();
    EXPECT_EQ(engine.calls.last(), QStringLiteral("cancel"));
}

TEST_F(Engine, OpeningAConversationKeepsAQueryOnlyWhenSomethingMatches)
{
    // Record 1 has a named speaker 0, an unnamed speaker 1 and two turns, one for each way a query
    // can match: in the text of a turn or in the name shown for a speaker.
    ConversationRecord r = makeRecord(1);
    r.speakerOrder = {0, 1};
    r.speakerNames = {{0, QStringLiteral("Анна")}};
    r.turns = {turn(0, 1, {0}, QStringLiteral("Ёлка в офисе")), turn(1, 2, {1}, QStringLiteral("Бюджет"))};
    store(r);
    store(makeRecord(2));
    signIn();
    struct Case {
        int record;
        QString query;
        QString expected;
    };
    // "елка" finds "Ёлка", so letter case and ё against е do not count. "говорящий 2" matches
    // speaker 1, who has no name and is shown with a label counted from one. A blank query is kept
    // for record 1 and dropped for record 2, to which this test gives no turns.
    const Case cases[] = {
        {1, QStringLiteral("елка"), QStringLiteral("елка")},
        {1, QStringLiteral("говорящий 2"), QStringLiteral("говорящий 2")},
        {1, QStringLiteral("  "), QStringLiteral("  ")},
        {1, QStringLiteral("отпуск"), QString()},
        {2, QStringLiteral("  "), QString()},
    };
    for (const Case &c : cases) {
        // A query that matches nothing is dropped, but the conversation is still opened and the
        // focus of 0.5 is still set. The search field is visible exactly when a query was kept.
        model->openConversation(recordUuid(c.record), c.query, 0.5, true);
        EXPECT_EQ(model->detailQuery(), c.expected) << c.query.toStdString();
        EXPECT_EQ(model->detailSearchVisible(), !c.expected.isEmpty());
        EXPECT_EQ(model->route()->id, recordUuid(c.record));
        EXPECT_EQ(model->detailFocus(), 0.5);
    }
    // Opening without further arguments clears the summary and the focus the loop left behind.
    // They belong to one opening and are not carried over to the next.
    model->openConversation(recordUuid(1));
    EXPECT_FALSE(model->detailSummaryID());
    EXPECT_FALSE(model->detailFocus());
    // There is no record 9, so the call leaves the route where it was.
    model->openConversation(recordUuid(9), QStringLiteral("x"), std::nullopt, true);
    EXPECT_EQ(model->route()->id, recordUuid(1));

    // Both values name the same conversation and differ only in their first id. clearTrashed has
    // to compare that id too: a timer or a button of the older notice must not take away the newer
    // one.
    const ConversationTrashed older{QUuid::createUuid(), recordUuid(1)};
    const ConversationTrashed newer{QUuid::createUuid(), recordUuid(1)};
    model->setTrashed(newer);
    model->clearTrashed(older);
    EXPECT_EQ(model->trashed(), newer);
    model->clearTrashed(newer);
    EXPECT_FALSE(model->trashed());
}


// --- recording ----------------------------------------------------------------------------

TEST_F(Recording, RefusedStartsChangeNothing)
{
    // A start while signed out is refused silently, whereas missing assets give a message without
    // a title. In both cases the audio stays free, and the fake capture must not have been asked
    // at all.
    model->startRecording({}); // signed out
    EXPECT_FALSE(model->ownsAudio());
    EXPECT_FALSE(model->error());
    signIn();
    assetsReady = false;
    model->startRecording({});
    EXPECT_EQ(model->error(), ConversationsModel::assetsMissingMessage());
    EXPECT_FALSE(model->errorTitle());
    EXPECT_FALSE(model->ownsAudio());
    EXPECT_EQ(captureStarts, 0);
}

TEST_F(Recording, AStartRunsTheCaptureAndTheStopProcessesIt)
{
    signIn();
    int stopped = 0;
    QString opened;
    model->hooks.recordingDidStop = [&](const QString &id) { opened = id; };
    model->startRecording({});
    // These three values are set inside startRecording, before the capture is asked for. The audio
    // counts as taken from here on, which is what turns away the second start below.
    EXPECT_TRUE(model->ownsAudio());
    EXPECT_EQ(model->status(), ConversationsModel::preparingStatus());
    EXPECT_TRUE(model->recordingPreparationStartedAt());
    model->startRecording({}); // a second quick start gives nothing
    // The capture starts through the event loop. One capture start after two calls shows that the
    // second call was not queued behind the first.
    ASSERT_TRUE(spinUntil([&] { return model->isRecording(); }));
    EXPECT_EQ(captureStarts, 1);
    EXPECT_FALSE(model->recordingPreparationStartedAt());
    EXPECT_EQ(model->elapsed(), 0);
    // The new conversation stands first in the list, and its id is the one of the run.
    const ConversationRecord made = model->allRecords().at(0);
    EXPECT_EQ(made.id, runningID());
    EXPECT_EQ(made.state, ConversationRecord::State::recording);
    EXPECT_EQ(made.device, QStringLiteral("macos_app"));
    EXPECT_FALSE(made.deviceOnly);
    EXPECT_TRUE(made.title.startsWith(QStringLiteral("Разговор в ")));
    // Only the length of the title is compared, not the time in it, because the local time depends
    // on the time zone of the machine that runs the test.
    EXPECT_EQ(made.title.size(), QStringLiteral("Разговор в 12:00").size());
    EXPECT_EQ(model->route()->id, made.id);
    EXPECT_TRUE(model->hearsCall());
    EXPECT_EQ(activity->taken, 1);
    EXPECT_TRUE(RecordingActivitySlot::shared().isHeld());

    advance(1.0);
    EXPECT_DOUBLE_EQ(model->elapsed(), 1.0);
    // The state changes at once: the clock stops, the record goes to processing with its duration
    // of one second, and the invitation to name the voices is set. The callback comes later, when
    // the recorder has really been stopped.
    model->stopRecording({}, [&] { ++stopped; });
    EXPECT_FALSE(model->isRecording());
    EXPECT_EQ(model->status(), ConversationsModel::refiningStatus());
    EXPECT_EQ(model->record(made.id)->state, ConversationRecord::State::processing);
    EXPECT_DOUBLE_EQ(model->record(made.id)->duration, 1.0);
    EXPECT_EQ(model->introduce(), made.id);
    EXPECT_EQ(opened, made.id);
    // The system activity is given back at the stop, although the processing goes on after it.
    EXPECT_EQ(activity->released, 1);
    ASSERT_TRUE(spinUntil([&] { return stopped == 1; }));
    EXPECT_EQ(recorder->stops, 1);

    // finalUpdate is what the fake pipeline delivers when it is let go, so it has to be set before
    // finishPipeline. It carries three words, which keeps the conversation from being discarded as
    // silent.
    ConversationUpdate update;
    update.turns = {turn(0.5, 200, {0}, QStringLiteral("Добрый день, коллеги"), 3)};
    update.duration = 200;
    update.final = true;
    finalUpdate = update;
    finishPipeline();
    EXPECT_FALSE(model->runID());
    EXPECT_FALSE(model->isRecording());
    const auto ready = model->record(made.id);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->state, ConversationRecord::State::ready);
    // The start of the audio's keeping period is written to its own file once the conversation is
    // ready. The write runs behind the state change, so the file is waited for.
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(lastFolder + QStringLiteral("/audio-retention-start.json")); }));
}


TEST_F(Recording, AStartThatDoesNotBeginSoonIsGivenUpSayingWhy)
{
    struct Case {
        const char *name;
        bool holdPrepare; ///< else the capture start hangs
        QString told;
        bool audioWhenAnswered = false; ///< the late capture had written a chunk
    };
    // The message tells which step hung, the microphone or the preparation. The third case differs
    // from the first only in what the late answer brings: a chunk of audio has been written, and
    // the abandoned start must still leave no conversation.
    const Case cases[] = {
        {"audio devices hang", false, ConversationsModel::slowMicrophoneMessage()},
        {"the preparation hangs", true, ConversationsModel::slowPreparationMessage()},
        {"audio devices hang, then hand over a chunk", false, ConversationsModel::slowMicrophoneMessage(), true},
    };
    signIn();
    for (const Case &c : cases) {
        // The rounds share one fixture, so everything a former round may have set is put back.
        // recorder is emptied too, because its presence later tells whether this round's capture
        // ever answered.
        model->setError(std::nullopt);
        captureStarts = 0;
        recorder.reset();
        lastFolder.clear();
        writeChunkFirst = c.audioWhenAnswered;
        // One of the two steps gets an event to wait on and the other runs through. prepareHold is
        // made in every round but waited on only in the round that passes it on.
        captureHold = c.holdPrepare ? nullptr : std::make_shared<AsyncEvent>();
        auto prepareHold = std::make_shared<AsyncEvent>();
        QStringList toldTexts;
        model->hooks.recordingStartFailed = [&](const QString &title, const QString &message) { toldTexts << title + u'|' + message; };
        int recordingSeen = 0;
        // Adds up isRecording() over all announcements. A start that turned to recording for a
        // moment and went back would be missed by a check at the end, but not by this sum.
        const auto watch = QObject::connect(model.get(), &ConversationsModel::changed, [&] { recordingSeen += model->isRecording(); });
        std::function<QCoro::Task<>()> prepare;
        if (c.holdPrepare)
            prepare = [prepareHold]() -> QCoro::Task<> { co_await prepareHold->wait(); };
        model->startRecording(prepare);
        ASSERT_TRUE(model->isStartingRecording()) << c.name;
        // While the preparation hangs the capture is not reached, so there is no count to wait
        // for. Running the events once is enough to bring the start into the preparation.
        if (c.holdPrepare) {
            QCoreApplication::processEvents();
        } else {
            ASSERT_TRUE(spinUntil([&] { return captureStarts == 1; })) << c.name;
        }
        // Half a second before the bound the start must still be going on, and the next half
        // second brings the clock exactly to it. The bound itself counts as too late.
        advance(ConversationsModel::startBound - 0.5);
        EXPECT_TRUE(model->isStartingRecording()) << c.name;
        advance(0.5);
        // Told at once, while the hung step still holds the audio.
        EXPECT_FALSE(model->isStartingRecording()) << c.name;
        EXPECT_TRUE(model->ownsAudio()) << c.name;
        EXPECT_EQ(model->error(), c.told) << c.name;
        EXPECT_EQ(model->errorTitle(), ConversationsModel::startFailedTitle()) << c.name;
        EXPECT_EQ(toldTexts, QStringList{ConversationsModel::startFailedTitle() + u'|' + c.told}) << c.name;
        // The step answers late: nothing records, what it opened is closed, nothing more is said.
        prepareHold->set();
        if (captureHold)
            captureHold->set();
        // The audio becomes free only when the hung step has answered, not when the user was told.
        // A new start before that would meet a device that is still being opened.
        ASSERT_TRUE(spinUntil([&] { return !model->ownsAudio(); })) << c.name;
        settle();
        EXPECT_EQ(recordingSeen, 0) << c.name;
        EXPECT_FALSE(model->isRecording()) << c.name;
        // When the capture answered after all, the recorder it handed over has to be stopped once,
        // or the microphone would stay open. In the round with the hanging preparation there is no
        // recorder.
        if (recorder) {
            EXPECT_EQ(recorder->stops, 1) << c.name;
        }
        // A preparation that answers after the start was given up must not go on to the capture,
        // hence the zero.
        EXPECT_EQ(captureStarts, c.holdPrepare ? 0 : 1) << c.name;
        EXPECT_EQ(toldTexts.size(), 1) << c.name;
        EXPECT_EQ(model->error(), c.told) << c.name;
        // Neither a record nor a folder may be left, not even in the round where a chunk was
        // written. This differs from a capture that fails by itself after a chunk, which keeps the
        // conversation as failed.
        EXPECT_TRUE(model->allRecords().isEmpty()) << c.name;
        drain();
        if (!lastFolder.isEmpty()) {
            EXPECT_FALSE(QDir(lastFolder).exists()) << c.name;
        }
        QObject::disconnect(watch);
    }
    // And the next start runs.
    writeChunkFirst = false;
    captureHold.reset();
    // The fixture's start() works again with the same model, which shows that the abandoned starts
    // left the audio and the activity free.
    start();
    EXPECT_TRUE(model->isRecording());
}

TEST_F(Recording, FailedStartsRollBackWhatTheyMade)
{
    struct Case {
        const char *name;
        std::function<void(Recording &)> arrange;
        std::function<QCoro::Task<>()> prepare;
        QString error;
        bool keptFailed; ///< audio was captured: the conversation stays, failed
    };
    // The co_return after the throw is not reached, but it makes the lambda a coroutine. The error
    // then lies in the task and comes out where the model awaits it, and not already at the call.
    const auto busyDictation = []() -> QCoro::Task<> {
        throw conversationError(QStringLiteral("Заверши диктовку перед записью разговора"));
        co_return;
    };
    const QString space = ConversationsModel::lowSpaceToStartMessage();
    const QString busy = QStringLiteral("Микрофон сейчас занят другим приложением. Попробуй ещё раз чуть позже.");
    // The limit for a start is 300,000,000 bytes, and 299,999,999 is refused with the message
    // about space. A volume that cannot be read shows its own error. The last two cases share one
    // failure and differ only in whether a chunk was written before it.
    const Case cases[] = {
        {"prepare fails", [](Recording &) {}, busyDictation, QStringLiteral("Заверши диктовку перед записью разговора"), false},
        {"299,999,999 bytes", [](Recording &r) { r.capacity = 299'999'999; }, {}, space, false},
        {"capacity unreadable", [](Recording &r) { r.capacityFails = true; }, {}, QStringLiteral("Нет доступа к тому"), false},
        {"capture busy", [](Recording &r) { r.captureFailure = true; }, {}, busy, false},
        {"capture fails after a chunk", [](Recording &r) { r.captureFailure = r.writeChunkFirst = true; }, {}, busy, true},
    };
    signIn();
    for (const Case &c : cases) {
        // arrange only switches things on, so every switch is put back to a working start before
        // it runs. Leaving one out would let a case fail for the reason of the case before it.
        capacity = 1'000'000'000;
        capacityFails = captureFailure = writeChunkFirst = false;
        lastFolder.clear();
        model->setError(std::nullopt);
        c.arrange(*this);
        start(c.prepare);
        EXPECT_FALSE(model->isRecording()) << c.name;
        EXPECT_FALSE(model->ownsAudio()) << c.name;
        EXPECT_FALSE(model->recordingPreparationStartedAt()) << c.name;
        EXPECT_EQ(model->errorTitle(), ConversationsModel::startFailedTitle()) << c.name;
        EXPECT_EQ(model->error(), c.error) << c.name;
        drain();
        if (c.keptFailed) {
            // Captured audio must not be lost with the failed start. The conversation stays, in
            // the failed state, and carries the same message that was shown.
            ASSERT_EQ(model->allRecords().size(), 1) << c.name;
            const ConversationRecord kept = model->allRecords().at(0);
            EXPECT_EQ(kept.state, ConversationRecord::State::failed) << c.name;
            EXPECT_EQ(kept.message, busy) << c.name;
            // The record on disk is rewritten after the start has ended, so the file is polled.
            // Its existence is tested first, because parsing is only meant for a file that is
            // there, and an early version may still hold another state.
            ASSERT_TRUE(spinUntil([&] {
                drain();
                const QString path = lastFolder + QStringLiteral("/conversation.json");
                return QFile::exists(path)
                    && conversationcoding::decodeRecord(conversationcoding::parseFile(TestEnvironment::readFile(path))).state
                           == ConversationRecord::State::failed;
            })) << c.name;
        } else {
            // Without audio nothing may be left over. lastFolder is empty when the start failed
            // before a folder was handed to the capture, and then there is nothing to look for.
            EXPECT_TRUE(model->allRecords().isEmpty()) << c.name;
            if (!lastFolder.isEmpty()) {
                EXPECT_FALSE(QDir(lastFolder).exists()) << c.name;
            }
        }
    }
}

TEST_F(Recording, ExactlyTheMinimumSpaceOrNoFigureStarts)
{
    signIn();
    // Exactly 300,000,000 bytes is enough. An absent figure also starts, since it means that the
    // volume tells nothing, while a read that fails with an error refuses the start, as the table
    // above has it.
    for (const std::optional<qint64> figure : {std::optional<qint64>(300'000'000), std::optional<qint64>()}) {
        capacity = figure;
        start();
        EXPECT_TRUE(model->isRecording());
        model->stopRecording({}, {});
        finishPipeline();
    }
}

TEST_F(Recording, TheClockStopsAtTheCapAndWarnsOnceBeforeIt)
{
    signIn();
    QList<int> warnings;
    model->hooks.recordingLimitApproaching = [&](int minutes) { warnings << minutes; };
    start();
    const QString id = runningID();
    // The cap is 7200 seconds. The first warning comes at 6900, which leaves 300 seconds or 5
    // minutes, and the second after 240 more, at 7140, with 1 minute left. The steps of 0.1 stand
    // just before and exactly on each limit.
    advance(6899.9);
    EXPECT_TRUE(warnings.isEmpty());
    advance(0.1);
    EXPECT_EQ(warnings, QList<int>{5});
    advance(240);
    EXPECT_EQ(warnings, (QList<int>{5, 1}));
    // At 7199.9 the recording still runs and neither warning has been repeated, although the clock
    // has moved past both marks.
    advance(59.9);
    EXPECT_TRUE(model->isRecording());
    EXPECT_EQ(warnings, (QList<int>{5, 1}));
    advance(0.1);
    EXPECT_FALSE(model->isRecording());
    EXPECT_EQ(model->record(id)->message, ConversationsModel::capReachedNotice());
    // The elapsed time freezes at the stop. It may be slightly over the cap but must not go on
    // with the virtual clock, or the duration shown would grow while the audio is being processed.
    const double stoppedAt = model->elapsed();
    EXPECT_GE(stoppedAt, 7200);
    advance(5);
    EXPECT_EQ(model->elapsed(), stoppedAt);
}

TEST_F(Recording, TheClockChecksFreeSpaceEveryTenSeconds)
{
    signIn();
    start();
    const QString id = runningID();
    // The start has read the capacity once. The next read is due ten seconds later, so at 9.9 the
    // count has not changed and a figure set in between is not seen yet.
    EXPECT_EQ(capacityReads, 1); // the start's own check
    advance(9.9);
    EXPECT_EQ(capacityReads, 1);
    // The limit during a recording is 150,000,000 bytes, half of what a start needs. Exactly that
    // much goes on and one byte less ends it, but only at the next check: the lower figure is set
    // at 10 seconds and acts at 20.
    capacity = 150'000'000;
    advance(0.1);
    EXPECT_EQ(capacityReads, 2);
    EXPECT_TRUE(model->isRecording());
    capacity = 149'999'999;
    advance(9.9);
    EXPECT_TRUE(model->isRecording());
    advance(0.1);
    EXPECT_FALSE(model->isRecording());
    EXPECT_EQ(model->record(id)->message, ConversationsModel::diskAlmostFullNotice());
}

TEST_F(Recording, AStoppedEngineStopsTheRecordingUnlessItRestarts)
{
    signIn();
    start();
    const QString id = runningID();
    // With set(false, true) the recording is left alone for five seconds. With set(false, false)
    // the next quarter of a second ends it, so the check runs with the clock and does not wait for
    // the ten seconds of the space check.
    recorder->set(false, true);
    advance(5);
    EXPECT_TRUE(model->isRecording());
    recorder->set(false, false);
    advance(0.25);
    EXPECT_FALSE(model->isRecording());
    EXPECT_EQ(model->record(id)->message, ConversationsModel::deviceStoppedNotice());
}

// The outcome depends on the words of the final update, its duration, what the recorder heard and
// whether the pipeline failed. A conversation is thrown away only when it has no words, lasted
// under 180 seconds and no speech was heard.
TEST_F(Recording, ProcessingEndsReadyFailedOrDiscarded)
{
    signIn();
    struct Case {
        const char *name;
        double duration;
        int words;
        std::optional<QString> failure;
        bool kept;
        ConversationRecord::State state;
        bool heardSpeech;
    };
    // 179.9 and 180.0 seconds stand on the two sides of the limit. The fourth case is short and
    // without words but was heard to hold speech: it stays, because there the text is what failed
    // and the audio is worth keeping.
    const Case cases[] = {
        {"silent under 180 s", 179.9, 0, std::nullopt, false, ConversationRecord::State::ready, false},
        {"silent at 180 s", 180.0, 0, std::nullopt, true, ConversationRecord::State::ready, false},
        {"speech", 20, 2, std::nullopt, true, ConversationRecord::State::ready, false},
        {"no words from audio that held speech", 16, 0, std::nullopt, true, ConversationRecord::State::ready, true},
        {"pipeline fails", 20, 2, QStringLiteral("Изменился формат аудиозаписи"), true, ConversationRecord::State::failed, false},
    };
    for (const Case &c : cases) {
        model->setError(std::nullopt);
        start();
        const QString id = runningID();
        {
            std::lock_guard guard(recorder->lock);
            recorder->current.heardSpeech = c.heardSpeech;
        }
        ConversationUpdate update;
        update.turns = {turn(0, c.duration, {0}, c.words ? QStringLiteral("два слова") : QString(), c.words)};
        update.duration = c.duration;
        update.final = true;
        finalUpdate = update;
        pipelineFailure = c.failure;
        // The clock runs for one second only, while the update claims up to 180. The limit is
        // therefore judged by the duration of the update and not by the time that was counted
        // during the recording.
        advance(1);
        model->stopRecording({}, {});
        finishPipeline();
        EXPECT_FALSE(model->runID()) << c.name;
        // The shared activity slot is free after each round, whatever the outcome. It is one
        // object for the whole process, so a slot left held would disturb the next round and other
        // tests.
        EXPECT_FALSE(RecordingActivitySlot::shared().isHeld()) << c.name;
        const auto after = model->record(id);
        EXPECT_EQ(after.has_value(), c.kept) << c.name;
        if (!c.kept) {
            // The notice of the discarded recording is taken away by the virtual clock and is gone
            // after seven seconds.
            EXPECT_EQ(model->discarded(), ConversationsModel::silentDiscardNotice());
            advance(7);
            EXPECT_FALSE(model->discarded());
            continue;
        }
        EXPECT_EQ(after->state, c.state) << c.name;
        EXPECT_NE(model->discarded(), ConversationsModel::silentDiscardNotice()) << c.name;
        if (c.failure) {
            EXPECT_EQ(after->message, *c.failure) << c.name;
        }
    }
}

TEST_F(Recording, ASilentRecordingOfAnAccountLeftDuringItsDeletionShowsNoNotice)
{
    signIn();
    start();
    const QString id = runningID();
    // Twenty seconds without words is a recording that gets discarded, which leads to the deletion
    // this test needs.
    ConversationUpdate update;
    update.turns = {turn(0, 20, {0}, QString(), 0)};
    update.duration = 20;
    update.final = true;
    finalUpdate = update;
    advance(1);
    model->stopRecording({}, {});
    // The record leaves the lists just before its folder is deleted; the other account signs
    // in while that deletion is under way (queued before the deletion's answer comes back).
    bool switched = false;
    QObject context; // ends the watch with the test
    QObject::connect(model.get(), &ConversationsModel::changed, &context, [&] {
        // The moment is recognised by two facts together: the run still has the id, but the record
        // has left the list. Before that the record is still there, and later the run is over.
        // `switched` keeps further announcements from starting the switch again.
        if (switched || model->runID() != id || model->record(id))
            return;
        switched = true;
        // The switch is queued and not made here, because the model is in the middle of publishing
        // when it announces a change. It then runs as the next event, while the deletion is still
        // under way.
        QMetaObject::invokeMethod(&context, [&] { model->setAccount(kEngineOther); }, Qt::QueuedConnection);
    });
    ASSERT_TRUE(spinUntil([&] { return heldPipelines > 0; }));
    gates.back()->set();
    // All three conditions are needed: the switch was triggered, the new owner is in place and its
    // library is loaded. settle() then lets the answer of the old deletion arrive, which must not
    // set the notice.
    ASSERT_TRUE(spinUntil([&] { return switched && model->ownerID() == kEngineOther && !model->isLoadingLibrary(); }));
    settle();
    EXPECT_FALSE(model->discarded()) << "the notice belongs to the account that recorded";
}

TEST_F(Recording, ASignOutWhileProcessingLeavesTheRecordFailedOnDisk)
{
    signIn();
    start();
    const QString id = runningID();
    advance(1);
    model->stopRecording({}, {});
    drain();
    // The revision is read after the drain, when the stop has been saved. The sign-out has to add
    // exactly one save to it, and the wait below looks for that number.
    const qint64 revision = model->record(id)->revision;
    EXPECT_TRUE(model->ownsAudio());
    // The run, the audio and the activity are given up inside setAccount. The pipeline is still
    // held by its gate at this time, so the sign-out cannot depend on its end.
    model->setAccount(std::nullopt);
    EXPECT_FALSE(model->runID());
    EXPECT_FALSE(model->ownsAudio());
    EXPECT_FALSE(model->isRecording());
    EXPECT_FALSE(model->isLoadingLibrary());
    EXPECT_FALSE(RecordingActivitySlot::shared().isHeld());
    // The record is no longer in the model, so its last state can only be read from the file. It
    // has to be failed with the message about the sign-out, or the conversation would stay in
    // processing with nobody working on it.
    ASSERT_TRUE(spinUntil([&] {
        drain();
        const QString path = lastFolder + QStringLiteral("/conversation.json");
        const auto stored = conversationcoding::decodeRecord(conversationcoding::parseFile(TestEnvironment::readFile(path)));
        return stored.state == ConversationRecord::State::failed && stored.revision == revision + 1
            && stored.message == ConversationsModel::interruptedBySignOutMessage();
    }));
    // The pipeline is let go after the sign-out. Its late result belongs to a run that was given
    // up and must not bring the record back into the empty list.
    gates.back()->set();
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->allRecords().isEmpty());
}


// --- audio retention ----------------------------------------------------------------------

class Retention : public Engine {
protected:
    /// A conversation with a WAV file, its retention counting from `daysAgo`.
    void withAudio(int n, double daysAgo, ConversationRecord::State state = ConversationRecord::State::ready)
    {
        ConversationRecord r = makeRecord(n, kEngineOwner, 0, state);
        store(r);
        TestEnvironment::writeFile(folder(n) + QStringLiteral("/audio.wav"), "RIFF");
        // The file holds the start as seconds since 1 January 2001 UTC, so the time of the virtual
        // clock is counted from that day and `daysAgo` times 86400 is taken off. Fractions matter:
        // 7.001 days is 86.4 seconds more than seven days.
        const double since2001 = double(kStart.toSecsSinceEpoch() - QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch())
            - daysAgo * 86400;
        // The number is written as plain text with three decimals. Exponent notation or fewer
        // digits could shift the cases that lie close to the edge.
        TestEnvironment::writeFile(folder(n) + QStringLiteral("/audio-retention-start.json"), QByteArray::number(since2001, 'f', 3));
    }
    // Looks at the file itself and not at the model's withoutAudio list, so that the tests can
    // check the two against each other.
    bool hasAudio(int n) { return QFile::exists(folder(n) + QStringLiteral("/audio.wav")); }
};

TEST_F(Retention, AnAccountWithoutAudioGetsTheSwitchOnAndOneWithAudioKeepsItsChoice)
{
    // The two names are close but differ: audioRetentionEnabled() gives the settings key of the
    // signed-in owner, and isAudioRetentionEnabled() gives the value. Without an owner there is no
    // key.
    EXPECT_FALSE(model->audioRetention().audioRetentionEnabled());
    EXPECT_FALSE(model->audioRetention().isAudioRetentionEnabled());
    store(makeRecord(1));
    signIn();
    // Record 1 has no audio, so nothing could be deleted by surprise and the switch is turned on.
    // This is decided after the load, hence the wait.
    ASSERT_TRUE(spinUntil([&] { return model->audioRetention().isAudioRetentionEnabled(); }));
    EXPECT_EQ(model->audioRetention().audioRetentionEnabled(), QStringLiteral("vesko.conversations.audioRetentionEnabled.") + kEngineOwner);

    model->setAccount(std::nullopt);
    withAudio(2, 1, ConversationRecord::State::ready);
    // Taking the key away makes the account look as if no choice had been stored, while the audio
    // of record 2 is on disk. The second load must then leave the switch off, since turning it on
    // would begin to delete files the holder did not agree to.
    defaults.remove(QStringLiteral("vesko.conversations.audioRetentionEnabled.") + kEngineOwner);
    signIn();
    drain();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->audioRetention().isAudioRetentionEnabled());
}

// Audio goes when its age is greater than the period, not when it is equal: 7.0 days stays and
// 7.001 goes. A stored period of 5 works like 7, as 6.9 days stays. The failed conversation keeps
// its audio through every sweep because it may still be needed for another attempt.
TEST_F(Retention, TheSweepSparesBusyAndFailedConversationsAndTheEdgeOfThePeriod)
{
    struct Case {
        qint64 storedDays;
        double daysAgo;
        bool expired;
    };
    // Each case is checked right after its own sweep; the longer period goes first.
    const Case cases[] = {{30, 29, false}, {30, 30.5, true}, {5, 7.001, true}, {5, 7.0, false}, {5, 6.9, false}};
    int n = 1;
    for (const Case &c : cases)
        withAudio(n++, c.daysAgo);
    withAudio(10, 40, ConversationRecord::State::failed);
    // The switch is stored as off before the load, so that the account counts as having chosen and
    // the load does not turn it on. The direct calls to sweepExpiredAudio below still delete.
    defaults.setValue(QStringLiteral("vesko.conversations.audioRetentionEnabled.") + kEngineOwner, false);
    signIn();
    n = 1;
    for (const Case &c : cases) {
        // The first sweep, at 30 days, already takes the audio of record 2, which is 30.5 days
        // old. The third, at the shorter period, also takes that of record 1 at 29 days, by then
        // checked. With the shorter period first, the case of record 1 could not hold.
        defaults.setValue(QStringLiteral("VeskoMac.audioRetentionDays"), c.storedDays);
        runTask(model->audioRetention().sweepExpiredAudio());
        EXPECT_EQ(hasAudio(n), !c.expired) << n;
        EXPECT_EQ(model->withoutAudio().contains(recordUuid(n)), c.expired) << n;
        ++n;
    }
    EXPECT_TRUE(hasAudio(10));
    // Deleting by name does what the sweep refused: the audio of the failed conversation goes too,
    // and the record appears in withoutAudio.
    runTask(model->audioRetention().deleteAllAudio({recordUuid(10)}));
    EXPECT_FALSE(hasAudio(10));
    EXPECT_TRUE(model->withoutAudio().contains(recordUuid(10)));
}

TEST_F(Retention, DeletingLeasedAudioKeepsItAndSaysWhy)
{
    withAudio(1, 1);
    withAudio(2, 1);
    signIn();
    // The call hands out a lease on the audio files, which holds until it is released by hand.
    // While it exists a deletion has to fail as a whole, with a message, and leave the file and
    // the withoutAudio list as they were.
    const QUuid lease = runTask(model->audioRetention().audioFilesForExport());
    try {
        runTask(model->audioRetention().deleteAllAudio({recordUuid(1)}));
        // Without this line the test would pass if no exception came, because the catch block
        // alone checks nothing in that case.
        ADD_FAILURE() << "deleting leased audio succeeded";
    } catch (const ConversationError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Аудио используется записью или экспортом"));
    }
    EXPECT_TRUE(hasAudio(1));
    EXPECT_FALSE(model->withoutAudio().contains(recordUuid(1)));
    // The leases are kept in one object shared by the whole process. Releasing it here lets the
    // same deletion succeed and also keeps the lease from reaching into other tests.
    AudioFileLeases::shared().release(lease);
    runTask(model->audioRetention().deleteAllAudio({recordUuid(1)}));
    EXPECT_FALSE(hasAudio(1));
    EXPECT_TRUE(hasAudio(2));

    model->setAccount(std::nullopt);
    try {
        runTask(model->audioRetention().audioInventory());
        ADD_FAILURE() << "an inventory while signed out";
    } catch (const ConversationError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Войди в аккаунт"));
    }
    // While signed out the sweep ends as cancelled, whereas the inventory says that an account is
    // needed. The sweep runs by itself and has nobody to tell, so a caller must treat the two
    // differently.
    EXPECT_THROW(runTask(model->audioRetention().sweepExpiredAudio()), CancelledError);
}

TEST_F(Recording, ARecordingConversationKeepsItsAudioInBothOperations)
{
    defaults.setValue(QStringLiteral("VeskoMac.audioRetentionDays"), 1);
    signIn();
    start();
    const QString id = runningID();
    TestEnvironment::writeFile(lastFolder + QStringLiteral("/chunk-0000.wav"), "RIFF");
    // Three days in seconds divided by 1000 is 259.2 seconds, well below the cap, so the recording
    // is still running when the two operations are called.
    advance(3 * 86400.0 / 1000); // a few minutes
    // The id is passed explicitly and the call still neither deletes nor throws. A running
    // conversation is skipped, unlike leased audio, which gives an error.
    runTask(model->audioRetention().deleteAllAudio({id}));
    EXPECT_TRUE(QFile::exists(lastFolder + QStringLiteral("/chunk-0000.wav")));
    runTask(model->audioRetention().sweepExpiredAudio());
    EXPECT_TRUE(QFile::exists(lastFolder + QStringLiteral("/chunk-0000.wav")));
}


TEST_F(Recording, LiveNamesGiveWayToTheFinalUpdate)
{
    signIn();
    // The polisher makes a visible change to one word, which lets the test see at which update the
    // text is polished.
    model->hooks.textPolisher = [](const QString &text) { return QString(text).replace(QStringLiteral("вэско"), QStringLiteral("Vesko")); };
    start();
    const QString id = runningID();
    const ConversationPerson me = *model->directory().mePerson();
    ConversationUpdate live;
    live.turns = {turn(0, 2, {0}, QStringLiteral("привет"), 1), turn(2, 4, {1}, QStringLiteral("это вэско"), 2)};
    live.order = {0, 1};
    live.duration = 4;
    // Speaker 0 is named as the user of the recording. The live update therefore gives 0 the
    // user's name and the other speaker the general word "Собеседник", and marks the names as
    // live.
    live.me = 0;
    model->applyUpdate(id, live);
    ConversationRecord now = *model->record(id);
    EXPECT_TRUE(now.liveNames);
    EXPECT_EQ(now.speakerNames, (std::map<int, QString>{{0, me.name}, {1, QStringLiteral("Собеседник")}}));
    EXPECT_EQ(now.state, ConversationRecord::State::recording);
    EXPECT_EQ(now.turns.at(1).text, QStringLiteral("это вэско")); // polished only at the end

    // The final update carries the same turns, with a print for speaker 0 in addition. The
    // provisional name of speaker 1 has to go, since nobody was recognised, while speaker 0 keeps
    // the name and now gets the link to the person. Keeping the live name would make it look like
    // one the user had given.
    ConversationUpdate final = live;
    final.final = true;
    final.prints = {{0, QList<float>(4, 0.5f)}};
    model->applyUpdate(id, final);
    now = *model->record(id);
    EXPECT_FALSE(now.liveNames);
    EXPECT_EQ(now.state, ConversationRecord::State::ready);
    EXPECT_EQ(now.speakerNames, (std::map<int, QString>{{0, me.name}}));
    EXPECT_EQ(now.speakerPeople, (std::map<int, QString>{{0, me.id}}));
    EXPECT_EQ(now.turns.at(1).text, QStringLiteral("это Vesko"));
    EXPECT_EQ(now.voicePrints.at(0).size(), 4);
}

// --- preparation ----------------------------------------------------------------------------

/// Assets whose install the test holds, reports through and fails.
class Preparation : public Recording {
public:
    void configure(ConversationsModelOptions &options) override
    {
        // The base fills the options first and the two asset functions are replaced afterwards. In
        // the other order the base's versions would win.
        Recording::configure(options);
        options.assets.engineInstalled = [this] { return engineInstalled; };
        options.assets.installEngine = [this](ModelProgress progress, CancellationToken) -> QCoro::Task<> {
            ++installs;
            const QString text = QStringLiteral("Загружаем модель GigaAM");
            // The failure is copied before the coroutine is held. A test may then change
            // installFailure for the next installation without altering the outcome of the one
            // that is waiting.
            const std::exception_ptr failure = installFailure;
            co_await step(progress, failure, text);
            // Reached only when the step did not throw. After a failed or cancelled installation
            // the engine is therefore still reported as absent.
            engineInstalled = true;
        };
    }
    // Reports a quarter of the progress, then waits at a new gate until the test opens it and then
    // fails or returns. The parameters are taken by value because the coroutine outlives the
    // expressions that called it.
    QCoro::Task<> step(ModelProgress progress, std::exception_ptr failure, QString text)
    {
        lastProgress = progress;
        progress(0.25, text);
        // The gate is shared between the list and this coroutine, so it stays valid during the
        // wait even when the list grows. heldSteps counts the steps that are waiting and lets
        // TearDown see when none is left.
        auto gate = std::make_shared<AsyncEvent>();
        assetGates.push_back(gate);
        ++heldSteps;
        co_await gate->wait();
        --heldSteps;
        if (failure)
            std::rethrow_exception(failure);
    }
    void TearDown() override
    {
        // A released step may go on to a new gate: release until no step holds, so that no
        // preparation is left suspended in a fixture that is gone.
        EXPECT_TRUE(spinUntil([this] {
            // Opening a gate may resume a step at once, and the step may add another gate to the
            // list. The loop therefore goes by index and holds its own copy of the pointer, since
            // an iterator would not survive the growth.
            for (size_t i = 0; i < assetGates.size(); ++i) {
                const std::shared_ptr<AsyncEvent> gate = assetGates[i];
                gate->set();
            }
            return heldSteps == 0;
        }));
        Recording::TearDown();
    }
    /// Lets the held step go on and waits until the next one holds or the preparation ended.
    void release()
    {
        // The number of gates is taken before the last one is opened. A larger number afterwards
        // means that the next step is waiting, and without one the preparation has to end.
        const size_t held = assetGates.size();
        ASSERT_GT(held, 0u);
        assetGates.back()->set();
        ASSERT_TRUE(spinUntil([&] { return assetGates.size() > held || !model->isPreparingAssets(); }));
        QCoreApplication::processEvents();
    }

    bool engineInstalled = false;
    int installs = 0;
    std::exception_ptr installFailure;
    ModelProgress lastProgress;
    std::vector<std::shared_ptr<AsyncEvent>> assetGates;
    int heldSteps = 0;
};

TEST_F(Preparation, ReadinessIsTheEnginesAndAnnouncedOnlyWhenItChanges)
{
    QSignalSpy changes(model.get(), &ConversationsModel::changed);
    // The first check finds the engine absent, which is what the model assumes from the beginning,
    // so nothing is announced. Only a result that differs from the last one gives a `changed`: two
    // of them over the six calls.
    model->refreshAssetsReady();
    EXPECT_FALSE(model->assetsReady());
    EXPECT_EQ(changes.count(), 0) << "nothing changed yet";
    // engineInstalled is only what the asset function will answer. The model notices the change at
    // the next refreshAssetsReady and not by itself.
    engineInstalled = true;
    model->refreshAssetsReady();
    EXPECT_TRUE(model->assetsReady());
    EXPECT_EQ(changes.count(), 1);
    model->refreshAssetsReady();
    model->refreshAssetsReady();
    EXPECT_EQ(changes.count(), 1) << "a settings page visit repeats the check without a change";
    engineInstalled = false;
    model->refreshAssetsReady();
    EXPECT_FALSE(model->assetsReady());
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(Preparation, RefusedPreparationsChangeNothing)
{
    model->prepareAssets(); // signed out
    EXPECT_FALSE(model->isPreparingAssets());
    EXPECT_TRUE(model->status().isEmpty());
    signIn();
    model->prepareAssets();
    EXPECT_TRUE(model->isPreparingAssets());
    model->prepareAssets(); // already preparing
    // Opening the single gate finishes the preparation. One installation for two calls shows that
    // the second was refused and not put in a queue.
    release();
    EXPECT_EQ(installs, 1);
    EXPECT_FALSE(model->isPreparingAssets());

    start(); // a recording holds the audio
    ASSERT_TRUE(model->isRecording());
    // The status line belongs to the recording at this time. A refused preparation must not write
    // its own text there, so the text is compared before and after.
    const QString status = model->status();
    model->prepareAssets();
    EXPECT_FALSE(model->isPreparingAssets());
    EXPECT_EQ(model->status(), status);
    EXPECT_EQ(installs, 1);
    model->stopRecording({}, {});
    finishPipeline();
}

TEST_F(Preparation, OutcomesOfAPreparation)
{
    // One table serves the cases without a download, with a successful one and with three kinds of
    // failure. On success the status is the text for prepared assets; otherwise the text of the
    // last step stays. A cancellation is no failure for the user, so neither a message nor a title
    // appears.
    struct Case {
        const char *name;
        bool engineInstalled;
        std::exception_ptr installFailure;
        int installs;
        std::optional<QString> failure; ///< the message shown; absent: none
        QString status;
        bool ready;
    };
    const QString gigaam = QStringLiteral("Загружаем модель GigaAM");
    const QString prepared = ConversationsModel::assetsPreparedStatus();
    const Case cases[] = {
        {"everything in place", true, {}, 0, std::nullopt, prepared, true},
        {"engine installed", false, {}, 1, std::nullopt, prepared, true},
        {"needs Wi-Fi", false, std::make_exception_ptr(WiFiRequired()), 1, ConversationsModel::wiFiNeededMessage(), gigaam, false},
        {"disk full", false, std::make_exception_ptr(LocalRecognitionError(LocalRecognitionError::Code::insufficientSpace)), 1,
         LocalRecognitionError(LocalRecognitionError::Code::insufficientSpace).message(), gigaam, false},
        {"cancelled", false, std::make_exception_ptr(CancelledError()), 1, std::nullopt, gigaam, false},
    };
    // The observer may be called from the thread of the logger, so the list it fills is guarded by
    // a mutex. Only messages of this category that begin with assets_failed are kept, which leaves
    // out what the rest of the model logs.
    QStringList logged;
    std::mutex logLock;
    const int observer = DiagnosticLogger::shared().addObserver([&](DiagnosticLogger::Level, const QString &category, const QString &message) {
        std::lock_guard guard(logLock);
        if (category == QStringLiteral("Conversations") && message.startsWith(QStringLiteral("assets_failed")))
            logged << message;
    });
    signIn();
    for (const Case &c : cases) {
        // The engine is first made absent and the model is told, so that a success of the round
        // before does not count as ready. The value of the case is set only afterwards and without
        // telling the model: the preparation has to find it out.
        engineInstalled = false;
        model->refreshAssetsReady(); // a failure leaves it as it was
        engineInstalled = c.engineInstalled;
        installFailure = c.installFailure;
        installs = 0;
        model->setError(std::nullopt);
        model->prepareAssets();
        if (c.engineInstalled) {
            // Nothing to download: the preparation ends without a step.
            ASSERT_TRUE(spinUntil([&] { return !model->isPreparingAssets(); })) << c.name;
            EXPECT_FALSE(model->assetProgress()) << c.name;
        } else {
            EXPECT_TRUE(model->isPreparingAssets()) << c.name;
            // The step has already reported 0.25, but the report travels through the event loop,
            // so neither the progress nor the step's text is visible yet. It is there after the
            // events have run once.
            EXPECT_FALSE(model->assetProgress()) << c.name;
            EXPECT_EQ(model->status(), ConversationsModel::preparingAssetsStatus()) << c.name;
            QCoreApplication::processEvents(); // the step's report
            EXPECT_EQ(model->assetProgress(), 0.25) << c.name;
            EXPECT_EQ(model->status(), gigaam) << c.name;
            while (model->isPreparingAssets())
                release();
        }
        EXPECT_EQ(installs, c.installs) << c.name;
        EXPECT_EQ(model->status(), c.status) << c.name;
        EXPECT_EQ(model->assetsReady(), c.ready) << c.name;
        EXPECT_EQ(model->assetFailure(), c.failure) << c.name;
        // The failure is kept in two places: assetFailure stays with the preparation, and error is
        // the general message. They must agree, and the title is set only together with a message.
        EXPECT_EQ(model->error(), c.failure) << c.name;
        EXPECT_EQ(model->errorTitle(), c.failure ? std::optional<QString>(ConversationsModel::assetsFailedTitle()) : std::nullopt)
            << c.name;
        // A report arriving after the end changes nothing.
        if (!c.engineInstalled) {
            // lastProgress is the reporting function the fake kept from the finished step. A call
            // after the end must be ignored, or the status and the bar would start to move again
            // with no preparation running.
            lastProgress(0.9, QStringLiteral("поздно"));
            QCoreApplication::processEvents();
            EXPECT_EQ(model->status(), c.status) << c.name;
            EXPECT_EQ(model->assetProgress(), 0.25) << c.name;
        }
    }
    // The flush waits until the queued messages have been handed to the observer, and only then is
    // it removed. The observer refers to locals of this test and must not outlive it.
    DiagnosticLogger::shared().flush();
    DiagnosticLogger::shared().removeObserver(observer);
    std::lock_guard guard(logLock);
    // Two of the five cases are logged, the ones that show a message. The cancelled preparation is
    // absent here as well. Domain and code come from the kind of error, so the log stays readable
    // without the translated text.
    EXPECT_EQ(logged, (QStringList{QStringLiteral("assets_failed domain=Vesko.LocalModelDownloadConnection.WiFiRequired code=1"),
                                   QStringLiteral("assets_failed domain=Vesko.LocalRecognitionError code=%1")
                                       .arg(int(LocalRecognitionError::Code::insufficientSpace))}));
}

TEST_F(Preparation, AnAccountSwitchLeavesTheOldPreparationUnpublished)
{
    signIn();
    installFailure = std::make_exception_ptr(WiFiRequired());
    model->prepareAssets();
    // The account changes while the installation waits at its gate. The preparation of the old
    // account counts as over for the model from that moment, although its coroutine still exists.
    signIn(kEngineOther);
    EXPECT_FALSE(model->isPreparingAssets());
    // The old step now fails with the error that would normally be shown. The events are run
    // several times because the failure passes through more than one coroutine before it could
    // reach the model.
    assetGates.back()->set();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(model->assetFailure());
    EXPECT_FALSE(model->error());
    // The new account prepares at once.
    installFailure = nullptr;
    // The second installation is waiting at its own gate when the test ends. TearDown opens it,
    // which is why the test may stop here.
    model->prepareAssets();
    EXPECT_TRUE(model->isPreparingAssets());
    EXPECT_EQ(installs, 2);
}

// --- import ---------------------------------------------------------------------------------

TEST_F(Recording, RefusedImportsOnlyGiveTheFileBack)
{
    const QString file = env.root() + QStringLiteral("/Созвон.wav");
    TestEnvironment::writeFile(file, secondOfToneWav());
    int done = 0;
    // The callback is how the caller gets the file back, for example to delete a temporary copy.
    // Every refusal has to call it exactly once and before importFile returns, whatever the
    // reason: no account, missing assets or audio in use.
    model->importFile(file, [&] { ++done; }); // signed out
    EXPECT_EQ(done, 1);
    signIn();
    assetsReady = false;
    model->importFile(file, [&] { ++done; });
    EXPECT_EQ(done, 2);
    EXPECT_EQ(model->error(), ConversationsModel::assetsMissingMessage());
    EXPECT_FALSE(model->errorTitle());
    assetsReady = true;
    start();
    model->importFile(file, [&] { ++done; }); // a recording holds the audio
    EXPECT_EQ(done, 3);
    // The only record is the one of the running recording. The refused import has not added one
    // beside it.
    EXPECT_EQ(model->allRecords().size(), 1);
    model->stopRecording({}, {});
    finishPipeline();
    EXPECT_EQ(done, 3);
}

TEST_F(Recording, AnImportedFileBecomesTheFirstConversationAndIsProcessed)
{
    store(makeRecord(1));
    signIn();
    const QString file = env.root() + QStringLiteral("/Созвон с Петром.v2.wav");
    TestEnvironment::writeFile(file, secondOfToneWav());
    int done = 0;
    // Unlike a refused import this one takes the audio inside the call and gives the file back
    // later, once it has been read. By the time the pipeline runs the callback has come, and the
    // end of the processing must not call it again.
    model->importFile(file, [&] { ++done; });
    EXPECT_TRUE(model->ownsAudio());
    EXPECT_EQ(model->status(), ConversationsModel::readingFileStatus());
    ASSERT_TRUE(spinUntil([&] { return pipelineRuns == 1; }));
    EXPECT_EQ(done, 1);
    ASSERT_EQ(model->allRecords().size(), 2);
    const ConversationRecord made = model->allRecords().at(0);
    // Only the last extension is cut, so "Созвон с Петром.v2.wav" keeps its ".v2". titled is set,
    // which marks the title as given and not as a placeholder.
    EXPECT_EQ(made.title, QStringLiteral("Созвон с Петром.v2"));
    EXPECT_TRUE(made.titled);
    EXPECT_EQ(made.device, QStringLiteral("macos_app"));
    // The whole file name, with its extension, is kept in the source, together with a fixed id in
    // place of an application's.
    EXPECT_EQ(made.source, (ConversationSource{QStringLiteral("Созвон с Петром.v2.wav"), QStringLiteral("vesko.file"), std::nullopt}));
    EXPECT_EQ(made.state, ConversationRecord::State::processing);
    EXPECT_EQ(model->runID(), made.id);
    EXPECT_EQ(model->route()->id, made.id);
    EXPECT_FALSE(model->isRecording());
    // The audio is rewritten as the first chunk of the conversation's folder, so the pipeline does
    // not depend on the file the user chose. The folder is named with the id in lower case.
    const QString chunk = root + QLatin1Char('/') + kEngineOwner + QLatin1Char('/') + made.id.toLower() + QStringLiteral("/chunk-0000.caf");
    EXPECT_TRUE(QFile::exists(chunk)) << chunk.toStdString();

    ConversationUpdate update;
    update.turns = {turn(0, 1, {0}, QStringLiteral("слово"), 1)};
    update.duration = 1;
    update.final = true;
    finalUpdate = update;
    finishPipeline();
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(model->runID());
    EXPECT_EQ(model->record(made.id)->state, ConversationRecord::State::ready);
}

TEST_F(Recording, AFileThatCannotBeReadLeavesNoConversation)
{
    signIn();
    struct Case {
        const char *name;
        QByteArray bytes; ///< empty: the file does not exist
        QString error;
    };
    const Case cases[] = {
        {"not audio", "просто текст", QStringLiteral("Не удалось прочитать файл")},
        {"missing", {}, QStringLiteral("Не удалось прочитать файл")},
    };
    for (const Case &c : cases) {
        const QString file = env.root() + QStringLiteral("/заметка.m4a");
        // Both cases use one path, so the file of the first has to be removed before the second,
        // where it is expected not to exist.
        QFile::remove(file);
        if (!c.bytes.isEmpty())
            TestEnvironment::writeFile(file, c.bytes);
        int done = 0;
        model->setError(std::nullopt);
        model->importFile(file, [&] { ++done; });
        // A failed import ends without a pipeline, so the release of the audio is what tells that
        // it is over. By then the file has been given back and the error has its title.
        ASSERT_TRUE(spinUntil([&] { return !model->ownsAudio(); })) << c.name;
        EXPECT_EQ(done, 1) << c.name;
        EXPECT_EQ(model->errorTitle(), ConversationsModel::importFailedTitle()) << c.name;
        EXPECT_EQ(model->error(), c.error) << c.name;
        EXPECT_TRUE(model->allRecords().isEmpty()) << c.name;
        drain();
        // The owner's directory must contain no folder at all. The check covers a folder that was
        // made for the conversation before the reading failed.
        EXPECT_TRUE(QDir(root + QLatin1Char('/') + kEngineOwner).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty()) << c.name;
        EXPECT_EQ(pipelineRuns, 0) << c.name;
    }
}

// --- re-processing --------------------------------------------------------------------------

ConversationRecord spokenRecord(int n, ConversationRecord::State state = ConversationRecord::State::ready)
{
    // A record with an older dialogue, one speaker and a speaker hint of 2. The tests below
    // compare the text and the hint to see whether a run has replaced them or given them back.
    ConversationRecord r = makeRecord(n, kEngineOwner, 0, state);
    r.turns = {turn(0, 3, {0}, QStringLiteral("прежний текст"), 2)};
    r.speakerOrder = {0};
    r.duration = 3;
    r.speakerHint = 2;
    return r;
}

TEST_F(Recording, OnlyAReadyConversationNoRunHoldsCanBeProcessedAgain)
{
    store(spokenRecord(1));
    store(spokenRecord(2, ConversationRecord::State::failed));
    signIn();
    // Only record 1 qualifies: record 2 is failed and record 3 does not exist. The same record
    // stops qualifying while a run holds it, which the check after reprocess shows, and qualifies
    // again when the run has ended.
    EXPECT_TRUE(model->canReprocess(recordUuid(1)));
    EXPECT_FALSE(model->canReprocess(recordUuid(2)));
    EXPECT_FALSE(model->canReprocess(recordUuid(3)));
    ConversationUpdate update;
    update.turns = {turn(0, 3, {0}, QStringLiteral("снова"), 1)};
    update.duration = 3;
    update.final = true;
    finalUpdate = update;
    model->reprocess(recordUuid(1), std::nullopt);
    EXPECT_FALSE(model->canReprocess(recordUuid(1)));
    finishPipeline();
    EXPECT_TRUE(model->canReprocess(recordUuid(1)));

    assetsReady = false;
    const qint64 revision = current(1).revision;
    // The refusal comes before anything is changed. Had the hint of 4 been saved first, the record
    // would claim a number of speakers that its dialogue was not made with.
    model->reprocess(recordUuid(1), 4);
    EXPECT_EQ(model->error(), ConversationsModel::reprocessAssetsMissingMessage());
    EXPECT_FALSE(model->ownsAudio());
    EXPECT_EQ(current(1).revision, revision);
    EXPECT_EQ(current(1).speakerHint, 2);
}

class RecordingWithoutDiarizer : public Recording {
    void configure(ConversationsModelOptions &options) override
    {
        // Set before the base fills the options, so that the value is in place whichever way the
        // base reads it.
        splitsBySpeakerCount = false;
        Recording::configure(options);
    }
};

TEST_F(RecordingWithoutDiarizer, ASpeakerCountNothingCanHonourKeepsTheEditsAndTheUndo)
{
    store(spokenRecord(1));
    signIn();
    const QString id = recordUuid(1);
    EXPECT_FALSE(model->splitsBySpeakerCount());
    // An edit with a name for the undo list. It puts "правка" in place of the text and leaves
    // something that can be undone, which a refused run must not take away.
    model->updateRecord(id, QStringLiteral("Правка"), [](ConversationRecord &r) { r.turns.first().text = QStringLiteral("правка"); });
    ASSERT_TRUE(model->pendingUndo());
    const qint64 revision = current(1).revision;
    // Without a way to split by the number of speakers, a run with the hint 3 could only overwrite
    // the edit with the same kind of result as before. It is refused as a whole, so text, revision
    // and undo stay.
    model->reprocess(id, 3);
    EXPECT_FALSE(model->ownsAudio());
    EXPECT_TRUE(model->pendingUndo()) << "the undo of the edit stays";
    EXPECT_EQ(current(1).revision, revision);
    EXPECT_EQ(current(1).turns.first().text, QStringLiteral("правка"));
    // Processing it again as it is still works.
    model->reprocess(id, std::nullopt);
    // Without a hint nothing is asked that cannot be done, so this run is accepted and finished
    // here, leaving nothing suspended at the end of the test.
    EXPECT_TRUE(model->ownsAudio());
    finishPipeline();
}

TEST_F(Recording, AReprocessingRunsOverTheStoredRecordAndEndsReady)
{
    store(spokenRecord(1));
    signIn();
    const QString id = recordUuid(1);
    // The stored hint is 2. The first round replaces it by 3, and the second passes none and has
    // to find the 3 again, both in the record and in what the pipeline receives.
    for (const std::optional<int> hint : {std::optional<int>(3), std::optional<int>()}) {
        model->reprocess(id, hint);
        EXPECT_TRUE(model->ownsAudio());
        EXPECT_EQ(model->runID(), id);
        EXPECT_EQ(model->status(), ConversationsModel::reprocessingStatus());
        // processingBase keeps the record as it was before the run, still ready, while the list
        // already shows it as processing. A run that fails takes the former dialogue from there,
        // so the entry must exist for as long as the run does and be gone after it.
        EXPECT_EQ(model->processingBase().count(id), 1u);
        EXPECT_EQ(model->processingBase().at(id).state, ConversationRecord::State::ready);
        EXPECT_EQ(current(1).state, ConversationRecord::State::processing);
        EXPECT_EQ(current(1).speakerHint, 3); // a new hint replaces, none keeps
        ASSERT_TRUE(spinUntil([&] { return heldPipelines == 1; }));
        EXPECT_EQ(lastHint, 3);
        ConversationUpdate update;
        update.turns = {turn(0, 3, {0}, QStringLiteral("новый"), 1), turn(3, 5, {1}, QStringLiteral("текст"), 1)};
        update.order = {0, 1};
        update.duration = 5;
        update.final = true;
        finalUpdate = update;
        finishPipeline();
        EXPECT_FALSE(model->runID());
        EXPECT_TRUE(model->processingBase().empty());
        EXPECT_EQ(current(1).state, ConversationRecord::State::ready);
        EXPECT_EQ(current(1).turns.size(), 2);
        EXPECT_FALSE(model->error());
    }
    // Silence never discards a conversation processed again.
    ConversationUpdate silent;
    // Five seconds without a word would discard a new recording. Here the conversation existed
    // before the run, so silence is no reason to delete it.
    silent.duration = 5;
    silent.final = true;
    finalUpdate = silent;
    model->reprocess(id, std::nullopt);
    finishPipeline();
    EXPECT_TRUE(model->record(id));
}

TEST_F(Recording, AFailedReprocessingGivesThePreviousDialogueBack)
{
    const auto failing = []() -> QCoro::Task<> {
        throw conversationError(QStringLiteral("Нет доступа к записи"));
        co_return;
    };
    struct Case {
        const char *name;
        ConversationRecord::State state;
        bool prepareFails;
        std::optional<QString> pipelineFailure;
        bool renameMeanwhile;
    };
    // The three cases separate where the run fails and what state the record had before. A record
    // that was ready returns to its former dialogue and the reason is shown as an error. One that
    // was failed has no dialogue to return to, and the reason goes into its own message.
    const Case cases[] = {
        {"pipeline fails, renamed meanwhile", ConversationRecord::State::ready, false, QStringLiteral("Изменился формат аудиозаписи"), true},
        {"prepare fails on a ready record", ConversationRecord::State::ready, true, std::nullopt, false},
        {"prepare fails on a failed record", ConversationRecord::State::failed, true, std::nullopt, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        ++n;
        store(spokenRecord(n, c.state));
    }
    signIn();
    n = 0;
    for (const Case &c : cases) {
        ++n;
        const QString id = recordUuid(n);
        model->setError(std::nullopt);
        pipelineFailure = c.pipelineFailure;
        // The hint of 5 is written for the run and must be taken back with it: the ready records
        // end with the 2 they were stored with.
        model->reprocess(id, 5, c.prepareFails ? std::function<QCoro::Task<>()>(failing) : std::function<QCoro::Task<>()>());
        if (!c.prepareFails) {
            ASSERT_TRUE(spinUntil([&] { return heldPipelines == 1; })) << c.name;
            if (c.renameMeanwhile) {
                // The user renames the conversation while the pipeline is held. Giving back the
                // former record as a whole would undo the rename, so only what the run replaced
                // may come from the base and the title has to stay.
                ConversationRecord renamed = current(n);
                renamed.title = QStringLiteral("Планёрка");
                model->save(renamed);
            }
            finishPipeline();
        } else {
            // A preparation that fails does not reach the pipeline, so finishPipeline would have
            // nothing to let go. The release of the audio marks the end.
            ASSERT_TRUE(spinUntil([&] { return !model->ownsAudio(); })) << c.name;
        }
        EXPECT_FALSE(model->runID()) << c.name;
        EXPECT_TRUE(model->processingBase().empty()) << c.name;
        const ConversationRecord after = current(n);
        const QString reason = c.prepareFails ? QStringLiteral("Нет доступа к записи") : *c.pipelineFailure;
        if (c.state == ConversationRecord::State::ready) {
            EXPECT_EQ(after.state, ConversationRecord::State::ready) << c.name;
            EXPECT_EQ(after.turns.at(0).text, QStringLiteral("прежний текст")) << c.name;
            EXPECT_EQ(after.speakerHint, 2) << c.name;
            EXPECT_EQ(model->error(), QStringLiteral("Не удалось обработать заново: ") + reason + QStringLiteral(". Прежний текст сохранён"))
                << c.name;
            if (c.renameMeanwhile) {
                EXPECT_EQ(after.title, QStringLiteral("Планёрка")) << c.name;
            }
        } else {
            EXPECT_EQ(after.state, ConversationRecord::State::failed) << c.name;
            EXPECT_EQ(after.message, reason) << c.name;
            EXPECT_FALSE(model->error()) << c.name;
        }
        // The result has to be on disk too. A record left there in processing would come back that
        // way at the next load although no run holds it.
        const auto stored = onDisk(n);
        ASSERT_TRUE(stored) << c.name;
        EXPECT_EQ(stored->state, after.state) << c.name;
    }
}

// --- call hooks -----------------------------------------------------------------------------

TEST_F(Recording, CallHooksWriteOnlyWhatIsNewWhileRecording)
{
    signIn();
    model->updateCallSource({QStringLiteral("Telegram"), QStringLiteral("org.telegram.desktop"), std::nullopt}); // nothing records
    start();
    const QString id = runningID();
    // The revision goes up with each save, so an unchanged revision shows that a call wrote
    // nothing. Comparing the content alone would not reveal a needless save.
    const auto revision = [&] { return model->record(id)->revision; };
    const ConversationSource telegram{QStringLiteral("Zoom"), QStringLiteral("us.zoom.Zoom"), QStringLiteral("zoom.us")};
    model->updateCallSource(telegram);
    EXPECT_EQ(model->record(id)->source, telegram);
    qint64 before = revision();
    model->updateCallSource(telegram);
    EXPECT_EQ(revision(), before);
    // Only the site differs, and that is enough for a write. The three parts of a source are
    // compared together.
    ConversationSource otherSite = telegram;
    otherSite.site = QStringLiteral("app.zoom.us");
    model->updateCallSource(otherSite);
    EXPECT_EQ(model->record(id)->source, otherSite);

    QStringList old;
    // The numbers are padded to three digits, so the order of the texts equals their numeric order
    // and old.at(4) can be named as the first that remains.
    for (int i = 0; i < 299; ++i)
        old << QStringLiteral("текст %1").arg(i, 3, 10, QLatin1Char('0'));
    model->addCallTexts({QStringLiteral("Созвон — Борис"), QStringLiteral("Анна Петрова")}, old);
    // The titles come out sorted and not in the order in which they were passed.
    EXPECT_EQ(model->record(id)->callTitles, (QStringList{QStringLiteral("Анна Петрова"), QStringLiteral("Созвон — Борис")}));
    before = revision();
    // Both the title and the text are known already, so nothing is written. The hooks may be
    // called again and again with the same window contents.
    model->addCallTexts({QStringLiteral("Анна Петрова")}, {old.at(5)});
    EXPECT_EQ(revision(), before);
    // 299 texts and 5 new ones make 304, four more than the 300 that are kept. The four oldest go,
    // so the list begins with old.at(4), and the new ones follow at the end in sorted order
    // although they arrived mixed.
    model->addCallTexts({}, {QStringLiteral("я5"), QStringLiteral("я1"), QStringLiteral("я3"), QStringLiteral("я2"), QStringLiteral("я4")});
    const QStringList texts = model->record(id)->callTexts;
    ASSERT_EQ(texts.size(), 300);
    EXPECT_EQ(texts.first(), old.at(4));
    EXPECT_EQ(texts.mid(295), (QStringList{QStringLiteral("я1"), QStringLiteral("я2"), QStringLiteral("я3"), QStringLiteral("я4"), QStringLiteral("я5")}));
    QStringList manyTitles;
    for (int i = 0; i < 400; ++i)
        manyTitles << QStringLiteral("окно %1").arg(i, 3, 10, QLatin1Char('0'));
    // 400 further titles and the 2 from before give 402, with no limit applied.
    model->addCallTexts(manyTitles, {});
    // Titles are never cut: the naming of the other speaker reads all of them.
    EXPECT_EQ(model->record(id)->callTitles.size(), 402);
    EXPECT_EQ(model->record(id)->callTitles.first(), QStringLiteral("Анна Петрова"));
    EXPECT_EQ(model->record(id)->callTitles.last(), manyTitles.last());

    // The hooks stop working at the stop and not at the end of the processing: the run still
    // exists here, but the calls must leave the revision as it is.
    model->stopRecording({}, {});
    before = revision();
    model->addCallTexts({QStringLiteral("после")}, {});
    model->updateCallSource({QStringLiteral("после"), std::nullopt, std::nullopt});
    EXPECT_EQ(revision(), before);
    finishPipeline();
}

// Fixed ids, so that the tables below can name the expected people by id and do not depend on
// names, two of which begin alike.
const QString kMeID = QStringLiteral("1a2b3c4d-0000-4000-8000-000000000001");
const QString kAnnaID = QStringLiteral("1a2b3c4d-0000-4000-8000-000000000002");
const QString kLiID = QStringLiteral("1a2b3c4d-0000-4000-8000-000000000003");
const QString kBorisID = QStringLiteral("1a2b3c4d-0000-4000-8000-000000000004");

ConversationPerson directoryPerson(const QString &id, const QString &name, bool isMe = false)
{
    ConversationPerson p;
    p.id = id;
    p.name = name;
    p.isMe = isMe;
    return p;
}

TEST_F(Engine, PeopleAreMatchedByTheirWholeNameOrALongEnoughFirstName)
{
    ConversationDirectory directory;
    // The user and another person share a first name. A title with only that name must give the
    // other person alone, which shows that the user is left out of the matching.
    directory.people = {directoryPerson(kMeID, QStringLiteral("Анна Смирнова"), true), directoryPerson(kAnnaID, QStringLiteral("Анна Петрова")),
                        directoryPerson(kLiID, QStringLiteral("Ли Вэй")), directoryPerson(kBorisID, QStringLiteral("Борис"))};
    storeDirectory(directory);
    signIn();
    // The record is only built and passed on, not stored: peopleMatching reads its titles and
    // texts and compares them with the directory of the loaded account.
    const auto ids = [&](const QStringList &titles, const QStringList &texts, bool titlesOnly) {
        ConversationRecord r = makeRecord(1);
        r.callTitles = titles;
        r.callTexts = texts;
        QStringList found;
        for (const ConversationPerson &p : model->peopleMatching(r, titlesOnly))
            found << p.id;
        return found;
    };
    struct Case {
        const char *name;
        QStringList titles;
        QStringList texts;
        bool titlesOnly;
        QStringList expected;
    };
    // A first name is enough from three letters on, and the two-letter one needs its whole name.
    // The colon stays attached to its word, so "Анна:" is not the name. In "directory order" the
    // title names the later person and the text the earlier one, and the result still follows the
    // directory.
    const Case cases[] = {
        {"nothing", {}, {}, false, {}},
        {"whole name, any case", {QStringLiteral("АННА ПЕТРОВА")}, {}, true, {kAnnaID}},
        {"first name of three letters or more", {QStringLiteral("Анна созвон по проекту")}, {}, true, {kAnnaID}},
        {"words are split at spaces only", {QStringLiteral("Анна: созвон")}, {}, true, {}},
        {"two-letter first name needs the whole name", {QStringLiteral("Ли обсуждение")}, {}, true, {}},
        {"two-letter whole name", {QStringLiteral("ли вэй")}, {}, true, {kLiID}},
        {"a one-word name", {QStringLiteral("борис")}, {}, true, {kBorisID}},
        {"texts only without titlesOnly", {}, {QStringLiteral("Борис перезвонит")}, false, {kBorisID}},
        {"texts ignored with titlesOnly", {}, {QStringLiteral("Борис перезвонит")}, true, {}},
        {"directory order", {QStringLiteral("Борис")}, {QStringLiteral("анна петрова")}, false, {kAnnaID, kBorisID}},
        {"spaces only", {QStringLiteral("   ")}, {}, true, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ids(c.titles, c.texts, c.titlesOnly), c.expected) << c.name;
}

TEST_F(Engine, TheOtherSpeakerOfATwoPersonCallIsNamedFromTheTitles)
{
    ConversationDirectory directory;
    directory.people = {directoryPerson(kMeID, QStringLiteral("Я"), true), directoryPerson(kAnnaID, QStringLiteral("Анна Петрова")),
                        directoryPerson(kBorisID, QStringLiteral("Борис"))};
    storeDirectory(directory);
    signIn();
    struct Case {
        const char *name;
        QList<int> order;
        int me;
        std::map<int, QString> people;
        QStringList titles;
        std::map<int, QString> expected;
    };
    // The title names one person of the directory among other words, which is the case in which a
    // speaker can be named without doubt.
    const QStringList anna{QStringLiteral("Анна Петрова — Zoom")};
    // A name is given only when there are two speakers, one of them is the user, the titles name
    // exactly one person, and that person is not linked to another speaker. Each of the later
    // cases breaks one of these conditions and must leave the links as they were. In "neither is
    // me" the number 5 is not among the speakers 0 and 1.
    const Case cases[] = {
        {"named", {0, 1}, 0, {}, anna, {{1, kAnnaID}}},
        {"me linked, other named", {0, 1}, 0, {{0, kMeID}}, anna, {{0, kMeID}, {1, kAnnaID}}},
        {"three speakers", {0, 1, 2}, 0, {{2, kBorisID}}, anna, {{2, kBorisID}}},
        {"neither is me", {0, 1}, 5, {}, anna, {}},
        {"two people named", {0, 1}, 0, {}, {QStringLiteral("Анна Петрова"), QStringLiteral("Борис")}, {}},
        {"person linked elsewhere", {0, 1}, 1, {{0, kAnnaID}}, anna, {{0, kAnnaID}}},
        {"nobody named", {0, 1}, 0, {}, {QStringLiteral("Созвон")}, {}},
    };
    for (const Case &c : cases) {
        ConversationRecord r = makeRecord(1);
        r.speakerOrder = c.order;
        r.speakerPeople = c.people;
        r.callTitles = c.titles;
        // The record is changed in place and nothing is saved, so the caller decides when to store
        // it.
        model->nameSpeakerFromCall(r, c.me);
        EXPECT_EQ(r.speakerPeople, c.expected) << c.name;
        // Checks the name only where this call added the link. Link and name have to be set
        // together, or the dialogue would show a label for a person who is known.
        if (c.expected.count(1) && !c.people.count(1)) {
            EXPECT_EQ(r.speakerNames.at(1), QStringLiteral("Анна Петрова")) << c.name;
        }
    }
}

TEST_F(Recording, TheFinalUpdateNamesTheCallPartner)
{
    ConversationDirectory directory;
    directory.people = {directoryPerson(kMeID, QStringLiteral("Я"), true), directoryPerson(kAnnaID, QStringLiteral("Анна Петрова"))};
    storeDirectory(directory);
    signIn();
    start();
    const QString id = runningID();
    // The title is added while the recording runs, since the hooks ignore it after the stop. The
    // final update reads it from the record later.
    model->addCallTexts({QStringLiteral("Анна Петрова")}, {});
    model->stopRecording({}, {});
    ConversationUpdate update;
    update.turns = {turn(0, 200, {0}, QStringLiteral("привет"), 1), turn(200, 300, {1}, QStringLiteral("здравствуй"), 1)};
    update.order = {0, 1};
    update.duration = 300;
    update.final = true;
    // me tells which of the two voices is the user. Speaker 0 is linked to the user's person by
    // it, and speaker 1, the only one left, is named from the title.
    update.me = 0;
    finalUpdate = update;
    finishPipeline();
    const ConversationRecord done = *model->record(id);
    EXPECT_EQ(done.speakerPeople, (std::map<int, QString>{{0, model->directory().mePerson()->id}, {1, kAnnaID}}));
    EXPECT_EQ(done.speakerNames.at(1), QStringLiteral("Анна Петрова"));
}

// --- voice-print relearning -----------------------------------------------------------------

/// A voice printer the test answers, run on a pool thread and held until released.
class Relearning : public Recording {
public:
    void configure(ConversationsModelOptions &options) override
    {
        Recording::configure(options);
        // Stands for the voice printer. It notes what it was given and on which thread, says that
        // it has been entered, and then waits as long as hold is set, so a test can change the
        // record during the computation. The wait gives the lock back, so the test can still read
        // the notes.
        options.voicePrints = [this](QString folder, ConversationRecord record, std::optional<int> me) {
            std::unique_lock guard(lock);
            ++calls;
            seenFolder = folder;
            seenMe = me;
            seenRecord = record.id;
            offMainThread = QThread::currentThread() != QCoreApplication::instance()->thread();
            entered = true;
            wake.notify_all();
            wake.wait(guard, [&] { return !hold; });
            // Two answers must be told apart: no value says that there is no printer and the work
            // remains to be done, while an empty map says that the computation ran and found
            // nothing.
            return noPrinter ? std::nullopt : std::optional(answer);
        };
    }
    void TearDown() override
    {
        {
            // A test that ends early may leave the computation waiting. It has to be let go before
            // the base is torn down, or a pool thread would go on waiting on members of a fixture
            // that is gone.
            std::lock_guard guard(lock);
            hold = false;
        }
        wake.notify_all();
        Recording::TearDown();
    }
    /// The model reaches the computation through the event loop.
    void waitUntilEntered()
    {
        // The flag is polled between events instead of waiting on the condition variable. A
        // blocked main thread would keep the model from ever starting the computation.
        ASSERT_TRUE(spinUntil([&] {
            std::lock_guard guard(lock);
            return entered;
        }));
    }
    void letGo()
    {
        {
            std::lock_guard guard(lock);
            hold = false;
        }
        wake.notify_all();
    }

    // Guards what the computation and the test both touch while it is running: hold, entered, the
    // notes and the answer. A test may set them without it only when no computation can be under
    // way.
    std::mutex lock;
    std::condition_variable wake;
    bool hold = false;
    bool entered = false;
    int calls = 0;
    QString seenFolder;
    QString seenRecord;
    std::optional<int> seenMe;
    bool offMainThread = false;
    std::map<int, QList<float>> answer;
    /// The printer answers that it has nothing to compute with (no voice printer here).
    bool noPrinter = false;
};

ConversationRecord correctedRecord(int n)
{
    // Speakers 0 and 1 each have a turn. Speaker 3 is in the order and has a print but says
    // nothing, so a relearning has to drop that print. Speaker 1 speaks and has none yet.
    ConversationRecord r = makeRecord(n);
    r.turns = {turn(0, 2, {0}, QStringLiteral("раз"), 1), turn(2, 4, {1}, QStringLiteral("два"), 1)};
    r.speakerOrder = {0, 1, 3};
    r.corrected = true;
    r.voicePrints = {{0, {1, 0}}, {3, {0, 0, 1}}};
    return r;
}

TEST_F(Relearning, NewPrintsKeepOnlySpeakingSpeakersAndAreSavedWhenTheyDiffer)
{
    // The key says that this owner has been relearned, which keeps the load from starting the work
    // by itself. The calls counted below are then only those the test makes.
    defaults.setValue(ConversationsModel::relearnedKeyPrefix() + kEngineOwner, true);
    ConversationRecord linked = correctedRecord(1);
    store(linked);
    signIn();
    const QString id = recordUuid(1);
    ConversationRecord withMe = current(1);
    // Speaker 1 is linked to the user, and the model has to pass that number to the printer as
    // `me`, which is checked at the end.
    withMe.speakerPeople = {{1, model->directory().mePerson()->id}};
    model->save(withMe);
    struct Case {
        const char *name;
        std::map<int, QList<float>> answer;
        std::map<int, QList<float>> expected;
        bool saved;
    };
    // In the first case the answer covers 1 and 2. Speaker 1 gets the new print, 2 has no turn and
    // is ignored, 0 keeps the old one because the answer leaves it out, and 3 is dropped. The
    // second case gives the same result again and the third gives nothing, so neither raises the
    // revision.
    const Case cases[] = {
        {"speaking speakers replaced, others dropped", {{1, {0, 1}}, {2, {1, 1}}}, {{0, {1, 0}}, {1, {0, 1}}}, true},
        {"the same prints", {{1, {0, 1}}}, {{0, {1, 0}}, {1, {0, 1}}}, false},
        {"nothing computed", {}, {{0, {1, 0}}, {1, {0, 1}}}, false},
    };
    for (const Case &c : cases) {
        answer = c.answer;
        const qint64 revision = current(1).revision;
        runTask(model->relearnVoicePrints(id, kEngineOwner));
        EXPECT_EQ(current(1).voicePrints, c.expected) << c.name;
        EXPECT_EQ(current(1).revision, c.saved ? revision + 1 : revision) << c.name;
    }
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(offMainThread);
    EXPECT_EQ(seenMe, 1);
    EXPECT_EQ(seenRecord, id);
    EXPECT_EQ(seenFolder, folder(1));
    // Another owner, or a missing record, computes nothing.
    runTask(model->relearnVoicePrints(id, kEngineOther));
    runTask(model->relearnVoicePrints(recordUuid(9), kEngineOwner));
    EXPECT_EQ(calls, 3);
}

TEST_F(Relearning, AnEditOfTheDialogueDuringTheComputationWinsAndARenameDoesNot)
{
    defaults.setValue(ConversationsModel::relearnedKeyPrefix() + kEngineOwner, true);
    store(correctedRecord(1));
    signIn();
    const QString id = recordUuid(1);
    answer = {{0, {0.5f, 0.5f}}};
    // The first round renames the conversation during the computation and the prints are still
    // taken over. The second moves a turn to another speaker, so the prints were computed from a
    // dialogue that no longer holds and must be thrown away.
    for (const bool editTurns : {false, true}) {
        {
            std::lock_guard guard(lock);
            hold = true;
            entered = false;
        }
        bool finished = false;
        // Started without waiting, so that the test can go on while the computation is held. The
        // coroutine refers to the local `finished`, and the round must not end before it has been
        // set.
        enginetasks::spawn([&]() -> QCoro::Task<> {
            co_await model->relearnVoicePrints(id, kEngineOwner);
            finished = true;
        });
        waitUntilEntered();
        ConversationRecord changed = current(1);
        if (editTurns)
            changed.turns[1].speakers = {0};
        else
            changed.title = QStringLiteral("Переименован");
        model->save(changed);
        // Read after the edit was saved and before the computation is let go. A difference later
        // can then only come from the relearning.
        const auto printsBefore = current(1).voicePrints;
        letGo();
        ASSERT_TRUE(spinUntil([&] { return finished; }));
        if (editTurns)
            EXPECT_EQ(current(1).voicePrints, printsBefore);
        else
            EXPECT_EQ(current(1).voicePrints.at(0), (QList<float>{0.5f, 0.5f}));
        // The next answer must differ from the prints the first round has stored. With the same
        // answer a wrongly accepted result would look like an untouched record.
        answer = {{0, {0.25f, 0.75f}}};
    }
}

TEST_F(Relearning, CorrectedConversationsAreRelearnedOncePerOwner)
{
    store(correctedRecord(1));
    ConversationRecord plain = correctedRecord(2);
    // Differs from record 1 only in not being corrected. One call for two records shows that the
    // load picks the corrected ones.
    plain.corrected = false;
    store(plain);
    answer = {{0, {0, 1}}};
    signIn();
    const QString key = ConversationsModel::relearnedKeyPrefix() + kEngineOwner;
    // The key is set when the work is done and not when it starts, so waiting for it also waits
    // for the new prints.
    ASSERT_TRUE(spinUntil([&] { return defaults.boolValue(key); }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenRecord, recordUuid(1));
    EXPECT_EQ(current(1).voicePrints.at(0), (QList<float>{0, 1}));
    // Going to another account and back makes a full load of this owner. The key now stops a
    // second relearning, although the record is still marked as corrected.
    signIn(kEngineOther);
    signIn();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST_F(Relearning, CorrectedConversationsWaitForAVoicePrinterAndAreRelearnedWhenOneIsThere)
{
    store(correctedRecord(1));
    noPrinter = true;
    signIn();
    const QString key = ConversationsModel::relearnedKeyPrefix() + kEngineOwner;
    // calls is written on a pool thread, hence the lock around the read. The wait makes sure that
    // the printer was really asked before the test says that nothing came of it.
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard guard(lock);
        return calls == 1;
    }));
    // Gives the model time to take in the empty answer. Reading the key right after the call was
    // counted could miss a key that is set a moment later.
    settle();
    EXPECT_FALSE(defaults.boolValue(key)) << "nothing was relearned: a load with a printer must still relearn";
    EXPECT_EQ(current(1).voicePrints, correctedRecord(1).voicePrints);
    // A later load has a printer.
    {
        std::lock_guard guard(lock);
        noPrinter = false;
    }
    answer = {{0, {0, 1}}};
    // The owner is left and loaded again, because the relearning is started by a load. The printer
    // is then asked a second time and its answer is saved, and only now is the key set.
    signIn(kEngineOther);
    signIn();
    ASSERT_TRUE(spinUntil([&] { return defaults.boolValue(key); }));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(current(1).voicePrints.at(0), (QList<float>{0, 1}));
}

TEST_F(Engine, WithoutAVoicePrinterCorrectedConversationsWaitForOne)
{
    // The record qualifies for a relearning, but the plain fixture is used, without the printer of
    // the class above. The load must then leave the key unset, which keeps the conversation
    // waiting for a later load that can do the work.
    ConversationRecord corrected = makeRecord(1);
    corrected.turns = {turn(0, 2, {0}, QStringLiteral("раз"), 1), turn(2, 4, {1}, QStringLiteral("два"), 1)};
    corrected.corrected = true;
    store(corrected);
    signIn();
    settle();
    EXPECT_FALSE(defaults.boolValue(ConversationsModel::relearnedKeyPrefix() + kEngineOwner))
        << "a build with a voice printer must still relearn this conversation";
}

TEST_F(Relearning, NoRelearningOfTheConversationARunHolds)
{
    defaults.setValue(ConversationsModel::relearnedKeyPrefix() + kEngineOwner, true);
    store(correctedRecord(1));
    signIn();
    // The run replaces the turns and will bring its own result, so prints computed from the former
    // dialogue would be out of date. The direct call has to end without asking the printer while
    // the run holds this conversation.
    model->reprocess(recordUuid(1), std::nullopt);
    ASSERT_TRUE(model->runID());
    runTask(model->relearnVoicePrints(recordUuid(1), kEngineOwner));
    EXPECT_EQ(calls, 0);
    finishPipeline();
}

} // namespace
