// The main window and the tray menu, over a model of test fakes in a temporary home, off screen
// with the software renderer. The window: from the request to show it to its first drawn frame
// (target: under 300 ms), and from a tab change to the frame that shows the new workspace (under
// 50 ms), and from choosing a settings section to its frame (under 100 ms; also before the page
// has built its sections in the background), and the dictionary page's word list of 700
// entries scrolled 40 px a frame (each frame under 16.7 ms for 60 frames a second; run with
// vblank_mode=0 on the software renderer). The tray: a menu rebuild after a change of the
// model, four microphones listed (under 2 ms), and the derivation of the items alone.
#include "appdelegate.h"
#include "apptestsupport.h"
#include "apptray.h"
#include "fakeservices.h"
#include "settings/settingsworkspacemodel.h"
#include "window/mainwindowmodel.h"
#include "testenvironment.h"

#include <dictionary/dictionarymanager.h>
#include <shell/trayview.h>
#include <support/clock.h>
#include <support/identifiers.h>
#include <support/typedsettings.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

using namespace vesko;
using namespace vesko::app;

namespace {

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

/// A signed-in application without a tray whose main window is closed.
struct WindowRig {
    app::test::ModelRig rig;
    std::unique_ptr<AppDelegate> delegate;

    bool start()
    {
        rig.buildSignedIn();
        AppDelegate::Options options;
        options.createTray = false;
        options.exitApplication = [] {};
        delegate = std::make_unique<AppDelegate>(*rig.model, options);
        delegate->start();
        if (!spin([&] { return delegate->recordingFlowStarted(); }))
            return false;
        delegate->closeMainWindow();
        return true;
    }

    /// Starts, shows the main window and waits for its first frame; `drawn` is set by every
    /// later frame. Null (and the benchmark skipped) when the application did not start.
    QQuickWindow *showDrawn(benchmark::State &state, bool &drawn)
    {
        if (!start()) {
            state.SkipWithError("the application did not start");
            return nullptr;
        }
        delegate->showMainWindow();
        QQuickWindow *window = delegate->mainWindow();
        QObject::connect(window, &QQuickWindow::frameSwapped, [&drawn] { drawn = true; });
        spin([&] { return drawn; });
        return window;
    }
};

void BM_MainWindowFirstShow(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        WindowRig w;
        if (!w.start()) {
            state.SkipWithError("the application did not start");
            return;
        }
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        bool drawn = false;
        w.delegate->showMainWindow();
        QQuickWindow *window = w.delegate->mainWindow();
        if (!window) {
            state.SkipWithError("no main window");
            return;
        }
        QObject::connect(window, &QQuickWindow::frameSwapped, [&] { drawn = true; });
        spin([&] { return drawn; });
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_MainWindowFirstShow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_MainWindowTabSwitch(benchmark::State &state)
{
    WindowRig w;
    bool drawn = false;
    QQuickWindow *window = w.showDrawn(state, drawn);
    if (!window)
        return;
    const AppModel::SidebarTab order[] = {AppModel::SidebarTab::Conversations, AppModel::SidebarTab::Dictionary,
                                             AppModel::SidebarTab::Dashboard,     AppModel::SidebarTab::Settings,
                                             AppModel::SidebarTab::Trash,         AppModel::SidebarTab::History};
    size_t next = 0;
    for (auto _ : state) {
        drawn = false;
        QElapsedTimer t;
        t.start();
        w.rig.model->setSelectedTab(order[next++ % std::size(order)]);
        window->update();
        spin([&] { return drawn; });
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_MainWindowTabSwitch)->UseManualTime()->Iterations(24)->Unit(benchmark::kMillisecond);

/// Opens the settings tab, lets the event loop run for `settle`, then times each opening of a
/// section, every section in turn: from choosing it to the frame that shows it.
void openSections(benchmark::State &state, std::chrono::milliseconds settle)
{
    WindowRig w;
    bool drawn = false;
    QQuickWindow *window = w.showDrawn(state, drawn);
    if (!window)
        return;
    drawn = false;
    w.rig.model->setSelectedTab(AppModel::SidebarTab::Settings);
    spin([&] { return drawn; });
    QElapsedTimer idle;
    idle.start();
    spin([&] { return idle.elapsed() >= settle.count(); });
    SettingsWorkspaceModel &page = *w.delegate->mainWindowModel().settings();
    const auto &entries = SettingsSectionsModel::entries();
    size_t next = 1;
    for (auto _ : state) {
        drawn = false;
        QElapsedTimer t;
        t.start();
        page.select(entries[next++ % entries.size()].title);
        window->update();
        spin([&] { return drawn; });
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}

// A section chosen a second after the page came up, when its sections are built (target: under
// 100 ms).
void BM_SettingsSectionOpen(benchmark::State &state) { openSections(state, std::chrono::seconds(1)); }
BENCHMARK(BM_SettingsSectionOpen)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// The dictionary page with 500 words and 200 pairs of other words: one frame per 40 px of the
// word list, down and up again.
void BM_DictionaryListScroll(benchmark::State &state)
{
    WindowRig w;
    bool drawn = false;
    QQuickWindow *window = w.showDrawn(state, drawn);
    if (!window)
        return;
    DictionaryManager &manager = w.rig.model->dictionary();
    std::vector<DictionaryOperation> operations;
    for (int i = 0; i < 500; ++i) {
        const QString word = QStringLiteral("Термин%1").arg(i);
        operations.push_back({newLowerUuid(), QStringLiteral("add_word"), word.toLower(), word});
    }
    for (int i = 0; i < 200; ++i)
        operations.push_back({newLowerUuid(), QStringLiteral("set_pair"), QStringLiteral("ошибка%1").arg(i), QStringLiteral("Правка%1").arg(i)});
    if (!manager.commit(operations)) {
        state.SkipWithError("the dictionary refused the words");
        return;
    }
    drawn = false;
    w.rig.model->setSelectedTab(AppModel::SidebarTab::Dictionary);
    spin([&] { return drawn; });
    QQuickItem *list = vesko::app::test::findVisibleItem(window->contentItem(), QStringLiteral("wordList"));
    if (!list) {
        state.SkipWithError("no word list");
        return;
    }
    double y = 0;
    double step = 40;
    for (auto _ : state) {
        const double end = list->property("contentHeight").toDouble() - list->height();
        if (y + step > end || y + step < 0)
            step = -step;
        y += step;
        drawn = false;
        QElapsedTimer t;
        t.start();
        list->setProperty("contentY", y);
        window->update();
        spin([&] { return drawn; });
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_DictionaryListScroll)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

// Each section chosen once, at once after the page came up, while its sections are still
// being built.
void BM_SettingsSectionFirstOpen(benchmark::State &state) { openSections(state, std::chrono::milliseconds(0)); }
BENCHMARK(BM_SettingsSectionFirstOpen)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

struct TrayRig {
    vesko::test::TestEnvironment env;
    TypedSettings settings{env.configHome() + QStringLiteral("/bench-settings.json")};
    std::unique_ptr<AppModel> model;
    std::unique_ptr<AppTray> tray;
    std::unique_ptr<shell::TrayView> view;

    TrayRig()
    {
        settings.setValue(QStringLiteral("VeskoMac.inputDeviceUID"), QStringLiteral("usb-2"));
        model = std::make_unique<AppModel>(settings, fakeServices(settings));
        model->waitForBackgroundWork();
        model->setAuthenticated(true);
        model->setHasCompletedOnboarding(true);
        app::test::fakeFlow(*model).setLastTranscript(QStringLiteral("Последний продиктованный текст"));
        auto inputs = std::make_unique<shell::TrayAudioInputs>(Clock::system(), [] {
            AudioInputInventory inventory;
            for (int i = 0; i < 4; ++i) {
                AudioInputDevice d;
                d.id = AudioDeviceID(i + 1);
                d.uid = QStringLiteral("usb-%1").arg(i);
                d.name = QStringLiteral("USB-микрофон № %1").arg(i);
                inventory.devices.push_back(d);
            }
            return inventory;
        });
        shell::TrayAudioInputs *raw = inputs.get();
        tray = std::make_unique<AppTray>(*model, AppTray::Actions{});
        view = tray->makeMenu(std::move(inputs));
        while (raw->inventory().devices.empty())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};

TrayRig *g_rig = nullptr; // lives inside main(), beside the application object

TrayRig &rig() { return *g_rig; }

void BM_TrayMenuRebuild(benchmark::State &state)
{
    TrayRig &r = rig();
    bool recording = false;
    for (auto _ : state) {
        recording = !recording;
        app::test::fakeFlow(*r.model).setRecording(recording); // the view rebuilds on the change
    }
    app::test::fakeFlow(*r.model).setRecording(false);
    state.SetLabel(std::to_string(r.view->menu()->actions().size()) + " items");
}
BENCHMARK(BM_TrayMenuRebuild)->Unit(benchmark::kMicrosecond);

void BM_TrayMenuItems(benchmark::State &state)
{
    TrayRig &r = rig();
    shell::TrayFlags flags = r.view->flags();
    for (auto _ : state) {
        flags.isRecording = !flags.isRecording;
        benchmark::DoNotOptimize(shell::TrayPresenter::items(flags));
    }
}
BENCHMARK(BM_TrayMenuItems)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    TrayRig shared; // its environment keeps every rig's files in a temporary home
    g_rig = &shared;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
