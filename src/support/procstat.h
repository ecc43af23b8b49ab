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

} // namespace vesko::procstat
