#pragma once
// Audio files handed to a longer-running consumer are leased, so code that deletes
// recordings leaves them alone. A lease covers each of its paths and, for a folder, every
// file below it; paths compare lower-cased after standardisation.

#include <QString>
#include <QStringList>
#include <QUuid>

#include <map>
#include <mutex>

namespace vesko {

class AudioFileLeases {
public:
    static AudioFileLeases &shared();

    QUuid lease(const QStringList &paths);
    void release(const QUuid &token);
    /// Deletes the file unless it is leased; true when deleted, false when left alone.
    /// Throws AudioNativeError with the file system's error when deletion fails.
    bool removeIfNotLeased(const QString &path);
    /// The lease test of a standardised, lower-cased path; the caller holds lock().
    bool isLeased(const QString &lowerStandardPath) const;
    std::mutex &lock() { return m_lock; }

    /// Current- and parent-folder components resolved, absolute.
    static QString standardise(const QString &path);

private:
    std::mutex m_lock;
    std::map<QUuid, QStringList> m_leases;
};

} // namespace vesko
