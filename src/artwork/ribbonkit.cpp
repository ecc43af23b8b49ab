/*
 * Paints the shared shapes of the ribbon artworks: the ribbon, its dot, cards, bubbles, a title
 * bar, badges, symbols and text. Colours are mixed as RibbonRGB doubles and become a QColor only
 * when they are painted. Helpers that change the painter restore it, and they multiply their
 * opacity into the current one, so a caller can fade a whole group. Blurred shadows and symbols
 * are rendered once into small per-thread caches and then drawn as images. Cards and windows are
 * centred on the painter's origin, so the caller translates first; the other shapes take
 * coordinates.
 */
#include "ribbonkit.h"

#include "ribbonsprites.h"

#include <controls/alphablur.h>
#include <controls/symbolicon.h>

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace vesko::artwork {

// Channels and opacity are 0…1. Clamping keeps fromRgbF() within its range, where an opacity
// outside it would give an invalid colour.
QColor RibbonRGB::color(double opacity) const
{
    return QColor::fromRgbF(float(std::clamp(r, 0.0, 1.0)), float(std::clamp(g, 0.0, 1.0)),
                            float(std::clamp(b, 0.0, 1.0)), float(std::clamp(opacity, 0.0, 1.0)));
}

RibbonPalette::RibbonPalette(bool isDark)
    : dark(isDark)
{
    // Both branches assign the same set of fields, so a new colour has to be added to each, or one
    // theme keeps its default.
    const auto c = RibbonRGB::bytes;
    if (isDark) {
        paper = c(23, 25, 23), card = c(36, 40, 36), tray = c(45, 50, 45), ink = c(241, 240, 234);
        muted = c(179, 185, 175), green = c(78, 158, 107), greenDeep = c(42, 107, 67), greenPale = c(134, 198, 154);
        mint = c(40, 57, 43), mintInk = c(169, 212, 180), coral = c(228, 138, 102), coralDeep = c(169, 85, 54);
        line = c(241, 240, 234), shadow = c(0, 0, 0), key = c(58, 64, 58), titleBar = c(32, 35, 32);
    } else {
        paper = c(245, 244, 241), card = c(255, 255, 255), tray = c(237, 236, 234), ink = c(26, 25, 24);
        muted = c(109, 108, 106), green = c(61, 138, 90), greenDeep = c(36, 96, 59), greenPale = c(205, 238, 216);
        mint = c(200, 240, 216), mintInk = c(61, 138, 90), coral = c(224, 123, 87), coralDeep = c(180, 86, 58);
        line = c(26, 25, 24), shadow = c(42, 42, 32), key = c(255, 255, 255), titleBar = c(233, 232, 229);
    }
}

// This and the next three colours are the same in both themes. Each is built on first use and
// lives until the program ends, so the reference may be kept.
const RibbonRGB &ribbonPine()
{
    static const RibbonRGB colour = RibbonRGB::bytes(24, 37, 28);
    return colour;
}
const RibbonRGB &ribbonSprout()
{
    static const RibbonRGB colour = RibbonRGB::bytes(158, 227, 176);
    return colour;
}
const RibbonRGB &ribbonLeaf()
{
    static const RibbonRGB colour = RibbonRGB::bytes(133, 207, 153);
    return colour;
}
const RibbonRGB &ribbonSage()
{
    static const RibbonRGB colour = RibbonRGB::bytes(166, 186, 171);
    return colour;
}

// Runs from `base` at t = 0 to `target` at t = 1: a channel going from 0.2 to 1 at t = 0.5 becomes
// 0.6.
RibbonRGB ribbonMix(const RibbonRGB &target, double t, const RibbonRGB &base)
{
    // A NaN would pass through std::clamp and spoil every channel, so a non-finite t counts as 0
    // and yields the base.
    t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
    return {base.r + (target.r - base.r) * t, base.g + (target.g - base.g) * t, base.b + (target.b - base.b) * t};
}

// Picks one flat colour for the piece from p to q by its direction: dark green for one side of the
// ribbon, pale green for the other. `flipped` swaps the sides.
RibbonRGB ribbonSegmentColor(const RibbonPoint &p, const RibbonPoint &q, const RibbonPalette &palette,
                             const std::vector<RibbonGlint> &glints, bool flipped)
{
    const double dx = q.x - p.x, dy = q.y - p.y;
    // The lower bound avoids dividing by zero when both points coincide; f is then 0 and the pale
    // side is chosen.
    const double length = std::max(std::hypot(dx, dy), 0.0001);
    // The direction's component across the slanted edge (0.38, 0.92) that drawRibbon() uses. It is
    // near ±1 where the ribbon shows its full width and 0 where it runs along that edge.
    const double f = 0.92 * dx / length - 0.38 * dy / length;
    const double v = std::min(std::abs(f), 1.0);
    RibbonRGB colour;
    // A piece going straight right has f = 0.92 and is mixed 0.94 of the way to greenDeep. Going
    // straight left gives f = -0.92 and greenPale with about 0.12 of green.
    if ((flipped ? -f : f) > 0)
        colour = ribbonMix(palette.greenDeep, std::clamp(0.25 + 0.75 * v, 0.0, 1.0), palette.green);
    else
        colour = ribbonMix(palette.green, std::clamp(0.1 + 0.3 * (1 - v), 0.0, 1.0), palette.greenPale);
    if (!glints.empty()) {
        double g = 0;
        for (const RibbonGlint &glint : glints) {
            // Each glint is a bell curve along s: full strength at its centre, about 37% at a
            // distance of 0.045. Overlapping glints add up.
            const double u = (p.s - glint.s) / 0.045;
            g += glint.a * std::exp(-u * u);
        }
        // However many glints meet, the share of white stops at 0.62, so some of the green
        // remains.
        if (g > 0.01)
            colour = ribbonMix({1, 1, 1}, std::clamp(0.62 * g, 0.0, 0.62), colour);
    }
    return colour;
}

// Paints a strip of quads, one between each pair of neighbouring points, in the order of the
// points; where the ribbon crosses itself, later pieces lie on top.
void drawRibbon(QPainter &painter, const std::vector<RibbonPoint> &points, const RibbonPalette &palette,
                const std::vector<RibbonGlint> &glints, bool flipped, double opacity)
{
    // Written as a negated comparison so that a NaN opacity also returns here.
    if (!(opacity > 0.01) || points.size() < 2)
        return;
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    // Each quad is grown by half of the 0.8 seam stroke instead of stroking it: one fill costs a
    // fraction of a fill and a stroke, and draws the same outline.
    constexpr double seam = 0.4;
    QPointF quad[4];
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const RibbonPoint &p = points[i];
        const RibbonPoint &q = points[i + 1];
        painter.setBrush(ribbonSegmentColor(p, q, palette, glints, flipped).color());
        // Both ends are spread along the fixed direction (0.38, 0.92), like the edge of a broad
        // pen: hw = 10 puts the corners 3.8 across and 9.2 down from the point, on either side.
        // The ribbon therefore narrows by itself where it runs along that direction.
        quad[0] = QPointF(p.x - 0.38 * p.hw - seam * 0.38 - seam, p.y - 0.92 * p.hw - seam * 0.92);
        quad[1] = QPointF(q.x - 0.38 * q.hw + 0.4 - seam * 0.38 + seam, q.y - 0.92 * q.hw - seam * 0.92);
        quad[2] = QPointF(q.x + 0.38 * q.hw + 0.4 + seam * 0.38 + seam, q.y + 0.92 * q.hw + seam * 0.92);
        quad[3] = QPointF(p.x + 0.38 * p.hw + seam * 0.38 - seam, p.y + 0.92 * p.hw + seam * 0.92);
        painter.drawPolygon(quad, 4, Qt::WindingFill);
    }
    painter.restore();
}

// Two layers, the soft shadow first and the ball over it. The theme is part of the sprite number
// (8 or 9, 10 or 11), so light and dark pictures stay apart.
void drawRibbonDot(QPainter &painter, const RibbonPalette &palette, double x, double y, double r)
{
    if (!(r > 0) || !std::isfinite(r) || !std::isfinite(x) || !std::isfinite(y))
        return;
    auto &sprites = RibbonSpriteCache::local();
    const double R = 1.3 * r;
    const quint32 tone = palette.dark ? 1 : 0;
    if (R > 1) {
        // Half the height of the flattened shadow. With r = 10 it reaches 13 to each side and 3.5
        // up and down, centred 14 below the ball's centre; the rectangle adds a margin of 1 for
        // the soft edge.
        const double gy = 0.35 * r;
        sprites.draw(painter, 8 + tone, r, 0, QRectF(x - R - 1, y + 1.4 * r - gy - 1, 2 * R + 2, 2 * gy + 2), 1,
                     [&](QPainter &p) {
                         p.setPen(Qt::NoPen);
                         p.translate(x, y + 1.4 * r);
                         // Squashes the circle of radius R to a half height of 0.35·r, so the
                         // gradient fades out evenly along the ellipse.
                         p.scale(1, 0.35 / 1.3);
                         QRadialGradient glow(QPointF(0, 0), R);
                         glow.setColorAt(0, palette.shadow.color(palette.dark ? 0.5 : 0.22));
                         glow.setColorAt(1, palette.shadow.color(0));
                         p.setBrush(glow);
                         p.drawEllipse(QPointF(0, 0), R, R);
                     });
    }
    sprites.draw(painter, 10 + tone, r, 0, QRectF(x - r - 1, y - r - 1, 2 * r + 2, 2 * r + 2), 1, [&](QPainter &p) {
        p.setPen(Qt::NoPen);
        // The highlight sits up and to the left of the centre, which makes the disc look like a
        // ball lit from there.
        const QPointF focus(x - 0.35 * r, y - 0.4 * r);
        // Stops from the start radius 0.1·r to the end radius 1.2·r.
        QRadialGradient dot(focus, 1.2 * r, focus);
        // Qt measures stops from radius 0, so positions are rescaled: 0 maps to about 0.083 and
        // 0.5 to about 0.54. The equal stops at 0 and at(0) keep the core flat, and beyond 1.2·r
        // the last colour continues.
        const auto at = [](double u) { return (0.1 + (1.2 - 0.1) * u) / 1.2; };
        dot.setColorAt(0, ribbonMix({1, 1, 1}, 0.45, palette.coral).color());
        dot.setColorAt(at(0), ribbonMix({1, 1, 1}, 0.45, palette.coral).color());
        dot.setColorAt(at(0.5), palette.coral.color());
        dot.setColorAt(1, palette.coralDeep.color());
        p.setBrush(dot);
        p.drawEllipse(QPointF(x, y), r, r);
    });
}

void drawRibbonGroundShadow(QPainter &painter, const RibbonPalette &palette, double cx, double cy, double half,
                            double opacity, double halfHeight)
{
    // Tiny, infinite and NaN widths end here, as does an opacity of zero, before anything is
    // divided by `half`.
    if (!(half > 1) || !std::isfinite(half) || !(opacity > 0))
        return;
    // Rounded before use, so that a slowly changing height does not ask for a new picture each
    // frame.
    halfHeight = std::clamp(quantizeRibbonSize(halfHeight), 0.125, 15.0);
    // A wide soft ellipse: blitted from a cached picture, not filled every frame.
    RibbonSpriteCache::local().draw(
        painter, 12 + (palette.dark ? 1 : 0), quantizeRibbonSize(half),
        std::round(std::min(opacity, 1.0) * 100) + 101 * std::round(halfHeight * 8),
        QRectF(cx - half - 1, cy - halfHeight - 1, 2 * half + 2, 2 * halfHeight + 2), 1, [&](QPainter &p) {
            p.translate(cx, cy);
            p.scale(1, halfHeight / half);
            QRadialGradient gradient(QPointF(0, 0), half);
            gradient.setColorAt(0, palette.shadow.color(opacity));
            gradient.setColorAt(1, palette.shadow.color(0));
            p.setPen(Qt::NoPen);
            p.setBrush(gradient);
            p.drawEllipse(QPointF(0, 0), half, half);
        });
}

double ribbonCardRadius(double width, double height)
{
    // Normally 18, but at most half of the shorter side: a card 100 × 20 gets 10 and becomes a
    // pill. A negative size gives 0.
    return std::max(0.0, std::min({18.0, width / 2, height / 2}));
}

namespace {

/// The silhouette in `alpha` blurred by a shadow radius of `pixels` and tinted in `colour`.
QImage shadowOf(QImage &alpha, double pixels, const QColor &colour)
{
    // The platform's shadow radius is about two standard deviations.
    blurAlpha(alpha, pixels / 2);
    // Filled with the flat colour first, then cut down to the blurred shape. The `alpha` passed in
    // has been changed by the blur and is not reusable as a sharp silhouette.
    QImage tinted(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(colour);
    QPainter t(&tinted);
    // DestinationIn keeps the colour already there and scales it by the alpha of what is drawn.
    t.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    t.drawImage(0, 0, alpha);
    t.end();
    return tinted;
}

/// The blurred silhouette of a rounded card in the shadow colour, at `scale` device pixels a
/// point, cached.
const QImage &cardShadow(double width, double height, double scale, const QColor &colour, double &pad)
{
    constexpr double blur = 13;
    // Set before the cache lookup, because the caller needs the margin on a hit too. 19.5 points
    // leave the blur room to fade before the image ends.
    pad = blur * 1.5;
    thread_local std::map<std::tuple<int, int, int, QRgb>, QImage> cache;
    // Sizes are rounded to a quarter point and the scale to a sixteenth, so nearly equal cards
    // share one image; drawing stretches it to the exact size.
    const auto key = std::make_tuple(int(std::lround(width * 4)), int(std::lround(height * 4)),
                                     int(std::lround(scale * 16)), colour.rgba());
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    // Keeps an animated size from filling memory. Clearing destroys the images, so a reference
    // returned earlier must not be used after another call.
    if (cache.size() > 64)
        cache.clear();
    const int iw = std::max(1, int(std::ceil((width + 2 * pad) * scale)));
    const int ih = std::max(1, int(std::ceil((height + 2 * pad) * scale)));
    QImage alpha(iw, ih, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        // The inner scope ends this painter before the image is handed to the blur.
        QPainter p(&alpha);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.scale(scale, scale);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        const double radius = ribbonCardRadius(width, height);
        p.drawRoundedRect(QRectF(pad, pad, width, height), radius, radius);
    }
    return cache.emplace(key, shadowOf(alpha, blur * scale, colour)).first->second;
}

} // namespace

// Draws a card around the origin. `shadow` is a strength, scaled by theme: much higher in dark,
// where a shadow shows less against the background.
void drawRibbonCard(QPainter &painter, const QColor &fill, const RibbonPalette &palette, double width,
                    double height, double shadow)
{
    width = std::max(0.0, width);
    height = std::max(0.0, height);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (shadow > 0.01 && width > 0 && height > 0) {
        const QTransform device = painter.deviceTransform();
        // Device pixels per point, from the area scale of the transform; the absolute value allows
        // for mirroring. A factor of 2 both ways has determinant 4 and gives 2. The limits bound
        // the size of the shadow image.
        const double scale = std::clamp(std::sqrt(std::abs(device.determinant())), 0.25, 4.0);
        double pad = 0;
        const QImage &tinted = cardShadow(width, height, scale, palette.shadow.color(), pad);
        painter.save();
        // Opacity is applied here and not in the cached image, so a card that fades in reuses one
        // picture.
        painter.setOpacity(painter.opacity() * std::min(1.0, shadow * (palette.dark ? 0.55 : 0.14)));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // The image includes its margin, so the target grows by `pad` on each side; 12 moves the
        // shadow below the card.
        painter.drawImage(QRectF(-width / 2 - pad, -height / 2 - pad + 12, width + 2 * pad, height + 2 * pad), tinted);
        painter.restore();
    }
    const double radius = ribbonCardRadius(width, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(-width / 2, -height / 2, width, height), radius, radius);
    painter.restore();
}

void drawRibbonCard(QPainter &painter, const RibbonRGB &fill, const RibbonPalette &palette, double width,
                    double height, double shadow)
{
    drawRibbonCard(painter, fill.color(), palette, width, height, shadow);
}

// Outlines the rectangle clockwise from the end of the top left corner, with a separate radius for
// each corner.
QPainterPath ribbonBubblePath(const QRectF &rect, const RibbonCorners &corners)
{
    // Half of the shorter side is the most that two neighbouring corners can take without
    // overlapping. Non-finite radii count as 0, which leaves a square corner.
    const double most = std::max(0.0, std::min(rect.width(), rect.height()) / 2);
    const auto clampRadius = [most](double r) { return std::isfinite(r) ? std::clamp(r, 0.0, most) : 0.0; };
    const double tl = clampRadius(corners.topLeft), tr = clampRadius(corners.topRight);
    const double br = clampRadius(corners.bottomRight), bl = clampRadius(corners.bottomLeft);
    const double l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    QPainterPath path(QPointF(l + tl, t));
    path.lineTo(r - tr, t);
    // Qt counts angles anticlockwise, so a sweep of -90 turns clockwise, from the top of the
    // corner's circle to its right side.
    path.arcTo(QRectF(r - 2 * tr, t, 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r, b - br);
    path.arcTo(QRectF(r - 2 * br, b - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(l + bl, b);
    path.arcTo(QRectF(l, b - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(l, t + tl);
    path.arcTo(QRectF(l, t, 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

namespace {

/// The blurred silhouette of a bubble in `colour`, with `pad` points around it, cached by its
/// size, corners, blur and device scale.
const QImage &bubbleShadow(const QSizeF &size, const RibbonCorners &corners, double blur, double scale,
                           const QColor &colour, double &pad)
{
    // Filled in before the lookup for the same reason as in cardShadow(), here from a variable
    // blur: 13 gives 20.
    pad = std::ceil(blur * 1.5);
    using Key = std::tuple<int, int, int, int, int, int, int, int, QRgb>;
    thread_local std::map<Key, QImage> cache;
    const auto q = [](double v) { return int(std::lround(v * 4)); };
    // Blur and scale share one number. The callers' limit of 4 on the scale gives at most 64, well
    // below 1000, so the two cannot mix: blur 13 at scale 2 is 52032.
    const Key key{q(size.width()),         q(size.height()),       q(corners.topLeft), q(corners.topRight),
                  q(corners.bottomRight), q(corners.bottomLeft), q(blur) * 1000 + int(std::lround(scale * 16)),
                  0,                      colour.rgba()};
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    // References returned earlier end here as well; the caller draws the image straight away.
    if (cache.size() > 128)
        cache.clear();
    const int iw = std::max(1, int(std::ceil((size.width() + 2 * pad) * scale)));
    const int ih = std::max(1, int(std::ceil((size.height() + 2 * pad) * scale)));
    QImage alpha(iw, ih, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter p(&alpha);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.scale(scale, scale);
        p.fillPath(ribbonBubblePath(QRectF(QPointF(pad, pad), size), corners), Qt::black);
    }
    return cache.emplace(key, shadowOf(alpha, blur * scale, colour)).first->second;
}

} // namespace

// Like a card, but placed by `rect`, with free corners and a shadow whose colour, blur and offset
// the caller chooses. Empty and non-finite rectangles draw nothing.
void drawRibbonBubble(QPainter &painter, const QRectF &rect, const RibbonCorners &corners, const QColor &fill,
                      const RibbonRGB &shadow, double shadowOpacity, double blur, QPointF offset)
{
    if (!(rect.width() > 0) || !(rect.height() > 0) || !std::isfinite(rect.width()) || !std::isfinite(rect.height()))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (shadowOpacity > 0.01) {
        const QTransform device = painter.deviceTransform();
        const double scale = std::clamp(std::sqrt(std::abs(device.determinant())), 0.25, 4.0);
        double pad = 0;
        // The shadow colour goes in opaque; its strength is set on the painter, so it does not
        // multiply cached images.
        const QImage &tinted =
            bubbleShadow(rect.size(), corners, std::clamp(blur, 0.0, 40.0), scale, shadow.color(), pad);
        painter.save();
        painter.setOpacity(painter.opacity() * std::min(1.0, shadowOpacity));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // Only the shadow is moved by `offset`; the bubble itself stays at `rect`.
        painter.drawImage(rect.translated(offset).adjusted(-pad, -pad, pad, pad), tinted);
        painter.restore();
    }
    painter.fillPath(ribbonBubblePath(rect, corners), fill);
    painter.restore();
}

void drawRibbonSymbol(QPainter &painter, const QString &name, double size, const QColor &color, QPointF centre)
{
    if (!(size > 0) || !std::isfinite(size) || name.isEmpty())
        return;
    const double scale = std::clamp(std::sqrt(std::abs(painter.deviceTransform().determinant())), 0.25, 4.0);
    // Rendered at device resolution to stay sharp: size 20 at scale 1.5 needs 30 pixels. Rounding
    // up and the minimum of 1 avoid an empty image.
    const int pixels = std::max(1, int(std::ceil(size * scale)));
    using Key = std::tuple<QString, int, QRgb>;
    thread_local std::map<Key, QImage> cache;
    Key key{name, pixels, color.rgba()};
    auto it = cache.find(key);
    if (it == cache.end()) {
        // Clearing comes before the insertion, so `it` always points at a live entry when the
        // image is drawn.
        if (cache.size() > 256)
            cache.clear();
        it = cache.emplace(std::move(key), controls::SymbolIcon::render(name, QSize(pixels, pixels), color)).first;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size), it->second);
    painter.restore();
}

// Draws a plain line of constant width through the points, without the ribbon's slanted shape or
// shading.
void strokeRibbonPath(QPainter &painter, const std::vector<RibbonPoint> &points, const QColor &color, double width)
{
    if (points.empty())
        return;
    QPainterPath path(QPointF(points.front().x, points.front().y));
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i].x, points[i].y);
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

namespace {

QFont ribbonFont(double size, int weight)
{
    QFont font;
    // Qt wants whole pixels of at least 1, so fractional sizes are rounded: 12.4 and 12 give the
    // same font.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(QFont::Weight(weight));
    return font;
}

} // namespace

// (x, y) is the point the text hangs on. Without a flag for a direction, the text starts at x and
// is centred vertically on y.
void drawRibbonText(QPainter &painter, const QString &text, double x, double y, double size, int weight,
                    const QColor &color, int anchor)
{
    if (text.isEmpty())
        return;
    const QFont font = ribbonFont(size, weight);
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(text);
    double left = x;
    if (anchor & Qt::AlignHCenter)
        left = x - width / 2;
    else if (anchor & Qt::AlignRight)
        left = x - width;
    // drawText() expects the baseline. With an ascent of 12 and a descent of 4 it lies 4 below y,
    // so the line reaches 8 both ways.
    double baseline = y + (metrics.ascent() - metrics.descent()) / 2;
    if (anchor & Qt::AlignTop)
        baseline = y + metrics.ascent();
    else if (anchor & Qt::AlignBottom)
        baseline = y - metrics.descent();
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QPointF(left, baseline), text);
    painter.restore();
}

void drawRibbonTextIn(QPainter &painter, const QString &text, const QRectF &rect, double size, int weight,
                      const QColor &color)
{
    if (text.isEmpty() || !(rect.width() > 0))
        return;
    const QFont font = ribbonFont(size, weight);
    const QFontMetricsF metrics(font);
    // Text that does not fit ends in an ellipsis, so it stays within the width; the height is not
    // checked.
    const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QPointF(rect.left(), rect.center().y() + (metrics.ascent() - metrics.descent()) / 2), shown);
    painter.restore();
}

double ribbonTextWidth(const QString &text, double size, int weight)
{
    // Capped at 400, so a very long text cannot stretch a shape laid out from this width.
    return std::min(400.0, QFontMetricsF(ribbonFont(size, weight)).horizontalAdvance(text));
}

// Shrinks the font one pixel at a time until the text fits, down to about 70% of the size: 15 may
// go to 11. At that floor the text can still be too wide, so the caller must cope with an
// overflow.
double ribbonFittedSize(const QString &text, double size, int weight, double width)
{
    const double smallest = std::max(1.0, std::ceil(0.7 * size));
    double fitted = std::max(smallest, std::floor(size));
    while (fitted > smallest && QFontMetricsF(ribbonFont(fitted, weight)).horizontalAdvance(text) > width)
        fitted -= 1;
    return fitted;
}

// Draws a pill with its top left corner at (x, y) and returns its width, so that a caller can
// place something after it.
double drawRibbonBadge(QPainter &painter, const RibbonPalette &palette, const QString &text, double x, double y,
                       double opacity, double size)
{
    // 9 points of padding on each side, matching the x + 9 where the text starts.
    const double width = ribbonTextWidth(text, size, QFont::DemiBold) + 18;
    painter.save();
    painter.setOpacity(painter.opacity() * std::clamp(opacity, 0.0, 1.0));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.mint.color());
    const double radius = std::min(width / 2, 11.0);
    painter.drawRoundedRect(QRectF(x, y, width, 22), radius, radius);
    drawRibbonText(painter, text, x + 9, y + 11, size, QFont::DemiBold, palette.mintInk.color());
    painter.restore();
    return width;
}

// Paints only the title bar of a window centred on the origin; the body below is left as it is.
void drawRibbonWindow(QPainter &painter, const QString &title, const RibbonPalette &palette, double width,
                      double height)
{
    width = std::max(0.0, width);
    height = std::max(0.0, height);
    const double radius = ribbonCardRadius(width, height);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The clip uses the radius of a card of the same size, so the bar's upper corners follow a
    // card drawn beneath it.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(-width / 2, -height / 2, width, height), radius, radius);
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.fillRect(QRectF(-width / 2, -height / 2, width, 32), palette.titleBar.color());
    // The desktop's title-bar controls at the trailing end: minimise, maximise, close, the
    // close button on a soft disc.
    const QColor ink = palette.muted.color();
    const double y = -height / 2 + 16;
    // Placed from the right edge inwards, 22 apart: a width of 300 puts them at 134, 112 and 90. A
    // long title is not shortened and can run under them.
    const double close = width / 2 - 16, maximise = close - 22, minimise = maximise - 22;
    QColor disc = ink;
    disc.setAlphaF(0.18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(QPointF(close, y), 8, 8);
    QPen pen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(close - 3.2, y - 3.2), QPointF(close + 3.2, y + 3.2));
    painter.drawLine(QPointF(close - 3.2, y + 3.2), QPointF(close + 3.2, y - 3.2));
    painter.drawRect(QRectF(maximise - 3.5, y - 3.5, 7, 7));
    painter.drawLine(QPointF(minimise - 4, y + 3.5), QPointF(minimise + 4, y + 3.5));
    drawRibbonText(painter, title, 0, -height / 2 + 16, 12, QFont::DemiBold, palette.muted.color(),
                   Qt::AlignHCenter | Qt::AlignVCenter);
    painter.restore();
}

// The largest uniform scale at which the whole design fits, plus the offsets that centre it. An
// empty design returns the default fit and avoids a division by zero.
RibbonFit ribbonFit(const QSizeF &view, const QSizeF &design)
{
    if (design.width() <= 0 || design.height() <= 0)
        return {};
    // The tighter side decides: a 390 × 210 design in a 780 × 500 view gets min(2, 2.38) = 2, with
    // offsets 0 and 40.
    const double scale = std::max(0.0, std::min(view.width() / design.width(), view.height() / design.height()));
    return {scale, (view.width() - design.width() * scale) / 2, (view.height() - design.height() * scale) / 2};
}

} // namespace vesko::artwork
