/*
 * Paints one frame of the logo from its effect, time and seed, keeping nothing between calls but
 * the cached letter font. paintLogoFrame asks for the pose once and then draws from back to front:
 * backdrop, symbol, letters with their eyes, foreground decorations. The posed parts go through
 * applyPose, so whatever is drawn after it, such as the cheeks or an eye, moves with its symbol or
 * letter. The decorations follow time windows in seconds instead, placed around the symbol's
 * centre at x = 17 and the letters' centres, which are shifted by 42.
 */
#include "logopainter.h"

#include "layeredpainting.h"
#include "symbolicon.h"
#include "theme.h"
#include "unitinterval.h"
#include "veskosymbolshape.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vesko::controls {

namespace {

const QColor kBrandGreen(61, 138, 90);
const QColor kBlushPink = QColor::fromRgbF(1.0f, 0.52f, 0.6f);
const QColor kMouthDark = QColor::fromRgbF(0.12f, 0.2f, 0.15f);
const QColor kPupilDark = QColor::fromRgbF(0.08f, 0.08f, 0.08f);
const QColor kLightGreen(134, 198, 154);
const QColor kYellow = QColor::fromRgbF(0.98f, 0.78f, 0.3f);
// The symbol's box at rest. Half its width is the 17 used as the symbol's centre, and backdrop()
// repeats 34 × 25 as literals, so a new size has to be changed there too.
constexpr QSizeF kSymbolBox{34, 25};

// Pixel sizes are whole numbers, so fractions round: the yawn's 8, 10.5 and 13 come out as 8, 11
// and 13.
QFont font(double size, QFont::Weight weight, bool rounded = true)
{
    QFont f(rounded ? Theme::instance().roundedFamily() : QFont().family());
    f.setPixelSize(int(std::lround(size)));
    f.setWeight(weight);
    return f;
}

// Built at the first call and then kept, so the rounded family in force at that moment stays for
// the rest of the process.
const QFont &letterFont()
{
    static const QFont f = font(23, QFont::Bold);
    return f;
}

// Places a box of `size` whose centre lands on `centre`, posed: scaled and turned about the
// anchor, moved by the offset, at the pose's opacity. Draws with the box's top left at 0, 0.
void applyPose(QPainter &g, const LogoLetterPose &pose, QPointF centre, QSizeF size)
{
    const QPointF origin(centre.x() - size.width() / 2, centre.y() - size.height() / 2);
    const QPointF anchor(pose.anchor.x() * size.width(), pose.anchor.y() * size.height());
    // Painter transforms reach the shape in reverse order: the anchor is moved to 0, 0, then the
    // shape is scaled along its own axes, turned, and put in place. The offset is therefore
    // neither scaled nor turned. With the default anchor the symbol turns about (17, 12.5) of its
    // box. The painter stays transformed, so the caller has to save and restore it.
    g.translate(origin + QPointF(pose.offset.width(), pose.offset.height()));
    g.translate(anchor);
    g.rotate(pose.rotation);
    g.scale(pose.scaleX, pose.scaleY);
    g.translate(-anchor);
    // Multiplied, so that a fade already on the painter carries on; the clamp keeps a pose value
    // that overshoots within 0 to 1.
    g.setOpacity(g.opacity() * std::clamp(pose.opacity, 0.0, 1.0));
}

// Takes the full width and height and halves them, since drawEllipse wants radii. The opacity
// multiplies the painter's, so a fading symbol takes its cheeks along.
void ellipse(QPainter &g, QPointF centre, double w, double h, const QColor &c, double opacity = 1)
{
    g.save();
    g.setOpacity(g.opacity() * opacity);
    g.setPen(Qt::NoPen);
    g.setBrush(c);
    g.drawEllipse(centre, w / 2, h / 2);
    g.restore();
}

// Draws in a 12 × 12 box, with the antennae reaching above its top to about y = −4. They come
// first so that the head's disc hides their roots at y = 3. Pen and brush are left changed, which
// the caller's save and restore undoes.
void caterpillarHead(QPainter &g)
{
    QPen antenna(kBrandGreen, 1, Qt::SolidLine, Qt::RoundCap);
    g.setPen(antenna);
    g.setBrush(Qt::NoBrush);
    QPainterPath a;
    a.moveTo(4, 3);
    a.quadTo(2, 0, 3, -3);
    a.moveTo(7, 3);
    a.quadTo(9, 0, 9, -3);
    g.drawPath(a);
    ellipse(g, {3, -3}, 2.2, 2.2, kBrandGreen);
    ellipse(g, {9, -3}, 2.2, 2.2, kBrandGreen);
    ellipse(g, {6, 7}, 9, 9, kBrandGreen);
    ellipse(g, {7.4, 6}, 4, 4, Qt::white);
    ellipse(g, {8, 6.2}, 2, 2, kPupilDark);
    QPainterPath smile;
    smile.moveTo(6.5, 9.3);
    smile.quadTo(8, 10.5, 9, 9);
    g.setPen(QPen(kPupilDark, 0.7, Qt::SolidLine, Qt::RoundCap));
    g.setBrush(Qt::NoBrush);
    g.drawPath(smile);
}

// The cheeks sit at fixed points of the box, while the mouth and the head are placed by sending a
// point of the outline's design space through the same warp as the path, so they follow the
// outline as it bends.
void symbolLayer(QPainter &g, const LogoPose &pose, double h)
{
    g.save();
    applyPose(g, pose.symbol, {17, h / 2}, kSymbolBox);
    const QRectF box(QPointF(0, 0), kSymbolBox);
    g.setPen(Qt::NoPen);
    g.setBrush(kBrandGreen);
    g.drawPath(VeskoSymbolShape::path(box, pose.warp));
    if (pose.blush > 0) {
        ellipse(g, {8, 15}, 6.5, 3.6, kBlushPink, 0.9 * pose.blush);
        ellipse(g, {27, 15.5}, 6.5, 3.6, kBlushPink, 0.9 * pose.blush);
    }
    if (pose.mouth > 0) {
        const double v = pose.mouth;
        const QPointF at = VeskoSymbolShape::map({243, 105}, box, pose.warp);
        // Fully open (v = 1) the mouth is 7.5 wide and 9.5 high; just above 0 it starts as a dot
        // about 2 by 1. The tongue's lower edge stays 0.6 above the mouth's at every opening.
        const double mh = v * 8.5 + 1;
        ellipse(g, at, v * 5.5 + 2, mh, kMouthDark);
        const double th = v * 2.6;
        ellipse(g, {at.x(), at.y() + mh / 2 - 0.6 - th / 2}, v * 4.5, th, kBlushPink);
    }
    if (pose.head > 0) {
        const QPointF at = VeskoSymbolShape::map({462, 26}, box, pose.warp) + QPointF(3, -3);
        g.save();
        // The 12 × 12 head centred on the point, scaled about its bottom leading corner.
        g.translate(at.x() - 6, at.y() - 6);
        // With head = 0.5 the drawing fills the box from (0, 6) to (6, 12), so the head seems to
        // grow out of that corner.
        g.translate(0, 12);
        g.scale(pose.head, pose.head);
        g.translate(0, -12);
        caterpillarHead(g);
        g.restore();
    }
    g.restore();
}

// Draws about the eye's centre with s as the diameter. The ring, pupil and highlight all lie under
// the two scales, so closing the lid flattens them together.
void eye(QPainter &g, const LogoEyePose &pose, double s, QPointF centre, const QColor &ring)
{
    g.save();
    g.translate(centre);
    g.scale(pose.pop, pose.pop);
    // The floor of 0.1 leaves a closed eye as a thin line; a scale of 0 would make the transform
    // singular and draw nothing.
    g.scale(1, std::max(pose.open, 0.1));
    const QRectF disc(-s / 2, -s / 2, s, s);
    QPainterPath clip;
    clip.addEllipse(disc);
    // The clip holds the pupil inside the white. A look of (1, 0) takes its edge to 0.2 s + 0.25 s
    // = 0.45 s, still within the radius of 0.5 s, but (1, 1) reaches about 0.53 s and is cut.
    g.setClipPath(clip);
    ellipse(g, {0, 0}, s, s, Qt::white);
    const double q = s / 2;
    const QPointF pupil(pose.look.x() * 0.2 * s, pose.look.y() * 0.2 * s);
    ellipse(g, pupil, q, q, kPupilDark);
    // The highlight's right edge lies 0.12 q inside the pupil's and its top 0.14 q below the
    // pupil's top, so it travels with the look.
    const double hl = 0.34 * q;
    ellipse(g, pupil + QPointF(q / 2 - hl / 2 - 0.12 * q, -q / 2 + hl / 2 + 0.14 * q), hl, hl, Qt::white);
    // The ring is drawn without the clip, which would roughen its outer edge. Its rectangle is
    // inset by 0.75, half the pen, so the stroke ends exactly on the disc.
    g.setClipping(false);
    g.setPen(QPen(ring, 1.5));
    g.setBrush(Qt::NoBrush);
    g.drawEllipse(disc.adjusted(0.75, 0.75, -0.75, -0.75));
    g.restore();
}

void letterLayer(QPainter &g, const LogoPose &pose, const LogoMetrics &m, const QColor &ink)
{
    const QFont &f = letterFont();
    const QFontMetricsF fm(f);
    const double h = m.height;
    for (int i = 0; i < 5; ++i) {
        const QString letter = m.letters[size_t(i)];
        // The box runs from ascent to descent, so the text drawn below with its baseline at the
        // ascent fills it, and the pose's anchor refers to this box.
        const QSizeF size(fm.horizontalAdvance(letter), std::ceil(fm.ascent() + fm.descent()));
        g.save();
        applyPose(g, pose.letters[size_t(i)], {m.letterCenters[size_t(i)] + 42, h / 2}, size);
        g.setFont(f);
        g.setPen(ink);
        g.drawText(QPointF(0, fm.ascent()), letter);
        // Eyes belong to the second and third letters; the others get an empty optional. Both eyes
        // take their size from the width of letter 1, so they match, and bowlOffset moves them
        // down from the centre of the letter's box.
        const auto &e = i == 1 ? pose.eyes[0] : i == 2 ? pose.eyes[1] : std::optional<LogoEyePose>();
        if (e && e->pop > 0.01)
            eye(g, *e, 0.95 * m.letterWidths[1], {size.width() / 2, size.height() / 2 + m.bowlOffset}, ink);
        g.restore();
    }
}

// Centres the string in both directions: a baseline at (ascent − descent) / 2 puts the top at
// −(ascent + descent) / 2 and the bottom as far below. A scale of 0 returns early, as there is
// nothing to draw.
void text(QPainter &g, const QString &s, const QFont &f, const QColor &c, QPointF centre, double scale, double rotation,
          double opacity)
{
    if (opacity <= 0 || scale == 0)
        return;
    const QFontMetricsF fm(f);
    g.save();
    g.translate(centre);
    g.rotate(rotation);
    g.scale(scale, scale);
    g.setOpacity(g.opacity() * opacity);
    g.setFont(f);
    g.setPen(c);
    g.drawText(QPointF(-fm.horizontalAdvance(s) / 2, (fm.ascent() - fm.descent()) / 2), s);
    g.restore();
}

void symbolDecoration(QPainter &g, const QString &name, double size, const QColor &c, QPointF centre, double scale,
                      double rotation, double opacity)
{
    if (opacity <= 0 || scale <= 0)
        return;
    g.save();
    g.translate(centre);
    g.rotate(rotation);
    g.scale(scale, scale);
    g.setOpacity(g.opacity() * opacity);
    // Three pixels for each unit, so the image keeps its detail when scaled up or shown on a dense
    // screen: size 8 is rendered at 24 px and drawn 8 units wide.
    const int px = int(std::ceil(size * 3));
    g.drawImage(QRectF(-size / 2, -size / 2, size, size), SymbolIcon::render(name, QSize(px, px), c));
    g.restore();
}

void leaf(QPainter &g, const BurstPiece &piece)
{
    if (piece.opacity <= 0)
        return;
    const QRectF r(-piece.size.width() / 2, -piece.size.height() / 2, piece.size.width(), piece.size.height());
    QPainterPath p;
    // A quadratic curve rises half way to its control point. The control points lie a full height
    // from the middle line, so each curve peaks at half the height and just touches the top or
    // bottom of r.
    p.moveTo(r.left(), r.center().y());
    p.quadTo(r.center().x(), r.top() - r.height() / 2, r.right(), r.center().y());
    p.quadTo(r.center().x(), r.bottom() + r.height() / 2, r.left(), r.center().y());
    g.save();
    g.translate(piece.centre);
    g.rotate(piece.rotation);
    g.setOpacity(g.opacity() * piece.opacity);
    g.setPen(Qt::NoPen);
    g.setBrush(piece.color);
    g.drawPath(p);
    g.restore();
}

void backdrop(QPainter &g, LogoEffect effect, double t, const LogoMetrics &m)
{
    if (effect != LogoEffect::echo)
        return;
    const QPointF c(17, m.height / 2);
    for (int i = 0; i < 3; ++i) {
        // The rings start at 0.06, 0.36 and 0.66 s and live 1.24 s each, the last ending at 1.9 s.
        // Outside its window a ring is skipped.
        const double p = (t - 0.06 - 0.3 * i) / 1.24;
        if (!(p > 0 && p < 1))
            continue;
        // The diameter d is the outer edge, so the rectangle is inset by half the pen. At p = 0.5
        // the ring is 55 wide with a 1.2 pen and the rectangle 53.8.
        const double d = 20 + 70 * p, w = 0.4 + 1.6 * (1 - p);
        g.save();
        g.setOpacity(0.55 * (1 - p));
        g.setPen(QPen(kBrandGreen, w));
        g.setBrush(Qt::NoBrush);
        g.drawEllipse(QRectF(c.x() - d / 2 + w / 2, c.y() - d / 2 + w / 2, d - w, d - w));
        g.restore();
        g.save();
        g.translate(c);
        g.scale(1 + 0.9 * p, 1 + 0.9 * p);
        g.setOpacity(0.2 * (1 - p));
        g.setPen(Qt::NoPen);
        g.setBrush(kBrandGreen);
        g.drawPath(VeskoSymbolShape::path(QRectF(-17, -12.5, 34, 25)));
        g.restore();
    }
}

// Expects frame.metrics to be set; paintLogoFrame passes a copy in which it is. Random values come
// from the seed and a fixed index, so a piece keeps its path from frame to frame.
void foreground(QPainter &g, const LogoFrame &frame, LogoEffect effect, double t)
{
    const LogoMetrics &m = *frame.metrics;
    const double h = m.height;
    const std::uint64_t seed = frame.seed;
    switch (effect) {
    case LogoEffect::sneeze: {
        if (t < 1.1)
            return;
        const double q = easeOutCubic((t - 1.1) / 0.35);
        const double dropletOpacity = 1 - clamp01((t - 1.35) / 0.4);
        for (int i = 0; i < 6; ++i) {
            // Directions run from −60° to 40°, and as y grows downwards most droplets fly up and
            // to the right. Indices from 40 choose the angle and those from 50 the distance of 9
            // to 25, so the two draws never share a number.
            const double theta = (100 * unitRandom(seed, std::uint64_t(40 + i)) - 60) * M_PI / 180;
            const double r = 9 + 16 * unitRandom(seed, std::uint64_t(50 + i));
            ellipse(g, {30 + r * std::cos(theta) * q, h / 2 - 5 + r * std::sin(theta) * q}, 2.4, 2.4, kLightGreen, dropletOpacity);
        }
        text(g, QStringLiteral("апчхи!"), font(10, QFont::Black), kBrandGreen, {25, h / 2 - 20}, easeOutBack((t - 1.1) / 0.2),
             -10, 1 - clamp01((t - 1.8) / 0.3));
        return;
    }
    case LogoEffect::yawn:
        for (int i = 0; i < 3; ++i) {
            // The letters start 0.4 s apart and rise for 1.3 s each, the last ending at 2.9 s. The
            // opacity climbs to full in the first sixth of the way and then falls as 1 − gz³,
            // still about 0.88 half way.
            const double gz = clamp01((t - 0.8 - 0.4 * i) / 1.3);
            const double opacity = gz > 0 && gz < 1 ? std::min(6 * gz, 1.0) * (1 - gz * gz * gz) : 0;
            text(g, QStringLiteral("z"), font(8 + 2.5 * i, QFont::Bold), frame.secondaryInk,
                 {29 + 9 * gz + 3 * std::sin(6 * gz), h / 2 - 8 - 20 * gz}, 1, 0, opacity);
        }
        return;
    case LogoEffect::blush: {
        // The heart rises for 1.4 s but reaches its size in the first 0.25 s. At both ends of the
        // window its opacity is 0, so symbolDecoration returns before rendering an image.
        const double o = clamp01((t - 0.7) / 1.4);
        symbolDecoration(g, QStringLiteral("heart.fill"), 8, kBlushPink, {19 + 3 * std::sin(9 * o), h / 2 - 10 - 16 * o},
                         easeOutBack(4 * (t - 0.7)), 0, o > 0 && o < 1 ? 1 - o * o * o : 0);
        return;
    }
    case LogoEffect::bubble: {
        const QString word = bubbleWord(seed);
        const QFont f = font(10, QFont::DemiBold);
        const QFontMetricsF fm(f);
        const QSizeF size(fm.horizontalAdvance(word) + 12, fm.height() + 5);
        double scale, opacity = 1;
        // The bubble grows from 0.15 s on. From 2.15 s it bursts, swelling to 1.35 times its size
        // while it fades out over 0.15 s.
        if (t < 2.15) {
            scale = easeOutBack((t - 0.15) / 0.3);
        } else {
            const double gb = clamp01((t - 2.15) / 0.15);
            scale = 1 + 0.35 * gb;
            opacity = 1 - gb;
        }
        const QPointF centre(47, h / 2 - 22);
        const QRectF capsule(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
        if (scale > 0 && opacity > 0) {
            g.save();
            g.setOpacity(g.opacity() * opacity);
            // Grows from its bottom leading corner.
            g.translate(capsule.bottomLeft());
            g.scale(scale, scale);
            g.translate(-capsule.bottomLeft());
            g.setBrush(frame.bubbleSurface);
            g.setPen(QPen(kBrandGreen, 1.2));
            const QRectF inner = capsule.adjusted(0.6, 0.6, -0.6, -0.6);
            g.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
            // The tail: a small disc at the capsule's bottom leading corner, moved by (1, 5).
            g.setPen(QPen(kBrandGreen, 1.1));
            // The 0.55 is half the pen, so the disc measures 4.5 across its outer edge.
            g.drawEllipse(QRectF(capsule.left() + 1 + 0.55, capsule.bottom() + 0.5 + 0.55, 3.4, 3.4));
            g.setFont(f);
            g.setPen(frame.primaryInk);
            g.drawText(capsule, Qt::AlignCenter, word);
            g.restore();
        }
        // Seven drops leave at even angles as the bubble bursts, on an ellipse that widens from 14
        // × 7 to 26 × 15 in radius.
        const double f2 = easeOutCubic((t - 2.2) / 0.4);
        if (f2 > 0 && f2 < 1)
            for (int i = 0; i < 7; ++i) {
                const double a = 2 * M_PI * i / 7;
                ellipse(g, {47 + std::cos(a) * (14 + 12 * f2), h / 2 - 22 + std::sin(a) * (7 + 8 * f2)}, 2.2, 2.2, kBrandGreen, 1 - f2);
            }
        return;
    }
    case LogoEffect::mouth: {
        static const char *notes[] = {"♪", "♫", "♪", "♬"};
        const double l = m.letterCenters[2] + 42;
        for (int i = 0; i < 4; ++i) {
            const double e = clamp01((t - 0.4 - 0.35 * i) / 1.1);
            const double opacity = e > 0 && e < 1 ? std::min(5 * e, 1.0) * (1 - e * e * e) : 0;
            // Notes alternate between 6 right and 5 left of the third letter's centre, and the i
            // inside the sine below keeps them from swaying in step.
            const double s = i % 2 == 1 ? -5 : 6;
            text(g, QString::fromUtf8(notes[i]), font(i % 2 == 1 ? 12 : 10, QFont::Bold, false), kBrandGreen,
                 {l + s + 5 * std::sin(5 * e + i), h / 2 - 14 - 24 * e}, 1, 12 * std::sin(7 * e), opacity);
        }
        return;
    }
    case LogoEffect::leaves:
        for (int i = 0; i < 14; ++i)
            leaf(g, burstPiece(i, 0, t, seed, h));
        return;
    case LogoEffect::wink: {
        const double v = clamp01((t - 0.52) / 0.63);
        // The opacity stays at 1 here: the sparkle comes and goes by its scale, and a scale of 0
        // is not drawn.
        symbolDecoration(g, QStringLiteral("sparkle"), 9, kYellow, {m.letterCenters[2] + 51, h / 2 - 9}, arch(v), 90 * v, 1);
        return;
    }
    case LogoEffect::salto:
        // The burst has its own clock, which reads 0 at 0.98 s into the salto and is negative
        // before.
        for (int i = 0; i < 18; ++i)
            leaf(g, burstPiece(i, 7, t - 0.98, seed, h));
        return;
    // Echo is drawn by backdrop(), and the remaining effects show through the pose alone. A new
    // effect with decorations lands here silently until it gets a case.
    default:
        return;
    }
}

} // namespace

// Decorations reach beyond this size: at a height of 25 the speech bubble is centred at y = −9.5.
QSizeF logoSize(const LogoMetrics &metrics)
{
    return {metrics.textWidth + 42, metrics.height};
}

void paintLogoFrame(QPainter &painter, const LogoFrame &frame)
{
    const LogoMetrics &m = frame.metrics ? *frame.metrics : LogoMetrics::shared();
    // The copy carries the resolved metrics to foreground(), which reads them through the pointer;
    // the caller's frame stays as it was.
    LogoFrame f = frame;
    f.metrics = &m;
    LogoInputs in{frame.time, frame.seed, frame.floorDepth, &m};
    const LogoPose pose = logoFramePose(frame.effect, in);
    const double t = frame.effect ? clampedLogoTime(*frame.effect, frame.time) : 0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (frame.effect)
        backdrop(painter, *frame.effect, t, m);
    symbolLayer(painter, pose, m.height);
    letterLayer(painter, pose, m, frame.primaryInk);
    if (frame.effect)
        foreground(painter, f, *frame.effect, t);
    painter.restore();
}

void paintLogoFrameForDisplay(QPainter &painter, const LogoFrame &frame)
{
    // An empty effect compares unequal to echo, so the resting logo is painted directly. The
    // lambda holds the frame by reference and therefore has to finish before this call returns.
    if (frame.effect == LogoEffect::echo)
        paintInLayer(painter, [&frame](QPainter &g) { paintLogoFrame(g, frame); });
    else
        paintLogoFrame(painter, frame);
}

} // namespace vesko::controls
