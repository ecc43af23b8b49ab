#pragma once
// @brief What a process's line in /proc (/proc/<pid>/stat) says: "pid (name) state ppid ...",
// where the name may hold spaces and parentheses of its own; and the boot clock it counts in.
//
//   const auto parent = procstat::parent(statLine);          // from the text of a stat file
//   const auto age = procstat::bootClockMs() - *procstat::startedAtMs();

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace vesko::procstat {

/// The fields after the process's name, the state first (the stat file's third field).
QList<QByteArray> fieldsAfterName(const QByteArray &line);
/// The parent's process id; none when the line says none (0) or cannot be read.
std::optional<qint32> parent(const QByteArray &line);
/// When the process of the stat file at `path` started, in ms of the boot clock.
std::optional<qint64> startedAtMs(const QString &path = QStringLiteral("/proc/self/stat"));
/// Now on the boot clock (CLOCK_BOOTTIME), in ms: the clock of the start times.
qint64 bootClockMs();
/// Whether a /proc cmdline ("program\0argument\0") is a run with exactly `argument`.
bool runsWithExactly(const QByteArray &cmdline, const QByteArray &argument);
/// When the youngest other process of this program run with exactly `argument` started (ms of
/// the boot clock); none when no such process runs. `procRoot` is where /proc is (tests).
std::optional<qint64> youngestRunStartedAtMs(const QByteArray &argument, const QString &procRoot = QStringLiteral("/proc"));

} // namespace vesko::procstat
