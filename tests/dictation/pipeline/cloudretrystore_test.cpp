/*
 * Checks how CloudRetryStore keeps dictation requests on disk, each as a JSON record and a WAV
 * file named by the request id. Most tests create a draft through the fixture, change it through
 * the store and read it back, either decoded or as raw bytes. Refusals are compared by error code,
 * often followed by a check that nothing was written. Other tests place files by hand to stand for
 * damaged records or an interrupted run. The last two let several threads, and then a child
 * process that gets killed, work on one record.
 */
#include "cloudretrystore.h"
#include "filestoreerror.h"
#include "identifiers.h"
#include "wavfixtures.h"

#include <shared/deviceonlypolicy.h>
#include <shared/recordcoding.h>

#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vesko;
using vesko::test::TestEnvironment;
using Draft = CloudRetryStore::Draft;

namespace {

// Lower case on purpose: the fixture hands it to the store in upper case, while the records must
// carry this form.
const QString kRetryOwner = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");

// Turns a refusal into a value that can be compared. Code(0) means that nothing was thrown; an
// exception of any other type passes through and fails the test.
FileStoreError::Code codeOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const FileStoreError &e) {
        return e.code();
    }
    return FileStoreError::Code(0);
}

class DraftStoreTest : public vesko::test::IsolatedTest {
protected:
    // The default id is evaluated at each call, so every draft gets a new one. With the default
    // engine and policy the draft may go to the cloud; the confidential ones in these tests name a
    // local engine and no policy.
    Draft makeDraft(const QString &id = newLowerUuid(), std::optional<QString> engine = QStringLiteral("automatic"),
                    std::optional<QString> policy = QStringLiteral("automatic"))
    {
        Draft d;
        d.requestID = id;
        d.ownerID = kRetryOwner;
        d.language = QStringLiteral("ru");
        // Each draft is dated one second after the one before, so the order by creation time never
        // depends on how fast the test runs.
        d.createdAt = QDateTime::fromMSecsSinceEpoch(1'760'000'000'000 + (m_clock += 1000), Qt::UTC);
        d.durationMs = 4000;
        d.recognitionEngine = engine;
        d.recognitionPolicy = policy;
        // Derived from the same engine and policy, so that the flag cannot contradict them.
        d.deviceOnly = isDeviceOnlyRecognition(engine, policy);
        return d;
    }
    // Returns the draft as read back from the store, not the argument, so tests go on from what is
    // really on disk.
    Draft add(const Draft &d)
    {
        store.writeNewDraft(d, test::toneWav(200));
        return store.draft(d.requestID);
    }
    CloudRetryStore store{kRetryOwner.toUpper()};
    qint64 m_clock = 0;
};

} // namespace

TEST_F(DraftStoreTest, HandWrittenFixtureDecodesAndUnknownMemberGoes)
{
    const QString id = QStringLiteral("a0000000-0000-4000-8000-000000000001");
    // createdAt 757382400 = 2025-01-01T00:00:00Z in seconds since 2001.
    const QByteArray fixture = QByteArrayLiteral(
        R"({"requestID":"a0000000-0000-4000-8000-000000000001","ownerID":"3f2504e0-4f89-41d3-9a0c-0305e82c3301",)"
        R"("language":"ru","createdAt":757382400.5,"recognitionEngine":"automatic","recognitionPolicy":"automatic",)"
        R"("deviceOnly":false,"macWritingSnapshot":"AAEC","contextBias":["Vesko"],"futureMember":{"x":1},)"
        R"("recognitionAttempts":[{"id":"b0000000-0000-4000-8000-000000000002","startedAt":757382401,"outcome":"failed",)"
        R"("engine":"gigaamCoreML","model":"m"}],"translationEvidence":{"provider":"cloud","target":"en",)"
        R"("fallbackReason":{"code":"c","message":"m"}},"outputStyle":null})");
    EXPECT_EQ(store.ownerID(), kRetryOwner);
    // Written straight to disk, past writeNewDraft(), so that the reader meets JSON the store did
    // not produce itself.
    TestEnvironment::writeFile(store.fileURL(id, QStringLiteral("json")), fixture);
    TestEnvironment::writeFile(store.fileURL(id, QStringLiteral("wav")), test::toneWav(10));

    // The id is accepted in upper case although the file name is lower case.
    const Draft d = store.draft(id.toUpper());
    // The fraction .5 must come back as 500 ms.
    EXPECT_EQ(d.createdAt, QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0, 500), Qt::UTC));
    // Base64 "AAEC" stands for the three bytes 00 01 02.
    EXPECT_EQ(d.macWritingSnapshot, QByteArray::fromHex("000102"));
    EXPECT_FALSE(d.outputStyle); // null reads as absent
    ASSERT_TRUE(d.recognitionAttempts);
    EXPECT_EQ(d.recognitionAttempts->at(0).startedAt, QDateTime(QDate(2025, 1, 1), QTime(0, 0, 1), Qt::UTC));
    EXPECT_EQ(d.translationEvidence->fallbackReason->code, QStringLiteral("c"));
    EXPECT_EQ(store.drafts().size(), 1u);

    // Changing one flag encodes the whole record anew. That drops the unknown member and the null,
    // and the bytes below show what the encoder writes: no spaces, the same fraction of a second,
    // the same Base64.
    store.setAutomaticRetryPending(true, id);
    const QByteArray rewritten = TestEnvironment::readFile(store.fileURL(id, QStringLiteral("json")));
    EXPECT_FALSE(rewritten.contains("futureMember"));
    EXPECT_FALSE(rewritten.contains("null"));
    EXPECT_FALSE(rewritten.contains(' '));
    EXPECT_TRUE(rewritten.contains(R"("createdAt":757382400.5)"));
    EXPECT_TRUE(rewritten.contains(R"("macWritingSnapshot":"AAEC")"));
    // Readable and writable by the owner alone, whatever mode the hand-placed file had.
    EXPECT_EQ(TestEnvironment::mode(store.fileURL(id, QStringLiteral("json"))), 0600);
}

TEST_F(DraftStoreTest, WrongTypesAndMisplacedRecordsAreRefused)
{
    const Draft good = makeDraft();
    QByteArray json = good.encodeJSON();
    // A number where a string belongs has to fail the decoding, not turn into "7" or an empty
    // language.
    json.replace("\"language\":\"ru\"", "\"language\":7");
    EXPECT_THROW(Draft::decodeJSON(json), coding::DecodeError);

    // Upper-case owner inside the record: refused by draft(), skipped by drafts(), reported.
    Draft upper = makeDraft();
    // The store itself accepts an upper-case owner, but inside a record only the exact lower-case
    // form counts.
    upper.ownerID = kRetryOwner.toUpper();
    TestEnvironment::writeFile(store.fileURL(upper.requestID, QStringLiteral("json")), upper.encodeJSON());
    TestEnvironment::writeFile(store.fileURL(upper.requestID, QStringLiteral("wav")), test::toneWav(10));
    EXPECT_EQ(codeOf([&] { store.draft(upper.requestID); }), FileStoreError::fileReadNoPermission);

    // Named by another id, named in upper case, or without its WAV: not listed.
    const Draft other = makeDraft();
    // The file is named by a new id, so name and requestID disagree.
    TestEnvironment::writeFile(store.fileURL(newLowerUuid(), QStringLiteral("json")), other.encodeJSON());
    const Draft shouted = makeDraft();
    // The path is put together by hand to keep the upper-case name. The WAV below is in its proper
    // place, which leaves the JSON's name as the only thing wrong.
    TestEnvironment::writeFile(store.directory() + QLatin1Char('/') + shouted.requestID.toUpper() + QStringLiteral(".json"),
                               shouted.encodeJSON());
    TestEnvironment::writeFile(store.fileURL(shouted.requestID, QStringLiteral("wav")), test::toneWav(10));
    const Draft noWav = makeDraft();
    TestEnvironment::writeFile(store.fileURL(noWav.requestID, QStringLiteral("json")), noWav.encodeJSON());
    TestEnvironment::writeFile(store.directory() + QStringLiteral("/broken.json"), "{not json");

    EXPECT_TRUE(store.drafts().empty());
    EXPECT_EQ(store.draft(noWav.requestID).requestID, noWav.requestID); // draft() does not look at the WAV
    const auto damaged = store.damagedDrafts();
    // One for each bad JSON file above: upper, other, shouted, noWav and broken.json.
    EXPECT_EQ(damaged.size(), 5u);
    for (const auto &d : damaged)
        store.removeDamagedDraft(d.path);
    EXPECT_TRUE(store.damagedDrafts().empty());
    EXPECT_THROW(store.removeDamagedDraft(env.root() + QStringLiteral("/elsewhere.json")), FileStoreError);

    // Ids become file names, so one that could lead out of the directory is refused before a path
    // is built. The owner id is held to the same rule.
    EXPECT_EQ(codeOf([&] { store.fileURL(QStringLiteral("../x"), QStringLiteral("json")); }), FileStoreError::fileReadInvalidFileName);
    EXPECT_EQ(codeOf([] { CloudRetryStore bad(QStringLiteral("x")); }), FileStoreError::fileReadInvalidFileName);
}

TEST_F(DraftStoreTest, ListsOldestFirstAndCreatorProtocol)
{
    Draft later = makeDraft();
    Draft earlier = makeDraft();
    // The later draft is added first, so the expected order can only come from createdAt.
    earlier.createdAt = later.createdAt.addSecs(-60);
    add(later);
    add(earlier);
    const auto listed = store.drafts();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].requestID, earlier.requestID);

    // The JSON is written only once; a different WAV is refused.
    Draft changed = later;
    changed.language = QStringLiteral("en");
    // The same id with the same audio is accepted as a repeat, and the first JSON stays: the
    // language remains "ru".
    store.writeNewDraft(changed, test::toneWav(200));
    EXPECT_EQ(store.draft(later.requestID).language, QStringLiteral("ru"));
    // Other audio under a known id is a conflict, not a repeat, and must not replace the
    // recording.
    EXPECT_EQ(codeOf([&] { store.writeNewDraft(later, test::toneWav(201)); }), FileStoreError::fileWriteFileExists);

    // A confidential draft with a cloud style or translation is refused at creation.
    Draft confidential = makeDraft(newLowerUuid(), QStringLiteral("gigaamCoreML"), std::nullopt);
    // The dictation is in "ru", so "en" asks for a translation, which a device-only draft must not
    // get.
    confidential.outputLanguage = QStringLiteral("en");
    EXPECT_THROW(store.writeNewDraft(confidential, test::toneWav(10)), DictationPrivacyError);
    confidential.outputLanguage = QStringLiteral("ru"); // same as the dictation: no translation
    add(confidential);
    EXPECT_THROW(store.configureOutputStyle(QStringLiteral("formal"), confidential.requestID), DictationPrivacyError);
    // Choosing no style is allowed for a confidential draft, unlike the named style refused just
    // before.
    store.configureOutputStyle(std::nullopt, confidential.requestID);
}

TEST_F(DraftStoreTest, OneTimeValues)
{
    const Draft d = add(makeDraft());
    const QString id = d.requestID;
    // The limit is 1 MiB, 1'048'576 bytes: one byte more is refused, the exact size is taken. The
    // refused call must leave the value unset, or the next one would fail.
    EXPECT_EQ(codeOf([&] { store.update(QByteArray(1'048'577, 'x'), id); }), FileStoreError::fileWriteOutOfSpace);
    store.update(QByteArray(1'048'576, 'x'), id);
    // An unchanged modification time shows that the repeat did not rewrite the file.
    const QDateTime written = QFileInfo(store.fileURL(id, QStringLiteral("json"))).lastModified();
    store.update(QByteArray(1'048'576, 'x'), id); // same bytes: nothing
    EXPECT_EQ(QFileInfo(store.fileURL(id, QStringLiteral("json"))).lastModified(), written);
    EXPECT_EQ(codeOf([&] { store.update(QByteArrayLiteral("other"), id); }), FileStoreError::fileWriteFileExists);

    // Choosing no style is a decision as well: once it is stored, "formal" comes too late, while
    // the same choice again is harmless.
    store.configureOutputStyle(std::nullopt, id);
    EXPECT_EQ(codeOf([&] { store.configureOutputStyle(QStringLiteral("formal"), id); }), FileStoreError::fileWriteNoPermission);
    store.configureOutputStyle(std::nullopt, id); // the same: nothing

    const Draft fresh = add(makeDraft());
    // The capital letter makes the style name invalid. The draft stays undecided, so the valid
    // name after it still works.
    EXPECT_EQ(codeOf([&] { store.configureOutputStyle(QStringLiteral("Formal"), fresh.requestID); }), FileStoreError::fileWriteInvalidFileName);
    store.configureOutputStyle(QStringLiteral("formal"), fresh.requestID);
    // The draft was created without this id; configuring a style gives it one.
    const auto styleID = store.draft(fresh.requestID).outputStyleRequestID;
    ASSERT_TRUE(styleID);
    EXPECT_TRUE(canonicalUuid(*styleID) == styleID);

    Draft kept = makeDraft();
    // An id already in the draft has to be kept, so that configuring the style does not turn it
    // into a different request.
    kept.outputStyleRequestID = QStringLiteral("c0000000-0000-4000-8000-000000000003");
    add(kept);
    store.configureOutputStyle(QStringLiteral("brief"), kept.requestID);
    EXPECT_EQ(store.draft(kept.requestID).outputStyleRequestID, kept.outputStyleRequestID);
}

TEST_F(DraftStoreTest, AttemptRules)
{
    const RecognitionRouteReason reason = RecognitionRouteReason::localInferenceFailed();
    const QString engine = QStringLiteral("gigaamCoreML"), model = QStringLiteral("gigaam-v3-coreml-fp16-846833ef");
    // failLast marks the draft's current attempt as failed; the other steps begin an attempt.
    enum class Step { local, localOther, cloud, failLast };
    struct Case {
        const char *name;
        std::vector<Step> before;
        Step step;
        bool allowed;
    };
    // Each case runs the steps in before and then tries one more. Repeating the running attempt is
    // fine, the cloud may follow a local attempt only after that has failed, and there is no way
    // back from the cloud. For example, local, failLast, cloud is allowed, while local, cloud is
    // not.
    const std::vector<Case> cases = {
        {"first local", {}, Step::local, true},
        {"first cloud", {}, Step::cloud, true},
        {"same local again", {Step::local}, Step::local, true},
        {"other local engine", {Step::local}, Step::localOther, false},
        {"cloud while local runs", {Step::local}, Step::cloud, false},
        {"cloud after failed local", {Step::local, Step::failLast}, Step::cloud, true},
        {"local after failed local", {Step::local, Step::failLast}, Step::local, false},
        {"same cloud again", {Step::cloud}, Step::cloud, true},
        {"local after cloud", {Step::cloud}, Step::local, false},
        {"second cloud after fallback", {Step::local, Step::failLast, Step::cloud}, Step::local, false},
        {"fail a cloud attempt", {Step::cloud}, Step::failLast, false},
        {"fail twice", {Step::local, Step::failLast}, Step::failLast, false},
    };
    for (const auto &c : cases) {
        // Every case gets a draft of its own, so no attempts carry over.
        const QString id = add(makeDraft()).requestID;
        auto run = [&](Step s) {
            switch (s) {
            case Step::local: store.beginRecognitionAttempt(id, engine, model, std::nullopt); break;
            case Step::localOther: store.beginRecognitionAttempt(id, QStringLiteral("parakeet"), QStringLiteral("p"), std::nullopt); break;
            case Step::cloud: store.beginRecognitionAttempt(id, std::nullopt, std::nullopt, reason); break;
            // Reads the attempt id without a check, so in the table failLast may only come after a
            // step that begins an attempt.
            case Step::failLast: store.markRecognitionAttemptFailed(id, *store.draft(id).recognitionAttemptID); break;
            }
        };
        for (Step s : c.before)
            run(s);
        // A refused step must leave the record the same byte for byte, not merely report an error.
        const QByteArray before = TestEnvironment::readFile(store.fileURL(id, QStringLiteral("json")));
        const auto code = codeOf([&] { run(c.step); });
        EXPECT_EQ(code == FileStoreError::Code(0), c.allowed) << c.name;
        if (!c.allowed) {
            EXPECT_EQ(TestEnvironment::readFile(store.fileURL(id, QStringLiteral("json"))), before) << c.name;
        }
    }

    // The fallback records the reason and clears the local fields; a repeat writes nothing.
    const QString id = add(makeDraft()).requestID;
    // A reason is passed along with a local engine to show that the store leaves it out.
    const Draft local = store.beginRecognitionAttempt(id, engine, model, reason);
    EXPECT_FALSE(local.recognitionAttempts->back().cloudReason); // only cloud attempts carry one
    EXPECT_EQ(local.transcriptionModel, model);
    store.markRecognitionAttemptFailed(id, *local.recognitionAttemptID);
    const Draft cloud = store.beginRecognitionAttempt(id, std::nullopt, std::nullopt, reason);
    EXPECT_EQ(cloud.recognitionAttempts->size(), 2u);
    EXPECT_EQ(cloud.recognitionAttempts->back().cloudReason, reason);
    EXPECT_FALSE(cloud.recognitionEngine);
    EXPECT_FALSE(cloud.transcriptionModel);
    // Asking for the attempt that is already running returns an equal draft, with no third attempt
    // and no new id.
    EXPECT_EQ(store.beginRecognitionAttempt(id, std::nullopt, std::nullopt, reason), cloud);
    EXPECT_EQ(codeOf([&] { store.markRecognitionAttemptFailed(id, *cloud.recognitionAttemptID); }), FileStoreError::fileWriteNoPermission);

    // Without the automatic policy, or asked for "automatic": refused.
    const QString manual = add(makeDraft(newLowerUuid(), QStringLiteral("parakeet"), std::nullopt)).requestID;
    EXPECT_EQ(codeOf([&] { store.beginRecognitionAttempt(manual, std::nullopt, std::nullopt, reason); }), FileStoreError::fileWriteNoPermission);
    const QString automatic = add(makeDraft()).requestID;
    // A draft may carry "automatic" as its engine, but an attempt has to say what it runs on: a
    // named engine, or none for the cloud.
    EXPECT_EQ(codeOf([&] { store.beginRecognitionAttempt(automatic, QStringLiteral("automatic"), std::nullopt, std::nullopt); }),
              FileStoreError::fileWriteNoPermission);
    // This draft has no attempt yet, so no id can match.
    EXPECT_EQ(codeOf([&] { store.markRecognitionAttemptFailed(automatic, QStringLiteral("stale")); }), FileStoreError::fileWriteNoPermission);
}

TEST_F(DraftStoreTest, RecognisedTranscriptAndTranslation)
{
    const QString confidential = add(makeDraft(newLowerUuid(), QStringLiteral("parakeet"), std::nullopt)).requestID;
    SharedTranscriptSnapshot note;
    note.id = confidential;
    note.mode = QStringLiteral("cloud");
    // A transcript made in the cloud contradicts a device-only draft and is refused; the same note
    // marked as local is stored.
    EXPECT_THROW(store.storeRecognizedTranscript(confidential, note), DictationPrivacyError);
    note.mode = QStringLiteral("local");
    store.storeRecognizedTranscript(confidential, note);
    // The test does not set deviceOnly on the note, yet the stored copy must say true.
    EXPECT_EQ(store.draft(confidential).recognizedTranscript->deviceOnly, true);
    SharedTranscriptSnapshot another = note;
    another.id = newLowerUuid();
    // The first transcript stays; one with another id does not replace it.
    EXPECT_EQ(codeOf([&] { store.storeRecognizedTranscript(confidential, another); }), FileStoreError::fileWriteFileExists);

    const QString id = add(makeDraft()).requestID;
    const auto first = store.prepareTranslation(id, QStringLiteral("привет"), QStringLiteral("en"));
    EXPECT_EQ(first.text, QStringLiteral("привет"));
    EXPECT_FALSE(first.cached);
    store.storeTranslation(id, first.requestID, QStringLiteral("hello"), std::nullopt);
    // For the same target the first call's text and request id hold, and the new text is ignored.
    // A retry therefore repeats the same request and can use the cached "hello".
    const auto again = store.prepareTranslation(id, QStringLiteral("другое"), QStringLiteral("en"));
    EXPECT_EQ(again.requestID, first.requestID);
    EXPECT_EQ(again.cached, QStringLiteral("hello"));
    EXPECT_EQ(again.text, QStringLiteral("привет"));
    // A new target starts a new request: another id, and the English result no longer counts.
    const auto retargeted = store.prepareTranslation(id, QStringLiteral("x"), QStringLiteral("de"));
    EXPECT_NE(retargeted.requestID, first.requestID);
    EXPECT_FALSE(retargeted.cached);
    // A late result for the old target is dropped.
    EXPECT_EQ(codeOf([&] { store.storeTranslation(id, first.requestID, QStringLiteral("late"), std::nullopt); }),
              FileStoreError::fileWriteNoPermission);
    // The retargeting removed "hello", and the refused late result must not have filled the gap.
    EXPECT_FALSE(store.draft(id).translationResult);
}

TEST_F(DraftStoreTest, ResolutionIsFinal)
{
    const Draft d = add(makeDraft());
    // Resolving by an upper-case id must reach the lower-case files and marker.
    store.resolve(d.requestID.toUpper());
    EXPECT_TRUE(store.isResolved(d.requestID));
    EXPECT_FALSE(QFile::exists(store.fileURL(d.requestID, QStringLiteral("json"))));
    EXPECT_FALSE(QFile::exists(store.fileURL(d.requestID, QStringLiteral("wav"))));
    // The refusal has the code for a forbidden change, not one for a missing file: the store knows
    // the request is finished.
    EXPECT_EQ(codeOf([&] { store.draft(d.requestID); }), FileStoreError::fileWriteNoPermission);
    EXPECT_EQ(codeOf([&] { store.setAutomaticRetryPending(true, d.requestID); }), FileStoreError::fileWriteNoPermission);
    // The JSON reappearing does not bring it back.
    TestEnvironment::writeFile(store.fileURL(d.requestID, QStringLiteral("json")), d.encodeJSON());
    TestEnvironment::writeFile(store.fileURL(d.requestID, QStringLiteral("wav")), test::toneWav(10));
    // Both files are back and well formed, yet the marker outweighs them: the draft is listed
    // neither as waiting nor as damaged.
    EXPECT_TRUE(store.drafts().empty());
    EXPECT_TRUE(store.damagedDrafts().empty());
    store.resolve(d.requestID); // files already gone: still fine
}

// A kill inside resolve(), after its marker and before the removals: the finished request's
// record and audio are gone at the next listing, and it is never listed.
TEST_F(DraftStoreTest, AResolutionCutShortIsFinishedByTheNextListing)
{
    const Draft d = add(makeDraft());
    const Draft waiting = add(makeDraft());
    ASSERT_TRUE(QDir().mkpath(store.directory() + QStringLiteral("/Resolved")));
    // The empty marker file is made by hand, which gives the state after the first step of
    // resolve() with both draft files still in place.
    TestEnvironment::writeFile(store.directory() + QStringLiteral("/Resolved/") + d.requestID + QStringLiteral(".resolved"), {});
    // The listing itself does the cleaning up, so it has to run before the file checks below.
    const auto listed = store.drafts();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].requestID, waiting.requestID);
    EXPECT_FALSE(QFile::exists(store.fileURL(d.requestID, QStringLiteral("json"))));
    EXPECT_FALSE(QFile::exists(store.fileURL(d.requestID, QStringLiteral("wav"))));
    // The cleaning must not touch a draft without a marker.
    EXPECT_TRUE(QFile::exists(store.fileURL(waiting.requestID, QStringLiteral("wav"))));
    EXPECT_TRUE(store.isResolved(d.requestID));
}

TEST_F(DraftStoreTest, EightThreadsLoseNoUpdate)
{
    const QString id = add(makeDraft()).requestID;
    constexpr int threads = 8, rounds = 25;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // Copies id and t, because t changes while the threads are being started.
        workers.emplace_back([id, t] {
            CloudRetryStore own(kRetryOwner); // another store value, the same lock
            for (int r = 0; r < rounds; ++r) {
                // The change is made on a copy and written only if the record still equals
                // current. If another thread got in between, compareAndSet() returns false and the
                // loop starts over from the newer record, so no entry is overwritten.
                while (true) {
                    const Draft current = own.draft(id);
                    Draft next = current;
                    if (!next.contextBias)
                        next.contextBias.emplace();
                    // Thread and round make each entry distinct, such as "3-17", so every
                    // successful write changes the record.
                    next.contextBias->push_back(QStringLiteral("%1-%2").arg(t).arg(r));
                    if (own.compareAndSet(id, current, next))
                        break;
                }
            }
        });
    }
    for (auto &w : workers)
        w.join();
    // 8 threads with 25 rounds each must leave exactly 200 entries.
    EXPECT_EQ(store.draft(id).contextBias->size(), std::size_t(threads * rounds));
}

TEST_F(DraftStoreTest, KillDuringWritesLeavesAWholeRecord)
{
    const Draft d = add(makeDraft());
    const QString id = d.requestID;
    for (int round = 0; round < 3; ++round) {
        int written[2];
        // Through the pipe the child reports its first finished write, so the kill cannot come
        // before it has started writing.
        ASSERT_EQ(pipe(written), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child loops until it is killed and must never leave this block, or it would run the
        // rest of the tests a second time.
        if (child == 0) {
            close(written[0]);
            CloudRetryStore own(kRetryOwner);
            for (qint64 i = 0;; ++i) {
                Draft next = own.draft(id);
                // A long text stretches each write and so gives the kill a better chance to hit
                // one. The letter changes with i, so consecutive writes differ.
                next.outputSourceText = QString(200'000, QLatin1Char('a' + char(i % 26)));
                own.compareAndSet(id, own.draft(id), next);
                if (i == 0) {
                    const char one = 1;
                    (void)!write(written[1], &one, 1);
                }
            }
        }
        close(written[1]);
        // Killed as it writes on after its first record, a little further into the writes each round.
        pollfd first{written[0], POLLIN, 0};
        // An EXPECT and not an ASSERT: even after a timeout the child still has to be killed and
        // reaped below.
        EXPECT_EQ(poll(&first, 1, 30000), 1) << "the child never wrote";
        close(written[0]);
        // Waits 0, 10 and 20 ms in the three rounds.
        usleep(useconds_t(10'000 * round));
        // SIGKILL cannot be caught, so the child gets no chance to finish the write or tidy up.
        kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is really gone, so that it is not still writing while the record
        // is read.
        waitpid(child, &status, 0);
        // A half-written record would make this throw and fail the test.
        const Draft after = store.draft(id); // decodes: the old or a new whole record
        EXPECT_EQ(after.requestID, id);
    }
    const auto stray = QDir(store.directory()).entryList(QDir::Files);
    for (const QString &name : stray)
        // A write killed half way may leave its temporary sibling ("<id>.json.XXXXXX").
        EXPECT_TRUE(name.endsWith(u".json") || name.endsWith(u".wav") || name.contains(u".json.")) << name.toStdString();
}
