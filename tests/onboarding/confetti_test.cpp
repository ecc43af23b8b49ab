// The confetti's geometry: fading, flight and the pieces a burst draws.
#include <onboarding/onboardingconfetti.h>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vesko::onboarding {
namespace {

// Checks the confetti as functions of time: a piece's opacity and position, the random ranges of a
// burst, and the pixels it leaves on an image. Time runs in seconds from 0 to 1.7, where the
// opacity reaches zero, and later times must stay invisible.
TEST(OnboardingConfetti, OpacityAndPositionsAtTheStartTheMiddleAndTheEnd)
{
    const ConfettiPiece up{std::numbers::pi / 2, 400, 3, 8, QColor(61, 138, 90)};
    const ConfettiPiece left{0.8 * std::numbers::pi, 220, -9, 6, QColor(61, 138, 90)};
    const QSizeF area(400, 120);
    struct Case {
        double t, opacity;
        QPointF up, left;
    };
    // Screen y grows downwards, so the upward part of the speed is subtracted and the fall is
    // added. For the upward piece at 0.85 that gives 84 - 340 + 202.3 = -53.7, above the top edge.
    // The opacity there is 0.75, where a linear fade would give 0.5.
    const double c = std::cos(0.8 * std::numbers::pi), s = std::sin(0.8 * std::numbers::pi);
    const Case cases[] = {
        {0, 1, {200, 84}, {200, 84}},
        {0.85, 0.75, {200, 84 - 400 * 0.85 + 280 * 0.85 * 0.85}, {200 + c * 220 * 0.85, 84 - s * 220 * 0.85 + 280 * 0.85 * 0.85}},
        {1.7, 0, {200, 84 - 400 * 1.7 + 280 * 1.7 * 1.7}, {200 + c * 220 * 1.7, 84 - s * 220 * 1.7 + 280 * 1.7 * 1.7}},
    };
    for (const auto &k : cases) {
        EXPECT_NEAR(confettiOpacity(k.t), k.opacity, 1e-9) << k.t;
        const QPointF a = confettiPosition(up, k.t, area);
        const QPointF b = confettiPosition(left, k.t, area);
        EXPECT_NEAR(a.x(), k.up.x(), 1e-6);
        EXPECT_NEAR(a.y(), k.up.y(), 1e-6);
        EXPECT_NEAR(b.x(), k.left.x(), 1e-6);
        EXPECT_NEAR(b.y(), k.left.y(), 1e-6);
    }
    EXPECT_EQ(confettiOpacity(2.5), 0);
}

TEST(OnboardingConfetti, ABurstHasSeventyPiecesWithinTheirRanges)
{
    // A fixed seed makes the burst the same on every run, so a range failure can be repeated.
    QRandomGenerator random(7);
    const auto pieces = makeConfettiPieces(kConfettiPieces, random);
    ASSERT_EQ(pieces.size(), 70u);
    const auto &colors = confettiColors();
    ASSERT_EQ(colors.size(), 5u);
    EXPECT_EQ(colors.front(), QColor(61, 138, 90));
    for (const auto &p : pieces) {
        EXPECT_GE(p.angle, 0.2 * std::numbers::pi);
        EXPECT_LE(p.angle, 0.8 * std::numbers::pi);
        EXPECT_GE(p.speed, 220);
        EXPECT_LE(p.speed, 430);
        EXPECT_GE(p.spin, -9);
        EXPECT_LE(p.spin, 9);
        EXPECT_GE(p.size, 6);
        EXPECT_LE(p.size, 10);
        EXPECT_NE(std::find(colors.begin(), colors.end(), p.color), colors.end());
    }
}

TEST(OnboardingConfetti, NothingIsDrawnFromTheEndOfABurstOn)
{
    QRandomGenerator random(3);
    const auto pieces = makeConfettiPieces(kConfettiPieces, random);
    auto drawn = [&](double t) {
        QImage image(400, 120, QImage::Format_ARGB32_Premultiplied);
        // Starting from full transparency means that any pixel with alpha was painted by the
        // confetti.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintConfetti(painter, pieces, t, image.size());
        painter.end();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) != 0)
                    return true;
        return false;
    };
    // The early moment proves that the helper does detect pieces; without it the two negative
    // checks could pass on a painter that draws nothing.
    EXPECT_TRUE(drawn(0.05));
    EXPECT_FALSE(drawn(1.7));
    EXPECT_FALSE(drawn(3));
}

} // namespace
} // namespace vesko::onboarding
