// The onboarding's costs: one confetti frame of 70 pieces painted into a practice-field-sized
// image (target under 1 ms), and the login window's introduction to its first frame (target
// under 300 ms). Prints min, median and max.

#include <onboarding/betaintroduction.h>
#include <onboarding/onboardingconfetti.h>
#include <onboarding/onboardingmodule.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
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

void report(const char *name, std::vector<double> ms, const char *target)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-48s min %8.3f ms  median %8.3f ms  max %8.3f ms  (target %s)\n", name, ms.front(), ms[ms.size() / 2], ms.back(), target);
}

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

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);

    QRandomGenerator random(42);
    const auto pieces = makeConfettiPieces(kConfettiPieces, random);
    QImage image(400, 120, QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    report("confetti frame, 70 pieces", measure(500, [&] {
               image.fill(Qt::transparent);
               QPainter painter(&image);
               paintConfetti(painter, pieces, t, image.size());
               t = t >= 1.6 ? 0 : t + 0.016;
           }),
           "< 1 ms");

    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    report("login window introduction, first frame", measure(5, [&] {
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
               QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&] { drawn = true; });
               window->show();
               while (!drawn)
                   QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
           }),
           "< 300 ms");
    return 0;
}
