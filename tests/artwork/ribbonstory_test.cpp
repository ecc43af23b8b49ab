// The introduction story on a virtual clock: the frame step, beats and their ages, holding and
// the idle demonstration, the voice card's cycle, the cleaned sentence, swipes and frames; the
// phone's beats, its sway without tilt input and its faded bottom edge.
#include <artwork/ribbonstory.h>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace vesko::artwork;

namespace {

// The sentence as read at loop time f: the visible words and the period.
QString fixSentenceAt(double f)
{
    QStringList words;
    QString period;
    for (const RibbonTokenLook &look : ribbonFixLooks(f)) {
        if (look.visible <= 0.01)
            continue;
        words << look.shown;
        if (look.period > 0)
            period = QStringLiteral(".");
    }
    return words.join(QLatin1Char(' ')) + period;
}

TEST(RibbonStoryEngineTest, FirstFrameAndClampedSteps)
{
    RibbonStoryEngine engine;
    engine.step(1000);
    EXPECT_EQ(engine.start, 1000.0);
    EXPECT_EQ(engine.clock, 0);
    EXPECT_EQ(engine.phase, 0);
    EXPECT_EQ(engine.arrived[0], 0.0);
    EXPECT_EQ(engine.weight(RibbonBeat::Voice), 1);
    EXPECT_EQ(engine.weight(RibbonBeat::Capsule), 0);

    // A long pause: the clock and the ages jump, the physics moves 1/30 s.
    engine.step(1005);
    EXPECT_EQ(engine.clock, 5);
    EXPECT_EQ(engine.age(RibbonBeat::Voice), 5);
    EXPECT_NEAR(engine.phase, (1.0 / 30) * (3.2 * 1.5), 1e-12); // voice weight 1, the demonstration listens
    for (const double now : {1004.0, std::nan("")}) {
        const double phase = engine.phase;
        engine.step(now);
        EXPECT_EQ(engine.phase, phase) << now;
    }
}

TEST(RibbonStoryEngineTest, PositionFollowsGoalDragAndReduceMotion)
{
    struct Row {
        const char *name;
        double goal, drag;
        bool reduce;
        double pos; ///< after one frame from pos 0
    } rows[] = {
        {"reduce motion jumps", 3, 0, true, 3},
        {"drag past the first beat", 0, -2, false, -0.15},
        {"drag past the last beat", 4, 3, false, 5 - 0.85},
        {"drag between beats", 1, 0.4, false, 1.4},
    };
    for (const Row &row : rows) {
        RibbonStoryEngine engine;
        engine.step(0);
        engine.goal = row.goal;
        engine.drag = row.drag;
        engine.reduceMotion = row.reduce;
        engine.step(0.02);
        EXPECT_NEAR(engine.pos, row.pos, 1e-12) << row.name;
    }

    // Without a drag the position eases to its goal and snaps there.
    RibbonStoryEngine easing;
    easing.step(0);
    easing.goal = 2;
    easing.step(1.0 / 30);
    EXPECT_NEAR(easing.pos, 2 * (1 - std::exp(-7.0 / 30)), 1e-12);
    for (int i = 2; i < 120; ++i)
        easing.step(i / 30.0);
    EXPECT_EQ(easing.pos, 2);
    EXPECT_EQ(easing.weight(RibbonBeat::Fix), 1);

    // Halfway between two beats both weigh a half, and the nearer one's loop runs.
    RibbonStoryEngine between;
    between.step(0);
    between.goal = 1;
    between.drag = 0.5;
    between.step(0.01);
    EXPECT_NEAR(between.weight(RibbonBeat::Capsule), 0.5, 1e-12);
    EXPECT_NEAR(between.weight(RibbonBeat::Fix), 0.5, 1e-12);
    EXPECT_TRUE(between.arrived[2]); // 1.5 rounds away from zero
    EXPECT_FALSE(between.arrived[0]);
}

TEST(RibbonStoryEngineTest, ReduceMotionShowsRestingAges)
{
    RibbonStoryEngine engine;
    engine.reduceMotion = true;
    engine.step(0);
    const struct {
        RibbonBeat beat;
        double age;
    } rows[] = {{RibbonBeat::Voice, 0}, {RibbonBeat::Capsule, 4.6}, {RibbonBeat::Fix, 4.2},
                {RibbonBeat::Learn, 5.2}, {RibbonBeat::Notes, 4.0}};
    for (const auto &row : rows)
        EXPECT_EQ(engine.age(row.beat), row.age) << int(row.beat);
    EXPECT_EQ(engine.fill, 1);
    EXPECT_EQ(engine.shown, 1);
    EXPECT_FALSE(engine.doneAt);
    engine.setKeyHeld(true);
    for (int i = 1; i < 30; ++i)
        engine.step(i * 0.02);
    EXPECT_EQ(engine.phase, 0);
    EXPECT_FALSE(engine.doneAt);
}

TEST(RibbonStoryEngineTest, HoldingAndTheIdleDemonstration)
{
    RibbonStoryEngine engine;
    double now = 0;
    const auto runTo = [&](double until) {
        for (; now < until - 1e-9; now += 1.0 / 30)
            engine.step(now);
        engine.step(now = until);
    };
    runTo(1); // no input yet: the demonstration runs from the start
    EXPECT_TRUE(engine.holdVisual);
    EXPECT_TRUE(engine.holdIsDemo);
    engine.setKeyHeld(true);
    runTo(1.5);
    EXPECT_TRUE(engine.holdVisual);
    EXPECT_FALSE(engine.holdIsDemo);
    EXPECT_EQ(engine.energy, 1.5);
    EXPECT_GT(engine.fill, 0);
    engine.setKeyHeld(false);
    EXPECT_NEAR(engine.lastHoldInput, 1.5, 1e-9);
    // No demonstration until 4 s after the release; then 2.3 s of every 4.6 s.
    runTo(5.4);
    EXPECT_FALSE(engine.holdVisual);
    runTo(5.6); // 5.6 mod 4.6 = 1.0
    EXPECT_TRUE(engine.holdVisual);
    EXPECT_TRUE(engine.holdIsDemo);
    engine.setPointerHeld(true); // a press during the demonstration is the user's own
    runTo(5.7);
    EXPECT_TRUE(engine.holdVisual);
    EXPECT_FALSE(engine.holdIsDemo);
    engine.setPointerHeld(false);
    runTo(7);
    EXPECT_FALSE(engine.holdVisual); // the press restarted the 4 s wait
}

TEST(RibbonStoryEngineTest, VoiceCardFillsFinishesAndStartsOver)
{
    RibbonStoryEngine engine;
    engine.setKeyHeld(true);
    double now = 0;
    engine.step(now);
    while (!engine.doneAt && now < 10)
        engine.step(now += 1.0 / 60);
    ASSERT_TRUE(engine.doneAt);
    EXPECT_NEAR(now, 1 / (1.4 * 0.17), 0.05); // about 4.2 s at energy 1.5
    EXPECT_EQ(engine.fill, 1);
    EXPECT_NEAR(engine.pulse, 1 - 2.5 / 60, 1e-12);
    const double doneAt = *engine.doneAt;
    while (engine.doneAt && now < 20)
        engine.step(now += 1.0 / 60);
    EXPECT_NEAR(now - doneAt, 3.4, 0.02);
    EXPECT_LT(engine.fill, 0.01);
}

TEST(RibbonStoryEngineTest, NodeOffsetAndGlints)
{
    RibbonStoryEngine engine;
    engine.nodes[12].x = 10;
    engine.nodes[13].x = 20;
    EXPECT_NEAR(engine.nodeOffset(12.5 / 25).x(), 15, 1e-12);
    EXPECT_EQ(engine.nodeOffset(1).x(), 0);
    engine.flowPos = 0.9;
    const auto glints = engine.glints(0, 3, 0.5);
    ASSERT_EQ(glints.size(), 3u);
    const double expected[] = {0.9, 0.9 + 1.0 / 3 - 1, 0.9 + 2.0 / 3 - 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(glints[std::size_t(i)].s, expected[i], 1e-12);
        EXPECT_NEAR(glints[std::size_t(i)].a, 0.5 * std::sin(std::numbers::pi * expected[i]), 1e-12);
    }
}

TEST(RibbonStoryFixTest, SentenceThroughTheLoop)
{
    const struct {
        double f;
        const char *reads;
    } rows[] = {
        {0.0, "ну давай встретимся завтра ой, в пятницу в шесть"},
        {2.0, "давай встретимся завтра ой, в пятницу в шесть"},
        {2.8, "давай встретимся ой, в пятницу в шесть"},
        {RibbonStoryEngine::restingAge(RibbonBeat::Fix), "Давай встретимся в пятницу в шесть."},
    };
    for (const auto &row : rows)
        EXPECT_EQ(fixSentenceAt(row.f), QString::fromUtf8(row.reads)) << row.f;
    const auto looks = ribbonFixLooks(1.175);
    EXPECT_NEAR(looks[0].strike, 0.5, 1e-12); // half struck, still standing
    EXPECT_EQ(looks[0].visible, 1);
    EXPECT_EQ(looks[1].strike, 0);
}

TEST(RibbonStoryViewTest, SwipeDecisions)
{
    const struct {
        const char *name;
        double drag, translation, velocity;
        int step;
    } rows[] = {
        {"no horizontal movement", 0, -200, -2000, 0},
        {"slow drag of 100 to the left", 100 / 300.0, -100, -60, 0},
        {"slow drag of 120 to the left", 120 / 300.0, -120, -50, 1},
        {"slow drag of 120 to the right", -120 / 300.0, 120, 50, -1},
        {"fast short flick to the left", 40 / 300.0, -40, -1200, 1},
        {"fast short flick to the right", -40 / 300.0, 40, 1200, -1},
        {"pulled left, flicked right", 90 / 300.0, -90, 900, -1},
        {"pulled left, let go still", 90 / 300.0, -90, 0, 0},
        {"endless speed", 0.2, -60, std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ribbonSwipeStep(row.drag, row.translation, row.velocity), row.step) << row.name;
}

QImage storyFrame(RibbonStoryEngine &engine, double now, QSize size = {390, 420})
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(245, 244, 241));
    QPainter painter(&image);
    renderRibbonStory(painter, size, engine, now);
    return image;
}

TEST(RibbonStoryFrameTest, EveryBeatPaintsAndTheEraserFollows)
{
    for (int beat = 0; beat < kRibbonBeatCount; ++beat) {
        RibbonStoryEngine engine;
        engine.goal = beat;
        engine.reduceMotion = true;
        const QImage first = storyFrame(engine, 0);
        EXPECT_EQ(first, storyFrame(engine, 0.5)) << "a resting frame stands still, beat " << beat;
    }
    // In the fix beat the dot travels to the word being struck out.
    RibbonStoryEngine fix;
    fix.goal = 2;
    fix.pos = 2;
    double now = 0;
    for (; now < 1.2; now += 1.0 / 60)
        storyFrame(fix, now);
    ASSERT_TRUE(fix.eraser);
    EXPECT_LT(fix.eraser->y(), 220 - 156 / 2.0 + 67); // above the first line of words
    EXPECT_LT(fix.eraser->x(), 100);                   // at "ну", the first word
    EXPECT_EQ(fix.tokenPos[0], QPointF(0, 0));
}

TEST(RibbonPhoneStoryTest, ThePhonePlaysItsOwnBeatsAtTheirRestingAges)
{
    RibbonStoryEngine engine(RibbonPlatform::Phone);
    EXPECT_EQ(engine.beats(), (std::vector<RibbonBeat>{RibbonBeat::Voice, RibbonBeat::Short, RibbonBeat::Fix, RibbonBeat::Keyboard}));
    EXPECT_EQ(ribbonStoryDesign(RibbonPlatform::Phone), QSizeF(390, 380));
    engine.reduceMotion = true;
    struct Row {
        int goal;
        RibbonBeat beat;
        double age;
        double field;
        double cardWidth;
    } rows[] = {{0, RibbonBeat::Voice, 0, 0, 150},
                {1, RibbonBeat::Short, 3.6, 0, 334},
                {2, RibbonBeat::Fix, 4.2, 0, 342},
                {3, RibbonBeat::Keyboard, 4.0, 1, 220}};
    double now = 0;
    for (const Row &row : rows) {
        engine.goal = row.goal;
        engine.step(now += 0.1);
        EXPECT_EQ(engine.weight(row.beat), 1) << row.goal;
        EXPECT_EQ(engine.age(row.beat), row.age) << row.goal;
        EXPECT_EQ(engine.pose.field, row.field) << row.goal;
        EXPECT_EQ(engine.pose.keyboard, row.field) << row.goal;
        EXPECT_EQ(engine.pose.card.w, row.cardWidth) << row.goal;
        // The computer's beats never show on the phone.
        EXPECT_EQ(engine.weight(RibbonBeat::Capsule), 0);
        EXPECT_EQ(engine.weight(RibbonBeat::Learn), 0);
    }
    // A swipe stops a little past the last of its four beats.
    engine.reduceMotion = false;
    engine.drag = 5;
    engine.step(now += 0.1);
    EXPECT_DOUBLE_EQ(engine.pos, 4 - 0.85);
}

TEST(RibbonPhoneStoryTest, WithoutTiltInputThePhoneSwaysAndATiltDrivesTheEnergy)
{
    // The sway: tilt 0.38·sin(1.2 t) + 0.32, energy 1.4·tilt + 0.15.
    struct Row {
        double t, energy;
    } rows[] = {{1.0, 1.0938448}, {3.0, 0.3625791}, {0.0, 0.598}};
    for (const Row &row : rows) {
        RibbonStoryEngine engine(RibbonPlatform::Phone);
        engine.step(100);
        engine.step(100 + row.t);
        EXPECT_NEAR(engine.energy, row.energy, 1e-6) << row.t;
        EXPECT_FALSE(engine.holdVisual);
    }

    // A live tilt: smoothed by 0.12 a frame, the energy limited to 1.6; holding fades the hint.
    RibbonStoryEngine engine(RibbonPlatform::Phone);
    engine.hasMotion = true;
    engine.tiltTarget = QPointF(1, 0);
    engine.step(0);
    engine.lastTiltInput = 0;
    engine.step(1.0 / 60);
    EXPECT_NEAR(engine.tilt.x(), 0.12 + 0.12 * 0.88, 1e-12);
    EXPECT_NEAR(engine.energy, 1.4 * engine.tilt.x() + 0.15, 1e-12);
    engine.tiltTarget = QPointF(3, 0);
    double now = 1.0 / 60;
    for (int i = 0; i < 60; ++i) {
        engine.lastTiltInput = now;
        engine.step(now += 1.0 / 60);
    }
    EXPECT_EQ(engine.energy, 1.6);
    EXPECT_LT(engine.hint, 1 - 0.7 * 0.9);
    EXPECT_GE(engine.hint, 0);
}

TEST(RibbonPhoneStoryTest, EveryPhoneBeatPaintsStillAtRestAndTheBottomFadesOut)
{
    for (int beat = 0; beat < 4; ++beat) {
        RibbonStoryEngine engine(RibbonPlatform::Phone);
        engine.goal = engine.pos = beat;
        engine.reduceMotion = true;
        const QImage first = storyFrame(engine, 0, {390, 380});
        EXPECT_EQ(first, storyFrame(engine, 0.5, {390, 380})) << "beat " << beat;
        // The lowest row is all but erased, the rows above the 56-point fade are untouched.
        EXPECT_LE(qAlpha(first.pixel(195, 379)), 8) << beat;
        EXPECT_EQ(qAlpha(first.pixel(5, 380 - 60)), 255) << beat;
    }
}

} // namespace
