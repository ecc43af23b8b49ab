// One frame of the capsule ribbon, painted as the capsule paints it (software, 272 × 40).
#include <overlay/capsuleribbon.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace vesko::overlay;

namespace {

// Every iteration clears one reused image, moves the level and the clock on by a step, and paints
// a ribbon frame. The three registered benchmarks differ only in the busy flag and the pixel
// scale, and the motion object is made once and passed to each frame.
void paintFrames(benchmark::State &state, bool busy, double scale)
{
    QImage image(QSize(int(272 * scale), int(40 * scale)), QImage::Format_ARGB32_Premultiplied);
    RibbonInputs inputs;
    inputs.busy = busy;
    RibbonMotion motion;
    double now = 800000000;
    float level = 0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.scale(scale, scale);
        // A sawtooth: 0.05 more each frame, back to 0.1 once past 0.9, so neighbouring frames get
        // different levels.
        level = level > 0.9f ? 0.1f : level + 0.05f;
        inputs.level = level;
        paintRibbonFrame(painter, QSizeF(272, 40), inputs, motion, now += 1.0 / 60);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_RibbonFrameRecording(benchmark::State &state) { paintFrames(state, false, 1); }
void BM_RibbonFrameBusy(benchmark::State &state) { paintFrames(state, true, 1); }
void BM_RibbonFrameRecordingHiDpi(benchmark::State &state) { paintFrames(state, false, 2); }

BENCHMARK(BM_RibbonFrameRecording)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RibbonFrameBusy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RibbonFrameRecordingHiDpi)->Unit(benchmark::kMicrosecond);

} // namespace
