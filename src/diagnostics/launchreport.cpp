/*
 * Prints launch times and then idle memory to standard output, and ends by signalling its own
 * process. The second time counts from the construction of this object, so it matches the start of
 * main only when the object is built there first.
 */
#include "launchreport.h"

#include "procstat.h"

#include <QFile>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace vesko {

LaunchReport::LaunchReport()
    : m_enabled(qEnvironmentVariable("VESKO_LAUNCH_REPORT") == QLatin1String("1"))
{
    m_sinceMain.start();
}

void LaunchReport::trayReady()
{
    if (!m_enabled)
        return;
    // Measured once the event loop has turned with the tray shown.
    QTimer::singleShot(0, [this] {
        std::printf("launch_to_tray_ms=%.1f main_to_tray_ms=%.1f\n", millisecondsSinceProcessStart(),
                    m_sinceMain.nsecsElapsed() / 1e6);
        // Output to a pipe is fully buffered, so the flush lets a reader see the figures at once.
        std::fflush(stdout);
        QTimer::singleShot(2000, [] {
            std::printf("idle_rss_kb=%ld\n", residentKilobytes());
            std::fflush(stdout);
            ::kill(::getpid(), SIGTERM);
        });
    });
}

long LaunchReport::residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // "VmRSS:  5120 kB" loses its six-character label, is trimmed to "5120 kB" and gives 5120.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

double LaunchReport::millisecondsSinceProcessStart()
{
    const auto started = procstat::startedAtMs();
    return started ? double(procstat::bootClockMs() - *started) : -1;
}

} // namespace vesko
