/*
 * Asks statvfs for a folder's free bytes and keeps three outcomes apart: failure throws, no block
 * count gives none, a full volume gives 0.
 */
#include "volumecapacity.h"

#include <conversations/records/conversationerror.h>

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>

namespace vesko {

std::optional<qint64> volumeAvailableCapacity(const QString &folder)
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        throw conversationError(QString::fromLocal8Bit(std::strerror(errno)));
    if (info.f_blocks == 0)
        return std::nullopt;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

} // namespace vesko
