// Frames of the animated logo and the menu glyphs (software painting, at 2× as on a HiDPI
// screen, as their items paint them), a keystroke in the picker's search over 36 languages, and the latency from play()
// to the first sample the mixer hands the audio output, running and suspended.
#include <controls/logopainter.h>
#include <controls/pulsesoundeffectplayer.h>
#include <controls/menuglyphitem.h>
#include <controls/pickermenumodel.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>

using namespace vesko::controls;

namespace {

void BM_LogoFrame(benchmark::State &state)
{
    const auto effect = LogoEffects::all()[size_t(state.range(0))];
    const LogoMetrics &m = LogoMetrics::shared();
    const QSizeF size = logoSize(m);
    QImage image((size * 2).toSize() + QSize(0, 160), QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.scale(2, 2);
        p.translate(0, 40);
        LogoFrame f;
        f.effect = effect;
        f.time = t;
        f.seed = 42;
        f.metrics = &m;
        paintLogoFrameForDisplay(p, f);
        t = std::fmod(t + 1.0 / 60, LogoEffects::duration(effect));
    }
    state.SetLabel(LogoEffects::rawValue(effect).toStdString());
}
BENCHMARK(BM_LogoFrame)->DenseRange(0, logoEffectCount - 1)->Unit(benchmark::kMicrosecond);

void BM_GlyphFrame(benchmark::State &state)
{
    const auto glyph = MenuGlyph(state.range(0));
    QImage image(36, 36, QImage::Format_ARGB32_Premultiplied);
    double p = 0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.scale(36 / 16.0, 36 / 16.0);
        drawMenuGlyph(painter, glyph, p, Qt::black);
        p = std::fmod(p + 0.016, 1.0);
    }
}
BENCHMARK(BM_GlyphFrame)->DenseRange(0, int(MenuGlyph::plain) - 1)->Unit(benchmark::kMicrosecond);

void BM_PickerKeystroke(benchmark::State &state)
{
    static const char *codes[] = {"ru", "en", "de", "fr", "es", "it", "pt", "uk", "pl", "tr", "zh", "ja",
                                  "ko", "ar", "hi", "nl", "sv", "fi", "no", "da", "cs", "sk", "hu", "ro",
                                  "bg", "el", "he", "th", "vi", "id", "ms", "kk", "uz", "be", "lt", "lv"};
    PickerMenuModel menu;
    std::vector<PickerMenuModel::Option> options;
    for (const char *code : codes)
        options.push_back({QVariant(QString::fromLatin1(code)), QString::fromLatin1(code).toUpper()});
    menu.setOptions(options);
    const QStringList queries{QStringLiteral("н"), QStringLiteral("не"), QStringLiteral("нем"), QString(),
                              QStringLiteral("s"), QStringLiteral("sp"), QStringLiteral("spa"), QString()};
    int i = 0;
    for (auto _ : state)
        menu.setQuery(queries[i++ % queries.size()]);
    state.SetLabel("36 languages");
}
BENCHMARK(BM_PickerKeystroke)->Unit(benchmark::kMicrosecond);

// The time from play() to the first sample of the effect leaving the mixer for the output, on
// an output made and settled beforehand, as the application makes it at launch: right after an
// effect (the stream still running) and after a pause long enough for the output to suspend.
void BM_PlayToFirstSample(benchmark::State &state)
{
    const auto pause = std::chrono::milliseconds(state.range(0));
    std::atomic<long long> latency{-1};
    PulseSoundEffectPlayer::Options options;
    options.beep = [] {};
    options.firstSample = [&](InterfaceSound, std::chrono::nanoseconds ns) { latency = ns.count(); };
    PulseSoundEffectPlayer player(options);
    QElapsedTimer wait;
    wait.start();
    while (player.outputState() == PulseSoundEffectPlayer::OutputState::opening && wait.elapsed() < 5000)
        QThread::msleep(5);
    if (player.outputState() != PulseSoundEffectPlayer::OutputState::ready) {
        state.SkipWithError("no audio output (run under scripts/test-desktop)");
        return;
    }
    for (auto _ : state) {
        latency = -1;
        QElapsedTimer timer;
        timer.start();
        player.play(InterfaceSound::copy, 0.0f);
        while (latency < 0 && timer.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.SetIterationTime(latency < 0 ? 1.0 : double(latency) / 1e9);
        QThread::msleep(ulong(pause.count())); // the effect ends, so every play starts from a silent output
    }
    state.SetLabel(pause < std::chrono::seconds(3) ? "running" : "suspended");
}
BENCHMARK(BM_PlayToFirstSample)->UseManualTime()->Iterations(20)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayToFirstSample)->UseManualTime()->Iterations(8)->Arg(3500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
