#include "procstat.h"

#include <QFile>

#include <ctime>

#include <unistd.h>

namespace vesko::procstat {

QList<QByteArray> fieldsAfterName(const QByteArray &line)
{
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    return line.mid(close + 1).simplified().split(' ');
}

std::optional<qint32> parent(const QByteArray &line)
{
    const QList<QByteArray> fields = fieldsAfterName(line);
    bool ok = false;
    const qint32 pid = fields.size() >= 2 ? fields.at(1).toInt(&ok) : 0;
    if (!ok || pid <= 0)
        return std::nullopt;
    return pid;
}

std::optional<qint64> startedAtMs(const QString &path)
{
    QFile stat(path);
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The start time is the stat file's field 22, in clock ticks since boot.
    const QList<QByteArray> fields = fieldsAfterName(stat.read(4096));
    bool ok = false;
    const qint64 ticks = fields.value(19).toLongLong(&ok);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!ok || perSecond <= 0)
        return std::nullopt;
    return ticks * 1000 / perSecond;
}

qint64 bootClockMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace vesko::procstat
