#pragma once
// @brief The identities of the installed desktop entries, kept for readers that ask often (the
// call detector asks once a second while a microphone is in use, the window system at every
// dictation): read once on a worker thread, and read again there whenever an application
// folder changes, so an asking thread never parses a file and an install is noticed.
//
//   x11::DesktopEntryCatalogue &catalogue = x11::DesktopEntryCatalogue::shared();
//   const auto entries = catalogue.entries();          // the last read; empty before the first
//   const auto ready = catalogue.waitForEntries();     // the same, once the first read ended
//
// @note Made on a thread with an event loop (it follows the folders there); read from any.

#include "x11desktop.h"

#include <QObject>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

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

    /// The process's catalogue of the installed entries, made on first use (on the main
    /// thread) and kept until the process ends.
    static DesktopEntryCatalogue &shared();

    /// The entries of the last read that ended; empty before the first. Any thread.
    QList<DesktopEntryIdentity> entries() const;
    /// The same, after waiting for the first read to end (any thread, the owner's too: a read
    /// needs nothing of it).
    QList<DesktopEntryIdentity> waitForEntries() const;
    /// The first read has ended. Any thread.
    bool isLoaded() const;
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
    mutable std::mutex m_entriesLock; // guards m_entries and m_loaded, written by the worker
    mutable std::condition_variable m_firstRead;
    QList<DesktopEntryIdentity> m_entries;
    bool m_loaded = false;
    bool m_reading = false; // the owner's thread, as the flag below
    bool m_changedWhileReading = false;
};

} // namespace vesko::x11
