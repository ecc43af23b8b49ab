// The desktop entries kept for readers that ask often: read off the asking thread, and read
// again when an application folder gains, loses or renames an entry, or is made at all.
#include "desktopentrycatalogue.h"

#include "coroutinetest.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>
#include <thread>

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
    x11::DesktopEntryCatalogue catalogue(loaderOf(folder), {folder});
    EXPECT_FALSE(catalogue.isLoaded());
    EXPECT_TRUE(catalogue.entries().isEmpty()) << "nothing is parsed on the asking thread";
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
