// The conversation library on a temporary root: records, directory, sync files, removals,
// links, interrupted records, and the stored audio with its retention.
#include "conversationcoding.h"
#include "conversationerror.h"
#include "conversationlibrary.h"
#include "coroutinetest.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <audio/audiofileleases.h>
#include <support/filestoreerror.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

using namespace vesko;
using vesko::test::runTask;
using vesko::test::TestEnvironment;

namespace {

// Both owner identifiers are lower case because folder() pastes them into paths unchanged; the
// tests pass kOwner.toUpper() where they want the library itself to fold the case.
const QString kOwner = QStringLiteral("0b8e3f0a-1111-4222-8333-444455556666");
const QString kOther = QStringLiteral("7c1d2e3f-aaaa-4bbb-8ccc-ddddeeeeffff");

// Pads n with zeros to twelve decimal digits, so uuid(7) ends in 000000000007 and different small
// numbers give different, well-formed identifiers.
QString uuid(int n) { return QStringLiteral("9f1c2d3e-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }

// Builds a record of kOwner created at noon UTC on a fixed day, less minutesAgo minutes, so a
// larger minutesAgo means an older record: 10 gives 11:50.
ConversationRecord record(int n, qint64 revision = 0, ConversationRecord::State state = ConversationRecord::State::ready,
                          int minutesAgo = 0)
{
    ConversationRecord r(kOwner, QStringLiteral("Разговор %1").arg(n),
                         QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC).addSecs(-60 * minutesAgo));
    // The record carries its id in upper case while folder() expects lower case, so every save of
    // such a record also checks that the library folds identifiers before it builds a path.
    r.id = uuid(n).toUpper();
    r.revision = revision;
    r.state = state;
    return r;
}

// Puts a file in place behind the library's back, creating the parent folders first. Tests use it
// for content that save() would never produce, such as foreign records, stray files and audio.
void touch(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    TestEnvironment::writeFile(path, bytes);
}

// True only when f throws an E. For ConversationError a non-empty message must match as well, and
// an empty one accepts any text. Another exception type, or no exception, gives false rather than
// ending the test.
template<typename E, typename F>
bool throwsWith(F f, const QString &message = {})
{
    try {
        f();
    } catch (const E &e) {
        // The branch is chosen at compile time because message() is needed of ConversationError
        // alone; the template must still compile for an E without it.
        if constexpr (std::is_same_v<E, ConversationError>)
            return message.isEmpty() || e.message() == message;
        return true;
    } catch (...) {
        return false;
    }
    return false;
}

// Gives each test a library on a root of its own inside the test environment. Member order
// matters: library is built from rootPath and the address of clock, so both are declared before it
// and are destroyed after it.
class Library : public vesko::test::IsolatedTest {
protected:
    QString rootPath = env.root() + QStringLiteral("/Conversations/v1");
    VirtualClock clock;
    ConversationLibrary library{rootPath, &clock};

    // Works out the expected path independently of folderURL(), so the tests compare the library
    // with a second source. The owner is used as given and must already be lower case.
    QString folder(int n, const QString &owner = kOwner) const { return rootPath + QLatin1Char('/') + owner + QLatin1Char('/') + uuid(n); }
    QString file(int n) const { return folder(n) + QStringLiteral("/conversation.json"); }
    // Decodes the file straight from disk. Reading through loadAll() instead would turn a
    // recording or processing record into a failed one and hide what was really stored.
    ConversationRecord stored(int n) const
    {
        return conversationcoding::decodeRecord(conversationcoding::parseFile(TestEnvironment::readFile(file(n))));
    }
    // Runs the save to completion and lets its exception through, which the EXPECT_THROW checks
    // around save() depend on.
    void save(const ConversationRecord &r) { runTask(library.save(r)); }
    QList<ConversationRecord> loadAll(const QString &owner = kOwner) { return runTask(library.loadAll(owner)); }
};

} // namespace

TEST_F(Library, IdentifiersAreCaseFreeUUIDs)
{
    EXPECT_EQ(runTask(library.folderURL(kOwner.toUpper(), uuid(1).toUpper())), folder(1));
    save(record(1));
    EXPECT_TRUE(QFileInfo::exists(file(1)));
    // Folders are open to their user alone and files are readable and writable by that user only;
    // the modes are part of what a save promises.
    EXPECT_EQ(TestEnvironment::mode(rootPath + QLatin1Char('/') + kOwner), 0700);
    EXPECT_EQ(TestEnvironment::mode(folder(1)), 0700);
    EXPECT_EQ(TestEnvironment::mode(file(1)), 0600);
    EXPECT_EQ(loadAll(kOwner.toUpper()).size(), 1);

    // As an owner this would resolve from Conversations/v1 to Conversations/escape, the path
    // checked at the end of the test. Each call below has to refuse it before it touches the disk.
    const QString bad = QStringLiteral("../escape");
    const QString message = ConversationLibrary::invalidIdentifierMessage();
    EXPECT_EQ(message, QStringLiteral("Некорректный идентификатор разговора"));
    ConversationRecord badRecord = record(2);
    badRecord.ownerID = bad;
    EXPECT_TRUE(throwsWith<ConversationError>([&] { save(badRecord); }, message));
    EXPECT_TRUE(throwsWith<ConversationError>([&] { loadAll(bad); }, message));
    EXPECT_TRUE(throwsWith<ConversationError>([&] { runTask(library.loadDirectory(bad)); }, message));
    EXPECT_TRUE(throwsWith<ConversationError>([&] { runTask(library.saveDirectory({}, bad)); }, message));
    EXPECT_TRUE(throwsWith<ConversationError>([&] { runTask(library.loadSyncState(bad)); }, message));
    EXPECT_TRUE(throwsWith<ConversationError>([&] { runTask(library.saveSyncState(json::Json::object(), bad)); }, message));
    EXPECT_TRUE(throwsWith<ConversationError>([&] { runTask(library.saveSyncBase(std::nullopt, kOwner, bad)); }, message));
    EXPECT_TRUE(throwsWith<ConversationError>([&] { runTask(library.deleteConversation(kOwner, bad)); }, message));
    EXPECT_TRUE(throwsWith<ConversationError>([&] { runTask(library.removeOwner(bad)); }, message));
    EXPECT_TRUE(throwsWith<ConversationError>([&] { runTask(library.folderURL(bad, uuid(1))); }, message));
    // The audio queries answer instead of throwing: a malformed owner has no audio, and a
    // malformed conversation id is returned among those without audio, spelled as it was passed.
    EXPECT_FALSE(runTask(library.hasAudio(bad, uuid(1))));
    EXPECT_EQ(runTask(library.idsWithoutAudio(kOwner, {bad})), QSet<QString>{bad});
    EXPECT_FALSE(QFileInfo::exists(env.root() + QStringLiteral("/Conversations/escape")));
}

TEST_F(Library, StaleSavesAreSkippedAndDamagedCopiesReplaced)
{
    // Revision 5 is the baseline. The save of 3 must leave the bytes identical, and the second
    // save of 5 must replace them, so only a strictly lower revision counts as stale.
    save(record(1, 5));
    const QByteArray five = TestEnvironment::readFile(file(1));
    ConversationRecord older = record(1, 3);
    older.title = QStringLiteral("старое");
    save(older);
    EXPECT_EQ(TestEnvironment::readFile(file(1)), five) << "revision 3 over 5 writes nothing";
    ConversationRecord same = record(1, 5);
    same.title = QStringLiteral("новое");
    save(same);
    EXPECT_EQ(stored(1).title, QStringLiteral("новое")) << "an equal revision is written";

    // Cut off in the middle of an object, the file has no revision to compare with, so even
    // revision 0 may overwrite it.
    TestEnvironment::writeFile(file(1), "{\"id\":");
    save(record(1, 0));
    EXPECT_EQ(stored(1).revision, 0) << "a damaged copy does not stop the write";

    ConversationRecord newer = record(1, 9);
    QByteArray damaged = conversationcoding::fileBytes(conversationcoding::encode(newer));
    // The text replaced is the encoder's compact form of an empty word list. If the encoder spaced
    // it differently nothing would be replaced, the copy would stay a valid revision 9, and the
    // save of revision 2 would be skipped as stale.
    damaged.replace("\"words\":[]", "\"words\":[{\"text\":1}]");
    TestEnvironment::writeFile(file(1), damaged);
    save(record(1, 2));
    EXPECT_EQ(stored(1).revision, 2) << "a newer copy that does not decode is replaced too";

    ConversationRecord broken = record(1, 9);
    // JSON has no NaN, so encoding fails. The record has revision 9 against the stored 2, which
    // rules out the stale check as the reason the file stays unchanged.
    broken.duration = std::numeric_limits<double>::quiet_NaN();
    const QByteArray before = TestEnvironment::readFile(file(1));
    EXPECT_THROW(save(broken), ConversationEncodingError);
    EXPECT_EQ(TestEnvironment::readFile(file(1)), before) << "nothing is written";
}

TEST_F(Library, DeletedConversationsAndRemovedOwnersStayGone)
{
    // Deleting a conversation that has no folder must succeed quietly.
    runTask(library.deleteConversation(kOwner, uuid(7))); // never saved
    save(record(1));
    runTask(library.deleteConversation(kOwner, uuid(1).toUpper()));
    EXPECT_FALSE(QFileInfo::exists(folder(1)));
    // Revision 99 would win any comparison of revisions, so only the library's memory of the
    // deletion can stop this write.
    save(record(1, 99));
    EXPECT_FALSE(QFileInfo::exists(folder(1))) << "a save after delete writes nothing";

    save(record(2));
    runTask(library.removeOwner(kOwner));
    EXPECT_FALSE(QFileInfo::exists(rootPath + QLatin1Char('/') + kOwner));
    // Conversation 3 was never deleted itself; the removal of its owner alone has to block it. The
    // directory, the sync state and the merge base are tried too, since each could otherwise
    // recreate the owner folder.
    save(record(3));
    runTask(library.saveDirectory({}, kOwner));
    runTask(library.saveSyncState(json::Json::object(), kOwner));
    runTask(library.saveSyncBase(record(3), kOwner, uuid(3)));
    EXPECT_FALSE(QFileInfo::exists(rootPath + QLatin1Char('/') + kOwner)) << "nothing brings the owner back";
    EXPECT_TRUE(loadAll().isEmpty());

    // The memory of deletions and removals belongs to one library object and is not kept on disk,
    // so a second object on the same root accepts the owner again.
    ConversationLibrary fresh(rootPath);
    runTask(fresh.save(record(3)));
    EXPECT_TRUE(QFileInfo::exists(file(3))) << "a new process starts afresh";
}

TEST_F(Library, LoadingSkipsWhatIsNotARecordOfThisOwner)
{
    EXPECT_TRUE(loadAll().isEmpty()) << "no owner folder";
    // Created ten minutes before noon, against five for the next record, so the expected order is
    // 2 and then 1, the reverse of the order of saving.
    save(record(1, 0, ConversationRecord::State::ready, 10));
    save(record(2, 0, ConversationRecord::State::failed, 5));
    const QString base = rootPath + QLatin1Char('/') + kOwner;
    // A perfectly valid record in a folder whose name is no UUID; the folder name alone must
    // disqualify it.
    touch(base + QStringLiteral("/notes/conversation.json"), TestEnvironment::readFile(file(1)));
    touch(base + QStringLiteral("/directory.json"), "{}");
    touch(base + QStringLiteral("/sync.json"), "{}");
    touch(folder(3) + QStringLiteral("/conversation.json"), "not json");
    ConversationRecord foreign = record(4);
    // The folder is right but the record names another owner. It must be left out of the result,
    // and its bytes are compared afterwards to show that loading did not rewrite it.
    foreign.ownerID = kOther;
    touch(folder(4) + QStringLiteral("/conversation.json"), conversationcoding::fileBytes(conversationcoding::encode(foreign)));
    // Record 5 lies in the folder of 6: a record counts only when its id matches the folder that
    // holds it.
    ConversationRecord moved = record(5);
    touch(folder(6) + QStringLiteral("/conversation.json"), conversationcoding::fileBytes(conversationcoding::encode(moved)));
    // A link with a valid UUID name pointing at a good conversation. Following it would meet
    // record 1 a second time.
    ASSERT_EQ(::symlink(QFile::encodeName(folder(1)).constData(), QFile::encodeName(folder(8)).constData()), 0);
    const QByteArray foreignBytes = TestEnvironment::readFile(folder(4) + QStringLiteral("/conversation.json"));

    const auto records = loadAll();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].id, uuid(2).toUpper()) << "newest first";
    EXPECT_EQ(records[1].id, uuid(1).toUpper());
    EXPECT_EQ(TestEnvironment::readFile(folder(4) + QStringLiteral("/conversation.json")), foreignBytes) << "not repaired";
}

TEST_F(Library, InterruptedRecordsComeBackFailedOnce)
{
    ConversationRecord recording = record(1, 4, ConversationRecord::State::recording);
    // The two turns meet at 1 and share the same {2}, so regrouping joins them; the stored count
    // of 1 checked below shows that the repair regroups before it writes.
    recording.turns = {{0, 0, 1, {2}, QStringLiteral("раз"), 1, QStringLiteral("a")}, {1, 1, 2, {2}, QStringLiteral("два"), 1, QStringLiteral("b")}};
    save(recording);
    save(record(2, 1, ConversationRecord::State::processing));
    save(record(3, 1, ConversationRecord::State::ready));
    const QByteArray readyBefore = TestEnvironment::readFile(file(3));

    const auto first = loadAll();
    ASSERT_EQ(first.size(), 3);
    for (const auto &r : first) {
        // Record 3 was ready and is checked by its bytes further down; only the other two were
        // interrupted.
        if (r.id == uuid(3).toUpper())
            continue;
        EXPECT_EQ(r.state, ConversationRecord::State::failed);
        EXPECT_EQ(r.message, ConversationLibrary::interruptedMessage());
    }
    EXPECT_EQ(stored(1).state, ConversationRecord::State::failed);
    // The repair raises the revision by one, from 4 to 5. On the second load the stored state is
    // already failed, so there is nothing to repair and the number stays at 5.
    EXPECT_EQ(stored(1).revision, 5);
    EXPECT_EQ(stored(1).message, QStringLiteral("Обработка была прервана. Сохранённое аудио можно обработать повторно"));
    EXPECT_EQ(stored(1).turns.size(), 1) << "turns are regrouped before the save";
    EXPECT_EQ(TestEnvironment::readFile(file(3)), readyBefore) << "ready records are not written back";
    loadAll();
    EXPECT_EQ(stored(1).revision, 5) << "a second load raises nothing";
}

TEST_F(Library, ManyRecordsLoadAsFromOneReader)
{
    // Enough folders for the load to decode on several threads.
    for (int n = 1; n <= 60; ++n) {
        // Multiples of ten, from 10 to 60, are left processing, which makes six interrupted
        // records. The creation times repeat every seven records, so many of them tie.
        const auto state = n % 10 == 0 ? ConversationRecord::State::processing : ConversationRecord::State::ready;
        ConversationRecord r = record(n, n, state, n % 7);
        r.words = {{QStringLiteral("слово"), 0.0, 0.5}};
        save(r);
    }
    // Neither 7 nor 21 is a multiple of ten, so damaging them lowers the total from 60 to 58 and
    // leaves the six interrupted records alone.
    for (int n : {7, 21})
        TestEnvironment::writeFile(file(n), "{\"id\":");

    const auto records = loadAll();
    ASSERT_EQ(records.size(), 58);
    for (int i = 1; i < records.size(); ++i) {
        // Equal times are allowed because of the ties; the order among records of the same minute
        // is left open.
        EXPECT_GE(records[i - 1].created, records[i].created) << "newest first: " << i;
    }
    int interrupted = 0;
    for (const auto &r : records) {
        EXPECT_EQ(r.words.size(), 1);
        if (r.message == ConversationLibrary::interruptedMessage())
            ++interrupted;
    }
    EXPECT_EQ(interrupted, 6);
    EXPECT_EQ(stored(30).state, ConversationRecord::State::failed);
    // Record 30 was saved with revision 30, and its repair adds one even when many folders are
    // loaded together.
    EXPECT_EQ(stored(30).revision, 31);
}

TEST_F(Library, AnInterruptedRecordWhoseSaveFailsIsStillReturnedFailed)
{
    ConversationRecord big = record(1, 0, ConversationRecord::State::processing);
    // Two hundred words make the record far larger than the 1 KB limit set below, so writing its
    // repaired form has to fail. Record 2 is ready and needs no write at all.
    for (int i = 0; i < 200; ++i)
        big.words.append({QStringLiteral("слово"), double(i), i + 0.5});
    save(big);
    save(record(2, 0, ConversationRecord::State::ready, 1));
    const QByteArray before = TestEnvironment::readFile(file(1));

    // The disk refuses every write beyond 1 KB while the library loads.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write returns an error instead, and that error is what the library has to
    // cope with.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so an ordinary process can
    // raise the soft one again afterwards.
    tight.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    QList<ConversationRecord> records;
    // A non-fatal check, so that the test goes on to restore the limit and the signal handler;
    // both apply to the whole process and would upset later tests.
    EXPECT_NO_THROW(records = loadAll());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    ASSERT_EQ(records.size(), 2) << "one bad folder never fails a load";
    const auto failed = std::find_if(records.begin(), records.end(), [](const auto &r) { return r.id == uuid(1).toUpper(); });
    EXPECT_EQ(failed->state, ConversationRecord::State::failed);
    EXPECT_EQ(TestEnvironment::readFile(file(1)), before) << "the old file stays whole";
}

// The test runs its own executable a second time. The parent saves a small record, starts a child
// that dies while replacing it, then checks that the old file is intact. The environment variable
// tells the two roles apart.
TEST(LibraryProcess, AKillBeforeTheRenameLeavesTheOldFile)
{
    if (const QByteArray target = qgetenv("VESKO_CONVERSATION_KILL_ROOT"); !target.isEmpty()) {
        // The child: a save that the file-size limit kills half way through its write.
        ConversationLibrary library(QString::fromLocal8Bit(target));
        ConversationRecord huge = record(1, 1);
        // Twenty thousand words take at least ten bytes of text each, some 200 KB, well past the
        // 64 KB limit the parent sets. Revision 1 over the stored 0 keeps the save from being
        // skipped as stale.
        for (int i = 0; i < 20000; ++i)
            huge.words.append({QStringLiteral("слово"), double(i), i + 0.5});
        runTask(library.save(huge));
        // Reached only if the save was not killed. It is then a normal exit, which fails the
        // parent's check for a crash, and the rest of the test does not run in the child.
        std::_Exit(0);
    }
    TestEnvironment env;
    const QString root = env.root() + QStringLiteral("/lib");
    {
        ConversationLibrary library(root);
        runTask(library.save(record(1, 0)));
    }
    const QString path = root + QLatin1Char('/') + kOwner + QLatin1Char('/') + uuid(1) + QStringLiteral("/conversation.json");
    const QByteArray before = TestEnvironment::readFile(path);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VESKO_CONVERSATION_KILL_ROOT"), root);
    child.setProcessEnvironment(environment);
    // Runs in the child between fork and exec. The limit and the signal setting both survive exec,
    // while the parent keeps its own.
    child.setChildProcessModifier([] {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 64 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // An ignored signal would stay ignored across exec and turn the kill into a mere write
        // error, so the default action is set explicitly.
        std::signal(SIGXFSZ, SIG_DFL);
    });
    // The filter names this very test, so the child runs nothing else under the tight limit.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=LibraryProcess.AKillBeforeTheRenameLeavesTheOldFile")});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "the child was killed while writing";
    EXPECT_EQ(TestEnvironment::readFile(path), before);
    ConversationLibrary library(root);
    const auto records = runTask(library.loadAll(kOwner));
    ASSERT_EQ(records.size(), 1);
    // The old record had no words and the interrupted one had thousands, so an empty list shows
    // which version survived.
    EXPECT_TRUE(records[0].words.isEmpty());
}

TEST_F(Library, LinksAreNeverFollowed)
{
    const QString elsewhere = env.root() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    QDir().mkpath(rootPath);
    // The owner folder itself is a link to a real, writable folder, so a library that followed it
    // would succeed and leave files in elsewhere.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(rootPath + QLatin1Char('/') + kOwner).constData()), 0);
    EXPECT_THROW(save(record(1)), FileStoreError);
    EXPECT_THROW(runTask(library.saveDirectory({}, kOwner)), FileStoreError);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    // A linked owner folder is an error, unlike a missing one, which loads as an empty list.
    EXPECT_THROW(loadAll(), FileStoreError);
    runTask(library.removeOwner(kOwner));
    EXPECT_TRUE(QFileInfo::exists(elsewhere)) << "removing the link leaves its target";
    EXPECT_FALSE(QFileInfo(rootPath + QLatin1Char('/') + kOwner).isSymLink());

    // The owner is gone for this library; a new one (a new process) writes again.
    ConversationLibrary next(rootPath);
    runTask(next.save(record(2)));
    const QString outside = env.root() + QStringLiteral("/outside.json");
    TestEnvironment::writeFile(outside, "keep");
    // The same rule one level down: the record file is swapped for a link to a file outside the
    // root. Revision 1 is higher than the 0 saved before, and the save must fail without changing
    // the target.
    QFile::remove(file(2));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(file(2)).constData()), 0);
    EXPECT_THROW(runTask(next.save(record(2, 1))), FileStoreError);
    EXPECT_EQ(TestEnvironment::readFile(outside), QByteArray("keep"));
}

TEST_F(Library, DirectoryAndSyncState)
{
    // With no file yet, a directory loads as an empty value, whereas a sync state below loads as
    // no value, so callers can tell that it was never saved.
    EXPECT_EQ(runTask(library.loadDirectory(kOwner)), ConversationDirectory{});
    ConversationDirectory directory;
    directory.people = {{QStringLiteral("p"), QStringLiteral("Анна"), true, {}, {}}};
    runTask(library.saveDirectory(directory, kOwner));
    EXPECT_EQ(runTask(library.loadDirectory(kOwner.toUpper())), directory);
    EXPECT_EQ(TestEnvironment::mode(rootPath + QLatin1Char('/') + kOwner + QStringLiteral("/directory.json")), 0600);
    // Damage is handled differently here: a broken conversation is skipped on load, but a broken
    // directory is reported, so it cannot be mistaken for an empty one.
    TestEnvironment::writeFile(rootPath + QLatin1Char('/') + kOwner + QStringLiteral("/directory.json"), "{\"people\":[{\"id\"");
    EXPECT_THROW(runTask(library.loadDirectory(kOwner)), json::DecodeError) << "a truncated directory is an error";

    EXPECT_FALSE(runTask(library.loadSyncState(kOther)).has_value());
    const json::Json state = json::Json::parse(R"({"token":"c1","dirty":["a"],"deleted":[],"directoryDirty":true})");
    runTask(library.saveSyncState(state, kOther));
    EXPECT_EQ(runTask(library.loadSyncState(kOther)), state);
    // NaN is refused for free-form sync state just as it is for records.
    EXPECT_THROW(runTask(library.saveSyncState(json::Json{{"x", std::nan("")}}, kOther)), ConversationEncodingError);
}

TEST_F(Library, MergeBases)
{
    // The conversation has no folder yet, so the base is dropped without an error; it is stored
    // only once the conversation itself exists.
    runTask(library.saveSyncBase(record(1), kOwner, uuid(1)));
    EXPECT_FALSE(QFileInfo::exists(folder(1))) << "the merge base never creates a folder";
    runTask(library.saveSyncBase(std::nullopt, kOwner, uuid(1))); // nothing to remove
    save(record(1));
    runTask(library.saveSyncBase(record(1, 3), kOwner, uuid(1)));
    const QString base = folder(1) + QStringLiteral("/sync-base.json");
    EXPECT_EQ(TestEnvironment::mode(base), 0600);
    // An empty optional means remove: it deletes the stored base, and it did nothing above when
    // there was none.
    runTask(library.saveSyncBase(std::nullopt, kOwner, uuid(1)));
    EXPECT_FALSE(QFileInfo::exists(base));
}

TEST_F(Library, HasAudioLooksAtDirectEntries)
{
    struct Case {
        const char *what;
        QStringList names;
        bool audio;
    };
    const Case cases[] = {
        {"upper-case WAV", {QStringLiteral("audio.WAV")}, true},
        {"a chunk", {QStringLiteral("chunk-0001.caf")}, true},
        {"m4a", {QStringLiteral("x.m4a")}, true},
        {"records and logs only", {QStringLiteral("conversation.json"), QStringLiteral("capture-events.jsonl")}, false},
        {"no extension", {QStringLiteral("wav")}, false},
        {"only in a subfolder", {QStringLiteral("sub/audio.wav")}, false},
    };
    // Each case gets a folder of its own, from 10 on, so files of one cannot affect the next. The
    // last check relies on this numbering: 10 holds audio.WAV and 13 holds only a record and a
    // log.
    int n = 10;
    for (const Case &c : cases) {
        for (const QString &name : c.names)
            touch(folder(n) + QLatin1Char('/') + name);
        EXPECT_EQ(runTask(library.hasAudio(kOwner, uuid(n))), c.audio) << c.what;
        ++n;
    }
    EXPECT_FALSE(runTask(library.hasAudio(kOwner, uuid(99)))) << "no folder";
    EXPECT_EQ(runTask(library.idsWithoutAudio(kOwner, {})), QSet<QString>{});
    EXPECT_EQ(runTask(library.idsWithoutAudio(kOwner, {uuid(10).toUpper(), uuid(13)})), QSet<QString>{uuid(13)});
}

// --- audio inventory and retention -----------------------------------------------------------

TEST_F(Library, TheInventoryListsConversationsThatHoldAudio)
{
    EXPECT_TRUE(runTask(library.audioInventory(kOwner)).items.isEmpty());
    EXPECT_TRUE(throwsWith<ConversationError>([&] { runTask(library.audioInventory(QStringLiteral("x"))); },
                                              ConversationLibrary::invalidIdentifierMessage()));

    ConversationRecord a = record(1);
    a.duration = 90;
    save(a);
    // Six files of 100 bytes, of which four count: note.aif and conversation.json.bak do not have
    // an accepted extension, so the expected total is 400. The upper-case WAV does count.
    for (const char *name : {"mic.wav", "call.WAV", "chunk-01.caf", "note.aiff", "note.aif", "conversation.json.bak"})
        touch(folder(1) + QLatin1Char('/') + QString::fromLatin1(name), QByteArray(100, 'a'));
    // A folder and a link with audio names. Neither is a regular file, so neither may appear in
    // the list or add to the size.
    QDir().mkpath(folder(1) + QStringLiteral("/y.wav"));
    ASSERT_EQ(::symlink("mic.wav", QFile::encodeName(folder(1) + QStringLiteral("/x.wav")).constData()), 0);

    ConversationRecord b = record(2);
    b.duration = -5;
    save(b);
    touch(folder(2) + QStringLiteral("/audio.wav"), QByteArray(7, 'b'));
    // Retention markers are numbers, so this date written as text is not accepted and the start
    // falls back to the record's own times.
    touch(folder(2) + QStringLiteral("/audio-retention-start.json"), "\"2026-03-01T00:00:00Z\"");

    ConversationRecord c = record(3);
    save(c);
    touch(folder(3) + QStringLiteral("/capture-events.jsonl"));

    ConversationRecord d = record(4);
    save(d);
    touch(folder(4) + QStringLiteral("/audio.wav"));
    // A valid marker, in reference seconds with a fraction. It takes precedence over the end of
    // the recording.
    touch(folder(4) + QStringLiteral("/audio-retention-start.json"), "700000000.5");

    ConversationRecord e = record(6);
    QByteArray damaged = conversationcoding::fileBytes(conversationcoding::encode(e));
    // Only the word list is broken, so the record still identifies its owner and conversation.
    // loadAll() would need the whole record; the inventory does not.
    damaged.replace("\"words\":[]", "\"words\":[{\"text\":1}]");
    touch(folder(6) + QStringLiteral("/conversation.json"), damaged);
    touch(folder(6) + QStringLiteral("/mic.wav"), QByteArray(3, 'e'));

    touch(folder(5) + QStringLiteral("/audio.wav")); // no record
    touch(rootPath + QLatin1Char('/') + kOwner + QStringLiteral("/.hidden"));

    const auto inventory = runTask(library.audioInventory(kOwner));
    // Keyed by id for lookup, since the order of the items is not promised. The lower-case lookups
    // also show that items do not carry the upper-case id of the record.
    std::map<QString, ConversationAudioInventory::Item> items;
    for (const auto &item : inventory.items)
        items[item.id] = item;
    // Folders 1, 2, 4 and 6 qualify. Folder 3 has a log but no audio, folder 5 has audio but no
    // record, and the hidden file is no conversation folder.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items.at(uuid(6)).bytes, 3) << "a record whose lists are damaged still owns its audio";
    QStringList names;
    for (const QString &f : items.at(uuid(1)).files)
        names.append(QFileInfo(f).fileName());
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("call.WAV"), QStringLiteral("chunk-01.caf"), QStringLiteral("mic.wav"), QStringLiteral("note.aiff")}));
    EXPECT_EQ(items.at(uuid(1)).bytes, 400);
    EXPECT_EQ(items.at(uuid(1)).expiresFrom, a.created.addSecs(90)) << "no marker: the end of the recording";
    EXPECT_EQ(items.at(uuid(2)).expiresFrom, b.created) << "a negative duration counts as 0; a text marker is ignored";
    EXPECT_EQ(items.at(uuid(4)).expiresFrom, json::fromReferenceSeconds(700000000.5));
    EXPECT_EQ(items.count(uuid(3)), 0u) << "a log is no audio";
    ASSERT_EQ(inventory.skipped.size(), 1) << "the folder without a record is skipped, not fatal";
    EXPECT_TRUE(inventory.skipped[0].folder.endsWith(uuid(5)));
}

TEST_F(Library, ALinkedConversationFolderIsSkipped)
{
    save(record(1));
    touch(folder(1) + QStringLiteral("/audio.wav"));
    // The link has a valid conversation name and leads to real audio. Listing it would count the
    // same files twice, so the inventory reports it as skipped, while asking for its files
    // directly throws.
    ASSERT_EQ(::symlink(QFile::encodeName(folder(1)).constData(), QFile::encodeName(folder(2)).constData()), 0);
    const auto inventory = runTask(library.audioInventory(kOwner));
    EXPECT_EQ(inventory.items.size(), 1);
    EXPECT_EQ(inventory.skipped.size(), 1);
    EXPECT_THROW(conversationaudiofiles::audioFileURLs(folder(2)), FileStoreError);
}

TEST_F(Library, RetentionMarkersAndExpiry)
{
    save(record(1));
    runTask(library.markAudioRetentionStart(kOwner, uuid(1)));
    const QByteArray first = TestEnvironment::readFile(folder(1) + QStringLiteral("/audio-retention-start.json"));
    EXPECT_EQ(conversationcoding::decodeDate(json::Json::parse(first.toStdString()), "$"), clock.wallNow());
    // Five hours later a rewritten marker would hold a different time, so identical bytes prove
    // that the second call kept the first one.
    clock.advance(std::chrono::hours(5));
    runTask(library.markAudioRetentionStart(kOwner, uuid(1)));
    EXPECT_EQ(TestEnvironment::readFile(folder(1) + QStringLiteral("/audio-retention-start.json")), first) << "the first marker wins";
    EXPECT_THROW(runTask(library.markAudioRetentionStart(kOwner, uuid(2))), std::exception) << "no folder";

    const QDateTime now = clock.wallNow();
    ConversationAudioInventory inventory;
    // Seven days are 604800 seconds. Item a is exactly that old and is kept; b is one second older
    // and expires, so the age must exceed the limit.
    inventory.items = {{QStringLiteral("a"), {}, 0, now.addSecs(-604800)}, {QStringLiteral("b"), {}, 0, now.addSecs(-604801)}};
    const auto expired = inventory.expiredItems(7, now);
    ASSERT_EQ(expired.size(), 1);
    EXPECT_EQ(expired[0].id, QStringLiteral("b"));
    EXPECT_TRUE(ConversationAudioInventory{}.expiredItems(1, now).isEmpty());
}

TEST_F(Library, RemovalLeavesLeasedFilesAndUnfinishedRecords)
{
    for (int n : {1, 2, 3, 4, 5})
        save(record(n));
    save(record(6, 0, ConversationRecord::State::recording));
    save(record(7, 0, ConversationRecord::State::processing));
    for (int n : {1, 2, 3, 6, 7}) {
        for (const char *name : {"audio.wav", "mic.wav", "call.wav"})
            touch(folder(n) + QLatin1Char('/') + QString::fromLatin1(name));
    }
    // The marker sits beside the audio and must outlive it, as the checks below show.
    touch(folder(1) + QStringLiteral("/audio-retention-start.json"), "1");
    const QUuid lease = AudioFileLeases::shared().lease({folder(2) + QStringLiteral("/mic.wav")});

    // One call covers every outcome: 1 is cleared, 2 has a leased file, 3 is in the skip set, 4
    // has no audio, 6 and 7 are unfinished, 9 has no folder and the last id is malformed.
    const auto removal = runTask(library.removeAudio(
        kOwner, {uuid(1).toUpper(), uuid(2), uuid(3), uuid(4), uuid(6), uuid(7), uuid(9), QStringLiteral("bad")}, {uuid(3)}));
    // The leases are shared by the whole process, so this one is given back before the checks;
    // otherwise it would last beyond the test.
    AudioFileLeases::shared().release(lease);

    EXPECT_EQ(removal.cleared, (QSet<QString>{uuid(1), uuid(4)})) << "upper case comes back lower; no audio counts as cleared";
    EXPECT_FALSE(QFileInfo::exists(folder(1) + QStringLiteral("/audio.wav")));
    EXPECT_TRUE(QFileInfo::exists(folder(1) + QStringLiteral("/conversation.json")));
    EXPECT_TRUE(QFileInfo::exists(folder(1) + QStringLiteral("/audio-retention-start.json")));
    EXPECT_TRUE(QFileInfo::exists(folder(2) + QStringLiteral("/mic.wav"))) << "the leased file stays";
    EXPECT_FALSE(QFileInfo::exists(folder(2) + QStringLiteral("/audio.wav")));
    EXPECT_FALSE(QFileInfo::exists(folder(2) + QStringLiteral("/call.wav")));
    EXPECT_TRUE(QFileInfo::exists(folder(3) + QStringLiteral("/audio.wav"))) << "skipped";
    for (int n : {6, 7})
        EXPECT_TRUE(QFileInfo::exists(folder(n) + QStringLiteral("/audio.wav"))) << "unfinished records are never touched";
    // The failures are 9 and the malformed id. Conversations 2, 3, 6 and 7 are neither cleared nor
    // failed: keeping their audio is an expected result.
    EXPECT_EQ(removal.failures.size(), 2u) << "a missing folder and a bad id are reported, not fatal";
    EXPECT_EQ(removal.failures.count(QStringLiteral("bad")), 1u);
}

TEST_F(Library, TheOwnerLeaseKeepsEveryFile)
{
    save(record(1));
    save(record(2));
    touch(folder(1) + QStringLiteral("/audio.wav"));
    // One lease protects the audio of all the owner's conversations, without naming files.
    // Conversation 2 has none to protect and still counts as cleared.
    const QUuid lease = runTask(library.leaseOwnerAudio(kOwner));
    const auto removal = runTask(library.removeAudio(kOwner, {uuid(1), uuid(2)}, {}));
    AudioFileLeases::shared().release(lease);
    EXPECT_EQ(removal.cleared, QSet<QString>{uuid(2)}) << "only the conversation that had no audio";
    EXPECT_TRUE(QFileInfo::exists(folder(1) + QStringLiteral("/audio.wav")));
    EXPECT_THROW(runTask(library.leaseOwnerAudio(QStringLiteral("nope"))), ConversationError);
}
