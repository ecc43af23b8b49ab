/*
 * Checks the on-disk storage helpers against real files: typed settings, private folders and
 * atomic writes, desktop entries, file locks and a ledger edited under a lock. The tests share the
 * fixture's env, which supplies the root, data, config and runtime folders they work in. A typical
 * test puts bytes on disk, often raw through TestEnvironment, runs the helper, and then compares
 * the content, the permission bits or what is left in the folder. Two tests change process-wide
 * state, one the file size limit with its signal and one HOME, and put it back once their calls
 * are done.
 */
#include "desktopentry.h"
#include "filelock.h"
#include "filestoreerror.h"
#include "ledgerfile.h"
#include "paths.h"
#include "testenvironment.h"
#include "typedsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace vesko;
using vesko::test::TestEnvironment;

class Storage : public vesko::test::IsolatedTest {};

TEST_F(Storage, TypedValuesSurviveARestartWithTheirTypes)
{
    const QString path = TypedSettings::applicationSettingsPath();
    {
        // The scope ends this object before the file is opened again, as when the application
        // quits and starts.
        TypedSettings settings(path);
        settings.setValue(QStringLiteral("VeskoMac.hotkeyKeyCode"), 54);
        settings.setValue(QStringLiteral("VeskoMac.ratio"), 1.0);
        settings.setValue(QStringLiteral("VeskoMac.flag"), true);
        settings.setValue(QStringLiteral("VeskoMac.name"), QStringLiteral("42"));
        // The length 3 is given because the data begins with a zero byte, where a plain C string
        // would end. The byte 0xff is not valid UTF-8 either, so the value cannot pass through the
        // file as ordinary text.
        settings.setValue(QStringLiteral("VeskoMac.blob"), QByteArray("\x00\x01\xff", 3));
        settings.setValue(QStringLiteral("VeskoMac.list"), QStringList{QStringLiteral("a"), QStringLiteral("б")});
        settings.setValue(QStringLiteral("VeskoMac.when"), QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC));
    }
    TypedSettings reopened(path);
    // The int 54 comes back as a 64-bit integer: the width is not kept, but the difference between
    // an integer and a double is.
    EXPECT_EQ(reopened.value(QStringLiteral("VeskoMac.hotkeyKeyCode")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(reopened.integerValue(QStringLiteral("VeskoMac.hotkeyKeyCode")), 54);
    EXPECT_EQ(reopened.value(QStringLiteral("VeskoMac.ratio")).typeId(), QMetaType::Double)
        << "1.0 stays a double, not an integer";
    EXPECT_EQ(reopened.value(QStringLiteral("VeskoMac.flag")).typeId(), QMetaType::Bool);
    EXPECT_EQ(reopened.value(QStringLiteral("VeskoMac.name")).typeId(), QMetaType::QString)
        << "a string of digits stays a string";
    EXPECT_EQ(reopened.dataValue(QStringLiteral("VeskoMac.blob")), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(reopened.stringListValue(QStringLiteral("VeskoMac.list")), (QStringList{QStringLiteral("a"), QStringLiteral("б")}));
    EXPECT_EQ(reopened.dateValue(QStringLiteral("VeskoMac.when"))->toSecsSinceEpoch(),
              QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC).toSecsSinceEpoch());
    EXPECT_EQ(TestEnvironment::mode(path), 0600);
    EXPECT_EQ(TestEnvironment::mode(QFileInfo(path).path()), 0700);
}

TEST_F(Storage, TypedReadsUseTheFallbackForMissingOrUnreadableValues)
{
    TypedSettings settings;
    EXPECT_EQ(settings.integerValue(QStringLiteral("missing"), 7), 7);
    EXPECT_TRUE(settings.boolValue(QStringLiteral("missing"), true));
    settings.setValue(QStringLiteral("text"), QStringLiteral("abc"));
    // Text that is no number counts as unreadable. The caller's 7 comes back, not the 0 that a
    // failed QVariant conversion gives.
    EXPECT_EQ(settings.integerValue(QStringLiteral("text"), 7), 7);
    EXPECT_EQ(settings.doubleValue(QStringLiteral("text"), 1.5), 1.5);
    settings.setValue(QStringLiteral("n"), 3);
    // A number is not wrapped into a list of one; with no fallback passed the result is an empty
    // list.
    EXPECT_EQ(settings.stringListValue(QStringLiteral("n")), QStringList());
    // Widening is allowed in this direction: the integer 3 can be read as the double 3.0.
    EXPECT_DOUBLE_EQ(settings.doubleValue(QStringLiteral("n")), 3.0);
}

TEST_F(Storage, ChangesAreSignalledOnlyWhenTheValueChanges)
{
    TypedSettings settings;
    QSignalSpy spy(&settings, &TypedSettings::changed);
    // Of the next five calls three signal: the first set, the step from integer to double, and the
    // first remove. Setting an equal value and removing a key that is gone stay silent.
    settings.setValue(QStringLiteral("k"), 1);
    settings.setValue(QStringLiteral("k"), 1);
    // QVariant's == compares numbers by value and finds 1 and 1.0 equal, so a comparison that
    // ignores the type would miss this change.
    settings.setValue(QStringLiteral("k"), 1.0); // another type is a change
    settings.remove(QStringLiteral("k"));
    settings.remove(QStringLiteral("k"));
    EXPECT_EQ(spy.count(), 3);
    settings.setValue(QStringLiteral("Vesko.cache.a"), 1);
    settings.setValue(QStringLiteral("Vesko.cache.b"), 2);
    settings.setValue(QStringLiteral("Vesko.other"), 3);
    // The result is the number of keys removed, here the two caches. The prefix ends in a dot and
    // is matched as text, so "Vesko.other" stays.
    EXPECT_EQ(settings.removeWithPrefix(QStringLiteral("Vesko.cache.")), 2);
    EXPECT_EQ(settings.keys(), QStringList{QStringLiteral("Vesko.other")});
}

TEST_F(Storage, AnUnreadableFileIsKeptAsideNotOverwritten)
{
    const QString path = TypedSettings::applicationSettingsPath();
    // This is not valid JSON. The object then starts empty, and the bytes can still be recovered
    // from a neighbour with the added suffix ".corrupt".
    TestEnvironment::writeFile(path, "{broken");
    TypedSettings settings(path);
    EXPECT_TRUE(settings.keys().isEmpty());
    EXPECT_EQ(TestEnvironment::readFile(path + QStringLiteral(".corrupt")), QByteArray("{broken"));
    settings.setValue(QStringLiteral("k"), 1);
    // The second object reads the file while the first is still alive, so setValue() must have
    // reached the disk without waiting for the destructor.
    EXPECT_EQ(TypedSettings(path).integerValue(QStringLiteral("k")), 1);
}

TEST_F(Storage, NumbersInTheFileThatNoIntegerOrDateHoldsReadAsTheFallback)
{
    const QString path = TypedSettings::applicationSettingsPath();
    // "huge" is 2^64 - 1, above the largest qint64, and 1e300 is a finite double far beyond it.
    // Converting such a double to an integer is undefined in C++, so the range has to be checked
    // before the cast.
    TestEnvironment::writeFile(path, R"({"big": 1e300, "half": 2.5, "whole": 4.0, "huge": 18446744073709551615,
        "farBelow": -1e308, "farDate": {"$date": 1e300}, "nearDate": {"$date": 1772352000.25}})");
    TypedSettings settings(path);
    // The fallback is -1. Only 4.0 is both whole and in range; 2.5 is neither rounded nor cut to
    // 2.
    const std::pair<const char *, qint64> integers[] = {{"big", -1}, {"half", -1}, {"whole", 4}, {"huge", -1}, {"farBelow", -1}};
    for (const auto &[key, expected] : integers)
        EXPECT_EQ(settings.integerValue(QString::fromLatin1(key), -1), expected) << key;
    EXPECT_EQ(settings.dateValue(QStringLiteral("farDate")), std::nullopt);
    // A date is held as seconds with a fraction: 1772352000.25 times 1000 is 1772352000250 ms, so
    // the quarter of a second must survive.
    EXPECT_EQ(settings.dateValue(QStringLiteral("nearDate"))->toMSecsSinceEpoch(), 1'772'352'000'250);
}

TEST_F(Storage, AFileNestedPastTheLimitIsKeptAsideAndTheApplicationStarts)
{
    const QString path = TypedSettings::applicationSettingsPath();
    // The brackets are balanced, so the text is well-formed JSON and can be refused for its depth
    // alone, not for a syntax error.
    const QByteArray deep = "{\"k\": " + QByteArray(20000, '[') + QByteArray(20000, ']') + "}";
    TestEnvironment::writeFile(path, deep);
    TypedSettings settings(path);
    EXPECT_TRUE(settings.keys().isEmpty());
    EXPECT_EQ(TestEnvironment::readFile(path + QStringLiteral(".corrupt")), deep);
    settings.setValue(QStringLiteral("k"), 1);
    EXPECT_EQ(TypedSettings(path).integerValue(QStringLiteral("k")), 1);
}

TEST_F(Storage, PrivateFoldersAndFilesHaveOwnerOnlyPermissions)
{
    // The path lies two levels below the data folder, so the checks that follow cover the outer
    // folder as well as the innermost one.
    const QString deep = paths::veskoData() + QStringLiteral("/Recordings/owner");
    ASSERT_TRUE(paths::ensurePrivateDir(deep));
    EXPECT_EQ(TestEnvironment::mode(deep), 0700);
    EXPECT_EQ(TestEnvironment::mode(paths::veskoData()), 0700);
    const QString file = deep + QStringLiteral("/a.json");
    ASSERT_TRUE(paths::writeFileAtomically(file, "{}"));
    EXPECT_EQ(TestEnvironment::mode(file), 0600);
    EXPECT_EQ(TestEnvironment::readFile(file), QByteArray("{}"));
    // A second write replaces the content: "[1]" stands alone and is not added after "{}".
    ASSERT_TRUE(paths::writeFileAtomically(file, "[1]"));
    EXPECT_EQ(TestEnvironment::readFile(file), QByteArray("[1]"));
    // The writer does not create the missing parent folder. A caller has to use ensurePrivateDir()
    // first, as above.
    EXPECT_FALSE(paths::writeFileAtomically(deep + QStringLiteral("/missing/x"), "x"));
    paths::excludeFromBackup(deep); // best effort, must not fail or throw
}

TEST_F(Storage, AWriteThatCannotFinishLeavesTheOldFile)
{
    const QString file = paths::veskoData() + QStringLiteral("/old.json");
    ASSERT_TRUE(paths::ensurePrivateDir(paths::veskoData()));
    ASSERT_TRUE(paths::writeFileAtomically(file, "{\"old\":true}"));
    // The disk takes no more than 1 KB: the new file's buffered tail cannot be written.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write fails with an error code instead, and the helper can report it.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, because an ordinary process
    // may raise the soft limit again only up to the hard one.
    tight.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    QString error;
    // 8000 bytes meet a limit of 1024. The result is kept in a variable and checked later, since
    // the limit applies to the whole process and should be lifted before anything else is written.
    const bool written = paths::writeFileAtomically(file, QByteArray(8000, 'x'), &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Put back after the limit, so that no write meets the small limit while the signal has its
    // default action again.
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(TestEnvironment::readFile(file), QByteArray("{\"old\":true}")) << "no truncated file replaces the old one";
    // QDir::Hidden is needed here: without it a leftover temporary file whose name begins with a
    // dot would not be listed.
    EXPECT_EQ(QDir(paths::veskoData()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.json")})
        << "no temporary file is left behind";
}

TEST_F(Storage, FoldersLiveWhereTheEnvironmentSays)
{
    // The expected paths are built from the environment's own folders, so a helper that took its
    // base from elsewhere would fail.
    EXPECT_EQ(paths::applicationSupport(), env.dataHome());
    EXPECT_EQ(paths::appGroupContainer(), env.dataHome() + QStringLiteral("/group.com.orvantelisoft.vesko.dev"));
    EXPECT_EQ(paths::configDir(), env.configHome() + QStringLiteral("/Vesko"));
    EXPECT_EQ(paths::privateTemp(), env.runtimeDir() + QStringLiteral("/vesko"));
    EXPECT_EQ(TestEnvironment::mode(paths::privateTemp()), 0700);
}

TEST_F(Storage, FilesAreReadWholeNeverThroughALinkAndUpToTheLimit)
{
    const QString dir = paths::privateTemp();
    const QString file = dir + QStringLiteral("/data.bin");
    // Larger than one read, so that the pieces must be joined.
    const QByteArray bytes(200000, 'x');
    ASSERT_TRUE(paths::writeFileAtomically(file, bytes));
    EXPECT_EQ(paths::readFileNoFollow(file), bytes);
    EXPECT_EQ(paths::readFileNoFollow(file, qsizetype(bytes.size())), bytes) << "a file of the limit's size is whole";
    // The limit is not a length to cut to. For 1000 the reader returns more than 1000 bytes but
    // fewer than 200000, so a caller must compare the size with its limit before using the bytes.
    const auto cut = paths::readFileNoFollow(file, 1000);
    ASSERT_TRUE(cut);
    EXPECT_GT(cut->size(), 1000) << "the caller sees that the file is over the limit";
    EXPECT_LT(cut->size(), bytes.size()) << "and reading stopped early";

    const QString link = dir + QStringLiteral("/link.bin");
    ASSERT_EQ(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);
    // Cleared so that an ELOOP left by an earlier call cannot pass for the result of this one.
    errno = 0;
    EXPECT_EQ(paths::readFileNoFollow(link), std::nullopt);
    // errno is part of the result: it tells a refused link from a missing file. Code added to the
    // reader's failure path must not overwrite it.
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(paths::readFileNoFollow(dir + QStringLiteral("/missing")), std::nullopt);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Storage, AFileBeingReplacedReadsAsTheOldOrTheNewNeverAsMissing)
{
    // A stat that races a rename can find the old file already unlinked; a reader that asked
    // QFile::exists() first took a replaced draft, or the settings, for missing ones.
    const QString file = paths::configDir() + QStringLiteral("/settings.json");
    ASSERT_TRUE(paths::ensurePrivateDir(paths::configDir()));
    ASSERT_TRUE(paths::writeFileAtomically(file, QByteArray(R"({"k":1})")));
    // Counts the writers still at work. It is atomic because they lower it while the reading loop
    // below looks at it.
    std::atomic<int> running{3};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i)
                paths::writeFileAtomically(file, QByteArray(R"({"k":)") + QByteArray::number(t * 1000 + i + 1) + '}');
            --running;
        });
    int reads = 0, missing = 0, unreadable = 0, settingsLost = 0;
    // Reading goes on while a writer is running, and for at least 500 passes even if the writers
    // end early.
    while (running > 0 || reads < 500) {
        ++reads;
        try {
            readStoredFile(file);
        } catch (const FileStoreError &) {
            // This error means that the file was reported missing, as the ".gone" check below
            // shows; the other handler counts files that could not be read.
            ++missing;
        } catch (const FileSystemError &) {
            ++unreadable;
        }
        // A new object loads the file on each pass. As "k" is in all versions, its absence means
        // that the load came up empty.
        if (!TypedSettings(file).contains(QStringLiteral("k")))
            ++settingsLost;
    }
    // Destroying a thread that is still joinable ends the program, and the writers use locals of
    // this test by reference.
    for (auto &w : writers)
        w.join();
    EXPECT_EQ(missing, 0) << "of " << reads << " reads";
    EXPECT_EQ(unreadable, 0);
    EXPECT_EQ(settingsLost, 0) << "of " << reads << " reads: the settings would start from the defaults";
    try {
        // The counterpart to the zero counts: a reader that never reported a missing file would
        // pass those, but not this.
        readStoredFile(file + QStringLiteral(".gone"));
        ADD_FAILURE() << "a missing file was read";
    } catch (const FileStoreError &error) {
        EXPECT_EQ(error.code(), FileStoreError::fileNoSuchFile);
    }
}

TEST_F(Storage, DesktopEntriesAreReadFromTheirMainGroupAndFoundByPlainIds)
{
    const QString folder = env.dataHome() + QStringLiteral("/applications");
    // One text gathers the awkward parts of the format: a group before the main one, a repeated
    // Name, escapes in a translated value, a quoted path with a space, spaces around an equals
    // sign, a line without one, and a later group that repeats Icon.
    TestEnvironment::writeFile(folder + QStringLiteral("/org.example.Mail.desktop"),
                               "# comment\n[Desktop Action new]\nName=Action\n"
                               "[Desktop Entry]\nName=Mail\nName[ru]=Почта\\sи\\tещё\nName=Second\n"
                               "Exec=\"/opt/My Mail/bin/mail\" --compose %u\nIcon = mail \nNoDisplay=false\n"
                               "no equals sign\n[Other]\nIcon=other\n");
    // The id is the file name without ".desktop".
    const auto path = findDesktopEntry(QStringLiteral("org.example.Mail"));
    ASSERT_TRUE(path);
    const auto entry = readDesktopEntry(*path);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id, QStringLiteral("org.example.Mail"));
    EXPECT_EQ(entry->value(QStringLiteral("Name")), QStringLiteral("Mail")); // the first occurrence counts
    // The Russian value wins over the plain Name, and its escapes are decoded: \s becomes a space
    // and \t a tab.
    EXPECT_EQ(entry->localized(QStringLiteral("Name")), QStringLiteral("Почта и\tещё"));
    EXPECT_EQ(entry->value(QStringLiteral("Icon")), QStringLiteral("mail"));
    // The quotes are resolved before the folder and the arguments are dropped, so "/opt/My
    // Mail/bin/mail" gives "mail". Splitting at the first space would break the path after "My".
    EXPECT_EQ(entry->execProgram(), QStringLiteral("mail"));
    EXPECT_FALSE(entry->isHidden());

    struct Case {
        const char *name;
        QByteArray text;
    };
    // The second text has a proper main group, and the filler on top of it is a comment, so only
    // its size can make it unreadable.
    const Case unreadable[] = {
        {"no main group", "[Desktop Action x]\nName=x\n"},
        {"larger than 1 MiB", "[Desktop Entry]\nName=x\n" + QByteArray(1 << 20, '#')},
    };
    for (const auto &c : unreadable) {
        TestEnvironment::writeFile(folder + QStringLiteral("/bad.desktop"), c.text);
        EXPECT_FALSE(readDesktopEntry(folder + QStringLiteral("/bad.desktop"))) << c.name;
    }
    EXPECT_FALSE(readDesktopEntry(folder + QStringLiteral("/missing.desktop")));
    // The unclosed quote spoils Exec alone: the entry is still read and Hidden still counts, but
    // no program comes out.
    TestEnvironment::writeFile(folder + QStringLiteral("/bad.desktop"), "[Desktop Entry]\nExec=\"unclosed\nHidden=true\n");
    const auto bad = readDesktopEntry(folder + QStringLiteral("/bad.desktop"));
    ASSERT_TRUE(bad);
    EXPECT_TRUE(bad->execProgram().isEmpty());
    EXPECT_TRUE(bad->isHidden());

    // An id becomes part of a path, so a slash, leading dots or nothing at all must find no entry.
    // Joined to the folder as it stands, the first id would lead back to the Mail entry that does
    // exist.
    for (const QString &id : {QStringLiteral("../applications/org.example.Mail"), QStringLiteral("a/b"), QString(), QStringLiteral("..x")})
        EXPECT_FALSE(findDesktopEntry(id)) << id.toStdString();
    EXPECT_FALSE(launchDesktopEntry(folder + QStringLiteral("/bad.desktop"))); // no launchable application
}

TEST_F(Storage, FileDialogsStartInTheFolderOfWhatTheyHoldElseAtHome)
{
    using paths::DialogContent;
    const QString home = env.root() + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(home));
    // HOME belongs to the whole process, so the old value is kept for the tests that run later.
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", home.toUtf8());
    // The desktop's folders at their default places in the home folder (the tests read no
    // xdg-user-dirs file), each made only where a case asks.
    const QStringList kinds{QStringLiteral("Pictures"), QStringLiteral("Documents"), QStringLiteral("Downloads"), QStringLiteral("Music")};
    // An empty kind means home itself, so an empty column in the table says that the dialog falls
    // back to home.
    const auto folder = [&](const QString &kind) { return kind.isEmpty() ? home : home + u'/' + kind; };

    struct Case {
        QStringList existing;
        QString images, archives, recordings, documents;
    };
    // Each content has its own order of choice. In the third row, without Pictures, images go to
    // Documents; archives prefer Documents to Downloads, and recordings prefer Downloads to Music.
    // The fourth row shows that images and documents skip Downloads and go home.
    const Case cases[] = {
        {{}, {}, {}, {}, {}},
        {{QStringLiteral("Pictures")}, QStringLiteral("Pictures"), {}, {}, {}},
        {{QStringLiteral("Documents"), QStringLiteral("Downloads"), QStringLiteral("Music")},
         QStringLiteral("Documents"), QStringLiteral("Documents"), QStringLiteral("Downloads"), QStringLiteral("Documents")},
        {{QStringLiteral("Downloads")}, {}, QStringLiteral("Downloads"), QStringLiteral("Downloads"), {}},
        {{QStringLiteral("Music")}, {}, {}, QStringLiteral("Music"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.existing.join(u' ').toStdString());
        // Folders that a row does not name are removed too, because an earlier row may have made
        // them.
        for (const QString &kind : kinds) {
            if (c.existing.contains(kind))
                QDir().mkpath(folder(kind));
            else
                QDir(folder(kind)).removeRecursively();
        }
        EXPECT_EQ(paths::dialogFolder(DialogContent::Images), folder(c.images));
        EXPECT_EQ(paths::dialogFolder(DialogContent::Archives), folder(c.archives));
        EXPECT_EQ(paths::dialogFolder(DialogContent::Recordings), folder(c.recordings));
        EXPECT_EQ(paths::dialogFolder(DialogContent::Documents), folder(c.documents));
    }
    qputenv("HOME", previousHome);

    // None of these files exists, so the name alone decides, and the case of the letters does not
    // matter. A sound file counts as a document here, although recordings have a folder choice of
    // their own.
    for (const auto &[name, content] : {std::pair{"poster.PNG", DialogContent::Images}, std::pair{"photo.jpeg", DialogContent::Images},
                                        std::pair{"meeting.m4a", DialogContent::Documents}, std::pair{"notes", DialogContent::Documents}})
        EXPECT_EQ(paths::contentOfFile(QString::fromLatin1(name)), content) << name;
}

TEST_F(Storage, FileLocksExcludeEachOtherAndNeverFollowALink)
{
    const QString path = QDir(env.root()).filePath(QStringLiteral("store.lock"));
    {
        FileLock held(path, FileLock::Mode::exclusive);
        ASSERT_TRUE(held.isLocked());
        EXPECT_EQ(TestEnvironment::mode(path), 0600);
        // Both attempts come from the process that already holds the lock. Classic fcntl() record
        // locks belong to a process and would let them through, so the lock has to be tied to
        // something narrower, such as the open file.
        for (const auto mode : {FileLock::Mode::shared, FileLock::Mode::exclusive}) {
            // The wait is zero because this same thread holds the lock and could not release it
            // while waiting.
            FileLock other(path, mode, std::chrono::milliseconds(0));
            EXPECT_FALSE(other.isLocked());
            EXPECT_TRUE(other.error().contains(QStringLiteral("held by another process")));
        }
    }
    // Succeeds without waiting, since "held" gave up its lock when the scope ended.
    FileLock again(path, FileLock::Mode::exclusive, std::chrono::milliseconds(0));
    EXPECT_TRUE(again.isLocked());

    const QString link = QDir(env.root()).filePath(QStringLiteral("link.lock"));
    const QString target = QDir(env.root()).filePath(QStringLiteral("target"));
    // The link's target does not exist. A lock that followed the link while creating its file
    // would make "target" appear, which the loop checks for.
    ASSERT_TRUE(QFile::link(target, link));
    for (const auto timeout : {std::optional<std::chrono::milliseconds>(), std::optional(std::chrono::milliseconds(0))}) {
        FileLock linked(link, FileLock::Mode::exclusive, timeout);
        EXPECT_FALSE(linked.isLocked());
        EXPECT_FALSE(QFileInfo::exists(target));
    }
}

namespace {
QByteArray decodeWords(const QByteArray &bytes)
{
    // A ledger here is the marker "words:" with anything after it. Other bytes throw, which is how
    // the "garbage" row below comes to count as damaged.
    if (!bytes.startsWith("words:"))
        throw json::DecodeError("$", "not a ledger");
    return bytes;
}
// An empty ledger is written as the bare marker, so that decodeWords() accepts the file next time.
QByteArray encodeWords(const QByteArray &ledger) { return ledger.isEmpty() ? QByteArrayLiteral("words:") : ledger; }
} // namespace

TEST_F(Storage, ALedgerFileIsRewrittenOnlyForAChangeAndKeepsADamagedFileAside)
{
    const QString folder = QDir(env.root()).filePath(QStringLiteral("ledger"));
    QStringList movedAside;
    const auto place = [&] {
        // The lock has a file of its own beside the data. A change replaces the data file with a
        // new one, and a lock on the old one would no longer guard it.
        LedgerFile::Place p{folder, QStringLiteral("words.lock"), QStringLiteral("words.txt"), false, {}};
        p.movedAside = [&](const QString &where) { movedAside << where; };
        return p;
    };
    const QString file = folder + QStringLiteral("/words.txt");
    const auto edit = [&](const std::function<void(QByteArray &)> &change) {
        LedgerFile::edit<QByteArray>(place(), decodeWords, encodeWords, change);
    };
    struct Case {
        const char *name;
        std::optional<QByteArray> onDisk; // none: no file
        QByteArray append;
        QByteArray expected;
        int asideAfter;
    };
    const Case cases[] = {
        {"no file: an empty ledger is written", std::nullopt, {}, "words:", 0},
        {"no change: the file stays byte for byte", QByteArray("words:a"), {}, "words:a", 0},
        {"a change is written", QByteArray("words:a"), "b", "words:ab", 0},
        {"a damaged file goes aside and the change starts afresh", QByteArray("garbage"), "c", "words:c", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting without the folder keeps files moved aside by an earlier row out of the count
        // below.
        QDir(folder).removeRecursively();
        movedAside.clear();
        if (c.onDisk) {
            // The folder is made here without asking for special permissions, yet 0700 is expected
            // after the edit, so the edit also has to see to a folder that already exists.
            QDir().mkpath(folder);
            TestEnvironment::writeFile(file, *c.onDisk);
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner); // as the application writes it
        }
        // The inode number shows a rewrite that the content cannot: a replaced file gets a new one
        // even when its bytes are the same. 0 stands for no file.
        const auto inode = [&] {
            struct stat st {};
            return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        const ino_t before = inode();
        // An empty append leaves the ledger alone. After "garbage" the ledger starts empty,
        // encodeWords() supplies the marker, and adding "c" gives "words:c".
        edit([&](QByteArray &ledger) {
            if (!c.append.isEmpty())
                ledger = encodeWords(ledger) + c.append;
        });
        EXPECT_EQ(TestEnvironment::readFile(file), c.expected);
        // An absent file compares unequal to any text. The two sides match only in the second row,
        // "words:a" and "words:a", so there the inode must stay and in the other rows it must
        // change.
        EXPECT_EQ(inode() == before, c.onDisk == c.expected); // untouched only when nothing changed
        EXPECT_EQ(TestEnvironment::mode(file), 0600);
        EXPECT_EQ(TestEnvironment::mode(folder), 0700);
        EXPECT_EQ(movedAside.size(), c.asideAfter);
        const QStringList aside = QDir(folder).entryList({QStringLiteral("words.txt.damaged-*")});
        // Has to stop the test on a mismatch, because aside[0] below would be out of range in an
        // empty list.
        ASSERT_EQ(aside.size(), c.asideAfter);
        if (c.asideAfter) {
            EXPECT_EQ(TestEnvironment::readFile(QDir(folder).filePath(aside[0])), *c.onDisk);
        }
    }
    // A lock that cannot be taken fails the change and leaves the file.
    QFile::remove(folder + QStringLiteral("/words.lock"));
    // FileLock refuses a link, so this makes the lock impossible to take without a second holder.
    // "words:c" is what the last row left behind.
    ASSERT_TRUE(QFile::link(QDir(env.root()).filePath(QStringLiteral("nowhere")), folder + QStringLiteral("/words.lock")));
    EXPECT_THROW(edit([](QByteArray &ledger) { ledger = "words:z"; }), FileSystemError);
    EXPECT_EQ(TestEnvironment::readFile(file), QByteArrayLiteral("words:c"));
}
