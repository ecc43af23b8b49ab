// The main window and the tray menu: a rebuild of the tray menu after a change of the model
// (the items derived from the flags and rendered into the QMenu, four microphones listed), and
// the derivation alone. The model runs over fakes in a temporary home, offscreen.
#include "fakeservices.h"
#include "menubarview.h"
#include "testenvironment.h"

#include <support/typedsettings.h>

#include <QApplication>
#include <QMenu>

#include <benchmark/benchmark.h>

using namespace vesko;
using namespace vesko::app;

namespace {

struct TrayRig {
    test::TestEnvironment env;
    TypedSettings settings{env.configHome() + QStringLiteral("/bench-settings.json")};
    std::unique_ptr<MacAppModel> model;
    std::unique_ptr<MenuBarView> view;

    TrayRig()
    {
        settings.setValue(QStringLiteral("VeskoMac.inputDeviceUID"), QStringLiteral("usb-2"));
        model = std::make_unique<MacAppModel>(settings, fakeServices(settings));
        model->waitForBackgroundWork();
        model->setAuthenticated(true);
        model->setHasCompletedOnboarding(true);
        model->setLastTranscript(QStringLiteral("Последний продиктованный текст"));
        auto inputs = std::make_unique<MenuBarAudioInputs>(Clock::system(), [] {
            MacAudioInputInventory inventory;
            for (int i = 0; i < 4; ++i) {
                AudioInputDevice d;
                d.id = AudioDeviceID(i + 1);
                d.uid = QStringLiteral("usb-%1").arg(i);
                d.name = QStringLiteral("USB-микрофон № %1").arg(i);
                inventory.devices.push_back(d);
            }
            return inventory;
        });
        MenuBarAudioInputs *raw = inputs.get();
        view = std::make_unique<MenuBarView>(*model, MenuBarView::Perform{}, std::move(inputs));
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
        r.model->setRecording(recording); // the view rebuilds on the change
    }
    r.model->setRecording(false);
    state.SetLabel(std::to_string(r.view->menu()->actions().size()) + " items");
}
BENCHMARK(BM_TrayMenuRebuild)->Unit(benchmark::kMicrosecond);

void BM_TrayMenuItems(benchmark::State &state)
{
    TrayRig &r = rig();
    MenuBarFlags flags = r.view->flags();
    for (auto _ : state) {
        flags.isRecording = !flags.isRecording;
        benchmark::DoNotOptimize(MenuBarPresenter::items(flags));
    }
}
BENCHMARK(BM_TrayMenuItems)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TrayRig shared;
    g_rig = &shared;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
