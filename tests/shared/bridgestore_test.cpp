/*
 * Exercises the store of the shared bridge document and the notices sent when it changes, using
 * real files, locks, symbolic links and child processes. The fixture builds stores over one
 * container folder and one in-memory settings object, so a test can alter the file or the mirror
 * directly and then check what the store makes of it. Tests that count notices create the counter
 * before the first write and finish with a write known to announce, since a notice too many would
 * be counted by then. The last two tests need no store: they drive the change broadcaster and its
 * observations through coroutines and the Qt event loop.
 */
#include "bridgechanges.h"
#include "bridgestore.h"
#include "deviceonlypolicy.h"
#include "noticecounter.h"
#include "paths.h"

#include <coroutinetest.h>
#include <testenvironment.h>

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace vesko;
using namespace Qt::StringLiterals;

namespace {

using test::NoticeCounter;

// Fingerprint of a file for telling whether it was written. Replacing the file gives a new inode
// and rewriting it in place moves the modification time, so equality of both means it was left
// alone.
struct Stat {
    quint64 inode = 0;
    qint64 mtimeNs = 0;
    bool operator==(const Stat &) const = default;
};

Stat statOf(const QString &path)
{
    struct stat st {};
    // lstat describes the link itself rather than its target. On failure the result is the zero
    // Stat, so two missing files compare equal.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // The cast comes before the multiplication to keep the arithmetic in 64 bits: 2 s and 5 ns
    // become 2000000005.
    return {quint64(st.st_ino), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Builds a complete transcript in which nothing but the device-only flag varies, so a difference
// in how the store treats it comes from that flag.
SharedTranscriptSnapshot transcript(bool deviceOnly)
{
    SharedTranscriptSnapshot s;
    s.id = u"t1"_s;
    s.createdAt = u"2026-01-01T00:00:00Z"_s;
    s.language = u"ru"_s;
    s.mode = u"cloud"_s;
    s.rawText = u"привет"_s;
    s.cleanText = u"Привет."_s;
    s.status = u"ready"_s;
    s.deviceOnly = deviceOnly;
    return s;
}

class BridgeStore : public test::IsolatedTest {
protected:
    QString container() const { return paths::appGroupContainer(); }
    QString file() const { return container() + u"/bridge-state.json"_s; }
    // Each call makes a new store over the same container and the same settings. The timeout
    // bounds the wait for the lock file; the lock test passes 50 ms so that its expected failures
    // come quickly.
    SharedBridgeStore store(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        SharedBridgeStore::Options o;
        o.lockTimeout = timeout;
        return SharedBridgeStore(container(), defaults, o);
    }
    // Holds the mirror, under the key `Vesko.bridgeState`. Tests read it to see what was mirrored
    // and remove it to take the fallback away.
    TypedSettings defaults;
};

} // namespace

TEST_F(BridgeStore, FreshStoreReadsTheEmptyDocumentAndCreatesAPrivateFolder)
{
    auto s = store();
    EXPECT_EQ(s.read(), SharedBridgeState::empty());
    EXPECT_EQ(test::TestEnvironment::mode(container()), 0700);
}

TEST_F(BridgeStore, UpdateWritesOnceMirrorsAndAnnounces)
{
    // Must exist before the first update, or the notice of that update could be missed and the
    // final count would be wrong.
    NoticeCounter notices;
    ASSERT_TRUE(notices.connected) << "the test desktop provides a session bus";
    auto s = store();

    // An update that changes nothing still succeeds and returns the current document; success does
    // not imply that a file exists.
    const auto unchanged = s.update([](SharedBridgeState &) {});
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(*unchanged, SharedBridgeState::empty());
    EXPECT_FALSE(QFile::exists(file())) << "a no-op writes nothing";

    const auto changed = s.update([](SharedBridgeState &d) { d.apiBaseURLString = u"https://api.example.test"_s; });
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->apiBaseURLString, u"https://api.example.test"_s);
    EXPECT_EQ(test::TestEnvironment::mode(file()), 0600);
    EXPECT_EQ(s.read(), *changed);
    // The mirror holds an encoded document that the store's own decoder turns back into the value
    // just written.
    EXPECT_EQ(SharedBridgeStore::decode(defaults.dataValue(u"Vesko.bridgeState"_s)), changed);
    // Pretty-printed with sorted keys.
    const QByteArray bytes = test::TestEnvironment::readFile(file());
    EXPECT_TRUE(bytes.contains('\n'));
    EXPECT_LT(bytes.indexOf("\"apiBaseURLString\""), bytes.indexOf("\"commands\""));

    // Assigning the value already stored must leave the inode and the time alone. The comparison
    // is on the resulting document, not on whether the callback assigned something.
    const Stat before = statOf(file());
    EXPECT_TRUE(s.update([](SharedBridgeState &d) { d.apiBaseURLString = u"https://api.example.test"_s; }));
    EXPECT_EQ(statOf(file()), before) << "an equal result is not written";

    // Notices arrive in order: had a no-op posted one, more than one would be counted here.
    ASSERT_TRUE(test::spinUntil([&] { return notices.count >= 1; }));
    // Unlike an update without effect, a write announces even when the document equals the stored
    // one. That makes it a usable end marker: one notice from the changing update and one from
    // here give 2.
    EXPECT_TRUE(s.write(*changed));
    ASSERT_TRUE(test::spinUntil([&] { return notices.count >= 2; }));
    EXPECT_EQ(notices.count, 2);
}

TEST_F(BridgeStore, ReadsAreCachedByFileIdentity)
{
    auto s = store();
    SharedBridgeState doc = SharedBridgeState::empty();
    // Four characters, replaced below by four others, so the file keeps its length.
    doc.lastStylizedText = u"AAAA"_s;
    ASSERT_TRUE(s.write(doc));
    EXPECT_EQ(s.read().lastStylizedText, u"AAAA"_s);

    // Same length, content changed in place, times restored: the identity is unchanged, so
    // the cached document is served without decoding the file again.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(file()).constData(), &st), 0);
    QByteArray bytes = test::TestEnvironment::readFile(file());
    bytes.replace("AAAA", "BBBB");
    {
        // ReadWrite does not truncate or replace the file, so the inode stays. The inner scope
        // closes it before the times are restored; a later flush would move the modification time
        // again.
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(bytes);
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file()).constData(), times, 0), 0);
    // The old text proves that the cache answered, because the file already holds BBBB.
    EXPECT_EQ(s.read().lastStylizedText, u"AAAA"_s);

    // A replaced file (another process's atomic write) is read afresh.
    ASSERT_TRUE(paths::writeFileAtomically(file(), bytes));
    EXPECT_EQ(s.read().lastStylizedText, u"BBBB"_s);
}

TEST_F(BridgeStore, NewerDocumentFallsBackAndIsNeverOverwritten)
{
    auto s = store();
    SharedBridgeState mirrored = SharedBridgeState::empty();
    mirrored.apiBaseURLString = u"https://mirror"_s;
    ASSERT_TRUE(s.write(mirrored));

    // Has the same members as the version-1 text in the symbolic link test, but declares version
    // 2.
    const QByteArray newer = R"({"version":2,"apiBaseURLString":"x","flowState":{"isActive":false,"openedFromKeyboard":false,"shouldAutoResumeListening":false},"commands":[]})";
    // Written past the store, so the mirror still holds the earlier document and can serve as the
    // fallback.
    ASSERT_TRUE(paths::writeFileAtomically(file(), newer));
    EXPECT_EQ(s.read(), mirrored) << "the mirror's version-1 document";

    // Reading falls back but changing does not: an update based on the mirror would replace data
    // this version cannot interpret. Both calls report failure and the bytes stay as they were.
    EXPECT_FALSE(s.update([](SharedBridgeState &d) { d.lastStylizedText = u"x"_s; }));
    EXPECT_FALSE(s.write(SharedBridgeState::empty()));
    EXPECT_EQ(test::TestEnvironment::readFile(file()), newer);

    // With the mirror gone as well, the last step of the fallback is the empty document.
    defaults.remove(u"Vesko.bridgeState"_s);
    EXPECT_EQ(s.read(), SharedBridgeState::empty());

    // An unreadable or older document is simply replaced.
    ASSERT_TRUE(paths::writeFileAtomically(file(), "not json"));
    EXPECT_TRUE(s.update([](SharedBridgeState &d) { d.lastStylizedText = u"x"_s; }));
    EXPECT_EQ(s.read().lastStylizedText, u"x"_s);
}

TEST_F(BridgeStore, DeviceOnlyContentStaysOutOfTheMirror)
{
    auto s = store();
    SharedBridgeState doc = SharedBridgeState::empty();
    // An ordinary document fills the mirror first. Its absence further down then shows that the
    // device-only write removed it, not merely that nothing was mirrored.
    ASSERT_TRUE(s.write(doc));
    ASSERT_FALSE(defaults.dataValue(u"Vesko.bridgeState"_s).isEmpty());

    doc.latestTranscript = transcript(true);
    ASSERT_TRUE(s.write(doc));
    // The file keeps the transcript while the mirror entry is dropped whole. Leaving the earlier
    // entry would let a fallback read return an outdated document.
    EXPECT_TRUE(s.read().latestTranscript.has_value());
    EXPECT_FALSE(defaults.contains(u"Vesko.bridgeState"_s));

    // Engine names are compared exactly: empty, `cloud` and `automatic` are not device-only, while
    // `Cloud` with a capital is. A name that does not match therefore falls on the restrictive
    // side.
    const struct {
        const char *engine;
        bool deviceOnly;
    } drafts[] = {{"", false}, {"cloud", false}, {"automatic", false}, {"parakeet", true}, {"Cloud", true}};
    for (const auto &d : drafts) {
        SharedBridgeState withDraft = SharedBridgeState::empty();
        withDraft.retryDraft = SharedRetryDraft{};
        withDraft.retryDraft->recognitionEngine = QString::fromUtf8(d.engine);
        EXPECT_EQ(s.containsDeviceOnlyContent(withDraft), d.deviceOnly) << d.engine;
    }
    // The flag also counts when the transcript hangs on a queued command and not on the document
    // itself.
    SharedBridgeState withCommand = SharedBridgeState::empty();
    withCommand.commands.push_back(SharedFlowCommand{});
    withCommand.commands.back().transcript = transcript(true);
    EXPECT_TRUE(s.containsDeviceOnlyContent(withCommand));

    // This document has no transcript or draft. Its answer turns from false to true when the
    // account's recognition preference is set, so the check depends on the settings as well as on
    // the document.
    SharedBridgeState account = SharedBridgeState::empty();
    account.accountID = u"3F2504E0-4F89-41D3-9A0C-0305E82C3301"_s;
    EXPECT_FALSE(s.containsDeviceOnlyContent(account));
    defaults.setValue(recognitionPreferenceKey(*account.accountID), u"onDevice"_s);
    EXPECT_TRUE(s.containsDeviceOnlyContent(account));
}

TEST_F(BridgeStore, WithoutContainerTheMirrorAloneIsUsed)
{
    NoticeCounter notices;
    // No container means no bridge file path; reads and writes then go through the settings alone.
    SharedBridgeStore s(std::nullopt, defaults);
    EXPECT_FALSE(s.bridgeFilePath());
    SharedBridgeState doc = SharedBridgeState::empty();
    doc.apiBaseURLString = u"https://a"_s;
    EXPECT_TRUE(s.write(doc));
    EXPECT_EQ(s.read(), doc);

    SharedBridgeState secret = doc;
    secret.latestTranscript = transcript(true);
    // With a container, such a write empties the mirror and succeeds through the file. Here it
    // fails and the previous mirror stays, as the next read shows.
    EXPECT_FALSE(s.write(secret)) << "device-only content has nowhere to go";
    EXPECT_EQ(s.read(), doc);
    EXPECT_FALSE(QFile::exists(file()));
    ASSERT_TRUE(test::spinUntil([&] { return notices.count >= 1; }));
    // End marker for the count: the first write and this one make 2, so a notice for the refused
    // document would have made 3.
    EXPECT_TRUE(s.write(doc));
    ASSERT_TRUE(test::spinUntil([&] { return notices.count >= 2; }));
    EXPECT_EQ(notices.count, 2) << "the dropped document was not announced";
}

TEST_F(BridgeStore, LegacyDiagnosticsFileIsRemovedOnCreation)
{
    ASSERT_TRUE(paths::ensurePrivateDir(container()));
    const QString legacy = container() + u"/keyboard-shadow-eval.jsonl"_s;
    test::TestEnvironment::writeFile(legacy, "{}\n");
    // Constructing the store is enough to remove the file; no read or write is needed. The second
    // construction below covers the case where the file is already gone.
    store();
    EXPECT_FALSE(QFile::exists(legacy));
    EXPECT_NO_FATAL_FAILURE(store());
}

TEST_F(BridgeStore, SymbolicLinksAreNotFollowed)
{
    ASSERT_TRUE(paths::ensurePrivateDir(container()));
    const QString target = env.root() + u"/elsewhere.json"_s;
    // A valid version-1 document with a recognisable address: if the link were followed, the read
    // would return `outside` instead of the empty document.
    const QByteArray outside = R"({"version":1,"apiBaseURLString":"outside","flowState":{"isActive":false,"openedFromKeyboard":false,"shouldAutoResumeListening":false},"commands":[]})";
    test::TestEnvironment::writeFile(target, outside);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(file()).constData()), 0);

    auto s = store();
    EXPECT_EQ(s.read(), SharedBridgeState::empty()) << "the linked file is not read";
    // Changes are refused too, rather than replacing the link with a regular file or writing
    // through it.
    EXPECT_FALSE(s.write(SharedBridgeState::empty()));
    EXPECT_FALSE(s.update([](SharedBridgeState &d) { d.lastStylizedText = u"x"_s; }));
    EXPECT_EQ(test::TestEnvironment::readFile(target), outside);

    // A linked container is not used at all.
    const QString linkedHome = env.root() + u"/linked"_s;
    // The link leads to a proper private folder, which leaves the link itself as the reason for
    // the refusal.
    ASSERT_TRUE(paths::ensurePrivateDir(linkedHome));
    const QString linkedContainer = env.root() + u"/container-link"_s;
    ASSERT_EQ(::symlink(QFile::encodeName(linkedHome).constData(), QFile::encodeName(linkedContainer).constData()), 0);
    SharedBridgeStore linked(linkedContainer, defaults);
    EXPECT_FALSE(linked.bridgeFilePath());
}

TEST_F(BridgeStore, AnUpdateThatCannotTakeTheLockFails)
{
    auto s = store(std::chrono::milliseconds(50));
    // The first write also creates the lock file, which is then opened without O_CREAT.
    ASSERT_TRUE(s.write(SharedBridgeState::empty()));
    const int fd = ::open(QFile::encodeName(file() + u".lock"_s).constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    // flock belongs to the open file description, so this descriptor conflicts with the one the
    // store opens even though both are in the same process.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0); // another process's update in progress (a second open file)
    EXPECT_FALSE(s.update([](SharedBridgeState &d) { d.lastStylizedText = u"x"_s; }));
    EXPECT_FALSE(s.write(SharedBridgeState::empty()));
    ::close(fd);
    // Closing the descriptor released the lock, and the same store object works again: a timeout
    // leaves no lasting state behind.
    EXPECT_TRUE(s.update([](SharedBridgeState &d) { d.lastStylizedText = u"x"_s; }));
}

TEST_F(BridgeStore, TwoProcessesMakingFiveHundredUpdatesEachEndAtOneThousand)
{
    auto s = store();
    // Puts a document in place before the reader starts, so that a failed decode means a torn file
    // and not one yet to be created.
    ASSERT_TRUE(s.write(SharedBridgeState::empty()));

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        while (!stop) {
            // Reads the raw file without taking the lock, at moments unrelated to the writers.
            // This holds only if writers swap in complete files.
            const QByteArray bytes = test::TestEnvironment::readFile(file());
            if (!SharedBridgeStore::decode(bytes))
                ++torn;
            ++reads;
        }
    });

    QProcess a, b;
    for (QProcess *p : {&a, &b}) {
        // Lets the worker's message about a failed update appear in the test output.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Both processes are started before either is waited for; waiting inside this loop would
        // run them one after the other, with no contention.
        p->start(QStringLiteral(VESKO_BRIDGE_WORKER), {u"500"_s});
    }
    for (QProcess *p : {&a, &b}) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
    // The reader loops until this flag is set and must be joined before its counters are read.
    stop = true;
    reader.join();

    // The worker counts a missing value as 0, so 500 + 500 increments end at 1000. If two
    // processes read the same number and both stored its successor, the total would fall short.
    EXPECT_EQ(s.read().lastStylizedText, u"1000"_s);
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
    // Without a single read, the torn count of 0 would prove nothing.
    EXPECT_GT(reads.load(), 0);
}

namespace {
// Takes the pointer by value so that the coroutine frame keeps the observation alive while it is
// suspended.
QCoro::Task<bool> nextOf(std::shared_ptr<SharedBridgeChangeObservation> observation)
{
    co_return co_await observation->next();
}
} // namespace

TEST(BridgeChanges, AWaitingConsumerWakesOnASignalAndOnTheEnd)
{
    auto observation = SharedBridgeChanges::shared()->observe();
    // A zero timer fires from the event loop, not from this call, so the broadcast comes after the
    // consumer has begun to wait.
    QTimer::singleShot(0, [] { SharedBridgeChanges::shared()->broadcast(); });
    EXPECT_TRUE(test::runTask(nextOf(observation)));

    // Leftover notices must be drained first: next() would return true for one of them, and the
    // final check expects the false that marks the end.
    while (observation->pending() > 0) // notices of other processes on the test bus
        test::runTask(nextOf(observation));
    QTimer::singleShot(0, [observation] { observation->cancel(); });
    EXPECT_FALSE(test::runTask(nextOf(observation)));
}

TEST(BridgeChanges, FanOutReachesEveryLiveObservation)
{
    auto *changes = SharedBridgeChanges::shared();
    changes->broadcast(); // nobody listening: nothing happens

    auto first = changes->observe();
    auto second = changes->observe();
    int a = 0, b = 0;
    QObject::connect(first.get(), &SharedBridgeChangeObservation::changed, [&] { ++a; });
    QObject::connect(second.get(), &SharedBridgeChangeObservation::changed, [&] { ++b; });
    // Other processes on the test bus may add notices of their own, hence the lower bounds.
    changes->broadcast();
    ASSERT_TRUE(test::spinUntil([&] { return a >= 1 && b >= 1; }));
    // The change was signalled before anyone awaited it, yet next() still delivers it:
    // observations queue changes besides emitting the signal.
    EXPECT_TRUE(test::runTask(first->next()));

    // The second call checks that ending an observation twice is harmless.
    first->cancel();
    first->cancel();
    const int aAtCancel = a, bAtCancel = b;
    changes->broadcast();
    // The arrival at the second observation shows that the broadcast went out; the extra event
    // round then gives a stray delivery to the first a chance to appear.
    ASSERT_TRUE(test::spinUntil([&] { return b > bAtCancel; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(a, aAtCancel) << "an ended observation receives nothing";
    // Changes queued before the cancel are still handed out, and the end is reported after them.
    while (first->pending() > 0)
        test::runTask(first->next());
    EXPECT_FALSE(test::runTask(first->next())) << "an ended observation's stream ends";

    // A notice posted on the bus arrives as a signal on the live observation.
    if (changes->isListening()) {
        const int before = b;
        postBridgeChange();
        ASSERT_TRUE(test::spinUntil([&] { return b > before; }));
    }
    // The final broadcast meets one cancelled observation and one whose pointer the test has
    // released, and must cope with both.
    second.reset();
    changes->broadcast();
}


#include "moc_noticecounter.cpp"
