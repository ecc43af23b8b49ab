// Key-down to the capsule's recording state, through the running application's dictation stack:
// the hotkey's press on a fake tap, the real flow, the real capture on the desktop's sound
// server and the overlay manager's state (its windows off screen). Each run is split into the
// microphone start (the capture's stream opened on the sound server until its first audio
// arrived, timed alone as well) and the rest. Target: key-down to the recording state under
// 150 ms, well before the 250 ms after which the capsule would say "Подключаю микрофон".
//
//   scripts/test-desktop build/bench/app_recording_start_bench [runs]
#include "live/standardservices.h"

#include "clock.h"

#include "livetestsupport.h"

#include <audio/audiocapture.h>
#include <audio/capturejournal.h>
#include <dictation/flow/dictationflow.h>
#include <dictation/hotkey/fakehotkeytap.h>
#include <dictation/hotkey/hotkeymanager.h>
#include <overlay/overlaymanager.h>

#include "fakehostedbackend.h"
#include "fakehttpserver.h"
#include "typedsettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

using namespace vesko;
using namespace vesko::app;

namespace {

const QString kUser = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
constexpr std::uint16_t kRightControl = 54;

template<typename P>
bool spin(P done, int milliseconds = 20000)
{
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

void print(const char *what, std::vector<double> ms, const char *target)
{
    if (ms.empty()) {
        std::printf("%-40s no runs\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / double(ms.size());
    std::printf("%-40s n=%zu min=%.1f ms mean=%.1f ms p50=%.1f ms p95=%.1f ms max=%.1f ms%s\n", what, ms.size(),
                ms.front(), mean, ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.back(), target);
}

} // namespace

int main(int argc, char **argv)
{
    // The sound server is named by its address before the isolated folders move the runtime one.
    const QByteArray pulse = qEnvironmentVariableIsSet("PULSE_SERVER") ? qgetenv("PULSE_SERVER")
                                                                      : "unix:" + qgetenv("XDG_RUNTIME_DIR") + "/pulse/native";
    qputenv("PULSE_SERVER", pulse);
    QTemporaryDir home;
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(name, (home.path() + u'/' + QString::fromLatin1(name)).toUtf8());
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsSet("DISPLAY") ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    test::FakeHostedBackend backend;
    test::FakeHttpServer server;
    server.enqueue("GET", "/v1/auth/me",
                   test::FakeResponse::json(200, QByteArray(R"({"user":{"id":")") + kUser.toUtf8()
                                                     + R"(","locale":"ru","email":"anna@example.com"}})"));
    server.setHandler([](const test::RecordedRequest &) { return test::FakeResponse::json(200, "{}"); });
    TypedSettings settings;
    settings.setValue(QStringLiteral("Vesko.sessionAccountID"), kUser);
    settings.setJsonValue(QStringLiteral("Vesko.currentUser"), nlohmann::json{{"id", kUser.toStdString()}});
    settings.setValue(QStringLiteral("VeskoMac.hasCompletedOnboarding"), true);
    settings.setValue(QStringLiteral("VeskoMac.soundEnabled"), false);
    // VESKO_BENCH_INPUT names the source (the test desktop's: "vesko_sine", or the null sink's
    // monitor when empty, which is the desktop's default).
    const QString input = qEnvironmentVariableIsSet("VESKO_BENCH_INPUT") ? qEnvironmentVariable("VESKO_BENCH_INPUT")
                                                                        : QStringLiteral("vesko_sine");
    if (!input.isEmpty())
        settings.setValue(QStringLiteral("VeskoMac.inputDeviceUID"), input);
    std::printf("input: %s\n", input.isEmpty() ? "the default source" : qPrintable(input));
    auto tap = std::make_unique<hotkey::FakeHotkeyTap>();
    hotkey::FakeHotkeyTap *fakeTap = tap.get();
    hotkey::HotkeyManager hotkeys(std::move(tap));
    auto session = test::signedInSession(backend, QStringLiteral("anna@example.com"), QStringLiteral("secret-1"), kUser);
    live::StandardOptions options = test::fakeServiceOptions(hotkeys, server, &backend, session);
    options.dictation.overlayWindows = false;
    auto model = std::make_unique<AppModel>(settings, live::standardServices(settings, options));
    auto *live = dynamic_cast<live::LiveDictation *>(model->services().flow.get());
    if (!live || !spin([&] { return model->isAuthenticated(); })) {
        std::fprintf(stderr, "the live dictation did not sign in\n");
        return 1;
    }
    live->setupRecordingFlow();
    spin([&] { return hotkeys.isTapRunning(); });
    flow::DictationFlow &flow = live->flow();
    auto &overlay = live->overlay();

    // The microphone start alone: the capture's stream opened until its first audio.
    std::vector<double> captureAlone;
    QTemporaryDir journals;
    // Dictations come seconds apart; the capture is given the same time between runs.
    const auto pause = [] {
        QElapsedTimer idle;
        idle.start();
        spin([&] { return idle.elapsed() >= 1500; }, 2000);
    };
    for (int i = 0; i < runs; ++i) {
        pause();
        auto journal = CaptureJournal::begin(kUser, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                                             QStringLiteral("ru"), std::nullopt, std::nullopt, QStringLiteral("cloud"),
                                             60, std::nullopt, journals.path());
        const QUuid id = QUuid::createUuid();
        QElapsedTimer timer;
        timer.start();
        bool started = false;
        bool failed = false;
        [](AudioCapture &capture, std::shared_ptr<CaptureJournal> j, QUuid id, bool &started, bool &failed) -> QCoro::Task<> {
            try {
                co_await capture.start(j, id);
                started = true;
            } catch (...) {
                failed = true;
            }
        }(live->capture(), journal, id, started, failed);
        spin([&] { return started || failed; });
        if (started)
            captureAlone.push_back(double(timer.nsecsElapsed()) / 1e6);
        live->capture().stop(id);
        journal->discard();
        spin([&] { return !live->capture().isCapturing(); });
    }

    // Key-down to the recording capsule, and where the time went.
    std::vector<double> toCapsule, toAudio, afterAudio;
    int preparingRuns = 0;
    for (int i = 0; i < runs; ++i) {
        pause();
        bool preparingShown = false;
        QElapsedTimer timer;
        timer.start();
        fakeTap->pressModifier(kRightControl);
        double audioAt = -1;
        const bool recording = spin([&] {
            if (audioAt < 0 && flow.session().phase() == flow::Phase::recording)
                audioAt = double(timer.nsecsElapsed()) / 1e6;
            if (overlay.hasPanel() && overlay.state().mode() == overlay::OverlayState::Mode::Preparing)
                preparingShown = true;
            return audioAt >= 0 && overlay.hasPanel() && overlay.state().mode() == overlay::OverlayState::Mode::Recording;
        });
        const double at = double(timer.nsecsElapsed()) / 1e6;
        if (recording) {
            toCapsule.push_back(at);
            if (audioAt >= 0) {
                toAudio.push_back(audioAt);
                afterAudio.push_back(at - audioAt);
            }
        }
        preparingRuns += preparingShown ? 1 : 0;
        live->cancelRecording();
        fakeTap->releaseModifier(kRightControl);
        spin([&] { return !model->isRecording() && !model->isTranscribing() && !live->capture().isCapturing(); });
    }
    print("capture start alone (sound server)", captureAlone, "");
    print("key-down to audio flowing", toAudio, "");
    print("audio flowing to the capsule", afterAudio, "");
    print("key-down to the recording capsule", toCapsule, " (target < 150 ms)");
    std::printf("runs whose capsule said \"Подключаю микрофон\" first: %d of %d\n", preparingRuns, runs);
    model.reset();
    return toCapsule.size() == std::size_t(runs) ? 0 : 1;
}
