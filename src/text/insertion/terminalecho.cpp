/*
 * Finds the ttys whose master side a process holds by reading its fd and fdinfo entries, then
 * opens a tty and checks its line mode. asksForPassword() joins both steps and stops at the first
 * tty that reads hidden. Whatever cannot be opened or read is passed over, so a failure looks like
 * "no prompt".
 */
#include "terminalecho.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace vesko::terminalecho {


QStringList terminalTtys(pid_t pid, const QString &procRoot)
{
    QStringList ttys;
    if (pid <= 0)
        return ttys;
    // A terminal holds the master side of each of its ttys; the kernel names the tty of each.
    const QString fds = procRoot + u'/' + QString::number(pid) + QStringLiteral("/fd");
    const QStringList entries = QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : entries) {
        const QString target = QFileInfo(fds + u'/' + fd).symLinkTarget();
        if (target != QLatin1String("/dev/ptmx") && target != QLatin1String("/dev/pts/ptmx"))
            continue;
        QFile info(procRoot + u'/' + QString::number(pid) + QStringLiteral("/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : info.read(4096).split('\n')) {
            if (!line.startsWith("tty-index:"))
                continue;
            bool ok = false;
            // The prefix is 10 characters long: "tty-index:" followed by a tab and 3 gives
            // /dev/pts/3.
            const int index = line.mid(10).trimmed().toInt(&ok);
            const QString tty = QStringLiteral("/dev/pts/") + QString::number(index);
            if (ok && index >= 0 && !ttys.contains(tty))
                ttys.append(tty);
        }
    }
    return ttys;
}

bool readsHidden(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from waiting for the line; O_CLOEXEC keeps the descriptor out of
    // programs started meanwhile.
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
    const QStringList ttys = terminalTtys(pid);
    return std::any_of(ttys.cbegin(), ttys.cend(), [](const QString &tty) { return readsHidden(tty); });
}

} // namespace vesko::terminalecho
