#pragma once
// @brief The ribbon drawing kit: one palette in a light and a dark variant and the painting
// of ribbons, the coral dot, shadowed cards, polylines and window sketches with QPainter.
//
//   const RibbonPalette palette(false);                     // light
//   const auto points = ribbonPoints({0, 300, 80, 20, 2, 22}, 160, phase);
//   drawRibbon(painter, points, palette, glints, false, 1);
//   drawRibbonDot(painter, palette, 306, 80, 12);
//
// Every operation depends on its arguments only and leaves the painter as it found it (its
// changes of opacity, transform and clip are made between save and restore). The round shapes
// and card shadows are blitted from small cached pictures: the software renderer fills a
// large antialiased gradient far slower than it copies one.

#include "ribbonmath.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

class QPainter;

namespace vesko::artwork {

struct RibbonRGB {
    double r = 0, g = 0, b = 0;

    static RibbonRGB bytes(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }
    QColor color(double opacity = 1) const;
    bool operator==(const RibbonRGB &) const = default;
};

struct RibbonPalette {
    RibbonRGB paper, card, tray, ink, muted, green, greenDeep, greenPale, mint, mintInk, coral, coralDeep, line,
        shadow, key, titleBar;
    bool dark = false;

    /// The dark values when `dark`, the light ones otherwise.
    explicit RibbonPalette(bool dark = false);
};

/// Colours shared by the story's drawings, the same in both schemes.
const RibbonRGB &ribbonPine();
const RibbonRGB &ribbonSprout();
const RibbonRGB &ribbonLeaf();
const RibbonRGB &ribbonSage();

/// base + (target − base)·t per component, t clamped to 0…1.
RibbonRGB ribbonMix(const RibbonRGB &target, double t, const RibbonRGB &base);

/// A highlight at `s` along a ribbon, of strength `a` (1 is full).
struct RibbonGlint {
    double s = 0;
    double a = 1;
};

/// The colour of the segment p → q: the front face (shaded towards greenDeep) or the back face
/// (pale), brightened by the glints near p; `flipped` swaps the faces.
RibbonRGB ribbonSegmentColor(const RibbonPoint &p, const RibbonPoint &q, const RibbonPalette &palette,
                             const std::vector<RibbonGlint> &glints, bool flipped);

void drawRibbon(QPainter &painter, const std::vector<RibbonPoint> &points, const RibbonPalette &palette,
                const std::vector<RibbonGlint> &glints = {}, bool flipped = false, double opacity = 1);

/// The coral dot at (x, y) with its ground shadow (none when 1.3·r ≤ 1).
void drawRibbonDot(QPainter &painter, const RibbonPalette &palette, double x, double y, double r);

/// A soft ellipse 2·half wide and 2·halfHeight high centred on (cx, cy), from `shadow` at
/// `opacity` to nothing at its rim; none when half ≤ 1. Cached by size and opacity (in
/// hundredths).
void drawRibbonGroundShadow(QPainter &painter, const RibbonPalette &palette, double cx, double cy, double half,
                            double opacity, double halfHeight = 8);

/// min(18, w/2, h/2), never below 0.
double ribbonCardRadius(double width, double height);
/// A card centred on the painter's origin; `shadow` (0…1) scales its drop shadow.
void drawRibbonCard(QPainter &painter, const RibbonRGB &fill, const RibbonPalette &palette, double width,
                    double height, double shadow);
void drawRibbonCard(QPainter &painter, const QColor &fill, const RibbonPalette &palette, double width,
                    double height, double shadow);

/// Corner radii of a bubble, clockwise from the top left.
struct RibbonCorners {
    double topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
    bool operator==(const RibbonCorners &) const = default;
};
QPainterPath ribbonBubblePath(const QRectF &rect, const RibbonCorners &corners);
/// A filled bubble with a drop shadow of `shadow` at `shadowOpacity`, blurred by `blur`
/// points and moved by `offset` (none when shadowOpacity ≤ 0.01); the shadow is cached.
void drawRibbonBubble(QPainter &painter, const QRectF &rect, const RibbonCorners &corners, const QColor &fill,
                      const RibbonRGB &shadow, double shadowOpacity, double blur, QPointF offset);

/// One of the UI kit's symbols, `size` points square, tinted, centred on `centre`; the tinted
/// picture is cached, so a frame costs a blit.
void drawRibbonSymbol(QPainter &painter, const QString &name, double size, const QColor &color, QPointF centre);

/// The polyline through the points' x, y, round caps and joins.
void strokeRibbonPath(QPainter &painter, const std::vector<RibbonPoint> &points, const QColor &color, double width);

/// A window's chrome centred on the painter's origin: title bar, the desktop's minimise,
/// maximise and close controls at its trailing end, the title.
void drawRibbonWindow(QPainter &painter, const QString &title, const RibbonPalette &palette, double width,
                      double height);

/// Text in the system font at a pixel size and weight, anchored at (x, y): `anchor` is
/// Qt::AlignLeft/AlignHCenter/AlignRight combined with AlignTop/AlignVCenter/AlignBottom.
void drawRibbonText(QPainter &painter, const QString &text, double x, double y, double size, int weight,
                    const QColor &color, int anchor = 0x0001 | 0x0080);
/// One line of text in `rect`, left-aligned and centred vertically, cut with "…" when wider.
void drawRibbonTextIn(QPainter &painter, const QString &text, const QRectF &rect, double size, int weight,
                      const QColor &color);
/// The width the text takes in that font.
double ribbonTextWidth(const QString &text, double size, int weight);
/// The largest whole pixel size up to `size`, and down to 0.7 of it, at which the text fits in
/// `width`: the desktop's font may be wider than the one a scene's places were drawn for.
double ribbonFittedSize(const QString &text, double size, int weight, double width);

/// A pill badge: the text (11 px unless `size` says) at (x + 9, y + 11) in `mintInk` on `mint`,
/// 22 high; returns its width.
double drawRibbonBadge(QPainter &painter, const RibbonPalette &palette, const QString &text, double x, double y,
                       double opacity = 1, double size = 11);

/// The fit of a design canvas into a view: centred, letter-boxed, uniformly scaled.
struct RibbonFit {
    double scale = 1, dx = 0, dy = 0;
};
RibbonFit ribbonFit(const QSizeF &view, const QSizeF &design);

} // namespace vesko::artwork
