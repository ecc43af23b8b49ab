// The timer readout and the ribbon's geometry and motion, as tables.
#include <overlay/capsuletimer.h>
#include <overlay/capsulemotion.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace vesko::overlay;

namespace {

const QDateTime kNow(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);

// llround rather than a plain cast: a cast would cut a product that lands just under a whole
// millisecond, and rows such as 10.2 and 10.0 sit close to the switch.
QDateTime at(double seconds) { return kNow.addMSecs(qint64(std::llround(seconds * 1000))); }

TEST(CapsuleTimerTest, ReadingsAndTexts)
{
    // Counting up rounds down, so 59.9 s elapsed reads 59. Counting down rounds up and starts once
    // the rounded rest is 10 or less: 10.2 s left rounds to 11 and still counts up, 10.0 counts
    // down. Past the deadline the rest stays at 0 and the countdown stays on.
    struct Row {
        std::optional<double> started;  // seconds relative to now
        std::optional<double> deadline; // seconds relative to now
        bool countdown;
        qint64 shown;
        const char *text;
    } rows[] = {
        {-7, std::nullopt, false, 7, "0:07"},
        {-75, std::nullopt, false, 75, "1:15"},
        {-59.9, std::nullopt, false, 59, "0:59"},
        {-60, std::nullopt, false, 60, "1:00"},
        {-3725, std::nullopt, false, 3725, "62:05"},
        {-3600, std::nullopt, false, 3600, "60:00"},
        {12, std::nullopt, false, 0, "0:00"},                 // a start in the future
        {std::nullopt, std::nullopt, false, 0, "0:00"},
        {-30, 10.2, false, 30, "0:30"},                        // 11 s remain (rounded up): still counting up
        {-30, 10.0, true, 10, "\u22120:10"},
        {-30, 9.0, true, 9, "\u22120:09"},
        {-30, -0.4, true, 0, "\u22120:00"},
        {-30, -5, true, 0, "\u22120:00"},
        {std::nullopt, 300, false, 0, "0:00"},                 // a deadline far away
    };
    for (const auto &row : rows) {
        const auto reading = timerReading(kNow, row.started ? std::optional(at(*row.started)) : std::nullopt,
                                          row.deadline ? std::optional(at(*row.deadline)) : std::nullopt);
        EXPECT_EQ(reading.countdown, row.countdown) << row.text;
        EXPECT_EQ(reading.shown, row.shown) << row.text;
        // fromUtf8 because the expected texts hold U+2212, which takes several bytes in a narrow
        // string.
        EXPECT_EQ(timerText(reading), QString::fromUtf8(row.text));
    }
    EXPECT_EQ(timerAccessibilityValue({false, 75}), QStringLiteral("75 с"));
    EXPECT_EQ(timerText({true, 9}).at(0).unicode(), 0x2212); // the minus sign, not a hyphen
}

TEST(CapsuleTimerTest, ReadoutSwitchesItsLabelWithTheCountdown)
{
    CapsuleTimerReadout readout;
    readout.setLabel(QStringLiteral("Длительность записи"));
    readout.setStartedAt(kNow);
    readout.setDeadline(at(60));
    // With the deadline at 60 s, 49.5 leaves 10.5 s, rounded up to 11, so the elapsed 49 s is
    // still shown under the label that was set. Half a second later exactly 10 s remain and both
    // the label and the value switch.
    readout.evaluate(at(49.5));
    EXPECT_FALSE(readout.countdown());
    EXPECT_EQ(readout.accessibleName(), QStringLiteral("Длительность записи"));
    EXPECT_EQ(readout.text(), QStringLiteral("0:49"));
    readout.evaluate(at(50.0));
    EXPECT_TRUE(readout.countdown());
    EXPECT_EQ(readout.accessibleName(), QStringLiteral("До конца записи"));
    EXPECT_EQ(readout.accessibleValue(), QStringLiteral("10 с"));
}

TEST(RibbonMathTest, StrandSamples)
{
    const RibbonParams p{10, 110, 20, 8, 1.7, 10};
    // 110 steps give 111 points, both ends included, so index 55 is exactly s = 0.5.
    const auto points = ribbonPoints(p, 110, 0.3);
    ASSERT_EQ(points.size(), 111u);
    EXPECT_EQ(points.front().s, 0);
    EXPECT_EQ(points.back().s, 1);
    EXPECT_DOUBLE_EQ(points.front().x, 10);
    EXPECT_DOUBLE_EQ(points.back().x, 110);
    EXPECT_DOUBLE_EQ(points.front().hw, 0);                  // zero width at the outer end
    EXPECT_NEAR(points.back().hw, 10 * 0.5 * 0.15, 1e-12);   // 15 % of half the thickness inside
    EXPECT_NEAR(points.back().y, 20, 1e-12);                 // the wave fades into the dot
    // Widest at s = 1/6 and narrowing after.
    const auto sixth = ribbonPoints(p, 6, 0.3)[1]; // a copy: the vector is a temporary
    // At s = 1/6 the taper has taken about 1 % so far: 5 * (1 - 0.85 * 0.0113) is roughly 4.95,
    // against 0 at the front point and 0.75 at the back one.
    EXPECT_NEAR(sixth.hw, 5 * (1 - 0.85 * std::pow(1.0 / 6, 2.5)), 1e-12);
    // One point against the formula.
    const auto &mid = points[55];
    const double s = 0.5;
    // At s = 0.5 the sine's argument is half of pi, so the envelope is at its peak of 1. The
    // factor 1 - s^7 in the next check is 0 at s = 1, which is what brings the last point back to
    // 20.
    const double envelope = std::pow(std::sin(M_PI * (0.9 * s + 0.05)), 1.25);
    EXPECT_NEAR(mid.y, 20 + std::sin(2 * M_PI * 1.7 * (s - 1) - 0.3) * 8 * envelope * (1 - std::pow(s, 7)), 1e-12);
    EXPECT_NEAR(mid.hw, 5 * (1 - 0.85 * std::pow(s, 2.5)), 1e-12);
    // Zero steps still give one point; a negative count gives an empty list, so callers must check
    // before using front() or back().
    EXPECT_EQ(ribbonPoints(p, 0, 0).size(), 1u);
    EXPECT_TRUE(ribbonPoints(p, -1, 0).empty());
}

TEST(RibbonMathTest, LevelTargetsAndSmoothing)
{
    // One frame covers 40 % of the way up to a higher target and 10 % of the way down to a lower
    // one. Levels are clamped to 0..1, so 5 acts as 1 and -1 as 0; NaN and infinity count as
    // silence, not as full level.
    struct Row {
        float level;
        bool busy;
        double smoothed; // after one frame from 0.5
    } rows[] = {
        {1.0f, false, 0.5 + 0.5 * 0.4},      {0.0f, false, 0.5 - 0.5 * 0.1},
        {5.0f, false, 0.5 + 0.5 * 0.4},      {-1.0f, false, 0.45},
        {NAN, false, 0.45},                  {INFINITY, false, 0.45},
        {1.0f, true, 0.45}, // busy ignores the level
    };
    for (const auto &row : rows) {
        RibbonMotion m;
        m.smoothed = 0.5;
        // This is the first frame of a fresh motion, with no elapsed time, yet smoothed moves: the
        // smoothing goes by frames, while fold and phase go by seconds.
        stepRibbonMotion(m, 100, row.level, row.busy, false, 16);
        EXPECT_NEAR(m.smoothed, row.smoothed, 1e-12) << row.level << " busy " << row.busy;
    }
}

TEST(RibbonMathTest, FoldPhaseAndSizes)
{
    RibbonMotion m;
    // At zero energy the dot has the base radius passed in, 16. The pulse comes from the absolute
    // time, sin(5 * 1000), so it is already under way in a frame that has no elapsed time.
    auto first = stepRibbonMotion(m, 1000, 0.0f, true, false, 16);
    EXPECT_EQ(m.fold, 0); // the first frame has dt = 0
    EXPECT_EQ(m.phase, 0);
    EXPECT_DOUBLE_EQ(first.dotRadius, 16);
    EXPECT_DOUBLE_EQ(first.amplitude, 2);
    EXPECT_DOUBLE_EQ(first.thickness, 6.5);
    EXPECT_NEAR(first.pulse, 1 + 0.09 * std::sin(5000.0), 1e-12);

    // About 90 % folded after 0.66 s of frames.
    double t = 1000;
    // The folding is exponential, so 40 steps of 0.0165 s equal one of 0.66 s: 1 - exp(-2.31) is
    // about 0.90. The result does not depend on the frame rate.
    for (int i = 0; i < 40; ++i)
        stepRibbonMotion(m, t += 0.0165, 0.0f, true, false, 16);
    EXPECT_NEAR(m.fold, 1 - std::exp(-3.5 * 0.66), 1e-9);
    EXPECT_GT(m.fold, 0.89);

    // A stall advances by 0.05 s at most; a clock going back by nothing.
    RibbonMotion stall;
    stepRibbonMotion(stall, 0, 0.0f, true, false, 16);
    // 30 s pass between the two frames but only 0.05 s count: the fold reaches 1 - exp(-0.175),
    // about 0.16, and the phase 0.09.
    stepRibbonMotion(stall, 30, 0.0f, true, false, 16);
    EXPECT_NEAR(stall.fold, 1 - std::exp(-3.5 * 0.05), 1e-12);
    EXPECT_NEAR(stall.phase, 0.05 * 1.8, 1e-12);
    const double before = stall.fold;
    stepRibbonMotion(stall, 10, 0.0f, true, false, 16);
    EXPECT_EQ(stall.fold, before);

    // Energy drives the sizes.
    RibbonMotion loud;
    // A smoothed value of 1 with a level of 1 stays there, so this single frame shows the sizes at
    // full energy: 2, 12 and 4 above those of the silent frame.
    loud.smoothed = 1;
    const auto frame = stepRibbonMotion(loud, 5, 1.0f, false, false, 16);
    EXPECT_DOUBLE_EQ(frame.dotRadius, 18);
    EXPECT_DOUBLE_EQ(frame.amplitude, 14);
    EXPECT_DOUBLE_EQ(frame.thickness, 10.5);
    EXPECT_EQ(frame.pulse, 1);
}

TEST(RibbonMathTest, ReducedMotionAndEasing)
{
    RibbonMotion m;
    // Phase and smoothed start away from their defaults, so the checks can tell a phase left alone
    // from one reset to 0, and the fixed energy of 0.15 from one derived from 0.9.
    m.phase = 1.25;
    m.smoothed = 0.9;
    stepRibbonMotion(m, 0, 1.0f, false, true, 16);
    // With motion allowed, 0.04 s would fold only 1 - exp(-0.14), about 0.13; with reduced motion
    // the same frame folds completely.
    const auto frame = stepRibbonMotion(m, 0.04, 1.0f, true, true, 16);
    EXPECT_EQ(m.fold, 1); // the busy look switches at once
    EXPECT_EQ(m.phase, 1.25);
    EXPECT_DOUBLE_EQ(frame.energy, 0.15);
    EXPECT_EQ(frame.pulse, 1);
    EXPECT_DOUBLE_EQ(frame.easedFold, 1);

    struct Row {
        // A cubic ease in and out, symmetric about the middle: 0.25 gives 4 * 0.25^3 = 0.0625 and
        // 0.75 gives 1 - 0.0625 = 0.9375.
        double fold, eased;
    } rows[] = {{0, 0}, {0.25, 4 * 0.25 * 0.25 * 0.25}, {0.5, 0.5}, {0.75, 1 - std::pow(0.5, 3) / 2}, {1, 1}};
    for (const auto &row : rows) {
        RibbonMotion e;
        e.fold = row.fold;
        e.last = 7;
        const auto eased = stepRibbonMotion(e, 7, 0.0f, row.fold > 0.5, false, 16); // dt = 0 keeps the fold
        EXPECT_NEAR(eased.easedFold, row.eased, 1e-12) << row.fold;
    }
}

TEST(RibbonMathTest, ColoursAndReferenceDate)
{
    const auto dark = ribbonColors(true);
    EXPECT_EQ(dark.strand, QColor(78, 158, 107));
    EXPECT_EQ(dark.dot, QColor(228, 138, 102));
    EXPECT_EQ(dark.glowOpacity(), 0.5);
    EXPECT_EQ(ribbonColors(false).glowOpacity(), 0.22);
    // Seconds count from the start of 2001 in UTC, not from 1970, so one second into that year is
    // 1.0.
    EXPECT_EQ(referenceSeconds(QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1), Qt::UTC)), 1.0);
}

} // namespace
