// The onboarding's costs: one confetti frame of 70 pieces painted into a practice-field-sized
// image (target under 1 ms), the login window's introduction to its first frame (target
// under 300 ms), and, on the test desktop, the AT-SPI bus switched on by dbus-send to the
// accessibility row done (about a second: the poll's interval). Prints min, median and max.

#include <onboarding/betaintroduction.h>
#include <onboarding/onboardingconfetti.h>
#include <onboarding/onboardingmodel.h>
#include <onboarding/onboardingmodule.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace vesko::onboarding;

namespace {

// Needs at least one figure, as front() and back() are undefined on an empty vector. The vector is
// a copy, so sorting leaves the caller's order alone. With 500 figures the median is ms[250], the
// upper of the two middle ones.
void report(const char *name, std::vector<double> ms, const char *target)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-48s min %8.3f ms  median %8.3f ms  max %8.3f ms  (target %s)\n", name, ms.front(), ms[ms.size() / 2], ms.back(), target);
}

// Times each run on its own rather than dividing a total, so that the minimum and maximum are
// known. The clock is read after work returns, so destroying its local objects counts too.
std::vector<double> measure(int runs, const std::function<void()> &work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return ms;
}

/// The application model as far as the accessibility row needs it.
class BenchHost final : public OnboardingHost {
public:
    bool hasMicrophonePermission() const override { return true; }
    void setHasMicrophonePermission(bool) override {}
    bool hasAccessibilityPermission() const override { return accessibility; }
    void setHasAccessibilityPermission(bool value) override
    {
        // The new value is stored before the signal goes out, so a listener that asks the host
        // already sees it. Setting the same value again emits nothing.
        if (std::exchange(accessibility, value) != value)
            Q_EMIT accessibilityPermissionChanged();
    }
    bool isRecording() const override { return false; }
    bool isTranscribing() const override { return false; }
    QString hotkeyDisplayText() const override { return QStringLiteral("Правый Ctrl"); }
    bool holdToTalk() const override { return true; }
    void setupRecordingFlow() override {}
    void completeOnboarding() override {}
    bool accessibility = false;
};

// True only when dbus-send ended normally with exit code 0 within 5 s. With --print-reply it waits
// for the bus to answer, so a refused call shows in the exit code. A missing program makes
// waitForFinished return false.
bool setAtspiEnabled(bool enabled)
{
    QProcess send;
    send.start(QStringLiteral("dbus-send"),
               {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.a11y.Bus"),
                QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:IsEnabled"),
                enabled ? QStringLiteral("variant:boolean:true") : QStringLiteral("variant:boolean:false")});
    return send.waitForFinished(5000) && send.exitStatus() == QProcess::NormalExit && send.exitCode() == 0;
}

/// Spins the event loop until `condition` holds; false after `limitMs`.
bool spinUntil(const std::function<bool()> &condition, qint64 limitMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the time, so one that already holds returns true without
    // handling any event. A condition that is never true turns the call into a plain delay that
    // keeps events running.
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);

    // The fixed seed gives the same pieces in every execution, which keeps the figures comparable.
    QRandomGenerator random(42);
    const auto pieces = makeConfettiPieces(kConfettiPieces, random);
    QImage image(400, 120, QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    report("confetti frame, 70 pieces", measure(500, [&] {
               // Without clearing, the pieces of earlier frames would stay in the image. The
               // clearing and the painter's setup are part of the measured frame.
               image.fill(Qt::transparent);
               QPainter painter(&image);
               paintConfetti(painter, pieces, t, image.size());
               // Time advances by 16 ms a frame and starts over at 1.6 s, so the 500 runs pass
               // through the animation about five times and cover its early and late frames.
               t = t >= 1.6 ? 0 : t + 0.016;
           }),
           "< 1 ms");

    // Has to come before the first QQuickWindow is created; the graphics API can't be changed
    // afterwards.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    report("login window introduction, first frame", measure(5, [&] {
               // A new engine for each of the five runs, so none reuses components that an earlier
               // run loaded. The window is declared last and so destroyed first, while the engine
               // and the model it is bound to still exist.
               QQmlEngine engine;
               registerOnboardingViews(engine);
               BetaIntroductionModel story;
               QQmlComponent component(&engine);
               component.setData(QByteArrayLiteral("import QtQuick\nimport Vesko.Onboarding\n"
                                                   "Window { id: w; required property BetaIntroductionModel story; width: 780; height: 690;"
                                                   " BetaIntroductionView { anchors.fill: parent; story: w.story } }"),
                                 QUrl(QStringLiteral("qrc:/introduction-bench.qml")));
               std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(
                   component.createWithInitialProperties({{QStringLiteral("story"), QVariant::fromValue<QObject *>(&story)}})));
               if (!window)
                   return;
               bool drawn = false;
               // Connected before show(), so the first swap can't be missed.
               QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&] { drawn = true; });
               window->show();
               while (!drawn)
                   QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
           }),
           "< 300 ms");

    // Off the test desktop there is no bus to switch: the figure is left out.
    if (!setAtspiEnabled(false)) {
        std::printf("%-48s skipped: no AT-SPI bus on this session\n", "accessibility switched on, row done");
        return 0;
    }
    BenchHost host;
    OnboardingModel model(host, PermissionProbe::desktop([]() -> QCoro::Task<bool> { co_return true; }), vesko::systemClock());
    model.startPolling();
    std::vector<double> seen;
    // The delay before switching on is 150 + 170 * run, that is 150, 320, 490, 660 and 830 ms, so
    // the runs meet the poll at different points of its interval.
    for (int run = 0; run < 5; ++run) {
        // Each run has to start from a row that is not done. Otherwise the wait after switching on
        // would end at once on the value left by the run before.
        setAtspiEnabled(false);
        if (!spinUntil([&] { return !host.accessibility; }, 5000))
            break;
        // Lands anywhere in the poll's second, as a person's switch would.
        spinUntil([] { return false; }, 150 + 170 * run);
        QElapsedTimer timer;
        // Started before the switch, so the time dbus-send takes is included. No events are
        // handled while it runs; the poll can only notice the change in the spin that follows.
        timer.start();
        if (!setAtspiEnabled(true) || !spinUntil([&] { return host.accessibility; }, 5000))
            break;
        seen.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    model.stopPolling();
    setAtspiEnabled(true);
    // A break in the first run leaves the list empty, which report can't take. A later break only
    // means fewer figures.
    if (seen.empty())
        std::printf("%-48s failed: the row never turned done\n", "accessibility switched on, row done");
    else
        report("accessibility switched on, row done", seen, "about 1 s, the poll");
    return 0;
}
