#include "terminalecho.h"

#include "procstat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace vesko::terminalecho {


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
        if (procstat::parent(stat.read(1024)) != pid)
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
