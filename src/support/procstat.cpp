#include "procstat.h"

#include <QDir>
#include <QFile>

#include <algorithm>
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

bool runsWithExactly(const QByteArray &cmdline, const QByteArray &argument)
{
    // Two arguments and the empty rest after the last terminator.
    const QList<QByteArray> arguments = cmdline.split('\0');
    return arguments.size() == 3 && !arguments.at(0).isEmpty() && arguments.at(1) == argument && arguments.at(2).isEmpty();
}

std::optional<qint64> youngestRunStartedAtMs(const QByteArray &argument, const QString &procRoot)
{
    const auto read = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
    };
    // The program is known by its name in the kernel's table, which an update of its file
    // leaves as it was.
    const QByteArray own = read(procRoot + QStringLiteral("/self/comm")).trimmed();
    const QString self = QString::number(::getpid());
    if (own.isEmpty())
        return std::nullopt;
    std::optional<qint64> youngest;
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        entry.toInt(&numeric);
        if (!numeric || entry == self)
            continue;
        const QString dir = procRoot + u'/' + entry;
        // The short name first: most processes are another program's.
        if (read(dir + QStringLiteral("/comm")).trimmed() != own)
            continue;
        if (!runsWithExactly(read(dir + QStringLiteral("/cmdline")), argument))
            continue;
        if (const auto started = startedAtMs(dir + QStringLiteral("/stat")))
            youngest = std::max(youngest.value_or(*started), *started);
    }
    return youngest;
}

} // namespace vesko::procstat
