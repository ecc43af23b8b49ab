// The main window over a model of stand-ins, off screen with the software renderer: the time
// from the request to show it to its first drawn frame, and from a tab change to the frame that
// shows the new workspace. Targets: first show under 300 ms, a tab switch under 50 ms.
#include "appdelegate.h"
#include "apptestsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

using namespace vesko;
using namespace vesko::app;

namespace {

void print(const char *name, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const double avg = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
    std::printf("%-18s min %7.1f  median %7.1f  avg %7.1f  max %7.1f ms\n", name, v.front(), v[v.size() / 2], avg, v.back());
}

/// Runs the event loop until `done` or 5 s.
template<typename P>
bool spin(P done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(name, (home.path() + QLatin1Char('/') + QLatin1String(name)).toUtf8());
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    std::vector<double> firstShow, tabSwitch;
    for (int run = 0; run < runs; ++run) {
        test::ModelRig rig;
        rig.buildSignedIn();
        AppDelegate::Options options;
        options.createTray = false;
        options.exitApplication = [] {};
        AppDelegate delegate(*rig.model, options);
        delegate.applicationDidFinishLaunching();
        if (!spin([&] { return delegate.recordingFlowStarted(); }))
            return 1;
        delegate.closeMainWindow();
        QElapsedTimer t;
        t.start();
        bool drawn = false;
        delegate.showMainWindow();
        QQuickWindow *window = delegate.mainWindow();
        if (!window)
            return 1;
        QObject::connect(window, &QQuickWindow::frameSwapped, [&] { drawn = true; });
        spin([&] { return drawn; });
        firstShow.push_back(double(t.nsecsElapsed()) / 1e6);

        const MacAppModel::SidebarTab order[] = {MacAppModel::SidebarTab::Conversations, MacAppModel::SidebarTab::Dictionary,
                                                 MacAppModel::SidebarTab::Dashboard, MacAppModel::SidebarTab::Settings,
                                                 MacAppModel::SidebarTab::Trash, MacAppModel::SidebarTab::History};
        for (int round = 0; round < 4; ++round) {
            for (const auto tab : order) {
                drawn = false;
                t.restart();
                rig.model->setSelectedTab(tab);
                window->update();
                spin([&] { return drawn; });
                tabSwitch.push_back(double(t.nsecsElapsed()) / 1e6);
            }
        }
    }
    std::printf("main window benchmark: %d runs, %d cores\n", runs, QThread::idealThreadCount());
    print("first show", firstShow);
    print("tab switch", tabSwitch);
    return 0;
}
