// The desktop entries kept for readers that ask often: read off the asking thread, and read
// again when an application folder gains, loses or renames an entry, or is made at all; the
// window system identifies applications by them, so one installed while Vesko runs is known.
#include "browserlauncher.h"
#include "desktopentrycatalogue.h"
#include "desktopentry.h"
#include "x11desktop.h"

#include "coroutinetest.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>
#include <thread>

#include <unistd.h>

using namespace vesko;
using namespace vesko::test;

namespace {

class DesktopEntriesTest : public IsolatedTest {
protected:
    /// The ids of the entries in `folder`, read as the worker reads them; counts its reads
    /// and notes whether one ran on the asking thread.
    x11::DesktopEntryCatalogue::Loader loaderOf(const QString &folder)
    {
        return [this, folder] {
            ++reads;
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                readOnAskingThread = true;
            QList<x11::DesktopEntryIdentity> entries;
            for (const QString &file : QDir(folder).entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name))
                entries.append({file.chopped(8), file.chopped(8), {}, {}});
            return entries;
        };
    }
    static QStringList ids(const QList<x11::DesktopEntryIdentity> &entries)
    {
        QStringList out;
        for (const auto &entry : entries)
            out.append(entry.id);
        return out;
    }
    static void writeEntry(const QString &path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=X\nExec=x\n");
    }
    std::atomic<int> reads{0};
    std::atomic<bool> readOnAskingThread{false};
};

} // namespace

TEST_F(DesktopEntriesTest, EntriesAreReadOnceOffTheAskingThreadAndAgainWhenAFolderChanges)
{
    const QString folder = env.dataHome() + QStringLiteral("/applications");
    ASSERT_TRUE(QDir().mkpath(folder));
    writeEntry(folder + QStringLiteral("/org.telegram.desktop.desktop"));
    std::binary_semaphore firstRead{0};
    x11::DesktopEntryCatalogue catalogue(
        [&, read = loaderOf(folder)] {
            if (reads == 0)
                firstRead.acquire();
            return read();
        },
        {folder});
    EXPECT_FALSE(catalogue.isLoaded());
    EXPECT_TRUE(catalogue.entries().isEmpty()) << "nothing is parsed on the asking thread";
    firstRead.release();
    ASSERT_TRUE(spinUntil([&] { return catalogue.isLoaded(); }));
    EXPECT_EQ(ids(catalogue.entries()), QStringList{QStringLiteral("org.telegram.desktop")});
    for (int i = 0; i < 100; ++i)
        catalogue.entries();
    EXPECT_EQ(reads, 1) << "asking again reads nothing";

    // An application is installed: its entry is renamed into place, as installers do.
    writeEntry(folder + QStringLiteral("/.us.zoom.Zoom.tmp"));
    ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/.us.zoom.Zoom.tmp"), folder + QStringLiteral("/us.zoom.Zoom.desktop")));
    EXPECT_TRUE(spinUntil([&] { return catalogue.entries().size() == 2; })) << ids(catalogue.entries()).join(u',').toStdString();
    // And removed again.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/org.telegram.desktop.desktop")));
    EXPECT_TRUE(spinUntil([&] { return ids(catalogue.entries()) == QStringList{QStringLiteral("us.zoom.Zoom")}; }))
        << ids(catalogue.entries()).join(u',').toStdString();
    EXPECT_FALSE(readOnAskingThread);
}

TEST_F(DesktopEntriesTest, AFolderMadeLaterIsFollowedFromItsParent)
{
    const QString folder = env.dataHome() + QStringLiteral("/later/applications");
    x11::DesktopEntryCatalogue catalogue(loaderOf(folder), {folder});
    ASSERT_TRUE(spinUntil([&] { return catalogue.isLoaded(); }));
    EXPECT_EQ(catalogue.watchedPaths(), QStringList{env.dataHome()});
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(spinUntil([&] { return catalogue.watchedPaths().contains(folder); }))
        << catalogue.watchedPaths().join(u',').toStdString();
    writeEntry(folder + QStringLiteral("/org.gnome.Evolution.desktop"));
    EXPECT_TRUE(spinUntil([&] { return ids(catalogue.entries()) == QStringList{QStringLiteral("org.gnome.Evolution")}; }))
        << ids(catalogue.entries()).join(u',').toStdString();
}

TEST_F(DesktopEntriesTest, TheCatalogueGoesWhileAReadRuns)
{
    std::binary_semaphore gate{0};
    std::atomic<bool> started{false};
    auto catalogue = std::make_unique<x11::DesktopEntryCatalogue>(
        [&] {
            started = true;
            gate.acquire();
            return QList<x11::DesktopEntryIdentity>{{QStringLiteral("a"), QStringLiteral("a"), {}, {}}};
        },
        QStringList{env.dataHome()});
    ASSERT_TRUE(spinUntil([&] { return started.load(); }));
    std::thread release([&] { gate.release(); });
    catalogue.reset(); // waits for the running read; its answer goes with the catalogue
    release.join();
    QCoreApplication::processEvents();
}

TEST_F(DesktopEntriesTest, AReaderWaitsForTheFirstReadOnAnyThread)
{
    std::binary_semaphore gate{0};
    x11::DesktopEntryCatalogue catalogue(
        [&] {
            gate.acquire();
            return QList<x11::DesktopEntryIdentity>{{QStringLiteral("a"), QStringLiteral("a"), {}, {}}};
        },
        QStringList{env.dataHome()});
    QStringList seenElsewhere;
    std::thread reader([&] { seenElsewhere = ids(catalogue.waitForEntries()); });
    EXPECT_TRUE(catalogue.entries().isEmpty());
    gate.release();
    // The owner's thread waits without turning its event loop: the worker hands the entries over.
    EXPECT_EQ(ids(catalogue.waitForEntries()), QStringList{QStringLiteral("a")});
    reader.join();
    EXPECT_EQ(seenElsewhere, QStringList{QStringLiteral("a")});
    EXPECT_TRUE(catalogue.isLoaded());
}

TEST_F(DesktopEntriesTest, TheWindowSystemKnowsAnApplicationInstalledWhileItRuns)
{
    // This process, as an application: identified by its executable until an entry runs it.
    const QString executable = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName();
    const qint32 pid = qint32(::getpid());
    const QString folder = env.dataHome() + QStringLiteral("/applications");
    x11::DesktopEntryCatalogue catalogue; // the installed entries and the XDG folders
    X11WindowSystem windows(&catalogue);
    const auto before = windows.application(pid);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->identity, executable);

    ASSERT_TRUE(QDir().mkpath(folder));
    QFile entry(folder + QStringLiteral("/.org.example.Tests.tmp"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(desktopEntryText({{QStringLiteral("Type"), QStringLiteral("Application")},
                                  {QStringLiteral("Name"), QStringLiteral("Tests")},
                                  {QStringLiteral("Name[ru]"), QStringLiteral("Проверки")},
                                  {QStringLiteral("Exec"), executable + QStringLiteral(" %U")}}));
    entry.close();
    ASSERT_TRUE(QFile::rename(entry.fileName(), folder + QStringLiteral("/org.example.Tests.desktop")));
    ASSERT_TRUE(spinUntil([&] { return windows.application(pid)->identity == QStringLiteral("org.example.Tests"); }))
        << windows.application(pid)->identity.toStdString();
    EXPECT_EQ(windows.application(pid)->name, QStringLiteral("Проверки"));

    // And uninstalled.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/org.example.Tests.desktop")));
    EXPECT_TRUE(spinUntil([&] { return windows.application(pid)->identity == executable; }))
        << windows.application(pid)->identity.toStdString();
}

// The launcher a person asks for when a browser shows Vesko no page: the browser's own entry
// with the switch on every Exec line, marked Vesko's, and gone again on request; a file of
// the person's own is never touched.
TEST_F(DesktopEntriesTest, ABrowsersLauncherIsMadeOnlyAsVeskosOwnAndRemovedAgain)
{
    const QString system = env.root() + QStringLiteral("/system");
    const QByteArray before = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", system.toUtf8());
    const QByteArray chromium = QByteArrayLiteral(
        "[Desktop Entry]\nName=Chromium Web Browser\nExec=/usr/bin/chromium %U\nType=Application\n"
        "\n[Desktop Action new-window]\nName=New Window\nExec=\"/usr/bin/chromium\" --new-window\n");
    TestEnvironment::writeFile(system + QStringLiteral("/applications/chromium.desktop"), chromium);
    const QString own = env.dataHome() + QStringLiteral("/applications/chromium.desktop");

    EXPECT_TRUE(browserlauncher::installed().isEmpty());
    EXPECT_EQ(browserlauncher::install(QStringLiteral("chromium")), std::nullopt);
    const QByteArray made = TestEnvironment::readFile(own);
    EXPECT_TRUE(made.contains("Exec=/usr/bin/chromium --force-renderer-accessibility %U")) << made.constData();
    EXPECT_TRUE(made.contains("Exec=\"/usr/bin/chromium\" --force-renderer-accessibility --new-window")) << made.constData();
    EXPECT_TRUE(browserlauncher::isLauncher(made));
    ASSERT_EQ(browserlauncher::installed().size(), 1);
    EXPECT_EQ(browserlauncher::installed().constFirst().name, QStringLiteral("Chromium Web Browser"));
    // Made again, it stays one launcher with one switch.
    EXPECT_EQ(browserlauncher::install(QStringLiteral("chromium")), std::nullopt);
    EXPECT_EQ(TestEnvironment::readFile(own).count("--force-renderer-accessibility"), 2);
    EXPECT_TRUE(browserlauncher::remove(QStringLiteral("chromium")));
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_TRUE(browserlauncher::installed().isEmpty());

    // The person's own entry of that name: kept, and no launcher is made over it.
    const QByteArray mine = QByteArrayLiteral("[Desktop Entry]\nName=Мой Chromium\nExec=/usr/bin/chromium --incognito\n");
    TestEnvironment::writeFile(own, mine);
    EXPECT_TRUE(browserlauncher::install(QStringLiteral("chromium")).has_value());
    EXPECT_FALSE(browserlauncher::remove(QStringLiteral("chromium")));
    EXPECT_EQ(TestEnvironment::readFile(own), mine);

    // A name that could lead out of the folder, or a browser without an entry.
    EXPECT_TRUE(browserlauncher::install(QStringLiteral("../chromium")).has_value());
    EXPECT_TRUE(browserlauncher::install(QStringLiteral("nowhere")).has_value());
    EXPECT_FALSE(browserlauncher::launcherEntry("Name=no group\n"));
    EXPECT_FALSE(browserlauncher::launcherEntry("[Desktop Entry]\nName=no Exec\n"));
    qputenv("XDG_DATA_DIRS", before);
}
