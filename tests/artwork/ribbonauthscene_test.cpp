// The sign-in scene on a virtual clock: the frame step, keystrokes, the password strength
// table, and frames painted into images.
#include <artwork/ribbonauthscene.h>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace vesko::artwork;

namespace {

// Drives the scene's engine by hand with made-up times in seconds, so each expected value can be
// worked out exactly. kick() feeds in a keystroke, step() moves the state to a given time and
// returns how long the current kind has been showing, and the painting test lets
// renderRibbonAuthScene work on an engine over a run of frames. The password strength and its
// verdict are plain functions checked against a table.
const RibbonAuthKind kLogin{RibbonAuthKind::Login};

TEST(RibbonAuthEngineTest, FrameStepIsClampedAndStartsAtRest)
{
    RibbonAuthEngine engine;
    engine.kick(true);
    EXPECT_EQ(engine.step(100, kLogin, false, false), 0);
    EXPECT_EQ(engine.kindStart, 100);
    EXPECT_DOUBLE_EQ(engine.energy, 0.22); // nothing decayed on the first frame
    EXPECT_EQ(engine.t, 0);
    EXPECT_EQ(engine.glints.front().s, 0);

    engine.step(102, kLogin, false, false); // a 2 s gap moves 0.05 s only
    EXPECT_DOUBLE_EQ(engine.t, 0.05);
    // Energy decays first and the phase then uses the decayed value: 0.22 · e^-0.11 ≈ 0.1971, so
    // the phase moves 0.05 · (6 · 0.1971 + 1.3) ≈ 0.124.
    EXPECT_NEAR(engine.energy, 0.22 * std::exp(-2.2 * 0.05), 1e-12);
    EXPECT_NEAR(engine.phase, 0.05 * (6 * engine.energy + 1.3), 1e-12);
    EXPECT_NEAR(engine.glints.front().s, 0.85 * 0.05, 1e-12);

    // A copy by value, so the later steps cannot alter what they are compared with.
    const RibbonAuthEngine before = engine;
    engine.step(101, kLogin, false, false); // back in time: nothing moves
    EXPECT_EQ(engine.t, before.t);
    EXPECT_EQ(engine.phase, before.phase);
    engine.step(std::nan(""), kLogin, false, false);
    EXPECT_EQ(engine.t, before.t);
}

TEST(RibbonAuthEngineTest, KindChangesRestartTheStagesAndGlintsFadeOut)
{
    RibbonAuthEngine engine;
    engine.step(0, {RibbonAuthKind::Mail, false}, false, false);
    // The returned stage time follows the clock and not the clamped step: it is 0.5 here, although
    // t may move only 0.05 in one frame.
    EXPECT_NEAR(engine.step(0.5, {RibbonAuthKind::Mail, false}, false, false), 0.5, 1e-12);
    EXPECT_EQ(engine.step(0.52, {RibbonAuthKind::Mail, true}, false, false), 0); // sent counts as a change
    EXPECT_EQ(engine.step(0.54, {RibbonAuthKind::Mail, true}, false, true), 10); // reduce motion: final state
    const double phase = engine.phase;
    engine.step(0.56, {RibbonAuthKind::Mail, true}, false, true);
    EXPECT_EQ(engine.phase, phase);

    engine.kick(true);
    double now = 1;
    // Steps of 0.02 s stay under the 0.05 s clamp; only the first one, after a longer gap, is cut.
    // At 0.85 per second a glint needs 1.05 / 0.85 ≈ 1.235 s, and 100 steps are 2 s, so the loop
    // ends even if the glint stays.
    for (int i = 0; i < 100 && !engine.glints.empty(); ++i)
        engine.step(now += 0.02, kLogin, false, false);
    EXPECT_TRUE(engine.glints.empty()); // gone at s = 1.05, about 1.24 s
    EXPECT_NEAR(now - 1, 1.24, 0.03);
}

TEST(RibbonAuthEngineTest, KeystrokesKeepFourteenGlints)
{
    RibbonAuthEngine engine;
    for (int i = 0; i < 15; ++i) {
        engine.kick(true);
        if (i == 0)
            engine.glints.back().a = 0.5; // mark the oldest
    }
    EXPECT_EQ(engine.glints.size(), 14u);
    EXPECT_EQ(engine.glints.front().a, 1); // the first one went
    // Fifteen keystrokes of 0.22 would add up to 3.3; the energy stops at 1.
    EXPECT_EQ(engine.energy, 1);

    RibbonAuthEngine calm;
    // A kick with false still adds its 0.22 of energy but leaves no glint.
    calm.kick(false);
    calm.kick(false);
    EXPECT_TRUE(calm.glints.empty());
    EXPECT_DOUBLE_EQ(calm.energy, 0.44);
}

TEST(RibbonAuthEngineTest, CalmFollowsTheLoginKindOnly)
{
    RibbonAuthEngine engine;
    double now = 0;
    engine.step(now, kLogin, true, false);
    for (int i = 0; i < 5; ++i)
        engine.step(now += 0.05, kLogin, true, false);
    // The first step only sets the clock, so five steps make 0.25 s; reaching 1 - 1/e ≈ 0.632 by
    // then means a rate of 4 per second.
    EXPECT_NEAR(engine.calm, 1 - std::exp(-1.0), 1e-9);
    // The calm flag stays true here, so the fall comes from the kind alone.
    for (int i = 0; i < 40; ++i)
        engine.step(now += 0.05, {RibbonAuthKind::Password}, true, false);
    EXPECT_LT(engine.calm, 0.01);
}

TEST(RibbonAuthSceneTest, PasswordStrength)
{
    // The expected strengths add up from parts: under eight characters 0.1, from eight 0.25, mixed
    // case 0.2, a digit 0.175, a sign 0.175. "Ёжик-42" has seven characters and all three extras:
    // 0.1 + 0.2 + 0.175 + 0.175 = 0.65. The lit count and the words change at different strengths:
    // 0.3 and 0.425 share a verdict but light one and two.
    struct Row {
        const char *password;
        double strength;
        int lit;
        const char *verdict;
    } rows[] = {
        {"", 0, 0, "Придумай пароль"},
        {"abc", 0.1, 1, "Слабый пароль"},
        {"abcdefgh", 0.25, 1, "Слабый пароль"},
        {"Abcdefgh", 0.45, 2, "Неплохо"},
        {"Abcdefg1", 0.625, 3, "Хороший пароль"},
        {"Abcdefg1!", 0.8, 3, "Хороший пароль"},
        {"Abcdefghij1!", 1, 4, "Надёжный пароль"},
        {"Пароль", 0.3, 1, "Неплохо"},             // Cyrillic cases count; six characters
        {"пароль12", 0.425, 2, "Неплохо"},
        {"😀😀😀😀😀😀😀😀", 0.425, 2, "Неплохо"}, // eight characters, not sixteen units; emoji are signs
        {"👨‍👩‍👧‍👦abc", 0.275, 1, "Слабый пароль"},      // one family is one character
        {"Ёжик-42", 0.65, 3, "Хороший пароль"},
    };
    for (const auto &row : rows) {
        const double s = ribbonPasswordStrength(QString::fromUtf8(row.password));
        EXPECT_NEAR(s, row.strength, 1e-12) << row.password;
        const auto verdict = ribbonStrengthVerdict(s);
        EXPECT_EQ(verdict.lit, row.lit) << row.password;
        EXPECT_EQ(verdict.text, QString::fromUtf8(row.verdict)) << row.password;
    }
    EXPECT_TRUE(ribbonStrengthVerdict(0.25).weak);
    EXPECT_FALSE(ribbonStrengthVerdict(0.3).weak);
}

TEST(RibbonAuthSceneTest, EveryKindPaintsInBothLayouts)
{
    const RibbonAuthKind kinds[] = {{RibbonAuthKind::Login}, {RibbonAuthKind::Identity}, {RibbonAuthKind::Password},
                                    {RibbonAuthKind::Mail, false}, {RibbonAuthKind::Mail, true}};
    for (bool compact : {false, true}) {
        for (const auto &kind : kinds) {
            RibbonAuthInputs in;
            in.kind = kind;
            in.compact = compact;
            in.name = QStringLiteral("  анна ");
            in.email = QStringLiteral("anna@example.com");
            in.code = QStringLiteral(" abcdef1234 ");
            in.strength = 0.8;
            // A fresh engine for each picture, so no stage time or energy carries over from the
            // kind before.
            RibbonAuthEngine engine;
            QImage image(compact ? 390 : 384, compact ? 210 : 560, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            // Frames 1/30 s apart are below the clamp, so the scene runs at full speed. They are
            // painted over one another without clearing, and the check below sees the sum of them.
            for (double now = 0; now < 1.5; now += 1.0 / 30)
                renderRibbonAuthScene(painter, image.size(), in, engine, now);
            painter.end();
            // The ribbon's green is somewhere in the middle band.
            bool green = false;
            for (int y = 0; y < image.height() && !green; ++y)
                for (int x = 0; x < image.width() / 3 && !green; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Green must lead red by more than 40 and blue by more than 20 on a fully
                    // opaque pixel, which keeps greys and soft edges from counting.
                    green = c.alpha() == 255 && c.green() > c.red() + 40 && c.green() > c.blue() + 20;
                }
            EXPECT_TRUE(green) << int(kind.kase) << compact;
        }
    }
}

} // namespace
