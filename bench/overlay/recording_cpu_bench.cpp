// The recording capsule on screen for a few seconds, fed 50 level readings a second as the
// capture does; prints the process CPU time as a share of one core. Runs offscreen with the
// software renderer unless QT_QPA_PLATFORM says otherwise.
#include <overlay/overlaymanager.h>

#include "clock.h"

#include <overlay/quickoverlaywindowing.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <ctime>

using namespace vesko;
using namespace vesko::overlay;

namespace {
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}
} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;

    auto windowing = std::make_shared<QuickOverlayWindowing>();
    OverlayManager manager(Clock::system(), windowing);
    manager.showRecording();

    QTimer levels;
    int reading = 0;
    QObject::connect(&levels, &QTimer::timeout, [&] {
        manager.updateAudioLevel(float(0.5 + 0.45 * std::sin(++reading * 0.2)));
    });
    levels.start(20);

    // Let the capsule open before measuring.
    auto runFor = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    runFor(1000);

    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(int(seconds * 1000));
    const double cpu = cpuSeconds() - cpu0;
    const double elapsed = wall.elapsed() / 1000.0;
    std::printf("recording capsule: %.2f s wall, %.3f s CPU, %.2f %% of one core (platform %s)\n", elapsed, cpu,
                100.0 * cpu / elapsed, qPrintable(QGuiApplication::platformName()));
    return 0;
}
