// Dictation flow latency over fakes: from the hotkey release to the pipeline's start, and
// from the pipeline's result to the paste key event. The capture's deliberate 0.2 s tail
// after the release runs on a virtual clock and is not counted; everything else (journal
// sealing, the draft files, the field checks over the fake accessibility layer) is real.
#include "dictationflow.h"
#include "fakeflowservices.h"
#include "filedraftstore.h"
#include "flowadapters.h"
#include "typedsettings.h"

#include "cache/transcriptioncache.h"
#include "fakeinsertion.h"
#include "atspiaccessibility.h"
#include "textinserter.h"
#include "virtualclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

using namespace vesko;
using namespace vesko::flow;

namespace {

// Turns the event loop on the calling thread until done() holds, giving up after 20 s of real time
// whatever done() then says. Each pass drains the accessibility queue, runs Qt events for up to 1
// ms, and only then may move the virtual clock.
template<typename P>
void drive(VirtualClock &clock, P done)
{
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < 20000) {
        AtspiAccessibility::queue().drain();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // done() is asked again because the events just run may have met it; the clock must not
        // jump on past the awaited state.
        if (!done() && clock.pendingTimers() > 0) {
            // The jump lands exactly on the nearest deadline: with a timer due in 200 ms the clock
            // advances by 200 ms at once, and no later timer is skipped.
            const Duration next = clock.nextDeadline() - clock.uptimeNow();
            if (next > 5ms) // only the flow's own waits jump; let short real work finish first
                clock.advance(next);
        }
    }
}

// Takes its own copy, so sorting leaves the caller's order alone. It needs at least one value.
// With 60 values p50 is index 30 and p95 is index 57.
void print(const char *what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / double(ms.size());
    std::printf("%-34s n=%zu min=%.3f ms mean=%.3f ms p50=%.3f ms p95=%.3f ms max=%.3f ms (target < 20 ms)\n", what,
                ms.size(), ms.front(), mean, ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back());
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8() + "/data");
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8() + "/config");
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8() + "/runtime");
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.orvantelisoft.vesko.*=false"));

    // One virtual clock is shared by the desktop, the cache and the flow, so a jump made in
    // drive() moves all of them together.
    VirtualClock clock;
    FakeDesktop desktop(clock);
    desktop.addApplication(42, QStringLiteral("org.example.Editor"), QStringLiteral("Редактор"));
    TextInserter inserter(desktop.services());
    TypedSettings defaults;
    FakeFlowAccount account;
    FakeFlowCapture capture;
    capture.samples.assign(16000 * 5, 800);
    CaptureJournals journals;
    FakeFlowPipeline pipeline;
    FakeFlowOverlay overlay;
    FakeFlowFeedback feedback;
    FakeDeliveryCompanions companions;
    TranscriptionCache cache(clock);
    DraftStoreOpener opener = [](const QString &owner) { return FileDraftStore::open(owner); };
    installRecoveryStore(opener);

    DictationFlow::Services s;
    s.clock = &clock;
    s.defaults = &defaults;
    FakeFlowInputs inputs;
    inputs.value.isAuthenticated = true;
    s.inputs = &inputs;
    s.account = &account;
    s.capture = &capture;
    s.journals = &journals;
    s.openStore = opener;
    s.pipeline = &pipeline;
    s.overlay = &overlay;
    s.feedback = &feedback;
    s.companions = &companions;
    s.inserter = &inserter;
    s.windows = &desktop.windows;
    // Differs from the editor's pid 42, so the focused field does not belong to the flow's own
    // process.
    s.ownPid = 99;
    s.cache = &cache;
    // The services are raw pointers to the locals above. The flow is declared after them and so is
    // destroyed before them.
    DictationFlow flow(s);

    QElapsedTimer timer;
    qint64 releasedAt = 0, pipelineAt = 0, resultAt = 0, keyAt = 0;
    pipeline.onProcess = [&] {
        pipelineAt = timer.nsecsElapsed();
        resultAt = timer.nsecsElapsed(); // the fake answers at once
    };
    // The fake's own handler is kept and still called, so the paste takes effect on the fake
    // desktop. The time is taken before that call, which keeps the fake's work out of the figure.
    auto paste = desktop.keys.onPaste;
    desktop.keys.onPaste = [&](PasteChord chord) {
        keyAt = timer.nsecsElapsed();
        paste(chord);
    };

    std::vector<double> toPipeline, toKey;
    constexpr int rounds = 60;
    for (int i = 0; i < rounds + 5; ++i) {
        desktop.accessibility->addField({.path = QStringLiteral("/f"), .pid = 42, .value = QStringLiteral("Слово "),
                                         .selection = {6, 0}});
        desktop.accessibility->setFocus(42, QStringLiteral("/f"));
        flow.startRecording();
        drive(clock, [&] { return flow.session().phase() == Phase::recording; });
        drive(clock, [&] { return flow.recording().target != nullptr; });
        // Zero means "not yet" to the two waits below. Without the reset the last round's times
        // would end both waits at once and be counted again.
        keyAt = pipelineAt = 0;
        timer.start();
        releasedAt = timer.nsecsElapsed();
        flow.handleHotkeyUp();
        // The 0.2 s tail is virtual time: the clock jumps over it.
        drive(clock, [&] { return pipelineAt != 0; });
        // Waiting for the transcription to end as well lets the next round start recording from a
        // finished flow.
        drive(clock, [&] { return keyAt != 0 && !flow.isTranscribing(); });
        if (i >= 5) { // warm-up
            toPipeline.push_back(double(pipelineAt - releasedAt) / 1e6);
            toKey.push_back(double(keyAt - resultAt) / 1e6);
        }
    }
    print("hotkey release -> pipeline start", toPipeline);
    print("pipeline result -> paste key", toKey);
    return 0;
}
