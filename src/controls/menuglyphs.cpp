/*
 * Draws small animated icons in a 16-unit square as pure functions of a progress p. A symbol name
 * is mapped to a glyph, the glyph has a length in seconds, and drawMenuGlyph cleans up p and hands
 * it to draw(), which has a case for each glyph. Shapes are collected in a Path and put on the
 * painter through Ink. Where one shape lies in front of another, the area is erased before the
 * front one is stroked, so the order within a case matters. Every motion begins and ends on the
 * same resting picture.
 */
#include "menuglyphs.h"

#include "unitinterval.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vesko::controls {

namespace {

constexpr double pi = M_PI;

// Speeds up, then slows down: 0.25 gives 0.125 and 0.75 gives 0.875. The clamp lets callers write
// ease(p / 0.9) for a motion that is over at 0.9 and stays at its end.
double ease(double t)
{
    const double u = clamp01(t);
    return u < 0.5 ? 2 * u * u : 1 - (2 - 2 * u) * (2 - 2 * u) / 2;
}
// sin(π·x), exactly 0 at whole numbers, so that motions end exactly at rest.
double sinPi(double x) { return x == std::floor(x) ? 0.0 : std::sin(pi * x); }
// One rise and fall over 0 to 1, and exactly 0 on either side, so it can be added to another
// motion without disturbing its rest.
double hump(double t) { return t >= 0 ? sinPi(std::min(t, 1.0)) : 0; }
// Runs from 0 to 1 but overshoots on the way, about 1.09 at t = 0.5. It does not clamp, so the
// caller has to.
double backOut(double t) { return 1 + 2.70158 * std::pow(t - 1, 3) + 1.70158 * std::pow(t - 1, 2); }
// The part of a turn beyond whole turns: a symmetric shape turned a whole step is at rest.
double fraction(double turns) { return turns - std::floor(turns); }
double degrees(double radians) { return radians * 180 / pi; }

// Paths in the notation of the drawings: Q and C take the end point first.
class Path {
public:
    Path &M(double x, double y) { p.moveTo(x, y); return *this; }
    Path &L(double x, double y) { p.lineTo(x, y); return *this; }
    Path &Q(double x, double y, double cx, double cy) { p.quadTo(cx, cy, x, y); return *this; }
    Path &C(double x, double y, double c1x, double c1y, double c2x, double c2y) { p.cubicTo(c1x, c1y, c2x, c2y, x, y); return *this; }
    Path &Z() { p.closeSubpath(); return *this; }
    Path &circle(double cx, double cy, double r) { p.addEllipse(QPointF(cx, cy), r, r); return *this; }
    Path &rounded(double x, double y, double w, double h, double r) { p.addRoundedRect(QRectF(x, y, w, h), r, r); return *this; }
    QPainterPath p;
};

// Draws in one colour on a painter it holds by reference, so it must not outlive that painter.
// Each call restores pen, brush and opacity, while transforms and clips set on g from outside
// apply to what is drawn.
class Ink {
public:
    Ink(QPainter &painter, const QColor &color) : g(painter), c(color) {}
    void stroke(const QPainterPath &path, double width = 1.5, Qt::PenCapStyle cap = Qt::RoundCap,
                Qt::PenJoinStyle join = Qt::RoundJoin, double opacity = 1)
    {
        if (opacity <= 0)
            return;
        QPen pen(c, width, Qt::SolidLine, cap, join);
        pen.setMiterLimit(10);
        g.save();
        g.setOpacity(g.opacity() * opacity);
        g.setPen(pen);
        g.setBrush(Qt::NoBrush);
        g.drawPath(path);
        g.restore();
    }
    void fill(const QPainterPath &path)
    {
        g.save();
        g.setPen(Qt::NoPen);
        g.setBrush(c);
        QPainterPath p = path;
        // Winding keeps subpaths that overlap in the same direction solid, where the default
        // odd-even rule would leave a hole. It is set on a copy, as the caller's path is const.
        p.setFillRule(Qt::WindingFill);
        g.drawPath(p);
        g.restore();
    }
    /// Clears everything already drawn under `path` (and, when given, under its outline
    /// stroked `outline` wide with butt caps and miter joins).
    void erase(const QPainterPath &path, double outline = 0)
    {
        // Transparent ink in Source mode makes the pixels CompositionMode_Clear makes, edges
        // included, on the raster engine's inline path; Clear takes its generic one, which
        // hands every large batch of spans to the thread pool and waits for it.
        g.save();
        // This removes a background too if one is on the same surface, so glyphs need a target
        // with an alpha channel that starts out transparent, as render() in MenuGlyphItem
        // prepares.
        g.setCompositionMode(QPainter::CompositionMode_Source);
        g.setPen(outline > 0 ? QPen(Qt::transparent, outline, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin) : QPen(Qt::NoPen));
        g.setBrush(Qt::transparent);
        QPainterPath p = path;
        p.setFillRule(Qt::WindingFill);
        g.drawPath(p);
        g.restore();
    }
    QPainter &g;
    QColor c;
};

// Rotation about a point, as painter calls: the shapes drawn next turn by `radians`.
void rotateAbout(QPainter &g, double x, double y, double radians)
{
    // The last call reaches the shape first: the point goes to 0, 0, the shape turns, and the
    // point goes back. Nothing is saved here, so the turn lasts until the caller restores the
    // painter.
    g.translate(x, y);
    g.rotate(degrees(radians));
    g.translate(-x, -y);
}

void star(Path &path, double r)
{
    // The control points lie close to the centre, at 0.13 of the radius, which pulls the four
    // sides inwards and leaves sharp points at distance r.
    const double k = 0.13 * r;
    path.M(0, -r).Q(r, 0, k, -k).Q(0, r, k, k).Q(-r, 0, -k, k).Q(0, -r, -k, -k).Z();
}

void gear(Ink &ink, double cx, double cy, double theta)
{
    Path path;
    path.circle(cx, cy, 1.9);
    for (int j = 0; j < 6; ++j) {
        // Teeth stand 60° apart and are all alike, so a turn by pi / 3 gives the same picture; the
        // settings glyph relies on this.
        const double phi = theta + j * pi / 3;
        path.M(cx + 1.9 * std::cos(phi), cy + 1.9 * std::sin(phi)).L(cx + 2.9 * std::cos(phi), cy + 2.9 * std::sin(phi));
    }
    ink.stroke(path.p, 1.25);
}

void retractingLines(Ink &ink, const std::vector<std::pair<QPointF, QPointF>> &lines, double p)
{
    Path path;
    const size_t n = lines.size();
    for (size_t i = 0; i < n; ++i) {
        // Each line pulls its far end back by up to three quarters and lets it out again within
        // 0.5 of the progress, one after the other. With four lines the starts are 0, 0.1125,
        // 0.225 and 0.3375, so the last is whole again at 0.8375. At p = 0.25 the first line is
        // down to a quarter of its length.
        const double d = 0.45 * double(i) / double(n);
        const double f = (d < p && p < d + 0.5) ? 0.75 * std::sin(pi * (p - d) / 0.5) : 0;
        const QPointF a = lines[i].first, b = lines[i].second;
        const QPointF end = a + (b - a) * (1 - f);
        path.M(a.x(), a.y()).L(end.x(), end.y());
    }
    ink.stroke(path.p);
}

void folder(Ink &ink, double p, bool withSheet, double opening)
{
    // At opening 1 the flap's top edge is 2.4 lower and 0.5 further right than when closed, while
    // its bottom stays put.
    const double o = opening;
    Path back;
    back.M(2, 7).L(2, 4.2).Q(3.2, 3, 2, 3).L(6.1, 3).L(7.5, 4.5).L(12.8, 4.5).Q(14, 5.7, 14, 4.5).L(14, 7);
    ink.stroke(back.p);
    if (withSheet && p > 0.12 && p < 0.75) {
        // The sheet falls faster and faster, from y = −4 to 6.5, between p = 0.12 and 0.52.
        const double g = clamp01((p - 0.12) / 0.4);
        Path sheet;
        sheet.rounded(4.6, 10.5 * g * g * g - 4, 6.8, 5, 1);
        ink.stroke(sheet.p);
    }
    Path flap;
    flap.M(2 + 0.5 * o, 6.6 + 2.4 * o).L(14 + 0.5 * o, 6.6 + 2.4 * o).L(14, 13).Q(12.8, 14.2, 14, 14.2).L(3.2, 14.2).Q(2, 13, 2, 14.2).Z();
    // The flap's area is cleared after the back and the sheet are drawn, so the sheet seems to
    // slip in behind it.
    ink.erase(flap.p, 1.45);
    ink.stroke(flap.p);
}

// Expects p to be finite and within 0 to 1, as drawMenuGlyph ensures. g is the painter that ink
// draws on, so a transform or clip set here applies to the strokes that follow and has to be
// restored where the next shape needs the plain square.
void draw(Ink &ink, MenuGlyph glyph, double p)
{
    QPainter &g = ink.g;
    switch (glyph) {
    case MenuGlyph::trash: {
        Path can;
        can.M(3.7, 6).L(4.4, 13.3).Q(5.7, 14.6, 4.5, 14.6).L(10.3, 14.6).Q(11.6, 13.3, 11.5, 14.6).L(12.3, 6);
        can.M(6.6, 8).L(6.8, 12.4).M(9.4, 8).L(9.2, 12.4);
        ink.stroke(can.p);
        // The lid is up by 0.32, waits until 0.5 and drops by 0.78, slowly at first: at p = 0.64
        // it is still at 0.875 of its lift. The value b then adds one small bounce of 0.35 units.
        const double l = p < 0.32 ? ease(p / 0.32) : p < 0.5 ? 1 : 1 - std::pow(clamp01((p - 0.5) / 0.28), 3);
        const double b = (p > 0.78 && p < 1) ? 0.35 * sinPi(std::min((p - 0.78) / 0.22, 1.0)) : 0;
        Path lid;
        lid.M(2.2, 4.3).L(13.8, 4.3);
        lid.M(5.9, 4.3).L(5.9, 3.1).Q(6.9, 2.1, 5.9, 2.1).L(9.1, 2.1).Q(10.1, 3.1, 10.1, 2.1).L(10.1, 4.3);
        g.save();
        g.translate(0, -1.6 * l - b);
        rotateAbout(g, 13.8, 4.3, -0.32 * l);
        ink.stroke(lid.p);
        g.restore();
        break;
    }
    case MenuGlyph::copy: {
        // Both sheets part and return along one curve, finished at p = 0.9: the back one moves up
        // and right, the front one down and left.
        const double s = sinPi(ease(p / 0.9));
        Path back;
        back.rounded(6.2 + 1.2 * s, 1.4 - 1.2 * s, 7.8, 10.4, 1.8);
        ink.stroke(back.p);
        const double x = 2 - 0.9 * s, y = 4.4 + 0.9 * s;
        Path gap, front;
        // The gap is the front sheet grown by 0.8 on every side, corner radius included, which
        // leaves a clear border between the two outlines.
        gap.rounded(x - 0.8, y - 0.8, 9.4, 12, 2.6);
        front.rounded(x, y, 7.8, 10.4, 1.8);
        ink.erase(gap.p);
        ink.stroke(front.p);
        break;
    }
    case MenuGlyph::share: {
        Path tray;
        tray.M(5.3, 6.4).L(4.3, 6.4).Q(3, 7.7, 3, 6.4).L(3, 13.5).Q(4.3, 14.8, 3, 14.8).L(11.7, 14.8).Q(13, 13.5, 13, 14.8)
            .L(13, 7.7).Q(11.7, 6.4, 13, 6.4).L(10.7, 6.4);
        ink.stroke(tray.p);
        double dy = 0, a = 0;
        // The arrow flies up and fades out by 0.34. Up to 0.42 the opacity stays 0 and nothing is
        // drawn, which hides the jump to 4.5 below its place. From there it rises, overshoots a
        // little and settles.
        if (p < 0.34) {
            const double u = clamp01(p / 0.34);
            dy = -5 * u * u * u;
            a = 1 - clamp01((p - 0.12) / 0.22);
        } else if (p >= 0.42) {
            dy = 4.5 * (1 - backOut(clamp01((p - 0.42) / 0.58)));
            a = clamp01((p - 0.42) / 0.18);
        }
        Path arrow;
        arrow.M(8, 1.7).L(8, 10.2).M(5.3, 4.4).L(8, 1.7).L(10.7, 4.4);
        g.save();
        // Set before the shift so that it stays with the tray: the arrow coming up from below is
        // cut at y = 14.4, just above the tray's bottom line.
        g.setClipRect(QRectF(QPointF(-2, -4), QPointF(18, 14.4)));
        g.translate(0, dy);
        ink.stroke(arrow.p, 1.5, Qt::RoundCap, Qt::RoundJoin, a);
        g.restore();
        break;
    }
    case MenuGlyph::pencil: {
        QPointF tip;
        // The share of the line written so far. The tip drops onto the line until p = 0.1, writes
        // until 0.62 and returns to its place by 0.92.
        const double w = ease((p - 0.1) / 0.52);
        if (p < 0.1)
            tip = {2.6, 12.4 + 1.9 * ease(p / 0.1)};
        else if (p < 0.62)
            tip = {2.6 + 8.2 * w, 14.3 - 0.9 * std::sin(3 * pi * w)};
        else {
            const double r = ease((p - 0.62) / 0.3);
            tip = {10.8 - 8.2 * r, 14.3 - 1.9 * r};
        }
        if (p > 0.1) {
            // The trail repeats the tip's formula in 40 steps, so its end stays at the tip: w =
            // 0.5 gives 20 steps and an end at (6.7, 15.2), where the tip is as well. A change to
            // one formula has to be made to the other.
            const int n = std::max(1, int(std::lround(40 * w)));
            Path trail;
            trail.M(2.6, 14.3);
            for (int i = 1; i <= n; ++i)
                trail.L(2.6 + 8.2 * i / 40.0, 14.3 - 0.9 * std::sin(3 * pi * i / 40.0));
            ink.stroke(trail.p, 1.1, Qt::RoundCap, Qt::RoundJoin, 1 - clamp01((p - 0.72) / 0.28));
        }
        Path pencil;
        // The pencil lies along the x axis with its point at 0, 0, so moving the painter to the
        // tip sets the point on the line before the 45° turn.
        pencil.M(0, 0).L(3, -1.75).L(11.6, -1.75).Q(11.6, 1.75, 13.2, 0).L(3, 1.75).Z();
        pencil.M(3, -1.75).L(3, 1.75).M(9.6, -1.75).L(9.6, 1.75);
        Path body;
        body.rounded(1, -2.6, 12.4, 5.2, 2);
        g.save();
        g.translate(tip);
        g.rotate(degrees(-pi / 4));
        ink.erase(body.p);
        ink.stroke(pencil.p);
        g.restore();
        break;
    }
    case MenuGlyph::back: {
        // A pull of 2.6 to the left fills the first half; ease() then stays at 1 and sinPi(1) is
        // exactly 0, so the second half holds just the small swing of 0.7 to the right.
        const double dx = -2.6 * sinPi(ease(2 * p)) + (p >= 0.5 ? 0.7 * hump((p - 0.5) / 0.35) : 0);
        Path chevron;
        chevron.M(10.4 + dx, 2.6).L(5 + dx, 8).L(10.4 + dx, 13.4);
        ink.stroke(chevron.p);
        break;
    }
    case MenuGlyph::folder: {
        // Opens by 0.3, stays open until 0.6 and is closed again by 0.88.
        const double o = p < 0.3 ? ease(p / 0.3) : p < 0.6 ? 1 : 1 - ease((p - 0.6) / 0.28);
        folder(ink, p, true, o);
        break;
    }
    case MenuGlyph::refresh: {
        const double q = p < 0.5 ? 2 * p * p : 1 - (2 - 2 * p) * (2 - 2 * p) / 2;
        Path arc;
        arc.M(5.50578, -1.47527);
        for (int i = 1; i <= 48; ++i) {
            // The arc starts at −15°, the point given to M above, and sweeps about 277°. The
            // arrowhead's coordinates are fixed numbers for the arc's end, so a new radius or
            // sweep needs new ones.
            const double a = -pi / 12 + i * 4.834562028024293 / 48;
            arc.L(5.7 * std::cos(a), 5.7 * std::sin(a));
        }
        arc.M(-3.58905, -7.57421).L(-0.298153, -5.71411).L(-2.94886, -3.01898);
        g.save();
        g.translate(8, 8.3);
        // At the end q is 1 and its fraction 0, so the full turn finishes without an angle left
        // over from rounding.
        g.rotate(360 * fraction(q));
        ink.stroke(arc.p);
        g.restore();
        break;
    }
    case MenuGlyph::people: {
        // The rear person steps 1.4 right and 0.6 up and is back at p = 1.
        const double s = sinPi(ease(p));
        const double cx = 11 + 1.4 * s, hy = 4.6 - 0.6 * s;
        Path rear;
        rear.circle(cx, hy, 2.1).M(cx - 3.9, 12.4).C(cx + 3.9, 12.4, cx - 3.9, hy + 3.3, cx + 3.9, hy + 3.3).Z();
        ink.stroke(rear.p);
        Path front;
        front.circle(6, 5.6, 2.4).M(1.5, 14.2).C(10.5, 14.2, 1.5, 9.2, 10.5, 9.2).Z();
        // Erasing reaches 1.3 beyond the front person's outline and the stroke 0.75, so a gap of
        // 0.55 separates it from the one behind.
        ink.erase(front.p, 2.6);
        ink.stroke(front.p);
        break;
    }
    case MenuGlyph::person: {
        Path ring;
        ring.circle(8, 8, 6.6);
        ink.stroke(ring.p);
        // A hop of 1.5 upwards over the first 0.55, then a dip of 0.4 that ends at 0.9.
        const double o = -1.5 * sinPi(ease(p / 0.55)) + (p >= 0.55 ? 0.4 * hump((p - 0.55) / 0.35) : 0);
        Path clip, silhouette;
        // The ring's inner edge is at 6.6 − 0.75 = 5.85, so the clip at 5.8 cuts the shoulders,
        // which run below the circle, right along the ring.
        clip.circle(8, 8, 5.8);
        silhouette.circle(8, 6.3 + o, 2.4).M(3.4, 15.5 + o).C(12.6, 15.5 + o, 3.4, 9.9 + o, 12.6, 9.9 + o).Z();
        g.save();
        g.setClipPath(clip.p);
        ink.fill(silhouette.p);
        g.restore();
        break;
    }
    case MenuGlyph::addPerson: {
        Path person;
        person.circle(6.2, 5.2, 2.4).M(1.6, 14).C(10.8, 14, 1.6, 8.8, 10.8, 8.8).Z();
        ink.stroke(person.p);
        Path badge;
        badge.circle(12.4, 11.4, 3.4);
        ink.erase(badge.p);
        // The plus swells to 1.45, dips to 0.88 and returns to 1. The person is drawn and cut out
        // first, so the moving plus never runs into its outline.
        const double k = 1 + 0.45 * sinPi(ease(p / 0.55)) - (p >= 0.55 ? 0.12 * hump((p - 0.55) / 0.3) : 0);
        Path plus;
        plus.M(-2.3, 0).L(2.3, 0).M(0, -2.3).L(0, 2.3);
        g.save();
        g.translate(12.4, 11.4);
        g.scale(k, k);
        ink.stroke(plus.p);
        g.restore();
        break;
    }
    case MenuGlyph::personQuestion: {
        Path person;
        person.circle(5.6, 5.4, 2.5).M(1.2, 14.2).C(10, 14.2, 1.2, 9.1, 10, 9.1).Z();
        ink.fill(person.p);
        // The mark rises 2 units and tilts by about 20°, is back at 0.6, then sinks by 0.5 and
        // returns by 0.9. Hook and dot share the transform and so move as one.
        const double s = sinPi(ease(p / 0.6));
        const double b = p >= 0.6 ? 0.5 * hump((p - 0.6) / 0.3) : 0;
        Path hook, dot;
        hook.M(-1.9, -2.2).C(0, -4, -1.9, -3.4, -1, -4).C(1.9, -2.2, 1, -4, 1.9, -3.3).C(0, 0.2, 1.9, -1, 0, -0.9).L(0, 1.1);
        dot.circle(0, 3.3, 0.8);
        g.save();
        g.translate(12.6, 6.2 - 2 * s + b);
        g.rotate(degrees(0.35 * s));
        ink.stroke(hook.p, 1.4);
        ink.fill(dot.p);
        g.restore();
        break;
    }
    case MenuGlyph::scissors: {
        // The cosine goes through two full waves, which gives two snips, each blade turning by at
        // most 0.22 rad or about 13°. Tiny remainders from rounding are set to 0 below, so the
        // blades rest exactly.
        double a = 0.11 * (1 - std::cos(4 * pi * ease(p / 0.95)));
        if (std::abs(a) < 1e-12)
            a = 0;
        Path blade1, blade2;
        blade1.circle(4.4, 12.2, 2.1).M(5.7, 10.6).L(11.4, 1.8);
        blade2.circle(11.6, 12.2, 2.1).M(10.3, 10.6).L(4.6, 1.8);
        g.save();
        // The whole glyph lies a quarter turn: q is drawn at R·(q − (8, 8.4)) + (8, 8).
        g.translate(8, 8);
        g.rotate(degrees(1.5708));
        g.translate(-8, -8.4);
        g.save();
        // The blades turn opposite ways about the same pivot, so the first turn has to be undone
        // before the second is applied.
        rotateAbout(g, 8, 7.6, -a);
        ink.stroke(blade1.p);
        g.restore();
        rotateAbout(g, 8, 7.6, a);
        ink.stroke(blade2.p);
        g.restore();
        break;
    }
    case MenuGlyph::upload: {
        double c;
        if (p < 0.35) {
            const double u = clamp01(p / 0.35);
            c = u * u * u;
        } else {
            // The arrow shoots up 2.4 units by 0.35 and sinks back by 0.9. The bar starts to give
            // way at 0.3, just before the arrow arrives, and is in place again at 0.6.
            c = 1 - ease((p - 0.35) / 0.55);
        }
        const double y = 2.2 - (p >= 0.3 ? 0.9 * hump((p - 0.3) / 0.3) : 0);
        Path bar, arrow;
        bar.M(3, y).L(13, y);
        arrow.M(8, 5.6 - 2.4 * c).L(8, 14.2 - 2.4 * c).M(5.2, 8.4 - 2.4 * c).L(8, 5.6 - 2.4 * c).L(10.8, 8.4 - 2.4 * c);
        ink.stroke(bar.p);
        ink.stroke(arrow.p);
        break;
    }
    case MenuGlyph::microphone: {
        // Twice the eased progress passes through two half waves, and the absolute value turns
        // both into a rise of the level: two swells up to 0.85 with an empty capsule between them
        // at p = 0.5.
        const double v = 0.85 * std::abs(sinPi(2 * ease(p)));
        Path capsule;
        capsule.rounded(5.7, 1.4, 4.6, 8.4, 2.3);
        if (v > 0.01) {
            Path level;
            // The level is a plain rectangle rising from the capsule's bottom; the clip gives it
            // the round ends, and the outline stroked afterwards covers its edge.
            level.p.addRect(QRectF(QPointF(5.7, 9.8 - 8.4 * v), QPointF(10.3, 9.8)));
            g.save();
            g.setClipPath(capsule.p);
            ink.fill(level.p);
            g.restore();
        }
        ink.stroke(capsule.p);
        Path stand;
        stand.p.arcMoveTo(QRectF(8 - 4.6, 7.4 - 4.6, 9.2, 9.2), 0);
        stand.p.arcTo(QRectF(8 - 4.6, 7.4 - 4.6, 9.2, 9.2), 0, -180); // through the bottom point (8, 12)
        stand.M(8, 12).L(8, 14.6).M(5.6, 14.6).L(10.4, 14.6);
        ink.stroke(stand.p);
        break;
    }
    case MenuGlyph::waveform: {
        const double e = 0.55 * hump(p);
        static const double xs[] = {2, 4, 6, 8, 10, 12, 14};
        static const double lengths[] = {3, 7, 11.5, 6, 9.5, 5, 3};
        Path bars;
        for (int k = 0; k < 7; ++k) {
            // The 0.9 k delays each bar a little more, so the wave runs from left to right, and e
            // fades it in and out. The longest bar could reach 5.75 × 1.55, about 8.9, beyond the
            // square; the clamp stops it at 6.8.
            const double h = std::clamp((1 + e * std::sin(4 * pi * p - 0.9 * k)) * lengths[k] / 2, 0.6, 6.8);
            bars.M(xs[k], 8 - h).L(xs[k], 8 + h);
        }
        ink.stroke(bars.p);
        break;
    }
    case MenuGlyph::speechBubble: {
        Path bubble;
        bubble.M(4.4, 2.2).L(11.6, 2.2).Q(14.2, 4.8, 14.2, 2.2).L(14.2, 9).Q(11.6, 11.6, 14.2, 11.6).L(7.2, 11.6).L(3.9, 14.2)
            .L(4.3, 11.6).Q(1.8, 9, 1.8, 11.6).L(1.8, 4.8).Q(4.4, 2.2, 1.8, 2.2).Z();
        ink.stroke(bubble.p);
        retractingLines(ink, {{{4.8, 5.6}, {11.2, 5.6}}, {{4.8, 8.4}, {9.2, 8.4}}}, p);
        break;
    }
    case MenuGlyph::textLines:
        retractingLines(ink, {{{2, 3}, {14, 3}}, {{2, 6.3}, {10, 6.3}}, {{2, 9.6}, {14, 9.6}}, {{2, 12.9}, {8, 12.9}}}, p);
        break;
    case MenuGlyph::number: {
        const double k = -0.35 * sinPi(ease(2 * p)) + (p >= 0.5 ? 0.1 * hump((p - 0.5) / 0.35) : 0);
        // A slant about the row y = 8: with k = −0.35 a point at y = 2 moves 2.1 to the right and
        // one at y = 14 moves 2.1 to the left. The crossbars have a constant y and therefore slide
        // as a whole.
        auto at = [k](double x, double y) { return QPointF(x + k * (y - 8), y); };
        QPainterPath hash;
        for (const auto &[a, b] : {std::pair{at(6.4, 2), at(5, 14)}, std::pair{at(11, 2), at(9.6, 14)},
                                   std::pair{at(2.6, 5.8), at(13.6, 5.8)}, std::pair{at(2.2, 10.2), at(13.2, 10.2)}}) {
            hash.moveTo(a);
            hash.lineTo(b);
        }
        ink.stroke(hash);
        break;
    }
    case MenuGlyph::folderSettings: {
        g.save();
        g.translate(0, 0.4);
        // The scale applies to the pen as well, so the folder's lines are 1.17 wide here. With no
        // sheet and an opening of 0 the folder stands still and the gear alone moves.
        g.scale(0.78, 0.78);
        folder(ink, p, false, 0);
        g.restore();
        Path hole;
        // The hole is 1 unit wider in radius than the gear's teeth, which keeps the folder's lines
        // clear of them.
        hole.circle(12.4, 11.9, 3.9);
        ink.erase(hole.p);
        // Six teeth: two steps of a sixth of a turn bring the gear back to rest.
        gear(ink, 12.4, 11.9, fraction(2 * ease(p / 0.95)) * pi / 3);
        break;
    }
    case MenuGlyph::stars: {
        g.save();
        g.translate(6.4, 9.4);
        g.rotate(90 * fraction(ease(p / 0.75))); // four points: a quarter turn is rest again
        // The large star swells by 16% at p = 0.3 and is back at its size by 0.6, while its turn
        // goes on to 0.75.
        const double big = (p > 0 && p < 0.6) ? 1 + 0.16 * std::sin(pi * p / 0.6) : 1;
        g.scale(big, big);
        Path large;
        star(large, 5.4);
        ink.stroke(large.p);
        g.restore();
        // The small stars shrink away and back, one after the other.
        auto small = [&](double x, double y, double r, double from) {
            // Shrinks to 0.15 of the size in the middle of its window. The first small star does
            // so from 0.12 to 0.54 and the second from 0.38 to 0.8.
            const double k = (p > from && p < from + 0.42) ? 1 - 0.85 * std::sin(pi * (p - from) / 0.42) : 1;
            g.save();
            g.translate(x, y);
            g.scale(k, k);
            Path shape;
            star(shape, r);
            ink.fill(shape.p);
            g.restore();
        };
        small(12.5, 3.6, 2.5, 0.12);
        small(12.9, 12.2, 1.8, 0.38);
        break;
    }
    case MenuGlyph::plain:
        break;
    }
}

} // namespace

// Compares whole names with regard to case. Outlined and filled names can share a glyph, and a
// name that is not in the table gives plain, for which nothing is drawn.
MenuGlyph menuGlyphFor(const QString &symbol)
{
    struct Entry {
        const char *name;
        MenuGlyph glyph;
    };
    static const Entry table[] = {
        {"trash", MenuGlyph::trash},
        {"trash.fill", MenuGlyph::trash},
        {"doc.on.doc", MenuGlyph::copy},
        {"doc.on.doc.fill", MenuGlyph::copy},
        {"square.and.arrow.up", MenuGlyph::share},
        {"pencil", MenuGlyph::pencil},
        {"chevron.left", MenuGlyph::back},
        {"folder", MenuGlyph::folder},
        {"folder.fill", MenuGlyph::folder},
        {"arrow.clockwise", MenuGlyph::refresh},
        {"person.2", MenuGlyph::people},
        {"person.2.fill", MenuGlyph::people},
        {"person.crop.circle", MenuGlyph::person},
        {"person.badge.plus", MenuGlyph::addPerson},
        {"person.fill.questionmark", MenuGlyph::personQuestion},
        {"scissors", MenuGlyph::scissors},
        {"arrow.up.to.line", MenuGlyph::upload},
        {"mic", MenuGlyph::microphone},
        {"mic.fill", MenuGlyph::microphone},
        {"waveform", MenuGlyph::waveform},
        {"text.bubble", MenuGlyph::speechBubble},
        {"text.alignleft", MenuGlyph::textLines},
        {"number", MenuGlyph::number},
        {"folder.badge.gearshape", MenuGlyph::folderSettings},
        {"sparkles", MenuGlyph::stars},
    };
    for (const Entry &e : table)
        if (symbol == QLatin1String(e.name))
            return e.glyph;
    return MenuGlyph::plain;
}

double menuGlyphDuration(MenuGlyph glyph)
{
    // Indexed by the enum's value, so the lengths have to keep the order in which the glyphs are
    // declared; a glyph added or moved there needs the same change here. Plain has no entry and is
    // answered before the lookup.
    static const double durations[] = {0.9, 0.8, 0.9, 1.05, 0.7, 1.05, 0.7, 0.8, 0.8, 0.8,
                                       0.8, 0.9, 0.7, 1.05, 1.05, 0.9, 0.9, 0.9, 0.9, 0.9};
    return glyph == MenuGlyph::plain ? 0 : durations[int(glyph)];
}

void drawMenuGlyph(QPainter &painter, MenuGlyph glyph, double p, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    Ink ink(painter, color);
    // The finite test has to come first, because std::clamp passes NaN through; NaN and infinity
    // both show the glyph at rest.
    draw(ink, glyph, std::clamp(std::isfinite(p) ? p : 0.0, 0.0, 1.0));
    painter.restore();
}

} // namespace vesko::controls
