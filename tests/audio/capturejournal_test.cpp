// The capture journal: files and permissions, the sample limit, sealing, failures that keep
// the audio in memory, and recovery into the cloud-retry store, including a journal left by
// a process killed with SIGKILL.

#include "audiocaptureerror.h"
#include "capturejournal.h"
#include "coroutinetest.h"
#include "fakeretrystore.h"
#include "helddisk.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <future>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace vesko;
using namespace vesko::test;

namespace {

// QUuid writes lower-case digits; tests that need the other case convert it themselves.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// True only if `f` throws an AudioNativeError with this file code. No exception, another type or
// another code all give false, so a call that wrongly succeeds fails the expectation too.
bool isFileError(const std::function<void()> &f, long code)
{
    try {
        f();
    } catch (const AudioNativeError &e) {
        return e.isFileError(code);
    } catch (...) {
    }
    return false;
}

std::vector<std::int16_t> tone(std::size_t n, std::int16_t v = 1000) { return std::vector<std::int16_t>(n, v); }

// Gives each test a fresh owner and a recordings folder of its own. The helpers read `owner` and
// `base` when they are called, so a test can point them elsewhere by assigning `base`.
class JournalTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        // Has to come before any recovery, which writes its drafts through the installed store.
        FakeRetryStore::install();
        // The held disk is one object for the whole process, so syncs noted by an earlier test
        // must not satisfy a wait in this one.
        HeldDisk::shared().forgetSynced();
        owner = newId();
        base = env.root() + QStringLiteral("/rec");
        QDir().mkpath(base);
    }
    std::shared_ptr<CaptureJournal> begin(const QString &request, std::int64_t limit = 60,
                                             std::optional<QString> style = std::nullopt,
                                             std::optional<QByteArray> snapshot = std::nullopt)
    {
        return CaptureJournal::begin(owner, request, QStringLiteral("ru"), QStringLiteral("en"), style,
                                        QStringLiteral("automatic"), limit, snapshot, base);
    }
    QString folder() const { return base + QStringLiteral("/CaptureRecovery"); }
    /// The journal syncs its new files at once; the folder comes last.
    void waitForTheFirstCheckpoint()
    {
        // The outcome of the wait is dropped: after 20 seconds the test goes on, and its own
        // expectations show what is missing.
        test::spinUntil([&] { return HeldDisk::shared().wasSynced(folder()); }, std::chrono::seconds(20));
    }
    QString storeDir() const { return base + QStringLiteral("/PendingCloud"); }
    /// Makes a journal look like one of an earlier launch.
    void fromEarlierLaunch(const QString &request)
    {
        // File names use the lower-case form of the request, whatever case the caller passed.
        const QString path = folder() + QLatin1Char('/') + request.toLower() + QStringLiteral(".json");
        auto o = FakeRetryStore::readJson(path);
        // Recovery tells its own journals from left-over ones by this id. A fresh UUID makes the
        // manifest foreign without touching the audio.
        o.insert(QStringLiteral("launchID"), newId().toUpper());
        FakeRetryStore::writeJson(path, o);
    }
    /// A journal of an earlier launch left unsealed with `samples` samples.
    QString leftover(std::size_t samples, std::optional<QString> style = std::nullopt)
    {
        const QString request = newId();
        auto j = begin(request, 60, style);
        j->append(tone(samples));
        j->hasFailed(); // waits for the write
        // Simulate a crash: the sizes are never patched; the object just goes away.
        QFile wav(j->audioURL());
        // Taken while the header sizes are still open and put back after the object is gone, so
        // whatever the destructor does to the file cannot change what the test recovers.
        const QByteArray bytes = TestEnvironment::readFile(j->audioURL());
        j.reset();
        TestEnvironment::writeFile(folder() + QLatin1Char('/') + request.toLower() + QStringLiteral(".wav"), bytes);
        fromEarlierLaunch(request);
        // Lower-case, so that callers can build file names from it directly.
        return request.toLower();
    }

    QString owner;
    QString base;
};

TEST_F(JournalTest, BeginWritesHeaderAndManifestPrivately)
{
    // Upper-case on purpose: the file names and the manifest must come out in lower case.
    const QString request = newId().toUpper();
    // A limit of 0 is raised to 1 second, and 5000 at the end of the test is lowered to 1200.
    auto j = begin(request, 0);
    // Recordings are private: nobody but the user may enter the folder or read the files.
    EXPECT_EQ(TestEnvironment::mode(folder()), 0700);
    EXPECT_EQ(TestEnvironment::mode(j->audioURL()), 0600);
    EXPECT_EQ(TestEnvironment::mode(j->metadataURL()), 0600);
    EXPECT_TRUE(j->audioURL().endsWith(request.toLower() + QStringLiteral(".wav")));
    const QByteArray wav = TestEnvironment::readFile(j->audioURL());
    // With no audio yet the file is exactly a header with sizes of zero, the form it keeps until
    // it is sealed.
    EXPECT_EQ(wav, CaptureJournal::headerForByteCount(0));
    const auto manifest = CaptureJournal::Manifest::decode(TestEnvironment::readFile(j->metadataURL()));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->requestID, request.toLower());
    EXPECT_EQ(manifest->ownerID, owner.toLower());
    EXPECT_EQ(manifest->launchID, CaptureJournal::currentLaunchID());
    EXPECT_EQ(manifest->limitSeconds, 1);
    EXPECT_FALSE(manifest->interrupted);
    EXPECT_EQ(manifest->outputLanguage, QStringLiteral("en"));
    const auto o = QJsonDocument::fromJson(TestEnvironment::readFile(j->metadataURL())).object();
    EXPECT_FALSE(o.contains(QStringLiteral("outputStyle"))); // absent, never null
    EXPECT_EQ(begin(newId(), 5000)->manifest().limitSeconds, 1200);
}

TEST_F(JournalTest, BeginRefusesBadIdentifiersAndExistingFiles)
{
    // The owner is checked as strictly as the request, and a value with a path in it is refused
    // like any other that is not a UUID.
    EXPECT_TRUE(isFileError([&] { CaptureJournal::begin(QStringLiteral("../x"), newId(), {}, {}, {}, {}, 10, {}, base); },
                            FileErrorCode::fileReadInvalidFileName));
    EXPECT_TRUE(isFileError([&] { begin(QStringLiteral("not-a-uuid")); }, FileErrorCode::fileReadInvalidFileName));
    const QString request = newId();
    auto j = begin(request);
    // Beginning again would overwrite audio already recorded under this request, so the second
    // call must throw.
    EXPECT_TRUE(isFileError([&] { begin(request); }, FileErrorCode::fileWriteFileExists));
    const QString other = newId();
    QDir().mkpath(folder());
    // Raw audio with the same stem blocks the start as well, since readJournalAudio can fall back
    // to a .pcm file and would mix up two recordings.
    TestEnvironment::writeFile(folder() + QLatin1Char('/') + other + QStringLiteral(".pcm"), "x");
    EXPECT_TRUE(isFileError([&] { begin(other); }, FileErrorCode::fileWriteFileExists));
}

TEST_F(JournalTest, FinishSealsAndCutsAtTheLimit)
{
    auto j = begin(newId(), 1); // 32,000 bytes at most
    j->append(tone(10000));
    // At two bytes a sample the limit leaves room for 6,000 of these 10,000 samples, so a block is
    // split and not dropped whole.
    j->append(tone(10000)); // crosses the limit: cut at 16,000 samples
    j->append(tone(100));   // dropped
    // The first argument sets the interrupted mark. The second is true wherever a test goes on to
    // use the returned audio.
    const auto wav = j->finish(false, true);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->size(), 44 + 32000);
    // Sealing puts the final byte count into the header, in the returned bytes and in the file
    // alike.
    EXPECT_EQ(wav->left(44), CaptureJournal::headerForByteCount(32000));
    EXPECT_EQ(TestEnvironment::readFile(j->audioURL()), *wav);
    // The manifest is closed with the audio, so a snapshot arriving late is refused and not
    // silently lost.
    EXPECT_TRUE(isFileError([&] { j->setWritingSnapshot("x"); }, FileErrorCode::fileWriteUnknown));
    j->discard();
    EXPECT_FALSE(QFile::exists(j->audioURL()));
    EXPECT_FALSE(QFile::exists(j->metadataURL()));
}

TEST_F(JournalTest, ShortRecordingGivesNoAudioAndInterruptedMarkGoesToDiskOnly)
{
    auto j = begin(newId());
    // The minimum is 4,800 samples, or 9,600 bytes at 16 kHz, so this is one sample too few.
    j->append(tone(4799)); // 9,598 bytes: under 0.3 s
    EXPECT_FALSE(j->finish(true, true));
    const auto manifest = CaptureJournal::Manifest::decode(TestEnvironment::readFile(j->metadataURL()));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->interrupted, true);
    // The object's own copy stays as it was; only a later recovery, reading the file, sees the
    // mark.
    EXPECT_FALSE(j->manifest().interrupted);
}

TEST_F(JournalTest, WritingSnapshotLimits)
{
    auto j = begin(newId());
    // The limit is 1 MiB inclusive. It is checked in the call itself, so the caller gets the
    // exception and the journal stays usable, as the next line shows.
    EXPECT_TRUE(isFileError([&] { j->setWritingSnapshot(QByteArray(1048577, 'a')); }, FileErrorCode::fileWriteOutOfSpace));
    j->setWritingSnapshot(QByteArray(1048576, 'a'));
    // Written on the journal's thread; any later synchronous call comes after it.
    EXPECT_FALSE(j->hasFailed());
    const auto manifest = CaptureJournal::Manifest::decode(TestEnvironment::readFile(j->metadataURL()));
    ASSERT_TRUE(manifest && manifest->writingSnapshot);
    EXPECT_EQ(manifest->writingSnapshot->size(), 1048576);
    j->discard();
    EXPECT_TRUE(isFileError([&] { j->setWritingSnapshot("x"); }, FileErrorCode::fileWriteUnknown));
}

TEST(JournalManifest, ALimitIsReadOnlyWhenItIsAWholeNumberOfSecondsInRange)
{
    // 60.0 is a whole number and passes. 9223372036854775808 is one above the largest 64-bit
    // integer and, like 1e300, has to be refused before any cast, because converting a double out
    // of range is undefined. A quoted number is a string and does not count.
    const std::pair<const char *, std::optional<std::int64_t>> cases[] = {
        {"60", 60},
        {"60.0", 60},
        {"60.5", std::nullopt},
        {"1e300", std::nullopt},
        {"-1e300", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"\"60\"", std::nullopt},
    };
    for (const auto &[limit, expected] : cases) {
        // The limit is spliced in as raw text so that the parser meets each spelling as written.
        // The other fields stay valid, so the limit alone decides whether the whole manifest is
        // read.
        const QByteArray json = QByteArray(R"({"requestID":"r","ownerID":"o","launchID":"l","language":"ru",)")
            + R"("recognitionEngine":"cloud","createdAt":1.5,"limitSeconds":)" + limit + "}";
        const auto manifest = CaptureJournal::Manifest::decode(json);
        EXPECT_EQ(manifest.has_value(), expected.has_value()) << limit;
        if (manifest && expected) {
            EXPECT_EQ(manifest->limitSeconds, *expected) << limit;
        }
    }
}

TEST_F(JournalTest, FailedWriteIsReportedAtOnceAndTheAudioStaysInMemory)
{
    auto j = begin(newId());
    // Atomic because the handler may run on the journal's thread.
    std::atomic<int> reported{0};
    j->setFailureHandler([&] { ++reported; });
    j->append(tone(8000)); // 16,000 bytes reach the file
    // Also waits for the first block, so that it is in the file before the size limit comes into
    // force.
    EXPECT_FALSE(j->hasFailed());
    // A file-size limit makes the next write fail.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error the
    // journal can handle.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Leaves room for only 100 of the next 16,000 bytes, so the block may be written in part.
    // Lowering just the soft limit lets the test raise it again without privileges.
    small.rlim_cur = 44 + 16000 + 100;
    setrlimit(RLIMIT_FSIZE, &small);
    j->append(tone(8000, 2000));
    // Has to be asked while the limit holds, because it waits for the write to be tried. The limit
    // covers every file of the process, so it is lifted before the expectations.
    const bool failed = j->hasFailed();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(failed);
    // One failure gives one report, and the audio that follows must not cause another.
    EXPECT_EQ(reported.load(), 1);
    j->append(tone(1000, 3000));
    const auto wav = j->finish(false, true);
    ASSERT_TRUE(wav);
    // 8,000 + 8,000 + 1,000 samples: the block whose write failed is there in full, as is the one
    // that came after it.
    ASSERT_EQ(wav->size(), 44 + 2 * 17000);
    // The samples picked are the first of block one, the first of block two and the last of block
    // three, so a gap, a repeat or a swapped order would show.
    auto *samples = reinterpret_cast<const std::int16_t *>(wav->constData() + 44);
    EXPECT_EQ(samples[0], 1000);
    EXPECT_EQ(samples[8000], 2000);
    EXPECT_EQ(samples[16999], 3000);
    // The file keeps the open sizes, so a later recovery can still read what reached it.
    const QByteArray file = TestEnvironment::readFile(j->audioURL());
    // Bytes 40 to 43 of the header hold the length of the audio data; zero means the file was not
    // sealed.
    EXPECT_EQ(file.mid(40, 4), QByteArray(4, '\0'));
}

TEST_F(JournalTest, BeginWaitsForNoDiskSyncAndTheManifestIsMadeDurableBehindIt)
{
    // A dictation starts on the main thread: a disk that takes seconds over an fsync must not
    // hold the start, and the new files still reach the disk.
    HeldDisk::shared().hold(true);
    const QString request = newId();
    // Runs on another thread so that a start that does wait for the disk shows up as a timeout and
    // not as a hung test.
    auto started = std::async(std::launch::async, [&] { return begin(request); });
    const bool returned = started.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Without a sync really being held, a quick return would prove nothing.
    EXPECT_TRUE(HeldDisk::shared().waitUntilASyncIsHeld());
    // Released before the ASSERT: the future of std::async waits in its destructor, so leaving the
    // test with the disk still held could hang it.
    HeldDisk::shared().hold(false);
    ASSERT_TRUE(returned) << "the start waited for the disk";
    auto j = started.get();
    const auto manifest = CaptureJournal::Manifest::decode(TestEnvironment::readFile(j->metadataURL()));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->requestID, request.toLower());
    EXPECT_EQ(TestEnvironment::mode(j->metadataURL()), 0600);
    // Exactly two files: the temporary file the manifest is renamed from must not remain.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), (QStringList{request.toLower() + QStringLiteral(".json"),
                                                                   request.toLower() + QStringLiteral(".wav")}));
    // The folder is synced last, so once this wait succeeds the two files must have been synced
    // too.
    waitForTheFirstCheckpoint();
    EXPECT_TRUE(HeldDisk::shared().wasSynced(j->audioURL()));
    EXPECT_TRUE(HeldDisk::shared().wasSynced(j->metadataURL()));
    EXPECT_TRUE(HeldDisk::shared().wasSynced(folder()));
    j->append(tone(16000));
    const auto wav = j->finish(false, true);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->size(), 44 + 32000);
}

TEST_F(JournalTest, BlocksReachTheFileWhileAnFsyncTakesLong)
{
    auto j = begin(newId());
    HeldDisk::shared().hold(true);
    j->append(tone(1600));
    // From here on the disk is known to be stuck, so the blocks below really arrive during a sync.
    ASSERT_TRUE(HeldDisk::shared().waitUntilASyncIsHeld());
    // What arrives meanwhile is in the file at once, where a killed process leaves it.
    for (std::int16_t v = 2000; v <= 4000; v += 1000)
        j->append(tone(1600, v));
    // Four blocks of 1,600 samples at 3,200 bytes each, plus the header: 12,844 bytes.
    const qint64 expected = 44 + 4 * 3200;
    test::spinUntil([&] { return QFileInfo(j->audioURL()).size() >= expected; }, std::chrono::seconds(20));
    // Measured before the disk is released, otherwise blocks written only afterwards would count
    // as well.
    const qint64 inFile = QFileInfo(j->audioURL()).size();
    HeldDisk::shared().hold(false);
    EXPECT_EQ(inFile, expected);
    const auto wav = j->finish(false, true);
    ASSERT_TRUE(wav);
    ASSERT_EQ(wav->size(), expected);
    // Index 4,800 is the first sample of the fourth block, so the order has survived the wait.
    EXPECT_EQ(reinterpret_cast<const std::int16_t *>(wav->constData() + 44)[3 * 1600], 4000);
}

TEST_F(JournalTest, FailedFsyncIsReportedAndLaterAudioStaysInMemory)
{
    auto j = begin(newId());
    std::atomic<int> reported{0};
    j->setFailureHandler([&] { ++reported; });
    // The syncs of the start must be over first, so that the one that fails belongs to the
    // appended audio.
    waitForTheFirstCheckpoint();
    HeldDisk::shared().fail(true);
    j->append(tone(8000));
    // Syncing happens behind the append, so the failure comes some time later and has to be polled
    // for.
    test::spinUntil([&] { return j->hasFailed(); }, std::chrono::seconds(20));
    // The switch acts on the whole process and must be turned back before anything else syncs.
    HeldDisk::shared().fail(false);
    EXPECT_EQ(reported.load(), 1);
    j->append(tone(1000, 3000));
    const auto wav = j->finish(false, true);
    ASSERT_TRUE(wav);
    // 8,000 samples from before the failure and 1,000 from after it, joined without a gap.
    ASSERT_EQ(wav->size(), 44 + 2 * 9000);
    EXPECT_EQ(reinterpret_cast<const std::int16_t *>(wav->constData() + 44)[8999], 3000);
    // The file keeps the open sizes: the later audio never reached it.
    EXPECT_EQ(QFileInfo(j->audioURL()).size(), 44 + 16000);
}

TEST_F(JournalTest, RecoveryMovesAnEarlierLaunchIntoADraft)
{
    // 16,000 samples at 16 kHz last one second, which the draft must give as 1000 ms.
    const QString request = leftover(16000, QStringLiteral("formal"));
    // The return value counts the drafts newly made, not the journals looked at.
    EXPECT_EQ(CaptureJournal::recoverAtLaunch(owner, base), 1);
    const QString json = storeDir() + QLatin1Char('/') + request + QStringLiteral(".json");
    const auto draft = FakeRetryStore::readJson(json);
    EXPECT_EQ(draft.value(QStringLiteral("requestID")).toString(), request);
    EXPECT_EQ(draft.value(QStringLiteral("durationMs")).toInteger(), 1000);
    EXPECT_EQ(draft.value(QStringLiteral("recognitionPolicy")).toString(), QStringLiteral("automatic"));
    EXPECT_FALSE(draft.value(QStringLiteral("deviceOnly")).toBool());
    EXPECT_EQ(draft.value(QStringLiteral("outputStyle")).toString(), QStringLiteral("formal"));
    const QByteArray wav = TestEnvironment::readFile(storeDir() + QLatin1Char('/') + request + QStringLiteral(".wav"));
    EXPECT_EQ(wav.size(), 44 + 32000);
    // The journal was left with sizes of zero, so recovery has to work out the real length from
    // the file and write a proper header.
    EXPECT_EQ(wav.left(44), CaptureJournal::headerForByteCount(32000));
    EXPECT_FALSE(QFile::exists(folder() + QLatin1Char('/') + request + QStringLiteral(".json")));
    EXPECT_FALSE(QFile::exists(folder() + QLatin1Char('/') + request + QStringLiteral(".wav")));
    // With the journal's files gone, a second launch cannot offer the same recording twice.
    EXPECT_EQ(CaptureJournal::recoverAtLaunch(owner, base), 0);
}

// What recovery will never offer does not wait for ever: a journal its process left shorter
// than the minimum, or holding nothing but zeros, is removed; one just long enough with sound
// becomes a draft.
TEST_F(JournalTest, RecoveryRemovesJournalsItWillNeverOffer)
{
    struct Case {
        const char *name;
        std::size_t samples;
        // Zero gives digital silence: half a second is long enough, but there is nothing in it to
        // offer.
        std::int16_t value;
        bool offered;
    };
    const Case cases[] = {
        {"a fifth of a second", 3200, 1000, false},
        {"one sample short of the minimum", 4799, 1000, false},
        {"the minimum", 4800, 1000, true},
        {"half a second of zeros", 8000, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString request = newId();
        auto j = begin(request);
        j->append(tone(c.samples, c.value));
        j->finish(true, false); // left by an earlier launch, marked interrupted
        // Done after finish, which writes the manifest again with the mark.
        fromEarlierLaunch(request);
        const QString stem = folder() + QLatin1Char('/') + request.toLower();
        EXPECT_EQ(CaptureJournal::recoverAtLaunch(owner, base), c.offered ? 1 : 0);
        // The journal goes in either case; only the WAV in the store tells a draft from a removal.
        EXPECT_FALSE(QFile::exists(stem + QStringLiteral(".json")));
        EXPECT_FALSE(QFile::exists(stem + QStringLiteral(".wav")));
        EXPECT_EQ(QFile::exists(storeDir() + QLatin1Char('/') + request.toLower() + QStringLiteral(".wav")), c.offered);
    }
}

// A dictation cut off by the end of its process goes to recognition in the background, as its
// stop would have sent it: its words reach the history by themselves, and one holding no speech
// ends without a word; one the user cancelled in this launch waits for the user.
TEST_F(JournalTest, RecoveryQueuesRecordingsOfAnEarlierLaunchForTheBackgroundRetry)
{
    struct Case {
        const char *name;
        std::size_t samples;
        bool earlierLaunch;
        // Depends on the launch alone: the rows on both sides of three seconds expect the same, so
        // length must not decide.
        bool queued;
    };
    const Case cases[] = {
        {"a third of a second: the start sound", 5400, true, true},
        {"one sample short of three seconds", 47999, true, true},
        {"three seconds", 48000, true, true},
        {"half a minute", 480000, true, true},
        {"a second cancelled in this launch", 16000, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString request = newId();
        auto j = begin(request);
        j->append(tone(c.samples));
        j->finish(true, false);
        if (c.earlierLaunch)
            fromEarlierLaunch(request);
        // A draft is made in every row. What differs is whether it is retried by itself or waits.
        EXPECT_EQ(CaptureJournal::recoverAtLaunch(owner, base), 1);
        const auto draft = FakeRetryStore::readJson(storeDir() + QLatin1Char('/') + request.toLower() + QStringLiteral(".json"));
        EXPECT_EQ(draft.value(QStringLiteral("macAutomaticRetryPending")).toBool(), c.queued);
    }
}

TEST_F(JournalTest, RecoveryLeavesLiveJournalsOfThisLaunchAlone)
{
    auto live = begin(newId());
    live->append(tone(16000));
    // Waits for the block, so that there is audio enough to recover and only the journal being in
    // use keeps it from being taken.
    live->hasFailed();
    EXPECT_EQ(CaptureJournal::recoverAtLaunch(owner, base), 0);
    EXPECT_TRUE(QFile::exists(live->metadataURL()));
    // The mark is enough to release a journal to recovery even though its launch id is still the
    // current one.
    live->finish(true, false); // termination marks it interrupted
    EXPECT_EQ(CaptureJournal::recoverAtLaunch(owner, base), 1);
    EXPECT_FALSE(QFile::exists(live->metadataURL()));
}

TEST_F(JournalTest, RecoveryOfResolvedAndExistingDrafts)
{
    const QString resolved = leftover(16000);
    FakeRetryStore store(owner, storeDir());
    // The request is already settled in the store, so its journal must be deleted without bringing
    // the recording back as a draft.
    store.resolve(resolved);
    const QString existing = leftover(16000, QStringLiteral("casual"));
    // Created without an output style and with a duration of 500 ms, unlike the journal's one
    // second, to show which fields recovery fills in and which it leaves.
    store.createDraft({false, existing, owner, QStringLiteral("ru"), {}, QStringLiteral("cloud"), {}, 500,
                       QDateTime::currentDateTimeUtc()});
    // This WAV holds no audio and so differs from the journal's, yet recovery raises no error,
    // because a draft for the request already exists.
    TestEnvironment::writeFile(store.fileURL(existing, QStringLiteral("wav")), CaptureJournal::headerForByteCount(0));
    // One journal was resolved and the other had its draft, so both are cleared away and nothing
    // counts as new.
    EXPECT_EQ(CaptureJournal::recoverAtLaunch(owner, base), 0);
    EXPECT_FALSE(QFile::exists(folder() + QLatin1Char('/') + resolved + QStringLiteral(".wav")));
    EXPECT_FALSE(QFile::exists(folder() + QLatin1Char('/') + existing + QStringLiteral(".json")));
    const auto draft = FakeRetryStore::readJson(store.fileURL(existing, QStringLiteral("json")));
    EXPECT_EQ(draft.value(QStringLiteral("outputStyle")).toString(), QStringLiteral("casual"));
    EXPECT_EQ(draft.value(QStringLiteral("durationMs")).toInteger(), 500); // untouched otherwise
}

TEST_F(JournalTest, RecoveryFailsOnADifferentStoreWavAndKeepsTheJournal)
{
    const QString request = leftover(16000);
    QDir().mkpath(storeDir());
    // A WAV without a draft and with other content: recovery can neither adopt it nor overwrite it
    // without losing one of the two.
    TestEnvironment::writeFile(storeDir() + QLatin1Char('/') + request + QStringLiteral(".wav"), "other");
    EXPECT_TRUE(isFileError([&] { CaptureJournal::recoverAtLaunch(owner, base); }, FileErrorCode::fileWriteFileExists));
    // The exception must leave the journal in place, since it may be the only copy of the
    // recording.
    EXPECT_TRUE(QFile::exists(folder() + QLatin1Char('/') + request + QStringLiteral(".json")));
}

TEST_F(JournalTest, JournalAudioReadingRules)
{
    QDir().mkpath(folder());
    const QString a = newId().toLower();
    QByteArray bad = CaptureJournal::headerForByteCount(0) + QByteArray(20000, '\1');
    // Byte 20 starts the format field of the WAV header, where 1 means PCM.
    bad[20] = 3; // not PCM
    TestEnvironment::writeFile(folder() + QLatin1Char('/') + a + QStringLiteral(".wav"), bad);
    TestEnvironment::writeFile(folder() + QLatin1Char('/') + a + QStringLiteral(".pcm"), QByteArray(20000, '\1'));
    // The .pcm beside it would be long enough, but a WAV that is there with a wrong header ends
    // the search.
    EXPECT_FALSE(CaptureJournal::readJournalAudio(folder(), a, 60)); // no look at the .pcm

    const QString b = newId().toLower();
    // A limit of one second allows 32,000 bytes of audio, and this file is one byte over. Unlike a
    // wrong header, an oversized WAV does let the .pcm be read.
    TestEnvironment::writeFile(folder() + QLatin1Char('/') + b + QStringLiteral(".wav"),
                               CaptureJournal::headerForByteCount(0) + QByteArray(32001, '\1')); // over cap + 44
    TestEnvironment::writeFile(folder() + QLatin1Char('/') + b + QStringLiteral(".pcm"), QByteArray(20001, '\2'));
    const auto fromPcm = CaptureJournal::readJournalAudio(folder(), b, 1);
    ASSERT_TRUE(fromPcm);
    // A sample takes two bytes, so an odd length is rounded down: 20,001 becomes 20,000.
    EXPECT_EQ(fromPcm->size(), 44 + 20000); // the odd byte goes

    const QString c = newId().toLower();
    // 4,799 samples: raw audio has to reach the same minimum of 4,800.
    TestEnvironment::writeFile(folder() + QLatin1Char('/') + c + QStringLiteral(".pcm"), QByteArray(9598, '\2'));
    EXPECT_FALSE(CaptureJournal::readJournalAudio(folder(), c, 60));
}

TEST_F(JournalTest, SixtyFourBadOldEntriesAgeOutInsteadOfBlockingNewerOnes)
{
    QDir().mkpath(folder());
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-30);
    for (int i = 0; i < 64; ++i) {
        const QString path = folder() + QLatin1Char('/') + newId().toLower() + QStringLiteral(".json");
        TestEnvironment::writeFile(path, "{not json");
        // Writing sets the time to now, so the file is opened again afterwards to date it back.
        QFile f(path);
        f.open(QIODevice::ReadWrite);
        f.setFileTime(old, QFileDevice::FileModificationTime);
    }
    const QString good = leftover(16000);
    // One run looks at a limited number of entries, so the good journal is not reached. The bad
    // ones must be deleted here, or they would fill every later run as well.
    EXPECT_EQ(CaptureJournal::recoverAtLaunch(owner, base), 0); // the old ones fill this run
    // The one manifest left is that of the good journal.
    EXPECT_EQ(QDir(folder()).entryList({QStringLiteral("*.json")}).size(), 1);
    EXPECT_EQ(CaptureJournal::recoverAtLaunch(owner, base), 1);
    EXPECT_TRUE(QFile::exists(storeDir() + QLatin1Char('/') + good + QStringLiteral(".wav")));
}

// Unreadable content alone is no reason to delete; the same bytes are removed in the test above
// only because the files are old.
TEST_F(JournalTest, RecentBadEntriesStayForALaterLook)
{
    QDir().mkpath(folder());
    const QString path = folder() + QLatin1Char('/') + newId().toLower() + QStringLiteral(".json");
    TestEnvironment::writeFile(path, "{not json");
    EXPECT_EQ(CaptureJournal::recoverAtLaunch(owner, base), 0);
    EXPECT_TRUE(QFile::exists(path));
}

// A start killed between its audio file and its manifest's rename leaves files no recovery
// offers; they age out like bad entries, but audio that holds more than a header stays.
TEST_F(JournalTest, OldLeftoversOfACutOffStartAgeOutAndAudioStays)
{
    QDir().mkpath(folder());
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-30);
    // Writes one file and, if asked, dates it back 30 days, so that an old and a recent copy of
    // the same leftover can be compared.
    auto file = [&](const QString &name, const QByteArray &bytes, bool aged) {
        const QString path = folder() + QLatin1Char('/') + name;
        TestEnvironment::writeFile(path, bytes);
        if (aged) {
            QFile f(path);
            f.open(QIODevice::ReadWrite);
            f.setFileTime(old, QFileDevice::FileModificationTime);
        }
        return path;
    };
    const QByteArray header = CaptureJournal::headerForByteCount(0);
    const QByteArray spoken = CaptureJournal::headerForByteCount(32000) + QByteArray(32000, '\x11');
    // The unfinished manifest and the audio file share one stem, as a single start would leave
    // them.
    const QString cut = newId().toLower();
    const QString oldManifest = file(cut + QStringLiteral(".json.new"), "{\"requestID\":", true);
    const QString oldHeader = file(cut + QStringLiteral(".wav"), header, true);
    // Raw audio has no header to go by, and 100 bytes are only 50 samples.
    const QString oldPcm = file(newId().toLower() + QStringLiteral(".pcm"), QByteArray(100, '\x01'), true);
    const QString recent = newId().toLower();
    const QString recentManifest = file(recent + QStringLiteral(".json.new"), "{", false);
    const QString recentHeader = file(recent + QStringLiteral(".wav"), header, false);
    // As old as the others and also without a manifest, but it holds a full second of sound.
    const QString oldSpoken = file(newId().toLower() + QStringLiteral(".wav"), spoken, true);

    // Deleting leftovers is not recovering, so the count stays at zero.
    EXPECT_EQ(CaptureJournal::recoverAtLaunch(owner, base), 0);
    EXPECT_FALSE(QFile::exists(oldManifest));
    EXPECT_FALSE(QFile::exists(oldHeader));
    EXPECT_FALSE(QFile::exists(oldPcm));
    EXPECT_TRUE(QFile::exists(recentManifest));
    EXPECT_TRUE(QFile::exists(recentHeader));
    EXPECT_TRUE(QFile::exists(oldSpoken));
}

TEST_F(JournalTest, ResolveRecoverableResolvesEarlierJournals)
{
    // resolveRecoverable always works in the owner's own recordings folder.
    base = *CaptureRecoveryServices::defaultRecordingsDirectory(owner);
    // Both journals land in the folder just assigned, because the helpers read `base` at the call.
    const QString request = leftover(16000);
    // Belongs to this launch and is still recording, so resolving the earlier ones must not touch
    // it.
    auto live = begin(newId());
    CaptureJournal::resolveRecoverable(owner);
    FakeRetryStore store(owner, base + QStringLiteral("/PendingCloud"));
    // Resolving records the request in the store as settled, so it is not offered again, and then
    // the journal can go.
    EXPECT_TRUE(store.isResolved(request));
    EXPECT_FALSE(QFile::exists(folder() + QLatin1Char('/') + request + QStringLiteral(".json")));
    EXPECT_TRUE(QFile::exists(live->metadataURL()));
}

// The child half of the crash test: journals real-time audio until it is killed.
TEST(JournalChild, Run)
{
    // Set only by the crash test, so an ordinary run of the suite skips this test and does not
    // loop for ever.
    const QByteArray dir = qgetenv("VESKO_JOURNAL_CHILD_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "only run as the child of the crash test";
    auto j = CaptureJournal::begin(QString::fromUtf8(qgetenv("VESKO_JOURNAL_CHILD_OWNER")), newId(),
                                      QStringLiteral("ru"), std::nullopt, std::nullopt, QStringLiteral("cloud"), 600,
                                      std::nullopt, QString::fromUtf8(dir));
    std::fputs("ready\n", stdout);
    // A pipe is buffered in full blocks. Without the flush the parent would wait for lines still
    // held in this process, and the kill would lose them.
    std::fflush(stdout);
    // There is no way out of the loop: the parent ends it with the signal, so no destructor and no
    // finish gets to run.
    for (;;) {
        j->append(tone(1600)); // 100 ms
        std::fputs("appended\n", stdout);
        std::fflush(stdout);
        QThread::msleep(100); // in real time, as a microphone gives it
    }
}

TEST_F(JournalTest, JournalOfAProcessKilledWithSigkillIsRecoveredIntoADraft)
{
    QProcess child;
    // Starts from the parent's environment, so the child keeps whatever the test binary needs to
    // run.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VESKO_JOURNAL_CHILD_DIR"), base);
    environment.insert(QStringLiteral("VESKO_JOURNAL_CHILD_OWNER"), owner);
    child.setProcessEnvironment(environment);
    // Runs this same binary again with a filter that selects only the child test.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=JournalChild.Run")});
    ASSERT_TRUE(child.waitForStarted(5000));
    // Killed once it has journaled 3 s, however slowly a loaded machine lets it.
    int appended = 0;
    QElapsedTimer waited;
    waited.start();
    // 30 blocks of 100 ms make the 3 seconds; after a minute the loop gives up and the ASSERT
    // below reports it.
    while (appended < 30 && waited.elapsed() < 60000) {
        // Buffered lines are checked first, because waitForReadyRead waits for new data and would
        // sit out its timeout over lines already here.
        if (!child.canReadLine() && !child.waitForReadyRead(1000))
            continue;
        // One read may bring several lines; "ready" and the output of the test framework are read
        // and not counted.
        while (child.canReadLine())
            if (child.readLine().startsWith("appended"))
                ++appended;
    }
    ASSERT_EQ(appended, 30) << "the child never journaled 3 s";
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    // The exit status below means something only once the child has ended.
    child.waitForFinished(5000);
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    // The child wrote its own launch id, so this journal is foreign already and needs no editing
    // by fromEarlierLaunch.
    EXPECT_EQ(CaptureJournal::recoverAtLaunch(owner, base), 1);
    // The request id was made up inside the child, so the draft has to be found by listing the
    // folder.
    const auto drafts = QDir(storeDir()).entryList({QStringLiteral("*.json")}, QDir::Files);
    ASSERT_EQ(drafts.size(), 1);
    const auto draft = FakeRetryStore::readJson(storeDir() + QLatin1Char('/') + drafts.front());
    const auto duration = draft.value(QStringLiteral("durationMs")).toInteger();
    // Blocks appended between the 30th line and the kill may add to the length, and one not yet
    // written may be missing, hence a second either way.
    EXPECT_NEAR(static_cast<double>(duration), 3000.0, 1000.0);
    // Neither the manifest nor the audio nor a temporary file may stay behind.
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());
}

} // namespace
