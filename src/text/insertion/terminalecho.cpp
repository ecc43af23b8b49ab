#include "terminalecho.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace vesko::terminalecho {

namespace {
/// The parent's pid from a /proc/<pid>/stat line: the field after the state, past the name's
/// closing parenthesis (a name may hold spaces and parentheses itself).
pid_t parentOf(const QByteArray &stat)
{
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 2)
        return -1;
    bool ok = false;
    const pid_t parent = pid_t(fields.at(1).toLong(&ok));
    return ok ? parent : -1;
}
} // namespace

QStringList childTtys(pid_t pid, const QString &procRoot)
{
    QStringList ttys;
    if (pid <= 0)
        return ttys;
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        entry.toLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(procRoot + u'/' + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        if (parentOf(stat.read(1024)) != pid)
            continue;
        for (int fd = 0; fd < 3; ++fd) {
            const QString target = QFileInfo(procRoot + u'/' + entry + QStringLiteral("/fd/") + QString::number(fd)).symLinkTarget();
            if (target.startsWith(QLatin1String("/dev/pts/")) && !ttys.contains(target))
                ttys.append(target);
        }
    }
    return ttys;
}

bool readsHidden(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios mode{};
    const bool read = ::tcgetattr(fd, &mode) == 0;
    ::close(fd);
    return read && (mode.c_lflag & ICANON) && !(mode.c_lflag & ECHO);
}

bool asksForPassword(pid_t pid)
{
    const QStringList ttys = childTtys(pid);
    return std::any_of(ttys.cbegin(), ttys.cend(), [](const QString &tty) { return readsHidden(tty); });
}

} // namespace vesko::terminalecho
