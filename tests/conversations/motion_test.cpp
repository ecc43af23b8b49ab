// The conversation motion on a virtual clock: springs, keyframe tracks that end at rest,
// sequences whose cancelled waits finish at once, and every view engine's timeline.
#include <conversations/motion/conversationmotionitems.h>
#include <conversations/motion/conversationmotiontracks.h>
#include <conversations/motion/conversationtextviews.h>
#include <conversations/motion/conversationcontent.h>
#include <conversations/motion/conversationblurfade.h>
#include <conversations/motion/conversationfeedbackreasons.h>

#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace vesko::motion;

namespace {

// Replaces the time source of the motions, so a test decides when time passes and gets the same
// frames on each run. Setting now alone moves nothing: the motion sees the new time when advance()
// is called, which run() does for every frame.
class VirtualMotionClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The function captures this fixture and is held outside it, so it must not outlive the
        // test.
        MotionClock::setVirtual([this] { return now; });
    }
    // Takes the function away again; otherwise a later test would read the time through a fixture
    // that is gone.
    void TearDown() override { MotionClock::setVirtual(nullptr); }

    /// Moves the clock in frames of 1/60 s, evaluating `motion` each frame.
    void run(ConversationMotion &motion, double seconds)
    {
        // Both the clock and the end are absolute times, so successive run() calls continue where
        // the last one stopped.
        const double end = now + seconds;
        // The margin prevents an extra, nearly empty frame when rounding leaves now just short of
        // the end.
        while (now < end - 1e-9) {
            // The last frame is shortened to land on the end: a run of 0.02 s is one frame of 1/60
            // s and one of about 0.0033 s.
            now = std::min(end, now + 1.0 / 60);
            motion.advance();
        }
    }

    // Starts away from zero, so a motion that mistook the clock's time for its own elapsed time
    // would show it.
    double now = 1000;
};

// A spring is given as {response, damping}. stepSpring() changes value and velocity in place, so
// both have to be carried from one step to the next and reset before a new case.
TEST(MotionLibraryTest, SpringsFollowResponseAndDamping)
{
    // Undamped: one whole period in `response` seconds.
    double value = 1, velocity = 0;
    stepSpring({0.4, 0}, 0, value, velocity, 0.4);
    EXPECT_NEAR(value, 1, 1e-9);
    value = 1, velocity = 0;
    // Half the response time is half a period, which puts the undamped spring on the opposite
    // side, at -1.
    stepSpring({0.4, 0}, 0, value, velocity, 0.2);
    EXPECT_NEAR(value, -1, 1e-9);
    // Critically damped: never crosses the target; settles.
    value = 1, velocity = 0;
    // 120 frames are two seconds, four times the response, which is ample for settling below
    // 0.001.
    for (int i = 0; i < 120; ++i) {
        stepSpring({0.5, 1}, 0, value, velocity, 1.0 / 60);
        EXPECT_GE(value, 0);
    }
    EXPECT_LT(value, 1e-3);
    // Underdamped overshoots; overdamped does not; any frame split gives the same path.
    double a = 0, av = 0, b = 0, bv = 0;
    // One step of 0.3 s must match three of 0.1 s to within 1e-12. An approximate integration
    // would depend on the frame length and could not agree that closely.
    stepSpring({0.5, 0.5}, 1, a, av, 0.3);
    for (int i = 0; i < 3; ++i)
        stepSpring({0.5, 0.5}, 1, b, bv, 0.1);
    EXPECT_NEAR(a, b, 1e-12);
    EXPECT_GT(a, 1);
    double c = 0, cv = 0;
    stepSpring({0.5, 1.6}, 1, c, cv, 0.3);
    EXPECT_LT(c, 1);
    // The second argument is a bounce, turned into a damping of 1 - 0.3.
    EXPECT_EQ(Spring::withDuration(0.5, 0.3).damping, 0.7);
    // The angular frequency is 2π divided by the response: 2π / 0.5 = 4π.
    EXPECT_NEAR((Spring{0.5, 1}.omega()), 4 * M_PI, 1e-12);
}

TEST(MotionLibraryTest, TracksLastTheirKeyframesAndEndAtRest)
{
    // rest is the value a track must end on: 1 for scales, 0 for angles and offsets, so that a
    // finished view stands as if it had never moved.
    struct Row {
        const char *what;
        KeyframeTrack track;
        double duration;
        double rest;
    } rows[] = {
        {"check pop", checkmarkPopTrack(), 0.53, 1},
        {"name pop", namePopTrack(), 0.58, 1},
        {"thumbs-up scale", verdictTracks(true, 13).scale, 0.78, 1},
        {"thumbs-up angle", verdictTracks(true, 13).angle, 0.82, 0},
        {"thumbs-down y", verdictTracks(false, 13).y, 1.4, 0},
    };
    for (const auto &row : rows) {
        EXPECT_NEAR(row.track.duration(), row.duration, 1e-12) << row.what;
        // Compared exactly, since the tests of the views further down also expect exactly 1 or 0
        // after a motion. A value that merely came close would leave a view slightly scaled or
        // turned.
        EXPECT_EQ(row.track.valueAt(row.duration), row.rest) << row.what;
        EXPECT_EQ(row.track.valueAt(row.duration + 5), row.rest) << row.what;
        EXPECT_EQ(row.track.valueAt(0), row.track.initial()) << row.what;
        for (double t = 0; t < row.duration; t += 0.01)
            EXPECT_TRUE(std::isfinite(row.track.valueAt(t))) << row.what;
    }
    // A gesture lasts as long as its longest track: for thumbs-up the angle with 0.82 s, not the
    // scale with 0.78 s.
    EXPECT_NEAR(verdictTracks(true, 13).duration(), 0.82, 1e-12);
    EXPECT_NEAR(verdictTracks(false, 13).duration(), 1.4, 1e-12);
    // The check pop dips to 0.84, then overshoots.
    const auto pop = checkmarkPopTrack();
    EXPECT_NEAR(pop.valueAt(0.07), 0.84, 1e-9);
    double peak = 0;
    // Samples every 5 ms from the dip onwards to find the highest point of the overshoot.
    for (double t = 0.07; t < 0.53; t += 0.005)
        peak = std::max(peak, pop.valueAt(t));
    EXPECT_GT(peak, 1.05);
    // A thumbs-up first tips back; a thumbs-down turns clockwise.
    EXPECT_LT(verdictTracks(true, 13).angle.valueAt(0.1), -5);
    EXPECT_GT(verdictTracks(false, 13).angle.valueAt(0.4), 5);
}

// Cancelling does not drop the remaining steps but runs them right away and in order, so whatever
// the last step sets up is reached in any case.
TEST(MotionLibraryTest, CancelledSequencesFinishAtOnce)
{
    std::vector<int> ran;
    TimedSequence sequence;
    // Each number is a wait after the step before it, not a time from the start: the steps are due
    // at 0.1, 0.3 and 0.6.
    sequence.start(0, {{0.1, [&] { ran.push_back(1); }}, {0.2, [&] { ran.push_back(2); }}, {0.3, [&] { ran.push_back(3); }}});
    sequence.advance(0.15);
    EXPECT_EQ(ran, (std::vector<int>{1}));
    // The second step is due at 0.1 + 0.2. The wait counts from when the first step was due, not
    // from the frame at 0.15 that ran it, so late frames don't add up to a delay.
    EXPECT_NEAR(sequence.nextAt(), 0.3, 1e-12);
    sequence.cancel(0.2);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(sequence.finished());
    // Starting anew first hurries the running one to its end.
    ran.clear();
    sequence.start(1, {{0.5, [&] { ran.push_back(4); }}});
    // Step 4 was due at 1.5 but runs inside this call, before the new sequence begins.
    sequence.start(1.1, {{0.5, [&] { ran.push_back(5); }}});
    EXPECT_EQ(ran, (std::vector<int>{4}));
    // 1.1 + 0.5 is exactly the due time, and a step runs when the clock reaches it.
    sequence.advance(1.6);
    EXPECT_EQ(ran, (std::vector<int>{4, 5}));
}

TEST(MotionLibraryTest, TypingStepsAndOtherTables)
{
    // A step types n / 45 characters, rounded down but at least one, and the number of steps is
    // rounded up. For 1000 characters that is 22 at a time, and 1000 / 22 gives 46 steps, so long
    // texts take about as long as those of 45.
    struct Row {
        int n, step, steps;
    } rows[] = {{0, 1, 0}, {10, 1, 10}, {44, 1, 44}, {45, 1, 45}, {89, 1, 89}, {90, 2, 45}, {1000, 22, 46}};
    for (const auto &row : rows) {
        EXPECT_EQ(typingStep(row.n), row.step) << row.n;
        EXPECT_EQ(typingSteps(row.n), row.steps) << row.n;
    }
    // The family is several code points held together by joiners and counts as one character, next
    // to the two letters.
    EXPECT_EQ(graphemeCount(QString::fromUtf8("ёж👨‍👩‍👧")), 3);
    // The phase runs from -1 to 1 in 1.8 s and then starts over: 0.9 s is the middle, and 2.25 s
    // is 0.45 s into the second round, which gives -0.5.
    EXPECT_EQ(shimmerPhase(0), -1);
    EXPECT_NEAR(shimmerPhase(0.9), 0, 1e-12);
    EXPECT_NEAR(shimmerPhase(1.8 + 0.45), -0.5, 1e-12);
    EXPECT_EQ(shimmerBandX(0, 200), 0); // at phase 0 the band covers the leading half
    // The burst belongs to the first second after the last tick, the full second excluded; true as
    // the second argument rules it out.
    EXPECT_TRUE(allDoneBursts(0.3, false));
    EXPECT_FALSE(allDoneBursts(1, false));
    EXPECT_TRUE(allDoneBursts(-5, false)); // a clock that went back
    EXPECT_FALSE(allDoneBursts(0.3, true));
}

using ConversationMotionTest = VirtualMotionClock;

TEST_F(ConversationMotionTest, PopsEndAtRestAlsoWhenRetriggered)
{
    for (auto style : {ConversationPop::Name, ConversationPop::Check}) {
        // The lengths are those of the two pop tracks tested above; a change there has to be
        // repeated here.
        const double length = style == ConversationPop::Name ? 0.58 : 0.53;
        ConversationPop pop;
        pop.setReduceMotion(false);
        pop.setStyle(style);
        pop.setTrigger(QStringLiteral("a")); // the first value: no pop
        EXPECT_EQ(pop.pops(), 0);
        // Covers both ways to start a pop: a changed trigger value and a direct call of play().
        if (style == ConversationPop::Name)
            pop.setTrigger(QStringLiteral("b"));
        else
            pop.play();
        EXPECT_EQ(pop.pops(), 1);
        run(pop, 0.1);
        EXPECT_NE(pop.scale(), 1);
        // Brings the total to exactly the length of the track, where the pop must already be at
        // rest and stopped.
        run(pop, length - 0.1);
        EXPECT_EQ(pop.scale(), 1);
        EXPECT_FALSE(pop.moving());
        // Again, and once more in the middle of it.
        pop.play();
        run(pop, 0.3);
        // A pop started during another begins from the start and counts as a new one.
        pop.play();
        EXPECT_EQ(pop.pops(), 3);
        // Just under a full length after the restart it must still move, which shows that the time
        // counts from the last play(), not from the interrupted one.
        run(pop, length - 0.01);
        EXPECT_TRUE(pop.moving());
        run(pop, 0.02);
        EXPECT_EQ(pop.scale(), 1);
        EXPECT_FALSE(pop.moving());
    }
    ConversationPop pop;
    pop.setTrigger(QStringLiteral("a"));
    pop.setTrigger(QString()); // to empty: nothing
    pop.setTrigger(QString());
    EXPECT_EQ(pop.pops(), 0);
    // The value before this was empty, so returning to the same "a" is a change and pops.
    pop.setTrigger(QStringLiteral("a"));
    EXPECT_EQ(pop.pops(), 1);
}

TEST_F(ConversationMotionTest, VerdictGesturesEndAtRest)
{
    for (bool liked : {true, false}) {
        const double length = liked ? 0.82 : 1.4;
        ConversationVerdictMotion verdict;
        verdict.setReduceMotion(false);
        verdict.setLiked(liked);
        // The first value only sets the starting state, so false has to be given before true can
        // count as a choice.
        verdict.setChosen(false);
        verdict.setChosen(true);
        EXPECT_EQ(verdict.plays(), 1);
        run(verdict, 0.3);
        EXPECT_NE(verdict.angle(), 0);
        run(verdict, length - 0.3);
        EXPECT_EQ(verdict.scale(), 1);
        EXPECT_EQ(verdict.angle(), 0);
        EXPECT_EQ(verdict.y(), 0);
        // Chosen again within the gesture: played anew, still ending at rest.
        verdict.setChosen(false);
        // Short runs keep the second and third choice within the gesture begun before them.
        run(verdict, 0.05);
        verdict.setChosen(true);
        run(verdict, 0.2);
        verdict.setChosen(false);
        verdict.setChosen(true);
        EXPECT_EQ(verdict.plays(), 3);
        // The first gesture ran to its end, yet thrown() reads 0 again: it starts over with each
        // play and is not a count of plays.
        EXPECT_EQ(verdict.thrown(), 0);
        // Waits for whichever ends last, the tracks or the throw: 0.82 s for a like and 1.4 s for
        // a dislike, plus a little more than a frame.
        run(verdict, std::max(length, liked ? 0.75 : 1.25) + 0.02);
        EXPECT_EQ(verdict.scale(), 1);
        EXPECT_EQ(verdict.angle(), 0);
        EXPECT_EQ(verdict.thrown(), 1);
        EXPECT_FALSE(verdict.moving());
    }
    ConversationVerdictMotion already;
    already.setChosen(true); // created chosen: nothing plays
    EXPECT_EQ(already.plays(), 0);
}

TEST_F(ConversationMotionTest, NameWaveIsClearByDelayAndASecond)
{
    ConversationNameWaveMotion wave;
    wave.setReduceMotion(false);
    // A wave stays dark for its delay and has gone out 1.05 s after that, here 1.4 s after the
    // trigger. The runs below stop shortly before and after these limits.
    wave.setDelay(0.35);
    wave.setTrigger(QStringLiteral("wave-1"));
    run(wave, 0.34);
    EXPECT_EQ(wave.level(), 0);
    run(wave, 0.2);
    EXPECT_GT(wave.level(), 0.9);
    EXPECT_TRUE(wave.lit());
    // 0.54 s have passed, so this goes on to 1.38 s, where some light must be left; the next 0.02
    // s reach the end at 1.4 s.
    run(wave, 0.35 + 1.05 - 0.54 - 0.02);
    EXPECT_GT(wave.level(), 0);
    run(wave, 0.02);
    EXPECT_EQ(wave.level(), 0);
    EXPECT_FALSE(wave.moving());

    // The same value again sends nothing; a new one during a wave starts over after its delay.
    wave.setTrigger(QStringLiteral("wave-1"));
    EXPECT_FALSE(wave.moving());
    wave.setTrigger(QStringLiteral("wave-2"));
    // 0.5 s is past the delay of 0.35 s, so the second wave is lit when the third trigger
    // interrupts it.
    run(wave, 0.5);
    EXPECT_TRUE(wave.lit());
    wave.setTrigger(QStringLiteral("wave-3"));
    EXPECT_FALSE(wave.lit()) << "the hurried wave goes dark";
    run(wave, 0.34);
    EXPECT_FALSE(wave.lit()) << "the new one waits its delay";
    // 0.36 s after the trigger, just over the delay.
    run(wave, 0.02);
    EXPECT_TRUE(wave.lit());
    // Leaving the screen finishes it at once, dark.
    wave.disappear();
    // Time goes on after disappear() to show that no step left over from the wave lights it again.
    run(wave, 0.61);
    EXPECT_EQ(wave.level(), 0);
    EXPECT_FALSE(wave.lit());

    ConversationNameWaveMotion still;
    still.setReduceMotion(true);
    still.setTrigger(QStringLiteral("x"));
    run(still, 1);
    EXPECT_EQ(still.level(), 0);
}

TEST_F(ConversationMotionTest, TypingRunsInSteps)
{
    // The lengths lie on both sides of where the step size could change: 44, 45 and 89 type one
    // character at a time, 90 types two.
    for (int n : {44, 45, 89, 90}) {
        ConversationTypingMotion typing;
        typing.setReduceMotion(false);
        typing.setText(QString(n, QLatin1Char('a')));
        typing.setActive(true);
        typing.appear();
        EXPECT_EQ(typing.typed(), 0) << n;
        // Typing begins with a pause, so 0.25 s after appearing there is still nothing typed.
        now += 0.25;
        typing.advance();
        EXPECT_EQ(typing.typed(), 0) << n;
        int steps = 0, last = 0;
        // typed() is the number of characters shown, or -1 once the whole text is. The limit of
        // 200 rounds ends the loop should the typing never finish.
        while (typing.typed() >= 0 && steps < 200) {
            now += 0.02;
            typing.advance();
            ++steps;
            if (typing.typed() >= 0) {
                // Each frame of 0.02 s must add characters. For 90 these are 2, 4 and so on up to
                // 88 in 44 frames, and the 45th frame gives -1, which matches typingSteps().
                EXPECT_GT(typing.typed(), last) << n;
                last = typing.typed();
            }
        }
        EXPECT_EQ(steps, typingSteps(n) + (n >= 0 ? 0 : 0)) << n;
        EXPECT_EQ(typing.typed(), -1) << n;
        EXPECT_FALSE(typing.moving()) << n;
    }
    // Turning inactive mid-run shows the whole text at once; cancelling also ends whole.
    ConversationTypingMotion typing;
    typing.setReduceMotion(false);
    typing.setText(QString::fromUtf8("Привет, 👋 мир"));
    typing.setActive(true);
    typing.appear();
    // Just beyond the opening pause, so some characters are typed but the text is far from
    // complete.
    now += 0.3;
    typing.advance();
    EXPECT_GT(typing.typed(), 0);
    // typed() counts characters and typedUnits() UTF-16 units. They agree up to the emoji, the
    // ninth character, which takes two units.
    EXPECT_EQ(typing.typedUnits(), typing.typed()); // Cyrillic: one unit a character
    typing.setActive(false);
    EXPECT_EQ(typing.typed(), -1);
    // Activating again starts from an empty text instead of resuming where the typing broke off.
    typing.setActive(true);
    EXPECT_EQ(typing.typed(), 0);
    typing.disappear();
    EXPECT_EQ(typing.typed(), -1);
}

TEST_F(ConversationMotionTest, BurstAndShimmer)
{
    // The wall time is passed to arriveAt(), as the check time is a date and does not come from
    // the virtual motion clock, which drives only the animation.
    const QDateTime wall(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);
    ConversationBurstMotion burst;
    burst.setReduceMotion(false);
    burst.setLastChecked(wall.addMSecs(-300));
    burst.arriveAt(wall);
    EXPECT_TRUE(burst.bursting());
    run(burst, 0.35);
    EXPECT_GT(burst.progress(), 0.5);
    EXPECT_LT(burst.progress(), 1);
    // Together 0.71 s, by which time the burst must be complete.
    run(burst, 0.36);
    EXPECT_EQ(burst.progress(), 1);
    ConversationBurstMotion late;
    // Exactly one second ago is already too late, the same limit as in allDoneBursts(). A progress
    // of 1 is the finished state, so nothing is drawn as under way.
    late.setLastChecked(wall.addSecs(-1));
    late.arriveAt(wall);
    EXPECT_FALSE(late.bursting());
    EXPECT_EQ(late.progress(), 1);
    ConversationBurstMotion never;
    never.arriveAt(wall); // no tick since the start: the distant past
    EXPECT_FALSE(never.bursting());

    ConversationShimmerMotion shimmer;
    shimmer.setReduceMotion(false);
    shimmer.setActive(true);
    run(shimmer, 0.9);
    // Half of the 1.8 s sweep. The tolerance leaves room for about one frame, which moves the
    // phase by 0.0185.
    EXPECT_NEAR(shimmer.phase(), 0, 0.02);
    EXPECT_TRUE(shimmer.moving());
    shimmer.setActive(false);
    // Switching off puts the phase back to its start at once instead of finishing the sweep.
    EXPECT_EQ(shimmer.phase(), -1);
    EXPECT_FALSE(shimmer.moving());
}

// With motion reduced, each view has to take its final state directly. The inputs are the ones
// that start a motion in the tests above, so it is the setting that stops them.
TEST_F(ConversationMotionTest, ReduceMotionEndsEveryViewAtOnce)
{
    ConversationPop pop;
    pop.setReduceMotion(true);
    pop.setTrigger(QStringLiteral("a"));
    // The second value is what would pop, as a first value never does.
    pop.setTrigger(QStringLiteral("b"));
    pop.play();
    EXPECT_EQ(pop.pops(), 0);
    EXPECT_EQ(pop.scale(), 1);
    ConversationVerdictMotion verdict;
    verdict.setReduceMotion(true);
    verdict.setChosen(false);
    verdict.setChosen(true);
    EXPECT_EQ(verdict.plays(), 0);
    EXPECT_FALSE(verdict.moving());
    ConversationTypingMotion typing;
    typing.setReduceMotion(true);
    typing.setText(QStringLiteral("текст"));
    typing.setActive(true);
    typing.appear();
    EXPECT_EQ(typing.typed(), -1);
    ConversationBurstMotion burst;
    burst.setReduceMotion(true);
    // A check made just now would burst without the setting. arrive() is given no time here, so
    // the real current date is used.
    burst.setLastChecked(QDateTime::currentDateTimeUtc());
    burst.arrive();
    EXPECT_FALSE(burst.bursting());
    ConversationShimmerMotion shimmer;
    shimmer.setReduceMotion(true);
    shimmer.setActive(true);
    EXPECT_FALSE(shimmer.bandVisible());
    // Nothing may report movement, so no view would go on asking for frames.
    EXPECT_FALSE(pop.moving() || verdict.moving() || typing.moving() || burst.moving() || shimmer.moving());
}

TEST(ConversationTextTest, StrikeLinesFollowTheLayoutAndTheBandAddsLight)
{
    QFont font;
    font.setPixelSize(14);
    const QString text = QStringLiteral("Перенести созвон на пятницу и прислать отчёт");
    // At 2000 pixels the text fits on one line, so there is one strike line; at 120 it wraps and
    // each line gets its own, further down than the one before.
    const auto one = ConversationTextLines::strikeLines(text, font, 2000);
    ASSERT_EQ(one.size(), 1);
    const auto wrapped = ConversationTextLines::strikeLines(text, font, 120);
    EXPECT_GE(wrapped.size(), 3);
    for (int i = 1; i < wrapped.size(); ++i)
        EXPECT_GT(wrapped[i].y(), wrapped[i - 1].y());
    // A line break in the text gives a second line even where the width would not require it.
    EXPECT_EQ(ConversationTextLines::strikeLines(QStringLiteral("a\nb"), font, 200).size(), 2);
    EXPECT_TRUE(ConversationTextLines::strikeLines(QString(), font, 200).isEmpty());

    // The band brightens the glyphs inside it only, and never the empty background.
    QImage plain(300, 40, QImage::Format_ARGB32_Premultiplied), lit(300, 40, QImage::Format_ARGB32_Premultiplied);
    // Paints the same text twice, with and without the band, so that any difference between the
    // images comes from the band. Full blocks give large filled areas for it to fall on.
    for (auto [image, band] : {std::pair{&plain, false}, std::pair{&lit, true}}) {
        image->fill(Qt::transparent);
        QPainter painter(image);
        paintShimmerText(painter, image->size(), QStringLiteral("██████████████████████████████"), font,
                         QColor(40, 60, 50), 0, band);
    }
    int brighter = 0, background = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x) {
            // A difference of more than 10 is asked for, so that small rounding differences don't
            // count as light.
            brighter += qRed(lit.pixel(x, y)) > qRed(plain.pixel(x, y)) + 10;
            // Counts pixels that were fully transparent and became visible with the band; a single
            // one would mean that light fell outside the glyphs.
            background += qAlpha(plain.pixel(x, y)) == 0 && qAlpha(lit.pixel(x, y)) != 0;
        }
    EXPECT_GT(brighter, 20);
    EXPECT_EQ(background, 0);
}

} // namespace

namespace {

// The default of three words makes a turn count as speech; a test passes 0 to get one that does
// not.
vesko::ConversationTurn turnOf(QList<int> speakers, double start, double end, const QString &text, int words = 3)
{
    vesko::ConversationTurn turn;
    turn.start = start;
    turn.end = end;
    turn.speakers = std::move(speakers);
    turn.text = text;
    turn.wordCount = words;
    return turn;
}

TEST(ConversationContentTest, SharesPercentsAndWidths)
{
    vesko::ConversationRecord record;
    record.speakerOrder = {1, 2, 3};
    // Speaker 1 has 30 s and speaker 2 has 10 + 5 s, 45 s in all. The turn of two speakers counts
    // for neither, and speaker 3 drops out because the only turn has no words.
    record.turns = {turnOf({2}, 0, 10, QStringLiteral("a")), turnOf({1}, 10, 40, QStringLiteral("b")),
                    turnOf({1, 2}, 40, 90, QStringLiteral("both")), turnOf({3}, 90, 200, QString(), 0),
                    turnOf({2}, std::nan(""), 5, QStringLiteral("c"))};
    const auto shares = speakerShares(record);
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0].speaker, 1);
    EXPECT_NEAR(shares[0].share, 30.0 / 45, 1e-12); // the turn without a start counts 5 s
    EXPECT_EQ(shares[1].speaker, 2);
    vesko::ConversationRecord alone;
    alone.speakerOrder = {1};
    alone.turns = {turnOf({1}, 0, 10, QStringLiteral("a"))};
    // A single speaker gets no shares, since there is nothing to compare.
    EXPECT_TRUE(speakerShares(alone).empty());

    // Percentages are rounded down, then the missing points go out one each, largest remainder
    // first: thirds give 33 three times and one point over, so 34, 33, 33. No entry gets more than
    // one, hence 21 and 21 for two shares of 0.2.
    struct Row {
        std::vector<double> shares;
        std::vector<int> percents;
    } rows[] = {
        {{1.0 / 3, 1.0 / 3, 1.0 / 3}, {34, 33, 33}},
        {{0.666, 0.334}, {67, 33}},
        {{0.5, 0.25, 0.25}, {50, 25, 25}},
        {{0.2, 0.2}, {21, 21}},
        {{}, {}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(sharePercents(row.shares), row.percents);
    // A share of 0.05 would get 25 of 500, so both small ones are raised to the minimum of 70 and
    // the large one gets the remaining 360.
    EXPECT_EQ(shareWidths({0.9, 0.05, 0.05}, 500, 70), (std::vector<double>{360, 70, 70}));
    // Three minimum widths need 210, more than the 150 there are, so the space is split evenly and
    // the shares are ignored.
    EXPECT_EQ(shareWidths({0.5, 0.3, 0.2}, 150, 70), (std::vector<double>{50, 50, 50}));
    EXPECT_EQ(shareWidths({0.5, 0.5}, 0, 70), (std::vector<double>{0, 0}));
    // Four parts of 70 and three gaps of 3 between them: 280 + 9.
    EXPECT_EQ(shareStripNeeded(4, 70, 3), 289);
}

TEST(ConversationContentTest, Excerpts)
{
    vesko::ConversationRecord record;
    // Exactly 90 characters, the longest excerpt shown whole. The last letter differs from the
    // others, so a cut one character too early would be noticed.
    const QString ninety = QString(89, QChar(0x0436)) + QStringLiteral("ё");
    record.turns = {turnOf({1}, 0, 5, QStringLiteral("  Давай\n встретимся  в пятницу ")),
                    turnOf({2}, 5, 9, QStringLiteral("   ")), turnOf({1}, 9, 12, ninety),
                    turnOf({2}, 12, 20, ninety + QStringLiteral("!"))};
    // A time before the start gives the first turn, and runs of spaces and line breaks become
    // single spaces.
    EXPECT_EQ(conversationExcerpt(record, -3), QStringLiteral("Давай встретимся в пятницу"));
    // The turn at this time holds only spaces; the result is no excerpt, not the text of a
    // neighbouring turn.
    EXPECT_EQ(conversationExcerpt(record, 6), std::nullopt);
    EXPECT_EQ(conversationExcerpt(record, 10), ninety);
    // With the exclamation mark the text has 91 characters, so 90 are kept and the ellipsis is
    // added after them.
    EXPECT_EQ(conversationExcerpt(record, 15), ninety + QStringLiteral("…"));
    EXPECT_EQ(conversationExcerpt(record, 500), ninety + QStringLiteral("…")); // after the end: the last turn
    EXPECT_EQ(conversationExcerpt(vesko::ConversationRecord{}, 1), std::nullopt);
    // Grapheme clusters count once: 91 family emoji are cut to 90.
    vesko::ConversationRecord emoji;
    QString families;
    for (int i = 0; i < 91; ++i)
        families += QString::fromUtf8("👨‍👩‍👧");
    emoji.turns = {turnOf({1}, 0, 5, families)};
    EXPECT_EQ(graphemeCount(*conversationExcerpt(emoji, 0)), 91); // 90 and the ellipsis

}

} // namespace

namespace {

TEST(ConversationContentTest, FeedbackReasons)
{
    const auto &all = ConversationFeedbackReason::all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].raw, QStringLiteral("inaccurate"));
    EXPECT_EQ(all[1].title, QStringLiteral("Слишком общее"));
    EXPECT_EQ(all[2].title, QStringLiteral("Пропущено важное"));
    EXPECT_TRUE(ConversationFeedbackReason::fromRaw(QStringLiteral("missing")));
    // Raw values are matched with regard to case.
    EXPECT_FALSE(ConversationFeedbackReason::fromRaw(QStringLiteral("Missing")));
    EXPECT_FALSE(ConversationFeedbackReason::fromRaw(QString()));
    ConversationFeedbackReasonsModel model;
    model.setSelected(QStringLiteral("general"));
    // Reads the choice through the model's role, the way a view does.
    const auto chosen = [&](int row) { return model.data(model.index(row), ConversationFeedbackReasonsModel::ChosenRole).toBool(); };
    EXPECT_FALSE(chosen(0));
    EXPECT_TRUE(chosen(1));
    // An unknown value clears the choice instead of leaving the earlier one in place.
    model.setSelected(QStringLiteral("nonsense"));
    EXPECT_FALSE(chosen(0) || chosen(1) || chosen(2));
}

} // namespace

namespace {

// While the title changes, the old text is kept in previous() and progress runs from 0 to 1. At
// the end previous() must be empty, or two labels would stay on top of each other.
TEST_F(ConversationMotionTest, MorphingTitleEndsWithOneLabel)
{
    ConversationMorphMotion morph;
    morph.setReduceMotion(false);
    morph.setTitle(QStringLiteral("Созвон"));
    EXPECT_EQ(morph.progress(), 1); // the first title shows plainly
    EXPECT_TRUE(morph.previous().isEmpty());
    morph.setTitle(QStringLiteral("Созвон с командой"));
    EXPECT_EQ(morph.progress(), 0);
    EXPECT_EQ(morph.previous(), QStringLiteral("Созвон"));
    run(morph, 0.3);
    EXPECT_GT(morph.progress(), 0.5);
    // Replaces the title while the first change is still running, so the end state must not depend
    // on that change having finished.
    morph.setTitle(QString()); // again mid-way, and to an empty title
    run(morph, 3);
    EXPECT_EQ(morph.progress(), 1);
    EXPECT_TRUE(morph.previous().isEmpty());
    EXPECT_FALSE(morph.moving());
    morph.setTitle(QString()); // the same title: nothing
    EXPECT_FALSE(morph.moving());
    // From here on a new title appears directly, without a phase in which both are shown.
    morph.setReduceMotion(true);
    morph.setTitle(QStringLiteral("Планёрка"));
    EXPECT_EQ(morph.progress(), 1);
    EXPECT_TRUE(morph.previous().isEmpty());
}

TEST(ConversationBlurTest, RadiusZeroKeepsTheImageAndABlurSpreadsIt)
{
    QImage image(60, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The temporary painter ends with this statement, so the drawing is complete before the image
    // is copied below. The box covers x from 20 to 39 and y from 5 to 14.
    QPainter(&image).fillRect(QRect(20, 5, 20, 10), Qt::black);
    QImage same = image;
    blurImage(same, 0);
    EXPECT_EQ(same, image);
    // blurImage() works in place, so it gets a copy and the original stays as it was.
    QImage soft = image;
    blurImage(soft, 10);
    EXPECT_GT(qAlpha(soft.pixel(15, 10)), 0);     // spread beyond the edge
    EXPECT_LT(qAlpha(soft.pixel(30, 10)), 255);   // the middle is no longer solid
    EXPECT_GT(qAlpha(soft.pixel(30, 10)), 0);

    // Far from the edges a flat colour keeps its exact value at every radius (the averages
    // round neither up nor down).
    for (const double radius : {1.0, 3.0, 5.5, 10.0, 24.0}) {
        // The middle is 60 pixels from each edge, well over twice the largest radius, so the
        // transparent surroundings can't reach it.
        QImage flat(120, 120, QImage::Format_ARGB32_Premultiplied);
        // The channels differ widely, from 7 to 255, so an average that is off by one in either
        // direction shows up in the exact comparison.
        flat.fill(qRgba(255, 200, 7, 255));
        blurImage(flat, radius);
        EXPECT_EQ(flat.pixel(60, 60), qRgba(255, 200, 7, 255)) << radius;
    }
}

} // namespace
