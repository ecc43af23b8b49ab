// The prompt art on a virtual clock: the frame step and kicks, what each kind records of its
// inputs, where the chips sit, and frames painted into images.
#include <artwork/ribbonpromptart.h>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace vesko::artwork;

namespace {

TEST(RibbonPromptEngineTest, FrameStepIsClampedAndStartsAtRest)
{
    RibbonPromptEngine engine;
    engine.kick();
    engine.step(500, false); // the first frame moves nothing
    EXPECT_EQ(engine.t, 0);
    EXPECT_EQ(engine.phase, 0);
    EXPECT_DOUBLE_EQ(engine.energy, 0.24);
    EXPECT_EQ(engine.glints.front().s, 0);

    engine.step(502, false); // a two-second pause moves 0.05 s only
    EXPECT_DOUBLE_EQ(engine.t, 0.05);
    const double energy = 0.24 * std::exp(-2.2 * 0.05);
    EXPECT_NEAR(engine.energy, energy, 1e-12);
    EXPECT_NEAR(engine.phase, 0.05 * (6 * energy + 1.2), 1e-12);
    EXPECT_NEAR(engine.glints.front().s, 0.045, 1e-12);

    const RibbonPromptEngine before = engine;
    for (const double now : {501.0, std::nan(""), 501.0}) { // backwards, NaN, the same time
        engine.step(now, false);
        EXPECT_EQ(engine.t, before.t) << now;
        EXPECT_EQ(engine.phase, before.phase) << now;
    }

    // Under reduce motion the clock runs on and the wave stands still.
    const double phase = engine.phase;
    for (int i = 1; i <= 30; ++i)
        engine.step(501 + i * 0.02, true);
    EXPECT_EQ(engine.phase, phase);
    EXPECT_NEAR(engine.t, 0.05 + 30 * 0.02, 1e-9);
}

TEST(RibbonPromptEngineTest, KicksEnergyAndGlints)
{
    RibbonPromptEngine engine;
    for (int i = 0; i < 13; ++i) {
        engine.kick();
        engine.glints.back().a = i; // tag each kick's glint
    }
    ASSERT_EQ(engine.glints.size(), 12u);
    EXPECT_EQ(engine.glints.front().a, 1); // the first kick's went, the second's leads
    EXPECT_EQ(engine.energy, 1);

    RibbonPromptEngine five;
    for (int i = 0; i < 4; ++i)
        five.kick();
    EXPECT_DOUBLE_EQ(five.energy, 0.96);
    five.kick();
    EXPECT_EQ(five.energy, 1); // capped
    // Halves in ln 2 / 2.2 of engine time.
    five.step(0, false);
    const double half = std::log(2) / 2.2;
    double now = 0;
    while (five.t + 0.01 < half)
        five.step(now += 0.01, false);
    five.step(now + (half - five.t), false);
    EXPECT_NEAR(five.energy, 0.5, 1e-9);

    // A glint is at full strength at s = 0.2, then fades, and goes on the frame its s reaches 1.05.
    RibbonPromptEngine glint;
    glint.step(0, false);
    glint.kick();
    now = 0;
    const double tick = 1.0 / 90; // s moves by 0.01 a frame
    for (int frame = 1; frame <= 20; ++frame)
        glint.step(now += tick, false);
    ASSERT_EQ(glint.glints.size(), 1u);
    EXPECT_NEAR(glint.glints.front().s, 0.2, 1e-9);
    EXPECT_NEAR(glint.glints.front().a, 1, 1e-9);
    for (int frame = 21; frame <= 104; ++frame)
        glint.step(now += tick, false);
    ASSERT_EQ(glint.glints.size(), 1u);
    EXPECT_NEAR(glint.glints.front().a, 1.2 - 1.04, 1e-9);
    glint.step(now += tick * 1.0001, false);
    EXPECT_TRUE(glint.glints.empty());
}

TEST(RibbonPromptArtTest, ChipsRideFixedSamples)
{
    struct Row {
        int count;
        std::vector<int> samples;
    } rows[] = {
        {1, {22}},
        {2, {22, 121}},
        {3, {22, 72, 121}},
        {6, {22, 42, 62, 81, 101, 121}},
    };
    for (const Row &row : rows)
        for (int i = 0; i < row.count; ++i)
            EXPECT_EQ(ribbonPromptChipSample(i, row.count), row.samples[std::size_t(i)]) << row.count << ":" << i;
}

QImage paintFrame(const RibbonPromptKind &kind, bool dark, bool reduceMotion, RibbonPromptEngine &engine, double now,
                  QSize size = {420, 92})
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(dark ? QColor(42, 42, 40) : QColor(255, 255, 255));
    QPainter painter(&image);
    renderRibbonPromptArt(painter, size, kind, dark, reduceMotion, engine, now);
    return image;
}

RibbonPromptKind named(const QString &name, bool saved = false)
{
    RibbonPromptKind kind;
    kind.name = name;
    kind.saved = saved;
    return kind;
}

TEST(RibbonPromptArtTest, NameKindRecordsTheFirstLetterAndTheSave)
{
    RibbonPromptEngine engine;
    double now = 0;
    const auto frame = [&](const QString &name, bool saved) {
        paintFrame(named(name, saved), false, false, engine, now);
        now += 0.02;
    };
    frame(QString(), false);
    EXPECT_EQ(engine.chatStart, 0.0);
    EXPECT_FALSE(engine.initial);
    EXPECT_EQ(engine.initialAt, -10); // an empty name changes nothing
    frame(QStringLiteral("   "), false);
    EXPECT_EQ(engine.initialAt, -10); // white space only is still empty
    frame(QStringLiteral(" А"), false);
    EXPECT_EQ(engine.initial, QStringLiteral("А"));
    const double started = engine.initialAt;
    EXPECT_NEAR(started, 0.04, 1e-9);
    frame(QStringLiteral("Ан"), false); // further letters keep the bump's start
    frame(QStringLiteral("Анна"), false);
    EXPECT_EQ(engine.initialAt, started);
    frame(QStringLiteral("👩🏽‍💻Анна"), false); // the first character is a whole emoji sequence
    EXPECT_EQ(engine.initial, QStringLiteral("👩🏽‍💻"));
    EXPECT_EQ(engine.chatStart, 0.0);

    const double energy = engine.energy;
    const std::size_t glints = engine.glints.size();
    frame(QStringLiteral("Анна"), true);
    EXPECT_TRUE(engine.done);
    EXPECT_NEAR(engine.energy, std::min(1.0, energy * std::exp(-2.2 * 0.02) + 0.48), 1e-9); // two kicks
    EXPECT_EQ(engine.glints.size(), glints + 2);
    const double savedAt = engine.doneAt;
    frame(QStringLiteral("Анна"), true);
    EXPECT_EQ(engine.doneAt, savedAt);
    frame(QStringLiteral("Анна"), false); // unsaving restarts the time, without a kick
    EXPECT_FALSE(engine.done);
    EXPECT_GT(engine.doneAt, savedAt);
}

QRgb rgb(const RibbonRGB &c) { return c.color().rgb(); }


TEST(RibbonPromptArtTest, NameKindPaintsItsRestingStates)
{
    const RibbonPalette light(false);
    // An empty name under reduce motion: the typing bubble, 58 wide at W − 76, already in place.
    for (const int width : {420, 300}) {
        RibbonPromptEngine engine;
        const QImage empty = paintFrame(named(QStringLiteral(" \n")), false, true, engine, 0, {width, 92});
        EXPECT_EQ(empty.pixel(width - 70, 56), rgb(light.mint)) << width;
        EXPECT_EQ(empty.pixel(width - 24, 56), rgb(light.mint)) << width;
        EXPECT_EQ(empty.pixel(width - 82, 56), qRgb(255, 255, 255)) << width;
        EXPECT_EQ(empty.pixel(width - 12, 56), qRgb(255, 255, 255)) << width;
        // The avatar's coral and the greeting bubble are there on the first frame.
        EXPECT_NE(empty.pixel(26, 20), qRgb(255, 255, 255)) << width;
    }

    // Only the first 16 characters of the trimmed name are drawn.
    RibbonPromptEngine a, b, c;
    const QImage longName = paintFrame(named(QStringLiteral("  Александра-Мария Петрова\n")), false, true, a, 0);
    const QImage prefix = paintFrame(named(QStringLiteral("Александра-Мария")), false, true, b, 0);
    const QImage shorter = paintFrame(named(QStringLiteral("Александра-Мари")), false, true, c, 0);
    EXPECT_EQ(longName, prefix);
    EXPECT_NE(prefix, shorter);

    // A saved name under reduce motion shows the badge at rest at once, and no hearts: the
    // frame just after the save is the one a second later, and the answer does not swell.
    const auto savedFrame = [](double until) {
        RibbonPromptEngine engine;
        for (double now = 0; now <= until + 1e-9; now += 0.04)
            paintFrame(named(QStringLiteral("Анна"), true), false, true, engine, now);
        return paintFrame(named(QStringLiteral("Анна"), true), false, true, engine, until + 0.04);
    };
    const QImage badge = savedFrame(0);
    EXPECT_EQ(badge, savedFrame(1.2));
    RibbonPromptEngine typed;
    EXPECT_NE(badge, paintFrame(named(QStringLiteral("Анна")), false, true, typed, 0));
}

RibbonPromptKind channels(std::optional<int> selected, bool thanked)
{
    RibbonPromptKind kind;
    kind.kase = RibbonPromptKind::Channels;
    kind.symbols = {QStringLiteral("magnifyingglass"), QStringLiteral("newspaper"), QStringLiteral("play.rectangle"),
                    QStringLiteral("paperplane"),      QStringLiteral("person.2"),  QStringLiteral("ellipsis.bubble")};
    kind.selected = selected;
    kind.thanked = thanked;
    return kind;
}

TEST(RibbonPromptArtTest, ChannelsKindKicksOnPicksAndThanks)
{
    RibbonPromptEngine engine;
    double now = 0;
    // Each row: the inputs of one frame, and the kicks it should make.
    struct Row {
        std::optional<int> selected;
        bool thanked;
        int kicks;
        bool selectionTimed; ///< selectedAt moves to this frame
    } rows[] = {
        {std::nullopt, false, 0, false}, {2, false, 1, true},          {2, false, 0, false},
        {4, false, 1, true},             {std::nullopt, false, 0, true}, {std::nullopt, false, 0, false},
        {9, false, 0, false}, // past the list: no selection
        {1, false, 1, true},             {1, true, 2, false},          {1, true, 0, false},
        {1, false, 0, false},
    };
    int row = 0;
    for (const Row &r : rows) {
        const std::size_t glints = engine.glints.size();
        const double selectedAt = engine.selectedAt;
        paintFrame(channels(r.selected, r.thanked), false, false, engine, now += 0.01);
        EXPECT_EQ(engine.glints.size(), glints + std::size_t(r.kicks)) << "row " << row;
        EXPECT_EQ(engine.selectedAt != selectedAt, r.selectionTimed) << "row " << row;
        EXPECT_EQ(engine.done, r.thanked) << "row " << row;
        ++row;
    }
}

TEST(RibbonPromptArtTest, ChannelsKindMonogramAndCheck)
{
    // Two engines with the same history; one clears the thanks on the third frame. Under reduce
    // motion the check is there at once, and clearing the thanks puts the monogram back: the
    // frames differ on the coin only.
    RibbonPromptEngine cleared, kept;
    QImage first;
    for (RibbonPromptEngine *engine : {&cleared, &kept}) {
        first = paintFrame(channels(0, false), false, true, *engine, 0);
        paintFrame(channels(0, true), false, true, *engine, 0.02);
    }
    const QImage monogram = paintFrame(channels(0, false), false, true, cleared, 0.04);
    const QImage check = paintFrame(channels(0, true), false, true, kept, 0.04);
    const QRect coin(420 - 30 - 10, 46 - 10, 20, 20);
    int inside = 0, outside = 0;
    for (int y = 0; y < check.height(); ++y)
        for (int x = 0; x < check.width(); ++x)
            if (check.pixel(x, y) != monogram.pixel(x, y))
                ++(coin.contains(x, y) ? inside : outside);
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);

    // Without reduce motion the check fades in from 0.05 s after the thanks: still hidden at
    // 0.04 s, there by 0.4 s.
    RibbonPromptEngine before, after;
    for (RibbonPromptEngine *engine : {&before, &after}) {
        paintFrame(channels(0, false), false, false, *engine, 0);
        paintFrame(channels(0, true), false, false, *engine, 0.01);
    }
    for (double now = 0.02; now < 0.0501; now += 0.02)
        paintFrame(channels(0, true), false, false, before, now);
    EXPECT_LT(before.t - before.doneAt, 0.05);
    for (double now = 0.02; now < 0.45; now += 0.02)
        paintFrame(channels(0, true), false, false, after, now);
    EXPECT_GT(after.t - after.doneAt, 0.35);
}

} // namespace
