// The local purge after an account deletion, on temporary folders.

#include <account/localpurge.h>

#include <testenvironment.h>

#include <support/typedsettings.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace vesko;
using namespace vesko::account;
using namespace vesko::test;

namespace {

// Runs purgeLocalAccountData on folders and settings seeded for two accounts, then checks that the
// first account's data is gone and the second's is intact. SetUp gives both accounts the same four
// folders and similar keys, so what is left afterwards shows how far the purge reached. The tests
// find folders by their position in folders() and count the seeded keys, so a change to either
// list changes the expected numbers too.
const QString kId = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
const QString kOther = QStringLiteral("9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d");

/// Sets or clears the immutable flag of a file (root cannot delete such a file either).
bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    // The flags are read first so that setting or clearing one bit keeps the file's others:
    // 0x80000 becomes 0x80010 with the immutable bit 0x10 added.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    // False also covers a process without the privilege to change this flag, or a file system that
    // has no such flags; the caller skips its test then.
    return ok;
}

class PurgeTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        support = env.dataHome();
        temp = env.root() + QStringLiteral("/tmp");
        disk = env.root() + QStringLiteral("/disk-tmp");
        for (const QString &dir : folders(kId) + folders(kOther)) {
            // mkpath creates the missing parents too, so one call makes the account's folder and a
            // nested one, and the purge has to remove a tree that is not empty.
            ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/inner")));
            TestEnvironment::writeFile(dir + QStringLiteral("/inner/data.bin"), "x");
        }
        settings.setValue(QStringLiteral("VeskoMac.") + kId + QStringLiteral(".contextAwareness"), true);
        // The id is in upper case here and in lower case in the other keys, so the purge must
        // match it regardless of case.
        settings.setValue(QStringLiteral("Vesko.transcriptCache.") + kId.toUpper(), 1);
        settings.setValue(QStringLiteral("Vesko.sessionAccountID"), kId); // the value names it, the key does not
        settings.setValue(QStringLiteral("VeskoMac.") + kOther + QStringLiteral(".contextAwareness"), true);
        appGroup.setValue(QStringLiteral("Vesko.localRecognition.v1.") + kId, QStringLiteral("gigaam"));
        appGroup.setValue(QStringLiteral("Vesko.localRecognition.v1.") + kOther, QStringLiteral("cloud"));
    }
    void TearDown() override
    {
        // An immutable file cannot be deleted, so the flag has to come off before the temporary
        // root can be cleared. The path is empty unless a test really set the flag.
        if (!locked.isEmpty())
            setImmutable(locked, false);
    }
    QStringList folders(const QString &id) const
    {
        // Tests use these positions: 0 and 1 lie under the support folder, 2 under temp, 3 under
        // disk.
        return {support + QStringLiteral("/Vesko/TranscriptAccounts/") + id, support + QStringLiteral("/Vesko/TranslationDiagnostics/") + id,
                temp + QStringLiteral("/VeskoExports/") + id, disk + QStringLiteral("/VeskoExports/") + id};
    }
    PurgeFolders base() const { return PurgeFolders{support, temp, disk}; }

    QString support, temp, disk, locked;
    TypedSettings settings;
    TypedSettings appGroup;
};

TEST_F(PurgeTest, RemovesTheAccountsFoldersAndKeysOnly)
{
    TypedSettings caches;
    caches.setValue(QStringLiteral("Vesko.transcriptCache.") + kId, 1);
    caches.setValue(QStringLiteral("Vesko.speechSpeedHistory.") + kId.toUpper(), 2);
    caches.setValue(QStringLiteral("Vesko.transcriptCache.") + kOther, 3);
    // The upper-case id must still find the folders, which were created with the lower-case one.
    purgeLocalAccountData(kId.toUpper(), settings, base(), &appGroup, &caches);
    EXPECT_EQ(caches.keys(), QStringList{QStringLiteral("Vesko.transcriptCache.") + kOther});
    for (const QString &dir : folders(kId))
        EXPECT_FALSE(QFileInfo::exists(dir)) << dir.toStdString();
    for (const QString &dir : folders(kOther))
        EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/inner/data.bin"))) << dir.toStdString();
    // List equality also compares the order, so the two keys must come back exactly as listed.
    EXPECT_EQ(settings.keys(), (QStringList{QStringLiteral("Vesko.sessionAccountID"),
                                            QStringLiteral("VeskoMac.") + kOther + QStringLiteral(".contextAwareness")}));
    EXPECT_EQ(appGroup.keys(), QStringList{QStringLiteral("Vesko.localRecognition.v1.") + kOther});
}

TEST_F(PurgeTest, AnIdThatIsNoUuidTouchesNothing)
{
    // The last value contains a valid id but is not one as a whole. Used as a path, it would climb
    // out of the account folders.
    for (const QString &bad : {QString(), QStringLiteral("anna"), QStringLiteral("../") + kId}) {
        EXPECT_NO_THROW(purgeLocalAccountData(bad, settings, base(), &appGroup));
        EXPECT_EQ(settings.keys().size(), 4);
        EXPECT_TRUE(QFileInfo::exists(folders(kId).first()));
    }
}

TEST_F(PurgeTest, NothingThereSucceeds)
{
    TypedSettings empty;
    TypedSettings emptyGroup;
    // The third base is optional, and a purge without it must also succeed.
    PurgeFolders elsewhere{env.root() + QStringLiteral("/none"), env.root() + QStringLiteral("/none-tmp"), std::nullopt};
    EXPECT_NO_THROW(purgeLocalAccountData(kId, empty, elsewhere, &emptyGroup));
}

TEST_F(PurgeTest, ARelativeBaseIsRefusedBeforeAnythingGoes)
{
    EXPECT_THROW(purgeLocalAccountData(kId, settings, PurgeFolders{QStringLiteral("data"), temp, std::nullopt}, &appGroup), PurgeError);
    EXPECT_THROW(purgeLocalAccountData(kId, settings, PurgeFolders{support, QStringLiteral("./tmp"), std::nullopt}, &appGroup), PurgeError);
    // This folder lies under temp, which is absolute in the first call. It survives only if all
    // bases are checked before the first removal.
    EXPECT_TRUE(QFileInfo::exists(folders(kId)[2]));
    EXPECT_EQ(settings.keys().size(), 4);
}

TEST_F(PurgeTest, AnUndeletableFolderLetsTheOthersAndTheKeysGo)
{
    // One immutable file deep inside keeps its parent folders from being removed, as they never
    // become empty.
    const QString stuck = folders(kId)[0] + QStringLiteral("/inner/data.bin");
    if (!setImmutable(stuck, true))
        GTEST_SKIP() << "this file system cannot mark a file immutable";
    locked = stuck;
    try {
        purgeLocalAccountData(kId, settings, base(), &appGroup);
        ADD_FAILURE() << "no error";
    } catch (const PurgeError &e) {
        // The error names the account's folder, not the file inside it that could not be deleted.
        EXPECT_EQ(e.path(), folders(kId)[0]);
    }
    EXPECT_TRUE(QFileInfo::exists(stuck));
    EXPECT_FALSE(QFileInfo::exists(folders(kId)[1]));
    EXPECT_FALSE(QFileInfo::exists(folders(kId)[2]));
    // Two of the four seeded settings keys have the account's id in their name and go, although a
    // folder failed.
    EXPECT_EQ(settings.keys().size(), 2);
    EXPECT_EQ(appGroup.keys().size(), 1);
}

TEST_F(PurgeTest, ASymbolicLinkIsRemovedNotFollowed)
{
    const QString outside = env.root() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    TestEnvironment::writeFile(outside + QStringLiteral("/keep.txt"), "keep");
    const QString target = folders(kId)[1];
    // The real folder has to go first, because a link cannot be created under a name that is
    // taken.
    ASSERT_TRUE(QDir(target).removeRecursively());
    ASSERT_TRUE(QFile::link(outside, target));
    purgeLocalAccountData(kId, settings, base(), &appGroup);
    // Asks about the link itself: exists() follows links and would also report false for a link
    // left dangling.
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
}

} // namespace
