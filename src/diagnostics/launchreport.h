#pragma once
// @brief The launch figures the benchmark reads: with VESKO_LAUNCH_REPORT=1 the application
// prints, on standard output, the time from process start to a ready tray (once the event loop
// has run after the tray is shown) and, two seconds later, its resident memory, then asks itself
// to quit through the ordinary quit path (SIGTERM).

#include <QElapsedTimer>

namespace vesko {

class LaunchReport {
public:
    LaunchReport();
    bool enabled() const { return m_enabled; }
    void trayReady();

    /// Resident set size of this process in kB, from /proc/self/status.
    static long residentKilobytes();
    /// Milliseconds since the kernel started this process.
    static double millisecondsSinceProcessStart();

private:
    bool m_enabled = false;
    QElapsedTimer m_sinceMain;
};

} // namespace vesko
