/*
 * Carries POSIX signals into Qt through a process-wide socket pair: onSignal writes to g_fds[0],
 * and a notifier on g_fds[1] wakes the event loop for readSignals. The pair is global because a
 * handler receives no object pointer. It must exist before watch() installs the handler, so
 * watch() returns false when the constructor could not create it.
 */
#include "unixsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vesko::shell {

namespace {
int g_fds[2] = {-1, -1};

void onSignal(int signal)
{
    const unsigned char byte = static_cast<unsigned char>(signal);
    // The handler may interrupt code that is about to read errno, so write() must not leave its
    // own value there.
    const int saved = errno;
    [[maybe_unused]] auto written = ::write(g_fds[0], &byte, 1);
    errno = saved;
}
} // namespace

UnixSignalWatcher::UnixSignalWatcher(QObject *parent)
    : QObject(parent)
{
    if (g_fds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0) {
        g_fds[0] = g_fds[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::readSignals);
}

UnixSignalWatcher::~UnixSignalWatcher()
{
    // Restores the default action, so a later signal ends the process instead of going into a pair
    // nobody reads.
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        ::sigaction(s, &action, nullptr);
    }
}

bool UnixSignalWatcher::watch(int signal)
{
    if (!m_notifier)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(signal, &action, nullptr) == 0;
}

void UnixSignalWatcher::readSignals()
{
    unsigned char byte = 0;
    // One wake-up may cover several signals; the non-blocking read ends the loop once the pair is
    // drained.
    while (::read(g_fds[1], &byte, 1) == 1)
        Q_EMIT received(int(byte));
}

} // namespace vesko::shell

#include "moc_unixsignals.cpp"
