// Frames of the ribbon artwork and of the conversation shimmer, painted into images in
// software, as the software scene graph paints the items.
#include <artwork/ribbonauthscene.h>
#include <artwork/ribbonkit.h>
#include <artwork/ribbonpromptart.h>
#include <artwork/ribbonstory.h>
#include <artwork/ribbonvoicewave.h>
#include <conversations/motion/conversationblurfade.h>
#include <conversations/motion/conversationsummarymotion.h>
#include <conversations/motion/conversationtextviews.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace vesko::artwork;

namespace {

// Each pass paints one complete frame, so clearing the image and setting up the painter count
// towards the time along with the ribbon itself. The image, palette, glints and point buffer are
// made once before the loop and stay out of it.
void BM_Ribbon(benchmark::State &state)
{
    const double scale = double(state.range(0));
    // The drawing keeps its 390 by 210 coordinates and only the pixel count grows: scale 2 gives
    // 780 by 420, four times the pixels of scale 1.
    QImage image(QSize(int(390 * scale), int(210 * scale)), QImage::Format_ARGB32_Premultiplied);
    const RibbonPalette palette(false);
    std::vector<RibbonGlint> glints{{0.2, 1}, {0.5, 0.8}, {0.7, 0.4}};
    std::vector<RibbonPoint> points;
    double phase = 0;
    for (auto _ : state) {
        // Without the clear, the translucent edges of successive frames would pile up on one
        // another in the reused image.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The hint is set here because drawRibbon is called directly; the benchmarks of whole
        // scenes below leave their painter's hints alone.
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.scale(scale, scale);
        // The phase moves on by 0.05 a frame, so successive frames differ in shape rather than
        // repeating one curve.
        ribbonPoints({10, 338, 130, 28, 2.1, 22}, 160, phase += 0.05, points);
        drawRibbon(painter, points, palette, glints, false, 1);
        // Painting has to be finished before the pixels are read. constBits() reads them without
        // detaching the image, so no hidden copy enters the time.
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The arguments are kind, scale and compact, in that order. {1, 1, 1} paints kind 1 at scale 1 in
// the compact 390 by 210 layout, and {1, 2, 0} paints it on a 600 by 840 image.
void BM_SignInFrame(benchmark::State &state)
{
    const double scale = double(state.range(1));
    const bool compact = state.range(2) != 0;
    const QSizeF size = compact ? QSizeF(390, 210) : QSizeF(300, 420);
    QImage image((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    RibbonAuthInputs in;
    // The number is cast to the enum unchecked, so a registration may pass only values the enum
    // defines.
    in.kind = {RibbonAuthKind::Case(state.range(0)), true};
    in.compact = compact;
    in.name = QStringLiteral("Анна");
    in.email = QStringLiteral("anna@example.com");
    in.strength = 0.8;
    // One engine serves all frames of a run, so what a kick sets in motion carries over into the
    // frames that follow.
    RibbonAuthEngine engine;
    // Time is simulated: each frame adds 1/60 s however long painting took, so the animation
    // advances equally per frame on fast and slow machines.
    double now = 100;
    int frame = 0;
    for (auto _ : state) {
        // Every sixth frame at 60 frames a second makes ten kicks per simulated second.
        if (++frame % 6 == 0)
            engine.kick(true);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.scale(scale, scale);
        renderRibbonAuthScene(painter, size, in, engine, now += 1.0 / 60);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_VoiceFrame(benchmark::State &state)
{
    QImage image(QSize(340, 150), QImage::Format_ARGB32_Premultiplied);
    RibbonVoiceState voice;
    double now = 0, level = 0;
    for (auto _ : state) {
        // A sawtooth: the level climbs by 0.03 until it passes 0.9, then drops to 0.1. A lap from
        // 0.1 to 0.91 takes 28 frames, just under half a simulated second.
        level = level > 0.9 ? 0.1 : level + 0.03;
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderRibbonVoiceWave(painter, QSizeF(340, 150), level, true, false, false, voice, now += 1.0 / 60);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_PromptFrame(benchmark::State &state)
{
    const double scale = double(state.range(1));
    const QSizeF size(420, 92);
    QImage image((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    RibbonPromptKind kind;
    kind.kase = RibbonPromptKind::Case(state.range(0));
    kind.symbols = {QStringLiteral("magnifyingglass"), QStringLiteral("newspaper"), QStringLiteral("play.rectangle"),
                    QStringLiteral("paperplane"),      QStringLiteral("person.2"),  QStringLiteral("ellipsis.bubble")};
    RibbonPromptEngine engine;
    double now = 100;
    int frame = 0;
    for (auto _ : state) {
        // A keystroke every tenth frame; the save, the pick and the thanks come and go.
        ++frame;
        if (frame % 10 == 0)
            engine.kick();
        // The name has 12 characters, so the remainder by 13 runs from 0, an empty name, to the
        // full 12. Frame 57 shows 5 characters, and frame 130 starts again from empty.
        kind.name = QStringLiteral("Анна Петрова").left(frame / 10 % 13);
        kind.saved = kind.thanked = frame % 240 > 120;
        // Nothing is picked for frames 0 to 30 of each 120; then one index holds until the block
        // ends. Frame 400 gives 400 / 120 % 6 = 3. The 6 must match the number of symbols above.
        kind.selected = frame % 120 > 30 ? std::optional<int>(frame / 120 % 6) : std::nullopt;
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.scale(scale, scale);
        // The flag here turns on for frames 241 to 479 of each 480. Together with the pick's
        // 720-frame cycle, a run needs 1440 frames to pass through these states evenly.
        renderRibbonPromptArt(painter, size, kind, frame % 480 > 240, false, engine, now += 1.0 / 60);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_StoryFrame(benchmark::State &state)
{
    const double scale = double(state.range(1));
    const QSizeF size(390, 380);
    QImage image((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    RibbonStoryEngine engine;
    // Both start on the beat given by the first argument, so the story does not begin with a
    // distance to travel.
    engine.goal = engine.pos = double(state.range(0));
    engine.keyHeld = true;
    double now = 100;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.scale(scale, scale);
        renderRibbonStory(painter, size, engine, now += 1.0 / 60);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

/// The phone's story: the voice beat swaying, the keyboard and the short transcript.
void BM_PhoneStoryFrame(benchmark::State &state)
{
    const double scale = double(state.range(1));
    const QSizeF size(390, 380);
    QImage image((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    RibbonStoryEngine engine(RibbonPlatform::Phone);
    engine.goal = engine.pos = double(state.range(0));
    double now = 100;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.scale(scale, scale);
        renderRibbonStory(painter, size, engine, now += 1.0 / 60);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_CardShadow600x200(benchmark::State &state)
{
    QImage image(QSize(640, 260), QImage::Format_ARGB32_Premultiplied);
    const RibbonPalette palette(false);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // With the origin at (320, 120), a 600 by 200 card centred on it leaves 20 px at the left,
        // right and top and 40 px below.
        painter.translate(320, 120);
        drawRibbonCard(painter, palette.card, palette, 600, 200, 1);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_Blur600x200(benchmark::State &state)
{
    QImage source(QSize(600, 200), QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::transparent);
    {
        QPainter painter(&source);
        QFont font;
        font.setPixelSize(26);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QPointF(20, 110), QStringLiteral("Созвон с командой дизайна"));
    }
    for (auto _ : state) {
        // The assignment shares the pixels until blurImage writes to them, so each pass also pays
        // for a copy of 480,000 bytes. It keeps the source sharp; otherwise every pass would blur
        // the previous result further.
        QImage image = source;
        vesko::motion::blurImage(image, 10);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_Shimmer600x200(benchmark::State &state)
{
    QImage image(QSize(600, 200), QImage::Format_ARGB32_Premultiplied);
    QFont font;
    font.setPixelSize(15);
    const QString text = QStringLiteral(
        "Анна: давай перенесём созвон на пятницу, в три. Борис: хорошо, я пришлю отчёт до вечера и "
        "позову Олега. Анна: отлично, тогда в пятницу обсудим бюджет и сроки второго этапа.");
    double phase = -1;
    for (auto _ : state) {
        // The first sweep starts at -1 and takes about 80 frames; later ones restart at -0.3 and
        // take about 45.
        phase = phase > 0.6 ? -0.3 : phase + 0.02;
        image.fill(Qt::transparent);
        QPainter painter(&image);
        vesko::motion::paintShimmerText(painter, QSizeF(600, 200), text, font, QColor(40, 40, 40), phase, true);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The refreshing band over a 560 × 400 summary column and the eyes at their size of 16, at scale 1.
void BM_RefreshBand560x400(benchmark::State &state)
{
    QImage image(QSize(560, 400), QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    for (auto _ : state) {
        // Steps of 1/30 s, twice those of the scenes above, bring t back to 0 after roughly 94
        // frames.
        t = t > 3.1 ? 0 : t + 1.0 / 30;
        image.fill(Qt::transparent);
        QPainter painter(&image);
        vesko::motion::paintRefreshBand(painter, QSizeF(560, 400), t, QColor(61, 138, 90), false);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_Eyes16(benchmark::State &state)
{
    QImage image(QSize(36, 16), QImage::Format_ARGB32_Premultiplied);
    double gaze = -1;
    for (auto _ : state) {
        // The gaze crosses from -1 to 1 in 40 steps, may overshoot by one step, then jumps back to
        // -1.
        gaze = gaze > 1 ? -1 : gaze + 0.05;
        image.fill(Qt::transparent);
        QPainter painter(&image);
        vesko::motion::paintEyes(painter, 16, gaze, 0.6, QColor(29, 29, 31));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

// Registration runs before main() and only records the function; the body, with its fonts and
// images, runs later. Each Arg is a separate run, read through state.range(0).
BENCHMARK(BM_Ribbon)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
// Kinds: 0 mail, 1 login, 2 identity, 3 password; scale; compact.
BENCHMARK(BM_SignInFrame)
    ->Args({1, 1, 0})->Args({3, 1, 0})->Args({0, 1, 0})->Args({1, 2, 0})->Args({1, 1, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VoiceFrame)->Unit(benchmark::kMicrosecond);
// Kinds: 0 name, 1 channels; scale.
BENCHMARK(BM_PromptFrame)->Args({0, 1})->Args({1, 1})->Args({0, 2})->Args({1, 2})->Unit(benchmark::kMicrosecond);
// Beats: 0 voice, 1 capsule, 2 fix, 3 learn, 4 notes; scale.
BENCHMARK(BM_StoryFrame)
    ->Args({0, 1})->Args({1, 1})->Args({2, 1})->Args({3, 1})->Args({4, 1})
    ->Args({0, 2})->Args({1, 2})->Args({2, 2})->Args({3, 2})->Args({4, 2})
    ->Unit(benchmark::kMicrosecond);
// Beats: 0 voice, 1 short, 3 keyboard; scale.
BENCHMARK(BM_PhoneStoryFrame)->Args({0, 1})->Args({1, 1})->Args({3, 1})->Args({0, 2})->Args({3, 2})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CardShadow600x200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Blur600x200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Shimmer600x200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshBand560x400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Eyes16)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Text needs the font database of a GUI application; no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen in this constructor, so the variable must be set before it. A
    // platform already named in the environment is kept.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
