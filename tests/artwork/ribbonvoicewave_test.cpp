// The voice-level ribbon's state on a virtual clock, and its frames.
#include <artwork/ribbonvoicewave.h>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace vesko::artwork;

namespace {

TEST(RibbonVoiceWaveTest, StateStep)
{
    RibbonVoiceState state;
    EXPECT_DOUBLE_EQ(state.advance(1, false, false, 50), 0.45); // the first frame smooths, nothing else moves
    EXPECT_EQ(state.phase, 0);
    EXPECT_EQ(state.fold, 0);
    state.advance(1, true, false, 52); // a 2 s gap moves 1/30 s
    EXPECT_NEAR(state.fold, 1 - std::exp(-3.0 / 30), 1e-12);
    EXPECT_NEAR(state.phase, (1.0 / 30) * (1.6 + 9 * state.smoothed), 1e-12);
    const double phase = state.phase;
    state.advance(1, true, false, 51); // back in time
    EXPECT_EQ(state.phase, phase + 0); // a zero step
    // Levels outside 0…1 are limited first; a falling level loses 8 % a frame.
    RibbonVoiceState loud;
    loud.advance(7, false, false, 0);
    EXPECT_DOUBLE_EQ(loud.smoothed, 0.45);
    loud.advance(-3, false, false, 0.016);
    EXPECT_DOUBLE_EQ(loud.smoothed, 0.45 * 0.92);
    // Reduce motion: a fixed level, the wave stands still, the state still follows.
    RibbonVoiceState still;
    EXPECT_EQ(still.advance(0.8, true, true, 0), 0.15);
    EXPECT_EQ(still.advance(0.8, true, true, 0.03), 0.15);
    EXPECT_EQ(still.phase, 0);
    EXPECT_GT(still.fold, 0);
    EXPECT_GT(still.smoothed, 0.45);
}

TEST(RibbonVoiceWaveTest, FramesFoldIntoTheDot)
{
    RibbonVoiceState state;
    QImage open(340, 150, QImage::Format_ARGB32_Premultiplied), folded(340, 150, QImage::Format_ARGB32_Premultiplied);
    open.fill(Qt::transparent);
    {
        QPainter painter(&open);
        for (double t = 0; t < 0.5; t += 1.0 / 60)
            renderRibbonVoiceWave(painter, open.size(), 0.6, true, false, false, state, t);
    }
    for (double t = 0.5; t < 4; t += 1.0 / 60) {
        folded.fill(Qt::transparent);
        QPainter painter(&folded);
        renderRibbonVoiceWave(painter, folded.size(), 0.6, true, true, false, state, t);
    }
    EXPECT_GT(state.fold, 0.99);
    EXPECT_GT(qAlpha(open.pixel(60, 72)), 0) << "the ribbon runs from the left edge";
    EXPECT_EQ(qAlpha(folded.pixel(60, 72)), 0) << "folded into the dot";
    EXPECT_EQ(folded.pixelColor(300, 72).alpha(), 255);
}

} // namespace
