#pragma once
// @brief Whether a terminal is asking for a password: the program it runs turned the tty's echo
// off while it reads a line (sudo, ssh, `read -s`), as a password field hides what is typed.
//
// The terminal's ttys are those whose master side it holds, as the kernel names them in /proc
// (its fds on /dev/ptmx and their tty-index); each is opened without becoming anybody's
// controlling tty and its mode read. Echo off with line
// editing on (canonical mode) is a password prompt; a shell's line editor, a pager or an
// editor turn both off, and those are no prompt. Only local terminals are seen: a prompt inside
// ssh's session or tmux lives on a tty that is not the terminal's.

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace vesko::terminalecho {

/// The ttys (/dev/pts/N) whose master side `pid` holds.
QStringList terminalTtys(pid_t pid, const QString &procRoot = QStringLiteral("/proc"));
/// Whether the tty at `path` is reading a line with its echo off; false when it cannot be read.
bool readsHidden(const QString &path);
/// Whether any tty of the terminal `pid` reads hidden.
bool asksForPassword(pid_t pid);

} // namespace vesko::terminalecho
