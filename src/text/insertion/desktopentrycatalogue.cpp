#include "desktopentrycatalogue.h"

#include "async.h"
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

DesktopEntryCatalogue::~DesktopEntryCatalogue() = default;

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
    // The worker ends with this object (its destructor waits for a running read), and an
    // answer still queued then is dropped with it.
    m_worker->post([this, loader = m_loader] {
        QList<DesktopEntryIdentity> entries = loader ? loader() : QList<DesktopEntryIdentity>();
        QMetaObject::invokeMethod(
            this,
            [this, entries = std::move(entries)]() mutable {
                m_entries = std::move(entries);
                m_loaded = true;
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
