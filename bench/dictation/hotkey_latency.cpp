// Latency from an X key event to the hotkey callback on the main thread, for a grabbed chord
// (F5) and for a modifier-only key seen through XInput2 raw events (right Ctrl). Key events
// are injected with XTest; the time runs from sending the event to the callback. Needs an X
// display (scripts/bench runs it inside the test desktop).
#include "hotkeymanager.h"
#include "x11hotkeytap.h"
#include "virtualclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <vector>

using namespace vesko;
using namespace vesko::hotkey;

namespace {

using SteadyClock = std::chrono::steady_clock;

// One case's results, in microseconds.
struct Figures {
    double min, mean, p50, p95, max;
};

// Sorts its own copy and picks by index: of 500 samples p50 is index 250 and p95 is index 475. The
// list must not be empty.
Figures summarise(std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    const double mean = std::accumulate(us.begin(), us.end(), 0.0) / double(us.size());
    return {us.front(), mean, us[us.size() / 2], us[us.size() * 95 / 100], us.back()};
}

// The flag is taken by reference because the callbacks set it while processEvents runs here; a
// copy would never change. Returns false once 2 s have passed without it.
bool spinUntil(const bool &flag)
{
    QElapsedTimer timer;
    timer.start();
    while (!flag) {
        if (timer.elapsed() > 2000)
            return false;
        // Without a time limit this call returns as soon as no events are pending, so the loop
        // polls instead of sleeping and adds little delay of its own to the samples.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("dictation_hotkey_latency: no X display, skipped\n");
        return 0;
    }
    QLoggingCategory::setFilterRules(QStringLiteral("com.orvantelisoft.vesko.mac.Hotkey.info=false\n"
                                                    "com.orvantelisoft.vesko.mac.Hotkey.debug=false"));
    xcb_connection_t *conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn)) {
        std::printf("dictation_hotkey_latency: cannot open the display\n");
        return 1;
    }
    // The flush matters: xcb buffers requests, and an unsent key event would leave spinUntil
    // waiting until it times out.
    auto fake = [&](std::uint8_t type, std::uint8_t key) {
        xcb_test_fake_input(conn, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(conn);
    };

    VirtualClock clock; // only the debounce reads it; moved on by hand between presses
    auto tap = std::make_unique<X11HotkeyTap>();
    // The manager takes ownership of the tap; this plain pointer stays usable only while the
    // manager lives.
    X11HotkeyTap *x11 = tap.get();
    HotkeyManager manager(std::move(tap), clock);
    bool down = false, up = false;
    SteadyClock::time_point sent;
    std::vector<double> samples;
    // The time is read before anything else, so storing the sample is not part of it. Only presses
    // are timed.
    manager.onKeyDown = [&] {
        samples.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - sent).count());
        down = true;
    };
    manager.onKeyUp = [&] { up = true; };

    constexpr int kWarmup = 20, kRuns = 500;
    std::printf("%d runs after %d warm-up presses, %d cores\n", kRuns, kWarmup, QThread::idealThreadCount());
    // The target and xKey must mean the same key in two numberings, as 96 and 71 do for F5;
    // otherwise the press never reaches the callback.
    struct Case {
        const char *name;
        Hotkey target;
        std::uint8_t xKey;
    };
    const Case cases[] = {{"chord F5 (passive grab)", {96, 0}, 71}, {"right Ctrl (raw XInput2)", kDefaultHotkey, 105}};
    bool started = false;
    for (const Case &c : cases) {
        manager.setTarget(c.target);
        if (!started) {
            manager.startEventTap();
            started = manager.isTapRunning();
            if (!started) {
                std::printf("dictation_hotkey_latency: the tap did not start\n");
                return 1;
            }
        }
        // A new target has to reach the tap before the first press is sent, on the first case and
        // after each change.
        x11->waitUntilConfigured(std::chrono::seconds(5));
        samples.clear();
        for (int i = 0; i < kWarmup + kRuns; ++i) {
            down = up = false;
            clock.advance(std::chrono::milliseconds(100));
            sent = SteadyClock::now();
            fake(XCB_KEY_PRESS, c.xKey);
            if (!spinUntil(down)) {
                std::printf("%s: press %d never arrived\n", c.name, i);
                return 1;
            }
            // The release goes out only after the press has been seen, and is awaited too, so
            // every press starts with the key up.
            fake(XCB_KEY_RELEASE, c.xKey);
            if (!spinUntil(up)) {
                std::printf("%s: release %d never arrived\n", c.name, i);
                return 1;
            }
        }
        // Drops the warm-up: of 520 samples, one per press, 500 remain.
        samples.erase(samples.begin(), samples.begin() + kWarmup);
        const Figures f = summarise(samples);
        std::printf("%-26s min %7.1f us  mean %7.1f us  p50 %7.1f us  p95 %7.1f us  max %8.1f us  (target < 5000 us)\n",
                    c.name, f.min, f.mean, f.p50, f.p95, f.max);
    }
    xcb_disconnect(conn);
    return 0;
}
