#pragma once
// @brief The identities of the installed desktop entries, kept for readers that ask often (the
// call detector asks once a second while a microphone is in use): read once on a worker
// thread, and read again there whenever an application folder changes, so the asking thread
// never parses a file.
//
//   x11::DesktopEntryCatalogue catalogue;         // starts reading at once
//   const auto entries = catalogue.entries();     // the last read; empty before the first
//
// @note Lives and is asked on the thread that made it.

#include "x11desktop.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QFileSystemWatcher;

namespace vesko {
class SerialExecutor;
}

namespace vesko::x11 {

class DesktopEntryCatalogue final : public QObject {
    Q_OBJECT
public:
    using Loader = std::function<QList<DesktopEntryIdentity>()>;

    /// Reads with `loader` (run on the worker) and follows `folders`: the XDG application
    /// folders and loadDesktopEntries() unless given.
    explicit DesktopEntryCatalogue(QObject *parent = nullptr);
    DesktopEntryCatalogue(Loader loader, QStringList folders, QObject *parent = nullptr);
    ~DesktopEntryCatalogue() override;

    /// The entries of the last read that ended; empty before the first.
    QList<DesktopEntryIdentity> entries() const { return m_entries; }
    /// The first read has ended.
    bool isLoaded() const { return m_loaded; }
    /// The paths watched now: each folder that exists, else its nearest existing parent (so a
    /// folder made later is noticed).
    QStringList watchedPaths() const;

Q_SIGNALS:
    /// A read ended and its entries are in.
    void loaded();

private:
    void read();
    void folderChanged();
    void watchFolders();

    Loader m_loader;
    QStringList m_folders;
    std::unique_ptr<SerialExecutor> m_worker;
    QFileSystemWatcher *m_watcher = nullptr;
    QList<DesktopEntryIdentity> m_entries;
    bool m_loaded = false;
    bool m_reading = false;
    bool m_changedWhileReading = false;
};

} // namespace vesko::x11
