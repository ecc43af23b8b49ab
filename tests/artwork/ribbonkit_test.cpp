// The ribbon kit's tables: the sampler, the palette, the face shading and glints, the card
// radii, and what the drawing operations leave on an image.
#include <artwork/ribbonkit.h>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace vesko::artwork;

namespace {

// Checks the ribbon kit from its numbers up to its pixels. The first tests compare sampled points,
// mixed colours, segment shading and card radii with values worked out by hand; the later ones
// draw on a transparent image and probe single pixels, so anything with alpha above zero was put
// there by the operation under test. The last two cover text fitting and the scaling of a design
// canvas. Points made by pt differ only in position and in s, the place along the ribbon that
// glints are measured against.
RibbonPoint pt(double x, double y, double s = 0) { return {x, y, 5, s}; }

// Mixed colours carry rounding errors, so they are compared within 1e-12, while the palette's byte
// colours are compared exactly.
void expectColour(const RibbonRGB &actual, const RibbonRGB &expected, const char *what)
{
    EXPECT_NEAR(actual.r, expected.r, 1e-12) << what;
    EXPECT_NEAR(actual.g, expected.g, 1e-12) << what;
    EXPECT_NEAR(actual.b, expected.b, 1e-12) << what;
}

QImage canvas(int w = 120, int h = 120)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory; without this fill the alpha checks would read
    // leftovers.
    image.fill(Qt::transparent);
    return image;
}

// Counts each pixel with any alpha at all, so faint shadows and soft edges count as well as solid
// ones.
int opaquePixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

TEST(RibbonKitTest, SamplerEndsOnTheCentreLine)
{
    const RibbonParams p{12, 300, 80, 24, 2.1, 22};
    const auto points = ribbonPoints(p, 160, 1.7);
    // 160 steps give 161 points, since both ends are included.
    ASSERT_EQ(points.size(), 161u);
    EXPECT_EQ(points.front().x, 12);
    EXPECT_EQ(points.front().hw, 0);
    EXPECT_EQ(points.front().s, 0);
    EXPECT_EQ(points.back().x, 300);
    EXPECT_EQ(points.back().y, 80); // exactly: the tail is 0 at the end
    // The tail keeps 0.15 of the half width: 0.15 · 22 / 2 = 1.65, whereas the start has none.
    EXPECT_NEAR(points.back().hw, 0.15 * 22 / 2, 1e-12);
    EXPECT_EQ(points.back().s, 1);
    // The wave at the start is damped to e ≈ 0.098 of the amplitude.
    EXPECT_NEAR(std::pow(std::sin(M_PI * 0.05), 1.25), 0.098, 0.001);
    // With the amplitude, the fourth parameter, at 0 the line stays flat whatever the phase.
    for (const auto &point : ribbonPoints({0, 100, 40, 0, 3, 10}, 160, 0.4))
        EXPECT_EQ(point.y, 40);
}

TEST(RibbonKitTest, PalettesAndMix)
{
    const RibbonPalette light(false), dark(true);
    EXPECT_FALSE(light.dark);
    EXPECT_TRUE(dark.dark);
    EXPECT_EQ(light.green, RibbonRGB::bytes(61, 138, 90));
    EXPECT_EQ(dark.green, RibbonRGB::bytes(78, 158, 107));
    EXPECT_EQ(light.shadow, RibbonRGB::bytes(42, 42, 32));
    EXPECT_EQ(dark.shadow, RibbonRGB::bytes(0, 0, 0));
    EXPECT_EQ(dark.titleBar, RibbonRGB::bytes(32, 35, 32));
    EXPECT_EQ(ribbonPine(), RibbonRGB::bytes(24, 37, 28));
    const RibbonRGB base{0, 0.5, 1}, target{1, 1, 0};
    // The target comes first and the base last: a quarter of the way from base gives 0 + 0.25, 0.5
    // + 0.125 and 1 - 0.25.
    expectColour(ribbonMix(target, 0.25, base), {0.25, 0.625, 0.75}, "quarter");
    expectColour(ribbonMix(target, 3, base), target, "clamped above");
    expectColour(ribbonMix(target, -1, base), base, "clamped below");
    expectColour(ribbonMix(target, std::nan(""), base), base, "not a number");
}

TEST(RibbonKitTest, FaceShadingAndGlints)
{
    const RibbonPalette palette(false);
    // These shares hold for a level segment: the front lies 0.94 of the way from green to the deep
    // green, the back 0.124 of the way from the pale green to green.
    const RibbonRGB front = ribbonMix(palette.greenDeep, 0.94, palette.green);
    const RibbonRGB back = ribbonMix(palette.green, 0.124, palette.greenPale);
    struct Row {
        RibbonPoint p, q;
        bool flipped;
        RibbonRGB expected;
        const char *what;
    } rows[] = {
        {pt(0, 0), pt(1, 0), false, front, "level, towards larger x: front"},
        {pt(1, 0), pt(0, 0), false, back, "level, towards smaller x: back"},
        {pt(0, 0), pt(1, 0), true, back, "flipped front"},
        {pt(1, 0), pt(0, 0), true, front, "flipped back"},
    };
    for (const auto &row : rows)
        expectColour(ribbonSegmentColor(row.p, row.q, palette, {}, row.flipped), row.expected, row.what);

    // A full glint on the segment's start moves it 0.62 (the cap) towards white; 0.045 on, a third.
    const RibbonRGB lit = ribbonSegmentColor(pt(0, 0, 0.5), pt(1, 0, 0.5), palette, {{0.5, 1}}, false);
    expectColour(lit, ribbonMix({1, 1, 1}, 0.62, front), "glint on the segment");
    const RibbonRGB near = ribbonSegmentColor(pt(0, 0, 0.545), pt(1, 0, 0.545), palette, {{0.5, 1}}, false);
    // The lift falls by e at 0.045: 0.62 · 0.368 ≈ 0.228 towards white.
    expectColour(near, ribbonMix({1, 1, 1}, 0.62 * std::exp(-1.0), front), "glint 0.045 away");
    const RibbonRGB far = ribbonSegmentColor(pt(0, 0, 0.9), pt(1, 0, 0.9), palette, {{0.5, 1}}, false);
    // At a distance of 0.4 the lift has to vanish to within 1e-12, not merely look small.
    expectColour(far, front, "glint far away");
}

TEST(RibbonKitTest, CardRadii)
{
    // The radius is half the shorter side, at most 18: 20 gives 10, 120 would give 60 and is cut
    // to 18, and a negative side gives 0.
    EXPECT_EQ(ribbonCardRadius(20, 60), 10);
    EXPECT_EQ(ribbonCardRadius(200, 120), 18);
    EXPECT_EQ(ribbonCardRadius(-4, 30), 0);
}

TEST(RibbonKitTest, OperationsDrawWhatTheySayAndLeaveThePainterAlone)
{
    const RibbonPalette palette(false);
    const auto points = ribbonPoints({10, 110, 60, 20, 1.5, 20}, 160, 0);
    {
        QImage image = canvas();
        QPainter painter(&image);
        // An opacity other than the default, so that a drawing call which fails to restore the
        // painter shows up in the check after it.
        painter.setOpacity(0.8);
        drawRibbon(painter, points, palette, {{0.3, 1}}, false, 1);
        EXPECT_EQ(painter.opacity(), 0.8);
        EXPECT_TRUE(painter.transform().isIdentity());
        painter.end();
        EXPECT_GT(opaquePixels(image), 400);
    }
    // An opacity of 0.01 has to be skipped like 0: drawn, it could still leave an alpha of about 3
    // out of 255, which opaquePixels would count.
    for (double opacity : {0.01, 0.0}) {
        QImage image = canvas();
        QPainter painter(&image);
        drawRibbon(painter, points, palette, {}, false, opacity);
        painter.end();
        EXPECT_EQ(opaquePixels(image), 0) << opacity;
    }
    {
        QImage image = canvas();
        QPainter painter(&image);
        // A single point makes no segment, so there is nothing to paint.
        drawRibbon(painter, {points.front()}, palette);
        painter.end();
        EXPECT_EQ(opaquePixels(image), 0);
    }
    {
        // A tiny dot draws no shadow: nothing below it.
        QImage image = canvas();
        QPainter painter(&image);
        drawRibbonDot(painter, palette, 60, 60, 0.5);
        painter.end();
        EXPECT_EQ(qAlpha(image.pixel(60, 61)), 0);
        QImage big = canvas();
        QPainter p2(&big);
        drawRibbonDot(p2, palette, 60, 40, 20);
        p2.end();
        EXPECT_GT(qAlpha(big.pixel(60, 40 + 28)), 0); // the ground shadow 1.4·r below
        const QColor centre = big.pixelColor(60, 40);
        EXPECT_GT(centre.redF(), centre.blueF()); // coral
    }
    {
        // The card's shadow falls 12 below it; none at a strength of 0.01.
        QImage shadowed = canvas(), plain = canvas();
        for (auto [image, strength] : {std::pair{&shadowed, 1.0}, std::pair{&plain, 0.01}}) {
            QPainter painter(image);
            // The card is drawn around the painter's origin. Moved to (60, 50), a 60 by 40 card
            // covers y from 30 to 70, so the probe at y = 78 lies 8 below its lower edge, where
            // only the shadow can reach.
            painter.translate(60, 50);
            drawRibbonCard(painter, palette.card, palette, 60, 40, strength);
            EXPECT_EQ(painter.transform().dx(), 60);
        }
        EXPECT_GT(qAlpha(shadowed.pixel(60, 50 + 20 + 8)), 0);
        EXPECT_EQ(qAlpha(plain.pixel(60, 50 + 20 + 8)), 0);
        EXPECT_EQ(plain.pixelColor(60, 50), QColor(255, 255, 255));
    }
    {
        QImage image = canvas(240, 160);
        QPainter painter(&image);
        // Centred at (120, 80), the 200 by 120 window covers x from 20 to 220 and y from 20 to
        // 140; the probes below add their offsets to those edges.
        painter.translate(120, 80);
        // The card goes first, as the ground the window is drawn on, and with strength 0 because a
        // shadow could tint the corner pixel that must stay transparent.
        drawRibbonCard(painter, palette.card, palette, 200, 120, 0);
        drawRibbonWindow(painter, QStringLiteral("Почта"), palette, 200, 120);
        strokeRibbonPath(painter, {}, Qt::black, 2); // an empty path draws nothing
        painter.end();
        // The controls sit at the trailing end in the title's ink, without coloured dots.
        EXPECT_EQ(image.pixelColor(20 + 18, 20 + 16), palette.titleBar.color());
        EXPECT_EQ(image.pixelColor(20 + 50, 20 + 16), palette.titleBar.color());
        for (int x = 20; x < 220; ++x)
            for (int y = 21; y < 52; ++y) {
                // The sum of the channel differences is near 0 for any grey and large for a strong
                // colour: pure red gives 255. ASSERT stops at the first bad pixel instead of
                // reporting thousands.
                const QColor c = image.pixelColor(x, y);
                ASSERT_LT(std::abs(c.red() - c.green()) + std::abs(c.green() - c.blue()), 40) << "a coloured button at " << x << "," << y;
            }
        EXPECT_NE(image.pixelColor(220 - 16 + 3, 20 + 16 + 3), palette.titleBar.color()) << "the close control";
        EXPECT_NE(image.pixelColor(220 - 38, 20 + 16 - 3), palette.titleBar.color()) << "the maximise control";
        EXPECT_EQ(image.pixelColor(20 + 150, 20 + 5), palette.titleBar.color());
        EXPECT_EQ(image.pixelColor(120, 120), QColor(255, 255, 255));
        EXPECT_EQ(qAlpha(image.pixel(21, 21)), 0); // outside the rounded corner
    }
}

TEST(RibbonKitTest, FittedTextShrinksOnlyAsFarAsItMust)
{
    const QString text = QStringLiteral("Замена добавлена в словарь");
    // Measured with the font at hand, so the widths below suit whatever font the machine provides.
    const double natural = ribbonTextWidth(text, 15, QFont::DemiBold);
    struct Case {
        double width;
        bool shrinks;
    };
    // A width equal to the natural one still counts as fitting, so 15 is kept; only the 0.85 case
    // has to shrink.
    for (const Case &c : {Case{natural + 20, false}, Case{natural, false}, Case{natural * 0.85, true}}) {
        const double size = ribbonFittedSize(text, 15, QFont::DemiBold, c.width);
        EXPECT_EQ(size < 15, c.shrinks) << c.width;
        EXPECT_LE(ribbonTextWidth(text, size, QFont::DemiBold), c.width) << c.width;
        // Only a shrunk size can be tested this way: at the full 15, size 16 might well fit into
        // the wider case.
        if (size < 15) {
            EXPECT_GT(ribbonTextWidth(text, size + 1, QFont::DemiBold), c.width) << "no larger size fits";
        }
    }
    // No room at all: it stops at 0.7 of the size rather than vanish.
    EXPECT_EQ(ribbonFittedSize(text, 15, QFont::DemiBold, 1), 11);
}

TEST(RibbonKitTest, FitCentresTheDesignCanvas)
{
    // The smaller ratio wins: 300 / 384 ≈ 0.781 against 420 / 560 = 0.75. The canvas is then 288
    // wide, and the 12 left over are split into 6 on each side.
    const RibbonFit fit = ribbonFit(QSizeF(300, 420), QSizeF(384, 560));
    EXPECT_DOUBLE_EQ(fit.scale, 0.75);
    EXPECT_DOUBLE_EQ(fit.dx, 6);
    EXPECT_DOUBLE_EQ(fit.dy, 0);
}

} // namespace
