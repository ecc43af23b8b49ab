#include "desktopentrycatalogue.h"

#include "serialexecutor.h"
#include "desktopentry.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>

namespace vesko::x11 {

DesktopEntryCatalogue::DesktopEntryCatalogue(QObject *parent)
    : DesktopEntryCatalogue(&loadDesktopEntries, applicationFolders(), parent)
{
}

DesktopEntryCatalogue::DesktopEntryCatalogue(Loader loader, QStringList folders, QObject *parent)
    : QObject(parent)
    , m_loader(std::move(loader))
    , m_folders(std::move(folders))
    , m_worker(std::make_unique<SerialExecutor>(QStringLiteral("vesko.desktop-entries")))
    , m_watcher(new QFileSystemWatcher(this))
{
    // A folder's own change (an entry added, removed or renamed into place) and a parent's
    // (the folder itself made or removed) both mean another read.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &DesktopEntryCatalogue::folderChanged);
    watchFolders();
    read();
}

DesktopEntryCatalogue::~DesktopEntryCatalogue()
{
    // A running read ends before the entries it writes go.
    m_worker.reset();
}

DesktopEntryCatalogue &DesktopEntryCatalogue::shared()
{
    static DesktopEntryCatalogue *catalogue = new DesktopEntryCatalogue();
    return *catalogue;
}

QList<DesktopEntryIdentity> DesktopEntryCatalogue::entries() const
{
    std::lock_guard guard(m_entriesLock);
    return m_entries;
}

QList<DesktopEntryIdentity> DesktopEntryCatalogue::waitForEntries() const
{
    std::unique_lock guard(m_entriesLock);
    m_firstRead.wait(guard, [this] { return m_loaded; });
    return m_entries;
}

bool DesktopEntryCatalogue::isLoaded() const
{
    std::lock_guard guard(m_entriesLock);
    return m_loaded;
}

QStringList DesktopEntryCatalogue::watchedPaths() const { return m_watcher->directories(); }

void DesktopEntryCatalogue::watchFolders()
{
    QStringList wanted;
    for (const QString &folder : std::as_const(m_folders)) {
        QString path = QDir::cleanPath(folder);
        while (!path.isEmpty() && !QFileInfo(path).isDir()) {
            const QString parent = QFileInfo(path).path();
            if (parent == path)
                break;
            path = parent;
        }
        if (!path.isEmpty() && QFileInfo(path).isDir() && !wanted.contains(path))
            wanted.append(path);
    }
    const QStringList watched = m_watcher->directories();
    for (const QString &path : watched) {
        if (!wanted.contains(path))
            m_watcher->removePath(path);
    }
    for (const QString &path : std::as_const(wanted)) {
        if (!watched.contains(path))
            m_watcher->addPath(path);
    }
}

void DesktopEntryCatalogue::folderChanged()
{
    watchFolders();
    // A burst of changes (a package installing several entries) costs at most one more read.
    if (m_reading) {
        m_changedWhileReading = true;
        return;
    }
    read();
}

void DesktopEntryCatalogue::read()
{
    m_reading = true;
    m_changedWhileReading = false;
    // The worker publishes the entries itself, so a reader waiting on the owner's thread gets
    // them; it ends with this object (the destructor waits for a running read), and a
    // notice still queued then is dropped with it.
    m_worker->post([this, loader = m_loader] {
        QList<DesktopEntryIdentity> entries = loader ? loader() : QList<DesktopEntryIdentity>();
        {
            std::lock_guard guard(m_entriesLock);
            m_entries = std::move(entries);
            m_loaded = true;
        }
        m_firstRead.notify_all();
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_reading = false;
                if (m_changedWhileReading)
                    read();
                Q_EMIT loaded();
            },
            Qt::QueuedConnection);
    });
}

} // namespace vesko::x11

#include "moc_desktopentrycatalogue.cpp"
