// The changes the sync engine brings to the conversations model: remote records merged,
// inserted or refused, the stamps after an upload, deletions on the service, records turned
// device-only, the remote directory, and library writes that fail after a remote change.
#include "enginefixture.h"

#include "clock.h"

#include <QDir>

using namespace vesko;
using namespace vesko::test;

namespace {

// Beside the helpers of the same name in the other test files of a unity batch.
using vesko::test::turn;

// Numbers the record used by the second half of the stamp test. The loop there hands its first
// case to record 1, so this record enters that half stamped 60001 ms after `now`.
constexpr int kRemoteStamped = 1;

/// A copy of `local` as the service would send it, `seconds` later.
ConversationRecord remoteCopy(const ConversationRecord &local, qint64 seconds)
{
    // The copy loses its prints and call texts, as they never travel, so a test that finds them
    // afterwards knows they came from the local record. Revision 77 is a marker: the tests expect
    // the local count to go on from its own value, and a remote revision taken over by mistake
    // would show at once. With `seconds` at 0 the stamps are equal, which counts as "not newer".
    ConversationRecord remote = local;
    remote.updatedAt = local.updatedAt.addSecs(seconds);
    remote.voicePrints.clear();
    remote.callTexts.clear();
    remote.revision = 77;
    return remote;
}

// Works on its own copy of the record and replaces the dialogue as a whole: one turn of speaker 0,
// with the speaker order cut down to match. Two calls with different texts therefore give two
// versions that differ in their dialogue.
ConversationRecord withDialogue(ConversationRecord record, const QString &text)
{
    record.turns = {turn(0, 2, {0}, text, 2)};
    record.speakerOrder = {0};
    return record;
}

// Adds to the recording fixture what remote changes need: records with local-only data, a way to
// make a record's folder unwritable, and a count of the reports that reach the engine.
class RemoteChanges : public Recording {
protected:
    /// Three ready records with prints and call texts that never travel.
    void seed()
    {
        // The tests call this before signIn(), so the three records are there when the account's
        // library is read. The call text carries the number, which makes a mix-up between records
        // visible, and the prints differ from the {1, 0} that the reprocessing test delivers
        // later.
        for (int n = 1; n <= 3; ++n) {
            ConversationRecord r = withDialogue(makeRecord(n), QStringLiteral("Привет всем"));
            r.voicePrints[0] = {0.6f, 0.8f};
            r.callTexts = {QStringLiteral("звонок %1").arg(n)};
            store(r);
        }
    }
    /// Replaces the record's folder by a link, so that the library refuses to write it.
    void breakFolder(int n)
    {
        // The folder has to go first, because QFile::link does not replace an existing name, and
        // the target is created so that the link doesn't dangle. A failed ASSERT leaves this
        // helper alone, not the calling test, which would then go on with a folder that is
        // missing.
        QDir(folder(n)).removeRecursively();
        QDir().mkpath(env.root() + QStringLiteral("/elsewhere"));
        ASSERT_TRUE(QFile::link(env.root() + QStringLiteral("/elsewhere"), folder(n)));
    }
    // Counts exact entries in the engine's call log. A count tells one report from two, which
    // `contains` would not, and 0 serves the check that a successful write reports nothing.
    int notStored(const QString &id) { return int(sync().calls.count(QStringLiteral("remoteChangeNotStored(%1)").arg(id))); }
};

// Goes through the local situations that shut out the engine: a device-only record, one being
// processed, the running recording, an id without a local copy, and at last no account. Each
// refusal has to answer false and leave title and revision as they were.
TEST_F(RemoteChanges, ProtectedOrMissingRecordsRefuseEveryRecordOperation)
{
    seed();
    signIn();
    // Device-only, and a record still processing (saved so by a run of this Mac).
    ConversationRecord deviceOnly = current(2);
    deviceOnly.deviceOnly = true;
    model->save(deviceOnly);
    ConversationRecord processing = current(3);
    processing.state = ConversationRecord::State::processing;
    model->save(processing);
    // The recording starts after the two saves, so that records 2 and 3 are already in their
    // states. Its record is copied, as the comparison below needs the values from before the
    // remote calls.
    start();
    ASSERT_TRUE(model->isRecording());
    const ConversationRecord running = *model->record(runningID());

    struct Case {
        const char *name;
        ConversationRecord local;
    };
    // Record 9 is built but not stored. Applying and merging need a local copy and fail for it;
    // inserting is left out of its case below, since a new record is just what an insert accepts.
    ConversationRecord missing = makeRecord(9);
    const Case cases[] = {
        {"device-only", current(2)},
        {"processing", current(3)},
        {"the running recording", running},
        {"no local copy", missing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The copy is a minute newer, renamed and ready, so neither its age nor its state can
        // explain a refusal. Without the forced `ready`, the copies of the processing and running
        // records would bring an unfinished state along, and a merge refuses that for a reason of
        // its own.
        ConversationRecord remote = remoteCopy(c.local, 60);
        remote.title = QStringLiteral("С сервера");
        remote.state = ConversationRecord::State::ready;
        const ConversationRecord before = c.local;
        EXPECT_FALSE(model->remote().applyRemoteRecord(remote));
        EXPECT_FALSE(model->remote().mergeRemoteRecord(remote, before, false));
        // The name is a plain C string, so it is wrapped in std::string to compare the text and
        // not the pointers. For the three cases with a local copy an insert meets an existing
        // record and has to respect its protection too.
        if (std::string(c.name) != "no local copy") {
            EXPECT_FALSE(model->remote().insertRemoteRecord(remote));
            const ConversationRecord after = *model->record(c.local.id);
            EXPECT_EQ(after.title, before.title);
            EXPECT_EQ(after.revision, before.revision);
        }
    }
    // Marking a record that is device-only already must leave the flag set; the call is no toggle.
    model->remote().markDeviceOnly({recordUuid(2)});
    EXPECT_TRUE(current(2).deviceOnly);

    // Signed out: nothing is taken, not even a new record.
    const ConversationRecord fresh = makeRecord(8);
    // Record 8 is unknown and well formed, so the missing account is what refuses it. Signing out
    // also empties the list, and neither call may put anything into it.
    model->setAccount(std::nullopt);
    EXPECT_FALSE(model->remote().insertRemoteRecord(fresh));
    EXPECT_FALSE(model->remote().applyRemoteRecord(fresh));
    EXPECT_TRUE(model->allRecords().isEmpty());
}

// A later stamp lets the remote copy replace the content, while id spelling, owner, revision,
// prints, call texts and place in the list stay local.
TEST_F(RemoteChanges, ANewerCopyReplacesTheLocalOneInPlaceWhateverTheLetterCaseOfItsID)
{
    seed();
    signIn();
    const ConversationRecord local = current(2);
    ConversationRecord remote = remoteCopy(local, 60);
    // Ids are matched without regard to case, but the local spelling must survive: had the
    // upper-case id been stored, the record would no longer be found under the id the rest of the
    // model uses. The foreign owner is dropped in the same way, in favour of the signed-in
    // account.
    remote.id = local.id.toUpper();
    remote.ownerID = QStringLiteral("someone-else");
    remote.title = QStringLiteral("Переименован на телефоне");

    EXPECT_TRUE(model->remote().applyRemoteRecord(remote));
    const ConversationRecord taken = current(2);
    EXPECT_EQ(taken.id, local.id);
    EXPECT_EQ(taken.ownerID, kEngineOwner);
    EXPECT_EQ(taken.title, QStringLiteral("Переименован на телефоне"));
    // One save adds one to the local count, so the 77 of the remote copy has no influence.
    EXPECT_EQ(taken.revision, local.revision + 1);
    EXPECT_EQ(taken.voicePrints, local.voicePrints);
    EXPECT_EQ(taken.callTexts, local.callTexts);
    EXPECT_EQ(model->allRecords().at(1).id, local.id);
    EXPECT_EQ(onDisk(2)->title, QStringLiteral("Переименован на телефоне"));
    EXPECT_TRUE(sync().bases.empty()) << "a remote copy is not uploaded again";

    // No later than the local copy: taken into account, nothing changes.
    ConversationRecord stale = remoteCopy(taken, 0);
    stale.title = QStringLiteral("Старое");
    EXPECT_TRUE(model->remote().insertRemoteRecord(stale));
    EXPECT_EQ(current(2).title, taken.title);
    EXPECT_EQ(current(2).revision, taken.revision);

    // A failed record may be replaced; an id that is no UUID is never taken.
    ConversationRecord junk = remote;
    junk.id = QStringLiteral("../escape");
    EXPECT_FALSE(model->remote().insertRemoteRecord(junk));
    EXPECT_EQ(model->allRecords().size(), 3);
}

TEST_F(RemoteChanges, ANewRecordTakesItsPlaceByCreationWithoutAudioHere)
{
    seed();
    signIn();
    // Record 0 isn't among the seeded ones, so this insert creates a record instead of updating
    // one.
    ConversationRecord remote = withDialogue(makeRecord(0), QStringLiteral("С телефона"));
    // Record 1 is the later of the two and the list runs from newest to oldest, so 30 seconds
    // after record 2 lands between them: the order becomes 1, 0, 2, 3, and the new record is at
    // index 1.
    remote.created = current(2).created.addSecs(30); // between records 1 and 2
    remote.revision = 12;
    remote.ownerID = QStringLiteral("ignored");
    EXPECT_TRUE(model->remote().insertRemoteRecord(remote));
    ASSERT_EQ(model->allRecords().size(), 4);
    EXPECT_EQ(model->allRecords().at(1).id, recordUuid(0));
    // A record new to this library starts its own count at 0; the 12 sent with it is not taken
    // over.
    EXPECT_EQ(model->allRecords().at(1).revision, 0);
    EXPECT_EQ(model->allRecords().at(1).ownerID, kEngineOwner);
    EXPECT_TRUE(model->withoutAudio().contains(recordUuid(0)));
    EXPECT_EQ(model->recordList()->rowCount(), 4);
    EXPECT_EQ(onDisk(0)->turns.at(0).text, QStringLiteral("С телефона"));
}

// A three-way merge: `base` is the common ancestor, and local and remote each changed the dialogue
// from there. The title was changed by the remote side alone, so it is taken in both cases; the
// flag decides about the dialogue, where both sides differ from the base.
TEST_F(RemoteChanges, MergesKeepOrGiveUpTheLocalDialogueAsAsked)
{
    seed();
    signIn();
    struct Case {
        const char *name;
        int record;
        bool protect;
        QString dialogue;
    };
    const Case cases[] = {
        {"protected", 1, true, QStringLiteral("Правка здесь")},
        {"by the rule, the later side wins", 2, false, QStringLiteral("Правка там")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The base is read before the edit is saved. Read afterwards, it would equal the local
        // record, the edit would no longer count as a local change, and there would be no conflict
        // to decide.
        const ConversationRecord base = current(c.record);
        ConversationRecord edited = withDialogue(base, QStringLiteral("Правка здесь"));
        edited.corrected = true;
        model->save(edited);
        const ConversationRecord local = current(c.record);
        // Starts from the base and not from the edited record, as the other device knew nothing of
        // the edit here. An hour makes the remote side the later one, which is what the case
        // without protection relies on.
        ConversationRecord remote = withDialogue(remoteCopy(base, 3600), QStringLiteral("Правка там"));
        remote.title = QStringLiteral("Название оттуда");

        EXPECT_TRUE(model->remote().mergeRemoteRecord(remote, base, c.protect));
        const ConversationRecord merged = current(c.record);
        EXPECT_EQ(merged.turns.at(0).text, c.dialogue);
        EXPECT_EQ(merged.title, QStringLiteral("Название оттуда"));
        EXPECT_EQ(merged.voicePrints, local.voicePrints);
        EXPECT_EQ(merged.callTexts, local.callTexts);
        // The merge is stamped past the copy it was made from, so a comparison by time prefers the
        // merge. Equal stamps would leave the two versions indistinguishable by age.
        EXPECT_GT(merged.updatedAt, remote.updatedAt);
        EXPECT_EQ(onDisk(c.record)->title, QStringLiteral("Название оттуда"));

        // Another device still processing it: refused.
        ConversationRecord processing = remote;
        processing.state = ConversationRecord::State::processing;
        EXPECT_FALSE(model->remote().mergeRemoteRecord(processing, base, false));
        EXPECT_EQ(current(c.record).revision, merged.revision);
    }
}

// While a run works on a record, remote versions are refused and the record from before the run is
// kept as merge base. When the run gives the record up, the engine is called back and applies its
// held version; that has to happen while the base still exists, or the merge could not tell local
// changes from remote ones.
TEST_F(RemoteChanges, AVersionHeldBackDuringAReprocessingIsMergedAgainstTheRecordBeforeIt)
{
    seed();
    signIn();
    struct Case {
        const char *name;
        int record;
        qint64 remoteLater; ///< seconds after the record as it was before the run
        std::optional<QString> renamedHere;
        QString title;
        bool merged;  ///< saved again, with a new revision
        bool changed; ///< the merge changed the content: a stamp later than the remote one
    };
    // Row 1 changes the title on the remote side only, so the merge takes it and gets a later
    // stamp. Row 2 changes it on both sides: the record is saved again, one revision on, but keeps
    // its stamp as the content is the local one. Row 3 has a stamp equal to the base and changes
    // nothing, not even the revision.
    const Case cases[] = {
        {"only the other side renamed it", 1, 3600, std::nullopt, QStringLiteral("Название оттуда"), true, true},
        {"both renamed it: the local name stays", 2, 3600, QStringLiteral("Название здесь"), QStringLiteral("Название здесь"), true, false},
        {"not newer than the record before the run", 3, 0, std::nullopt, QStringLiteral("Разговор 3"), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = recordUuid(c.record);
        const ConversationRecord before = current(c.record);
        ConversationRecord remote = withDialogue(remoteCopy(before, c.remoteLater), QStringLiteral("Старый текст оттуда"));
        remote.id = id.toUpper();
        remote.title = QStringLiteral("Название оттуда");

        // The scripted outcome of the run. Its text and its prints differ from the seeded ones and
        // from the remote text, so the checks below can tell which of the three sources each value
        // came from.
        ConversationUpdate update;
        update.turns = {turn(0, 2, {0}, QStringLiteral("Распознано заново"), 2)};
        update.order = {0};
        update.duration = 2;
        update.final = true;
        update.prints = {{0, {1.0f, 0.0f}}};
        finalUpdate = update;
        std::optional<bool> answer;
        bool baseHeldWhileApplying = false;
        std::optional<ConversationRecord> released;
        // Set before the run starts, so that the resume cannot be missed. It notes the base and
        // the released record first and applies the remote version last; in the other order both
        // observations would describe the state after the merge.
        sync().whenResumed = [&](const QString &resumed) {
            if (resumed != id)
                return;
            baseHeldWhileApplying = model->hasProcessingBase(id);
            released = model->record(id);
            answer = model->remote().applyRemoteRecord(remote);
        };

        model->reprocess(id, std::nullopt);
        // The run is now held in its pipeline, which gives the test a stable moment to look at the
        // base and to try a remote copy. The very same copy is accepted later, so its content
        // isn't what gets it refused here.
        ASSERT_TRUE(spinUntil([&] { return heldPipelines > 0; }));
        EXPECT_TRUE(model->hasProcessingBase(id));
        EXPECT_EQ(model->processingBase().at(id).updatedAt, before.updatedAt);
        EXPECT_FALSE(model->remote().applyRemoteRecord(remote)) << "the run's record is refused";
        // Renaming during the run changes the record but not the base, which is what makes the
        // title a change on both sides in the second case.
        if (c.renamedHere)
            model->rename(id, *c.renamedHere);
        finishPipeline();
        // The callback refers to variables of this pass through the loop, so it is taken off
        // before they go out of scope.
        sync().whenResumed = nullptr;

        // Both values are dereferenced below, so a callback that never came must end the test
        // here.
        ASSERT_TRUE(answer.has_value() && released.has_value()) << "the engine was not told that the run gave the record up";
        EXPECT_EQ(released->state, ConversationRecord::State::ready);
        EXPECT_TRUE(*answer);
        EXPECT_TRUE(baseHeldWhileApplying) << "the base was forgotten before the held version applied";
        EXPECT_FALSE(model->hasProcessingBase(id));
        const ConversationRecord after = current(c.record);
        EXPECT_EQ(after.id, id);
        EXPECT_EQ(after.state, ConversationRecord::State::ready);
        EXPECT_EQ(after.turns.at(0).text, QStringLiteral("Распознано заново")) << "the new dialogue stays";
        EXPECT_EQ(after.title, c.title);
        EXPECT_EQ(after.voicePrints, update.prints);
        EXPECT_EQ(after.callTexts, before.callTexts);
        // Compared with the released record and not with `before`, since the run makes its own
        // saves. What is left is the one save of the merge, or none.
        EXPECT_EQ(after.revision, released->revision + (c.merged ? 1 : 0));
        if (c.changed)
            EXPECT_GT(after.updatedAt, remote.updatedAt);
        else
            EXPECT_EQ(after.updatedAt, released->updatedAt) << "nothing new: the local stamp stays";
        EXPECT_EQ(onDisk(c.record)->title, c.title);
    }
}

TEST_F(RemoteChanges, StampsAfterAnUpload)
{
    seed();
    signIn();
    // The expected stamps are exact to the millisecond, so they are all counted from this one
    // reading of the test clock.
    const QDateTime now = clock.wallNow();
    struct Case {
        const char *name;
        qint64 recordOffsetMs;
        qint64 instantOffsetMs;
        std::optional<qint64> expectedMs; ///< absent: untouched
    };
    // The new stamp follows the greater of `now` and the instant plus 1 ms. An instant 60000 ms
    // ahead gives 60001; one at -2000 would give -1999, which is behind `now`, so 0 wins. In the
    // last row the record at 9000 is already past 5000, so stamp and revision stay.
    const Case cases[] = {
        {"instant in the future", -1000, 60000, 60001},
        {"instant in the past", -5000, -2000, 0},
        {"record already later", 9000, 5000, std::nullopt},
    };
    int n = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConversationRecord r = current(n);
        r.updatedAt = now.addMSecs(c.recordOffsetMs);
        // Serves as a way to plant a stamp: the current stamp is passed as the uploaded one, so it
        // matches and the new value is adopted without a save that would set a stamp of its own.
        // The ASSERT after it makes sure that the case starts where the table says.
        model->remote().adoptServerStamp(r.id, current(n).updatedAt, r.updatedAt);
        ASSERT_EQ(current(n).updatedAt, r.updatedAt);
        const qint64 revision = current(n).revision;
        model->remote().bumpUpdatedAt(r.id, now.addMSecs(c.instantOffsetMs));
        EXPECT_EQ(current(n).updatedAt, now.addMSecs(c.expectedMs.value_or(c.recordOffsetMs)));
        EXPECT_EQ(current(n).revision, revision + (c.expectedMs ? 1 : 0));
        ++n;
    }
    EXPECT_EQ(onDisk(1)->updatedAt.toMSecsSinceEpoch(), now.addMSecs(60001).toMSecsSinceEpoch());

    // The service's answer replaces the uploaded stamp unless the record changed since.
    const QDateTime uploaded = current(kRemoteStamped).updatedAt;
    const qint64 revision = current(kRemoteStamped).revision;
    // The claimed upload is a second older than the record's stamp, which is how a change made
    // since the upload looks. Adopting the answer would then hide that change, so the call does
    // nothing.
    model->remote().adoptServerStamp(recordUuid(kRemoteStamped), uploaded.addSecs(-1), uploaded.addSecs(5));
    EXPECT_EQ(current(kRemoteStamped).updatedAt, uploaded);
    // With a matching stamp the service's answer is adopted even though it lies 3 ms earlier. The
    // revision stays, as nothing in the content changed.
    model->remote().adoptServerStamp(recordUuid(kRemoteStamped), uploaded, uploaded.addMSecs(-3));
    EXPECT_EQ(current(kRemoteStamped).updatedAt, uploaded.addMSecs(-3));
    EXPECT_EQ(current(kRemoteStamped).revision, revision);
    model->remote().bumpUpdatedAt(recordUuid(1).toUpper(), now.addDays(1)); // ids from the engine are exact
    EXPECT_EQ(current(kRemoteStamped).updatedAt, uploaded.addMSecs(-3));
}

// The conversation is open when the service deletes it, so the route has to be cleared with it.
// The deletion must not be recorded as one to send, as the service knows about it already.
TEST_F(RemoteChanges, DeletionsOnTheServiceAndRecordsTurnedDeviceOnly)
{
    seed();
    signIn();
    model->openConversation(recordUuid(1));
    model->remote().dropRecord(recordUuid(1));
    EXPECT_FALSE(model->record(recordUuid(1)));
    EXPECT_FALSE(model->route());
    // The record leaves the model at once, but its folder goes with the library's own work, so the
    // disk is looked at after that has finished.
    drain();
    EXPECT_FALSE(QDir(folder(1)).exists());
    EXPECT_TRUE(sync().calls.filter(QStringLiteral("markDeleted")).isEmpty());

    const qint64 revision = current(2).revision;
    // An unknown id in the set is skipped and does not keep the others from being marked. The
    // second call finds record 2 marked already and doesn't save it again, hence one revision more
    // and not two.
    model->remote().markDeviceOnly({recordUuid(2), recordUuid(3), QStringLiteral("nobody")});
    model->remote().markDeviceOnly({recordUuid(2)});
    EXPECT_TRUE(current(2).deviceOnly);
    EXPECT_TRUE(current(3).deviceOnly);
    EXPECT_EQ(current(2).revision, revision + 1);
    EXPECT_TRUE(onDisk(3)->deviceOnly);

    // A recording in progress outlasts a deletion on the service: the drop is ignored while its
    // record is still being written.
    start();
    const QString running = runningID();
    model->remote().dropRecord(running);
    EXPECT_TRUE(model->record(running));
}

// Both sides know the author under different ids. The merge has to fold the two into one person
// and then point the records at whichever id survives.
TEST_F(RemoteChanges, TheRemoteDirectoryMergesAndFoldedAuthorsAreRelinked)
{
    ConversationDirectory local;
    local.people = {{QStringLiteral("me-here"), QStringLiteral("Анна Петрова"), true, {}, kStart.addDays(-3)},
                    {QStringLiteral("boris"), QStringLiteral("Борис"), false, {}, kStart.addDays(-3)}};
    storeDirectory(local);
    // One record refers to the local author's id and the other to the remote one. Whichever of the
    // two survives, at least one record needs relinking, so the test needn't know which id wins.
    ConversationRecord mine = withDialogue(makeRecord(1), QStringLiteral("Я говорю"));
    mine.speakerPeople[0] = QStringLiteral("me-here");
    mine.speakerNames[0] = QStringLiteral("Анна Петрова");
    store(mine);
    ConversationRecord theirs = withDialogue(makeRecord(2), QStringLiteral("Там говорю"));
    theirs.speakerPeople[0] = QStringLiteral("me-there");
    theirs.speakerNames[0] = QStringLiteral("Анна Петрова");
    store(theirs);

    // Before the local directory was read: nothing.
    const QList<ConversationPerson> remotePeople = {
        {QStringLiteral("me-there"), QStringLiteral("Анна Петрова"), true, {}, kStart.addDays(-1)},
        {QStringLiteral("boris"), QStringLiteral("Борис Н."), false, {}, kStart.addDays(-1)}};
    EXPECT_FALSE(model->remote().applyRemoteDirectory(remotePeople, {}, {}));
    signIn();
    // Counted after signing in, so that entries made until then don't matter; the merge must add
    // none.
    const int marks = int(sync().calls.count(QStringLiteral("markDirectoryDirty")));

    EXPECT_TRUE(model->remote().applyRemoteDirectory(remotePeople, {}, {}));
    const ConversationDirectory merged = model->directory();
    int authors = 0;
    QString survivor;
    for (const ConversationPerson &person : merged.people) {
        if (person.isMe) {
            ++authors;
            survivor = person.id;
        }
    }
    EXPECT_EQ(authors, 1);
    // The remote entry is two days younger than the local one, so its name wins.
    EXPECT_EQ(merged.person(QStringLiteral("boris"))->name, QStringLiteral("Борис Н."));
    EXPECT_EQ(current(1).speakerPeople.at(0), survivor);
    EXPECT_EQ(current(2).speakerPeople.at(0), survivor);
    EXPECT_EQ(onDisk(1)->speakerPeople.at(0), survivor);
    EXPECT_EQ(onDisk(2)->speakerPeople.at(0), survivor);
    // The directory is written in the background, so the file is read again until it equals the
    // merge.
    ASSERT_TRUE(spinUntil([&] { return runTask(library->loadDirectory(kEngineOwner)) == merged; }));
    EXPECT_EQ(sync().calls.count(QStringLiteral("markDirectoryDirty")), marks) << "the engine decides the upload";

    // The same remote directory again: nothing to save, and nothing left to upload once the
    // remote side holds the merge.
    EXPECT_FALSE(model->remote().applyRemoteDirectory(merged.people, merged.folders, merged.removed));
    EXPECT_EQ(model->directory(), merged);
    model->setAccount(std::nullopt);
    EXPECT_FALSE(model->remote().applyRemoteDirectory(remotePeople, {}, {}));
}

// The model takes a remote change first and writes it later, so the calls answer true although the
// write is going to fail. The engine learns of the failure by a separate report, which the test
// waits for.
TEST_F(RemoteChanges, AWriteThatFailsAfterARemoteChangeIsReportedToTheEngine)
{
    seed();
    signIn();
    // Broken after signing in, as the record has to be loaded from its folder first.
    breakFolder(2);
    ConversationRecord remote = remoteCopy(current(2), 60);
    remote.title = QStringLiteral("Не запишется");
    EXPECT_TRUE(model->remote().insertRemoteRecord(remote));
    ASSERT_TRUE(spinUntil([&] { return notStored(recordUuid(2)) == 1; }));

    breakFolder(3);
    ConversationRecord merged = remoteCopy(current(3), 60);
    merged.title = QStringLiteral("Тоже не запишется");
    // The current record is passed as its own base, so there is no local change to weigh and the
    // merge takes the remote title. It covers the second path by which a remote change reaches the
    // disk.
    EXPECT_TRUE(model->remote().mergeRemoteRecord(merged, current(3), false));
    ASSERT_TRUE(spinUntil([&] { return notStored(recordUuid(3)) == 1; }));

    // The directory: its file is a folder, so the write cannot replace it.
    QFile::remove(root + QLatin1Char('/') + kEngineOwner + QStringLiteral("/directory.json"));
    // The old file was removed first, as no folder can be created under a name that a file holds.
    // The inner folder keeps the new one from being empty, since an empty one could be replaced
    // more easily.
    ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + kEngineOwner + QStringLiteral("/directory.json/blocked")));
    ConversationPerson vera{QStringLiteral("vera"), QStringLiteral("Вера"), false, {}, kStart};
    EXPECT_TRUE(model->remote().applyRemoteDirectory({vera}, {}, {}));
    ASSERT_TRUE(spinUntil([&] { return sync().calls.contains(QStringLiteral("remoteDirectoryNotStored")); }));
    // The failed write takes nothing back: the person stays in the model, and storing it again is
    // left to whoever gets the report.
    EXPECT_TRUE(model->directory().person(QStringLiteral("vera")));

    // Writes that succeed report nothing.
    ConversationRecord fine = remoteCopy(current(1), 60);
    fine.title = QStringLiteral("Записано");
    EXPECT_TRUE(model->remote().insertRemoteRecord(fine));
    // Waits for the write and then delivers pending events. A count of 0 read any earlier would
    // prove nothing, because the report could still be on its way.
    drain();
    QCoreApplication::processEvents();
    EXPECT_EQ(notStored(recordUuid(1)), 0);
    EXPECT_EQ(onDisk(1)->title, QStringLiteral("Записано"));
}

} // namespace
