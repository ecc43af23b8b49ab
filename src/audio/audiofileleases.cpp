/*
 * Keeps a process-wide table from lease token to standardised paths and deletes a file only if no
 * lease covers it. One mutex guards the table.
 */
#include "audiofileleases.h"

#include "audiocaptureerror.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vesko {

AudioFileLeases &AudioFileLeases::shared()
{
    static AudioFileLeases leases;
    return leases;
}

QString AudioFileLeases::standardise(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

QUuid AudioFileLeases::lease(const QStringList &paths)
{
    std::lock_guard guard(m_lock);
    const QUuid token = QUuid::createUuid();
    QStringList standard;
    for (const auto &p : paths)
        standard << standardise(p);
    m_leases.emplace(token, standard);
    return token;
}

void AudioFileLeases::release(const QUuid &token)
{
    // Erasing an unknown or already released token does nothing.
    std::lock_guard guard(m_lock);
    m_leases.erase(token);
}

// Takes no lock itself: removeIfNotLeased already holds the non-recursive mutex, and locking again
// would deadlock.
bool AudioFileLeases::isLeased(const QString &p) const
{
    for (const auto &[token, paths] : m_leases) {
        for (const auto &u : paths) {
            const QString lower = u.toLower();
            // The added slash limits folder matches to real children: "/a/rec" covers
            // "/a/rec/1.wav" but not "/a/rec2.wav".
            if (p == lower || p.startsWith(lower + QLatin1Char('/')))
                return true;
        }
    }
    return false;
}

bool AudioFileLeases::removeIfNotLeased(const QString &path)
{
    // Held across both test and unlink, so no lease can be added between them.
    std::lock_guard guard(m_lock);
    if (isLeased(standardise(path).toLower()))
        return false;
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        throw AudioNativeError(QStringLiteral("POSIX"), errno, QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}

} // namespace vesko
