// The runs of a command found among the processes: another process of this program run with
// exactly the argument, the youngest by its start time; nothing else counts.
#include "procstat.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace vesko;

namespace {

void writeProcess(const QString &root, const QString &pid, const QByteArray &comm, const QByteArray &cmdline, qint64 startTicks)
{
    QDir().mkpath(root + u'/' + pid);
    const auto write = [&](const char *name, const QByteArray &data) {
        QFile file(root + u'/' + pid + u'/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    };
    write("comm", comm + '\n');
    write("cmdline", cmdline);
    // The start time is field 22: the 20th after the name.
    QByteArray stat = pid.toLatin1() + " (" + comm + ") S";
    for (int field = 4; field < 22; ++field)
        stat += " 0";
    stat += ' ' + QByteArray::number(startTicks) + " 0 0\n";
    write("stat", stat);
}

} // namespace

TEST(ProcStat, TheYoungestRunWithExactlyTheArgumentIsFound)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString proc = root.path();
    const qint64 tick = 1000 / ::sysconf(_SC_CLK_TCK);
    QDir().mkpath(proc + QStringLiteral("/self"));
    QFile self(proc + QStringLiteral("/self/comm"));
    ASSERT_TRUE(self.open(QIODevice::WriteOnly));
    self.write("vesko\n");
    self.close();
    EXPECT_EQ(procstat::youngestRunStartedAtMs("--dictation", proc), std::nullopt) << "none runs";

    writeProcess(proc, QStringLiteral("100"), "vesko", QByteArray("/usr/bin/vesko\0--dictation\0", 27), 500);
    writeProcess(proc, QStringLiteral("101"), "vesko", QByteArray("/usr/bin/vesko\0--dictation\0", 27), 700);
    // Not runs of the command: another program, other arguments, the running application, this
    // process itself.
    writeProcess(proc, QStringLiteral("102"), "bash", QByteArray("bash\0--dictation\0", 17), 900);
    writeProcess(proc, QStringLiteral("103"), "vesko", QByteArray("/usr/bin/vesko\0--dictation\0--tray\0", 34), 900);
    writeProcess(proc, QStringLiteral("104"), "vesko", QByteArray("/usr/bin/vesko\0", 15), 900);
    writeProcess(proc, QString::number(::getpid()), "vesko", QByteArray("/usr/bin/vesko\0--dictation\0", 27), 900);
    QDir().mkpath(proc + QStringLiteral("/sys"));
    EXPECT_EQ(procstat::youngestRunStartedAtMs("--dictation", proc), 700 * tick);

    EXPECT_TRUE(procstat::runsWithExactly(QByteArray("vesko\0--dictation\0", 18), "--dictation"));
    EXPECT_FALSE(procstat::runsWithExactly(QByteArray("vesko\0--dictation", 17), "--dictation"));
    EXPECT_FALSE(procstat::runsWithExactly(QByteArray("\0--dictation\0", 13), "--dictation"));
    EXPECT_FALSE(procstat::runsWithExactly({}, "--dictation"));
}
