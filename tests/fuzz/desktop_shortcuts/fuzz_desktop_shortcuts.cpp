// What gsettings prints of GNOME's custom shortcut list (a GVariant text of type as), as
// Vesko's GNOME shortcut reads it before adding or removing its own entry; a browser's
// desktop entry, as its launcher is made from it; and the times the desktop ran the
// shortcut's command at and they reached Vesko at, as its presses are told apart by them; and
// the lines `gsettings monitor` prints of GNOME's keyboard settings, as the repeat pace is
// followed from them.
#include "fuzzentry.h"

#include "virtualclock.h"

#include <dictation/hotkey/desktopshortcutpresses.h>
#include <dictation/hotkey/gnomeshortcut.h>
#include <dictation/hotkey/keyboardrepeatwatch.h>
#include <support/procstat.h>
#include <text/insertion/browserlauncher.h>

#include <cstdlib>

namespace vesko::fuzz {

namespace {

/// The input as runs of the command: for each two bytes, the gap after the run before and how
/// late it arrived (10 ms each); the first byte picks hold or toggle.
void shortcutRuns(const QByteArray &input)
{
    using std::chrono::milliseconds;
    if (input.isEmpty())
        return;
    VirtualClock clock;
    hotkey::DesktopShortcutPresses presses(clock);
    const bool holds = (quint8(input[0]) & 1) == 0;
    presses.setMode(holds ? hotkey::RecordingMode::holdToTalk : hotkey::RecordingMode::toggle);
    presses.setRepeat({true, milliseconds(500), milliseconds(10 + quint8(input[0]) / 2)});
    // What the app does: a start only while nothing records, a stop only while one does.
    bool recording = false;
    presses.onStart = [&] { recording = true; };
    presses.onStop = [&] { return std::exchange(recording, false); };
    presses.onToggle = [&] { recording = !recording; };
    // The second bit lets the runs on their way be seen, as the processes under way are.
    std::vector<std::pair<Duration, Duration>> runs; // ran, arrives
    if (quint8(input[0]) & 2)
        presses.runUnderWay = [&]() -> std::optional<Duration> {
            std::optional<Duration> youngest;
            for (const auto &[ranAt, arrivesAt] : runs)
                if (ranAt <= clock.uptimeNow() && arrivesAt > clock.uptimeNow())
                    youngest = std::max(youngest.value_or(ranAt), ranAt);
            return youngest;
        };
    const Duration from = clock.uptimeNow();
    Duration ran = from;
    for (qsizetype i = 1; i + 1 < input.size(); i += 2) {
        ran += milliseconds(10 * quint8(input[i]));
        const Duration arrives = ran + milliseconds(10 * quint8(input[i + 1]));
        runs.emplace_back(ran, arrives);
        // Runs reach Vesko in the order they arrive; one that ran earlier may come after.
        clock.advance(std::max(Duration{0}, arrives - clock.uptimeNow()));
        presses.press(std::min(ran, clock.uptimeNow()));
    }
    // Once no run comes, the chord is up, nothing waits, and a hold's dictation has ended
    // unless a tap latched it.
    clock.advance(std::chrono::seconds(30));
    if (presses.isHeld() || clock.pendingTimers() != 0)
        std::abort();
    if (holds && recording && !presses.isLatched())
        std::abort();
}

} // namespace

int desktopShortcuts(const QByteArray &input)
{
    shortcutRuns(input);
    // Each monitor line leaves a pace the presses can count with.
    hotkey::DesktopShortcutPresses::Repeat repeat;
    for (const QByteArray &line : input.split('\n')) {
        hotkey::KeyboardRepeatWatch::applyMonitorLine(QString::fromUtf8(line), repeat);
        if (repeat.delay <= Duration{0} || repeat.interval <= Duration{0} || repeat.delay > std::chrono::seconds(10)
            || repeat.interval > std::chrono::seconds(10))
            std::abort();
    }
    // A process's command line as /proc gives it, read for the runs on their way.
    if (procstat::runsWithExactly(input, QByteArrayLiteral("--dictation")) && !input.contains("--dictation"))
        std::abort();
    // A launcher is Vesko's, runs every program with the switch, and is made the same again.
    if (const auto launcher = browserlauncher::launcherEntry(input)) {
        if (!browserlauncher::isLauncher(*launcher) || !launcher->contains(browserlauncher::kSwitch))
            std::abort();
        if (browserlauncher::launcherEntry(*launcher) != launcher)
            std::abort();
    }
    const auto paths = hotkey::GnomeShortcut::parsePaths(QString::fromUtf8(input));
    if (!paths)
        return 0;
    // What is read is written back the same.
    if (hotkey::GnomeShortcut::parsePaths(hotkey::GnomeShortcut::formatPaths(*paths)) != paths)
        std::abort();
    return 0;
}

} // namespace vesko::fuzz
