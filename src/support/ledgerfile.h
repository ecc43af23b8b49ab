#pragma once
// @brief A ledger kept in one file and changed read-modify-write under a lock file beside it.
//
// Every change locks "<folder>/<lock name>" (FileLock, exclusive, never deleted), reads
// "<folder>/<file name>", applies the change and writes the file atomically (0600) when the
// change altered its encoding or no file was there. A file that does not decode is never
// repaired in place: it is moved aside ("<file name>.damaged-<ms>[-n]") and the change starts
// from an empty ledger, so one bad file never stops its owner for good.
//
//   LedgerFile::edit<Ledger>({folder, "events.lock", "events.json"}, decodeLedger, encodeLedger,
//                            [&](Ledger &l) { l.pending.push_back(event); });
#include "filelock.h"
#include "jsoncoding.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace vesko {

class LedgerFile {
public:
    struct Place {
        QString folder;
        QString lockName;
        QString fileName;
        /// Marks the file as not worth backing up after each write.
        bool excludeFromBackup = false;
        /// Told the folder whenever a damaged file was moved aside.
        std::function<void(const QString &folder)> movedAside;
    };

    /// Creates the folder (private) and waits for the lock. Throws FileSystemError.
    explicit LedgerFile(Place place);

    /// The file's bytes; none when there is no file. Throws FileSystemError.
    std::optional<QByteArray> read() const;
    /// Moves the file aside. Throws FileSystemError.
    void moveAside();
    /// Writes `after` unless it equals `before` and the file is there. Throws FileSystemError.
    void write(const QByteArray &before, const QByteArray &after);

    /// One locked read-modify-write; `decode` throws json::DecodeError for a damaged file.
    template<typename Ledger>
    static void edit(Place place, Ledger (*decode)(const QByteArray &), QByteArray (*encode)(const Ledger &),
                     const std::function<void(Ledger &)> &change)
    {
        LedgerFile file(std::move(place));
        Ledger ledger{};
        if (const std::optional<QByteArray> bytes = file.read()) {
            try {
                ledger = decode(*bytes);
            } catch (const json::DecodeError &) {
                file.moveAside();
            }
        }
        const QByteArray before = encode(ledger);
        change(ledger);
        file.write(before, encode(ledger));
    }

private:
    static QString preparedLockPath(const Place &place);

    Place m_place;
    QString m_path;
    FileLock m_lock;
};

} // namespace vesko
