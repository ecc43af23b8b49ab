// Times text insertion into a real Qt text field on the X display: the capture of the
// focused field over AT-SPI, one accessibility read, and the whole delivery from the insert
// call to the text confirmed in the field (offer, Ctrl+V, the field read back).
// Run inside scripts/test-desktop (scripts/bench does). Target: delivery under 150 ms.
#include "atspibackend.h"
#include "deliverytarget.h"
#include "textinserter.h"
#include "x11clipboard.h"
#include "x11desktop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

using namespace vesko;

namespace {
// Runs a coroutine to its end from plain code. Qt events are handled while it waits, so work that
// finishes through the event loop can resume the task. The result is moved out once `value` is
// filled.
template<typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> value;
    // The task and the result slot are parameters because a coroutine's frame keeps its
    // parameters, while captures would stay in the lambda object. `out` refers to `value`, which
    // outlives the loop below.
    auto wrapper = [](QCoro::Task<T> t, std::optional<T> &out) -> QCoro::Task<> { out.emplace(co_await std::move(t)); };
    // QCoro tasks start at once, so the wrapper has already run to its first suspension here. The
    // handle stays in a variable until the value is read.
    auto running = wrapper(std::move(task), value);
    while (!value)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return std::move(*value);
}

// Polls `done` between rounds of events and gives false once `ms` have passed. The condition is
// tested first, so one that already holds returns true without handling any event.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        // The 5 ms limit one round of events and are no sleep: with nothing pending the call
        // returns at once, which keeps the delay added to a wait small.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Sorts its own copy, so the caller's order is kept. `ms` must not be empty. With an even count
// the median is the upper of the middle two: for 30 values it is ms[15], the 16th smallest.
void report(const char *what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const double avg = std::accumulate(ms.begin(), ms.end(), 0.0) / double(ms.size());
    std::printf("%-34s n=%zu  min %7.2f ms  median %7.2f ms  avg %7.2f ms  max %7.2f ms\n", what, ms.size(), ms.front(),
                ms[ms.size() / 2], avg, ms.back());
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AtspiBackend::install();
    X11WindowSystem windows;
    X11Clipboard clipboard;
    X11KeySender keys;
    if (!windows.isConnected() || !keys.isAvailable() || !clipboard.isConnected()) {
        std::printf("no X display with XTest: run inside scripts/test-desktop\n");
        return 1;
    }
    // Gets the addresses of locals declared above it, which are therefore destroyed after it.
    TextInserter inserter({&systemClock(), &clipboard, &keys, &windows});

    QProcess field;
    QStringList lines;
    QObject::connect(&field, &QProcess::readyReadStandardOutput, [&] {
        // Only whole lines are taken; a partial one waits in the process buffer for its end.
        // trimmed() drops the line end, while the space inside the quotes of a `value "Слово "`
        // line survives.
        while (field.canReadLine())
            lines << QString::fromUtf8(field.readLine()).trimmed();
    });
    field.start(QStringLiteral(FIELD_PROGRAM), {QStringLiteral("--text"), QStringLiteral("Слово ")});
    qint32 pid = 0;
    // Waits for the pid and for that process's window to be in front, as the capture below looks
    // for the focused field. "ready 4242" gives 4242, the text after the first six characters.
    waitFor([&] {
        for (const auto &l : lines)
            if (l.startsWith(QLatin1String("ready ")))
                pid = l.mid(6).toInt();
        return pid != 0 && windows.frontmostPid() == pid;
    }, 10000);
    if (!pid) {
        std::printf("the text field did not start\n");
        return 1;
    }

    const int runs = 30;
    std::vector<double> captureMs, readMs, deliverMs;
    int failures = 0;
    // 33 rounds, of which the first three are dropped, leave 30 samples.
    for (int i = 0; i < runs + 3; ++i) {
        field.write("set Слово \n");
        // The reset has to be confirmed before the timer starts, or its work would fall into the
        // capture time.
        waitFor([&] { return !lines.isEmpty() && lines.last() == QStringLiteral("value \"Слово \""); }, 2000);
        QElapsedTimer timer;
        timer.start();
        TextDeliveryTarget::Pointer target;
        // An empty capture is tried again for up to 5 s, so the capture time includes the failed
        // attempts.
        while (!target && timer.elapsed() < 5000)
            target = await(TextDeliveryTarget::capture(pid, {&systemClock(), &windows}));
        const double capture = double(timer.nsecsElapsed()) / 1e6;
        if (!target) {
            std::printf("no field captured\n");
            return 1;
        }
        timer.restart();
        auto read = [el = target->element] { return TextDeliveryTarget::readValue(el); };
        await(AtspiAccessibility::quick(std::move(read)));
        const double readOnce = double(timer.nsecsElapsed()) / 1e6;

        auto owner = [] { return true; };
        timer.restart();
        const bool ok = await(target->deliver(QStringLiteral("привет"), &inserter, std::nullopt, false, owner));
        const double deliver = double(timer.nsecsElapsed()) / 1e6;
        if (i < 3)
            continue; // warm-up
        // A failed delivery is counted but not timed. With two failures the delivery row shows
        // n=28, while the capture and read rows keep n=30.
        failures += ok ? 0 : 1;
        captureMs.push_back(capture);
        readMs.push_back(readOnce);
        if (ok)
            deliverMs.push_back(deliver);
    }
    std::printf("text insertion into a Qt QLineEdit over AT-SPI + XTest + our CLIPBOARD owner\n");
    report("capture of the focused field", captureMs);
    report("one field read (AtspiAccessibility::quick)", readMs);
    if (!deliverMs.empty())
        report("insert call -> confirmed text", deliverMs);
    std::printf("failed deliveries: %d of %d (target under 150 ms)\n", failures, runs);
    inserter.cancelActivePaste();
    field.write("quit\n");
    field.waitForFinished(2000);
    AtspiAccessibility::setBackend(nullptr);
    AtspiAccessibility::queue().drain();
    // 2 means deliveries failed, 1 that the setup or a capture did, so a calling script can tell
    // them apart.
    return failures == 0 ? 0 : 2;
}
