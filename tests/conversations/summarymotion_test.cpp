// A summary being rebuilt and the waiting eyes, on virtual clocks: the progress line's phrases
// and clock, the refreshing band's sweep, the eyes' beats and blinks, the badge's entrance and
// the share strip's layout; key frames against reference images in reference/ within a
// tolerance (VESKO_UPDATE_REFERENCES=1 writes them anew; every run leaves its frames in
// <build>/screenshots/motion-*.png).
#include <conversations/motion/conversationmotionitems.h>
#include <conversations/motion/conversationsharestrip.h>
#include <conversations/motion/conversationsummarymotion.h>

#include "referenceimage.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace vesko::motion;

namespace {

// Puts both clocks of MotionClock under the control of two fields, so a test decides what time it
// is and no real waiting is involved.
class SummaryMotion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambdas read the fields on each call, so changing now or wall is enough to move time
        // for everything that asks MotionClock.
        MotionClock::setVirtual([this] { return now; });
        MotionClock::setVirtualWall([this] { return wall; });
    }
    void TearDown() override
    {
        // Each test gets its own fixture object. Without this reset MotionClock would keep lambdas
        // that point to a destroyed one.
        MotionClock::setVirtual(nullptr);
        MotionClock::setVirtualWall(nullptr);
    }
    /// Both clocks forward in frames of 1/60 s, evaluating `motion` each frame.
    void run(ConversationMotion &motion, double seconds)
    {
        const double end = now + seconds;
        // The small tolerance keeps a rounding remainder from adding one more, almost empty frame.
        while (now < end - 1e-9) {
            // The last frame is cut short so that the run ends at the requested time. For 1.29 s
            // that is 77 full frames and one of about 6.7 ms.
            const double step = std::min(end - now, 1.0 / 60);
            now += step;
            // QDateTime holds whole milliseconds, so a full frame adds 17 ms to wall against 16.67
            // ms to now.
            wall = wall.addMSecs(qint64(std::lround(step * 1000)));
            // The motion is evaluated after both clocks have moved, so it sees the time at the end
            // of the frame.
            motion.advance();
        }
    }

    double now = 500;
    // A fixed date in UTC keeps anything derived from the wall clock the same on every machine and
    // every run.
    QDateTime wall = QDateTime(QDate(2026, 12, 17), QTime(10, 0), Qt::UTC);
};

TEST_F(SummaryMotion, ProgressPhraseAndClockFollowTheRunsStart)
{
    ConversationSummaryProgressClock progress;
    const QDateTime start = wall;
    progress.setStarted(start);
    struct Row {
        // Seconds since the start. A phrase lasts 6 s and the four repeat after 24 s: at 47 s, 47
        // mod 24 is 23, which falls in the fourth phrase. The clock drops fractions, so 5.9 reads
        // 00:05, and its minutes run past 59, so 6000 s reads 100:00.
        double at;
        const char *phrase;
        const char *clock;
    } rows[] = {
        {0, "Читаем разговор", "00:00"},         {5.9, "Читаем разговор", "00:05"},
        {6, "Выделяем главное", "00:06"},        {12, "Собираем решения и задачи", "00:12"},
        {23.9, "Готовим итоговый текст", "00:23"}, {24, "Читаем разговор", "00:24"},
        {47, "Готовим итоговый текст", "00:47"},   {65, "Собираем решения и задачи", "01:05"},
        {6000, "Читаем разговор", "100:00"},
    };
    for (const auto &row : rows) {
        // The wall clock is set straight to the row's moment, not run there, so tick has to be
        // called for the phrase and clock to catch up.
        wall = start.addMSecs(qint64(std::lround(row.at * 1000)));
        progress.tick();
        EXPECT_EQ(progress.phrase(), QString::fromUtf8(row.phrase)) << row.at;
        EXPECT_EQ(progress.clock(), QString::fromUtf8(row.clock)) << row.at;
    }
    // A run that starts in the future reads as just begun.
    wall = start;
    progress.tick();
    progress.setStarted(start.addSecs(30));
    EXPECT_EQ(progress.phrase(), QStringLiteral("Читаем разговор"));
    EXPECT_EQ(progress.clock(), QStringLiteral("00:00"));
    // A new start 10 s back shows 00:10 at once, before the next tick.
    progress.setStarted(start.addSecs(-10));
    EXPECT_EQ(progress.clock(), QStringLiteral("00:10"));
    EXPECT_EQ(summaryProgressPhrases().size(), 4);
    // An invalid start time counts as no time elapsed.
    EXPECT_EQ(summaryProgressElapsed(QDateTime(), wall), 0);
}

TEST_F(SummaryMotion, TheBandSweepsEveryThreeSecondsAndAFifthAtOneSharedPhase)
{
    // The sweep's phase is counted from this moment in a period of 3.2 s, not from when a band
    // appears, so bands shown at different times move together.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_NEAR(refreshSweepTime(reference), 0, 1e-9);
    EXPECT_NEAR(refreshSweepTime(reference.addMSecs(1200)), 1.2, 1e-9);
    // 3,200,000 ms is exactly 1000 periods, so only the extra 0.5 s is left.
    EXPECT_NEAR(refreshSweepTime(reference.addMSecs(3200 * 1000 + 500)), 0.5, 1e-6);
    const double t = refreshSweepTime(wall);
    const double apart = std::abs(refreshSweepTime(wall.addMSecs(3200)) - t); // the same phase a period later
    // Rounding can put one value just above 0 and the other just below 3.2 although the phase is
    // the same. The distance is therefore measured around the cycle, taking the shorter way.
    EXPECT_LT(std::min(apart, 3.2 - apart), 1e-6);
    // A plain remainder of a negative time would be negative; the phase has to be wrapped back
    // into the period.
    EXPECT_GE(refreshSweepTime(reference.addSecs(-1)), 0); // before the reference date too
    // The band is 0.6 of the width, here 300, and these points lie on a line of 250 per second: it
    // starts at −300, fully outside, reaches 0 at 1.2 s, touches the far edge at 2.0 s (200 + 300
    // = 500) and has left at 3.2 s.
    EXPECT_NEAR(refreshBandOffset(0, 500), -300, 1e-9);
    EXPECT_NEAR(refreshBandOffset(1.2, 500), 0, 1e-9);
    EXPECT_NEAR(refreshBandOffset(2.0, 500) + 0.6 * 500, 500, 1e-9);
    EXPECT_NEAR(refreshBandOffset(3.2, 500), 500, 1e-9);

    // An empty area draws nothing; a drawn band stays inside the area.
    QImage image(QSize(120, 40), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so the alpha checks below mean something only after
    // this fill.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read. A time of 1.6 s is
        // mid-sweep, where an area with any size would show the band.
        QPainter painter(&image);
        paintRefreshBand(painter, QSizeF(0, 40), 1.6, QColor(61, 138, 90), false);
        paintRefreshBand(painter, QSizeF(120, 0), 1.6, QColor(61, 138, 90), false);
    }
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 0);
    {
        QPainter painter(&image);
        // For a width of 120 the offset is −72, so the right end of the band sits exactly at 0 and
        // no pixel may be touched.
        paintRefreshBand(painter, QSizeF(120, 40), 0, QColor(61, 138, 90), false);
    }
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_EQ(lit, 0) << "at the start of a sweep the band lies beyond the leading edge";
}

TEST_F(SummaryMotion, EyesGlanceEveryBeatAndBlinkEveryThird)
{
    // Entry beat − 1 is the gaze of that beat, 1 for right and −1 for left. The beats form groups
    // of three, side, ahead, side, and the side changes with each group, so the pattern repeats
    // after six.
    const double gazes[] = {1, 0, 1, -1, 0, -1, 1, 0, 1};
    for (int beat = 1; beat <= 9; ++beat)
        EXPECT_EQ(eyesGazeOfBeat(beat), gazes[beat - 1]) << beat;
    // Beats are 1.3 s apart, but the one after a blink comes 0.11 s later: 3.9 + 1.3 + 0.11 =
    // 5.31. Three beats thus take 4.01 s.
    const double times[] = {1.3, 2.6, 3.9, 5.31, 6.61, 7.91, 9.32};
    for (int beat = 1; beat <= 7; ++beat)
        EXPECT_NEAR(eyesBeatTime(beat), times[beat - 1], 1e-9) << beat;
    EXPECT_NEAR(eyesBeatTime(6) - eyesBeatTime(3), 4.01, 1e-9); // later blinks every 4.01 s

    ConversationEyesMotion eyes;
    eyes.setReduceMotion(false);
    eyes.appear();
    EXPECT_EQ(eyes.gaze(), 0);
    EXPECT_EQ(eyes.openness(), 1);
    // Stops 10 ms short of the first beat at 1.3 s.
    run(eyes, 1.29);
    EXPECT_EQ(eyes.beats(), 0);
    EXPECT_EQ(eyes.gaze(), 0);
    run(eyes, 1.2); // 2.49 s: the first glance has settled to the right
    EXPECT_EQ(eyes.beats(), 1);
    EXPECT_NEAR(eyes.gaze(), 1, 0.01);
    EXPECT_EQ(eyes.openness(), 1);
    // The argument is the target time less what has already run, 3.98 − 2.49 = 1.49 s. The sums
    // below follow the same pattern, so changing one run shifts those after it.
    run(eyes, 3.9 + 0.08 - 2.49); // just after the first blink closed the eyes
    EXPECT_EQ(eyes.beats(), 3);
    EXPECT_NEAR(eyes.openness(), 0.1, 0.02);
    run(eyes, 0.25); // reopened
    EXPECT_EQ(eyes.openness(), 1);
    run(eyes, 7.91 + 0.06 - 4.23); // the second blink, 4.01 s after the first
    EXPECT_EQ(eyes.beats(), 6);
    EXPECT_LT(eyes.openness(), 0.9);
    // Hidden during a blink: open again at once, the loop over.
    eyes.disappear();
    EXPECT_EQ(eyes.openness(), 1);
    // The count is kept after hiding; five more seconds would add beats if the loop were still
    // alive.
    const int beats = eyes.beats();
    run(eyes, 5);
    EXPECT_EQ(eyes.beats(), beats);
    EXPECT_FALSE(eyes.moving());
    // Shown again: a new loop from beat 0.
    eyes.appear();
    EXPECT_EQ(eyes.beats(), 0);

    // A fixed look keeps the pupils there, but the eyes still blink.
    ConversationEyesMotion looking;
    looking.setReduceMotion(false);
    looking.setLook(-0.5);
    looking.appear();
    // 65 ms after the third beat, while the first blink has the eyes mostly closed.
    run(looking, 3.965);
    EXPECT_EQ(looking.gaze(), -0.5);
    EXPECT_LT(looking.openness(), 0.5);
    run(looking, 0.3);
    EXPECT_EQ(looking.openness(), 1);
}

TEST_F(SummaryMotion, ReduceMotionShowsFinalStatesAtOnce)
{
    ConversationEyesMotion eyes;
    eyes.setReduceMotion(true);
    eyes.setLook(1);
    eyes.appear();
    // Ten seconds would cover seven beats, the last at 9.32 s, so a count of 0 shows that no loop
    // was started.
    run(eyes, 10);
    EXPECT_EQ(eyes.beats(), 0);
    EXPECT_EQ(eyes.gaze(), 1);
    EXPECT_EQ(eyes.openness(), 1);
    EXPECT_FALSE(eyes.moving());
    // Switched on mid-blink: open and still at once.
    ConversationEyesMotion blinking;
    blinking.setReduceMotion(false);
    blinking.appear();
    run(blinking, 3.93);
    // An assertion that stops the test, because with the eyes still open the checks after the
    // switch would pass without proving anything.
    ASSERT_LT(blinking.openness(), 1);
    blinking.setReduceMotion(true);
    EXPECT_EQ(blinking.openness(), 1);
    EXPECT_FALSE(blinking.moving());

    ConversationBurstMotion badge;
    badge.setReduceMotion(true);
    badge.setLastChecked(wall);
    badge.arriveAt(wall);
    EXPECT_EQ(badge.entrance(), 1);
    EXPECT_EQ(badge.progress(), 1);
    EXPECT_FALSE(badge.moving());
}

TEST_F(SummaryMotion, TheBadgeGrowsInAlongItsSpringAndEndsInPlace)
{
    ConversationBurstMotion badge;
    badge.setReduceMotion(false);
    // A check 300 ms before the arrival is recent enough for the badge to burst.
    badge.setLastChecked(wall.addMSecs(-300));
    badge.arrive(); // the wall clock is the virtual one
    EXPECT_TRUE(badge.bursting());
    EXPECT_EQ(badge.entrance(), 0);
    run(badge, 0.1);
    EXPECT_GT(badge.entrance(), 0.2);
    double peak = 0;
    // The overshoot is brief, so the entrance is sampled on each frame from 0.1 s to about 0.6 s
    // and the highest value kept.
    for (int i = 0; i < 30; ++i) {
        run(badge, 1.0 / 60);
        peak = std::max(peak, badge.entrance());
    }
    EXPECT_GT(peak, 1) << "a damping of 0.7 overshoots";
    run(badge, 2);
    // Exact equality, not nearness: the spring must land on its end value, after which the badge
    // reports that it no longer moves.
    EXPECT_EQ(badge.entrance(), 1);
    EXPECT_EQ(badge.progress(), 1);
    EXPECT_FALSE(badge.moving());
}

TEST(ShareStripLayoutTest, SegmentsKeepTheirMinimumAndTheRowScrollsWhenTheyDoNotFit)
{
    struct Row {
        QVariantList shares;
        double offered;
        // The row scrolls when the minimum widths and gaps exceed the offer: 4 × 70 + 3 × 3 = 289
        // against 200. Each segment then gets the minimum whatever its share.
        bool scrolls;
        double rowWidth;
        // In the second row the gaps leave 506 − 6 = 500. A share of 0.05 would give 25 and is
        // raised to 70, twice, and the large segment takes the remaining 360 instead of its 450.
        std::vector<double> widths;
    } rows[] = {
        {{0.4, 0.3, 0.2, 0.1}, 200, true, 289, {70, 70, 70, 70}},
        {{0.9, 0.05, 0.05}, 506, false, 506, {360, 70, 70}},
        {{0.5, 0.5}, 203, false, 203, {100, 100}},
        {{}, 300, false, 300, {}},
    };
    for (const auto &row : rows) {
        ConversationShareStripLayout layout;
        layout.setShares(row.shares);
        layout.setOffered(row.offered);
        layout.setMinimum(70);
        layout.setSpacing(3);
        EXPECT_EQ(layout.scrolls(), row.scrolls) << row.offered;
        EXPECT_NEAR(layout.rowWidth(), row.rowWidth, 1e-9) << row.offered;
        const QVariantList widths = layout.widths();
        // The sizes must agree before the loop, which indexes both lists by the expected count.
        ASSERT_EQ(std::size_t(widths.size()), row.widths.size()) << row.offered;
        for (std::size_t i = 0; i < row.widths.size(); ++i)
            EXPECT_NEAR(widths[qsizetype(i)].toDouble(), row.widths[i], 1e-6) << row.offered << " " << i;
    }
}

// Paints one frame in memory on a filled background. The painter arrives without any transform, so
// each callback sets its own offset and scale.
QImage summaryFrame(const QSize &size, const QColor &background, const std::function<void(QPainter &)> &paint)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    paint(painter);
    return image;
}

void compareWithMotionReference(const QImage &actual, const QString &name)
{
    // MOTION_REFERENCE_DIR has to expand to a string literal, as QStringLiteral accepts nothing
    // else.
    vesko::test::compareWithReferenceImage(actual, QStringLiteral(MOTION_REFERENCE_DIR), QStringLiteral("motion-"), name);
}

TEST_F(SummaryMotion, KeyFramesMatchTheirReferences)
{
    const QColor light(251, 250, 248), dark(23, 25, 23);
    // The eyes at four times of their loop, drawn at 4× so the shapes are seen.
    struct EyesRow {
        const char *name;
        // The times fall between beats: 0.5 s is before the first, 2.5 s follows the glance to the
        // right, 3.95 s is 50 ms into the first blink, and 6.2 s comes after beat 4, which looks
        // left.
        double at;
        QColor background, ink;
    } eyes[] = {
        {"eyes-ahead-light", 0.5, light, QColor(29, 29, 31)},
        {"eyes-right-light", 2.5, light, QColor(29, 29, 31)},
        {"eyes-blink-light", 3.95, light, QColor(29, 29, 31)},
        {"eyes-left-dark", 6.2, dark, QColor(236, 236, 236)},
    };
    for (const auto &row : eyes) {
        // A new motion for each row starts again at beat 0, although the fixture's clock simply
        // keeps running from row to row.
        ConversationEyesMotion motion;
        motion.setReduceMotion(false);
        motion.appear();
        run(motion, row.at);
        compareWithMotionReference(summaryFrame(QSize(160, 72), row.background,
                                   [&](QPainter &p) {
                                       // The shift comes before the scale, so it is in image
                                       // pixels; the other way round it would be 36 by 16.
                                       p.translate(9, 4);
                                       p.scale(4, 4);
                                       paintEyes(p, 16, motion.gaze(), motion.openness(), row.ink);
                                   }),
                             QString::fromLatin1(row.name));
    }
    // The band over a dimmed block at three moments of its sweep.
    struct BandRow {
        const char *name;
        // By the offsets tested above, the 192 px band covers −64 to 128 at 0.8 s, 64 to 256 at
        // 1.6 s, which is centred, and 192 to 384 at 2.4 s.
        double t;
        bool dark;
    } bands[] = {{"band-entering-light", 0.8, false}, {"band-middle-light", 1.6, false}, {"band-leaving-dark", 2.4, true}};
    for (const auto &row : bands)
        compareWithMotionReference(summaryFrame(QSize(320, 80), row.dark ? dark : light,
                                   [&](QPainter &p) {
                                       // The grey bars are drawn first so that the frame shows the
                                       // band's effect on content as well as on the plain
                                       // background.
                                       p.fillRect(QRectF(16, 20, 200, 10), QColor(120, 120, 120));
                                       p.fillRect(QRectF(16, 44, 260, 10), QColor(120, 120, 120));
                                       paintRefreshBand(p, QSizeF(320, 80), row.t, QColor(61, 138, 90), row.dark);
                                   }),
                             QString::fromLatin1(row.name));
}

} // namespace
