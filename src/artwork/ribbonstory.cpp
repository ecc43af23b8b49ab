/*
 * Plays a looping product story: a wavy ribbon, a dot and a card move between fixed poses, one
 * pose per beat. A frame starts in RibbonStoryView::paintFrame(), which hands the goal index to
 * the engine and calls renderRibbonStory(). That calls RibbonStoryEngine::step() first, which sets
 * the blended pose, the weight and age of the beats and the spring state, and then paints from
 * those values, back to front. The draw functions take a weight as opacity and a looped age as
 * scene time, and some keep smoothed positions in the engine, so painting changes state too. Mouse
 * and Ctrl input only sets fields on the engine, which the next frame reads. RibbonStory::framed()
 * runs after the paint and reports changes of the hold state.
 */
#include "ribbonstory.h"

#include "ribbonhotkey.h"
#include "ribbonsprites.h"

#include <QFont>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QLinearGradient>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vesko::artwork {

namespace {

// Shared by the wave, pulse and fade formulas below, and by the conversion from radians to the
// degrees QPainter wants.
constexpr double kStoryPi = std::numbers::pi;
// Positions in this file are in design units, 390 wide; renderRibbonStory() scales them to the
// view.
constexpr double kDesignWidth = 390;
double designHeight(RibbonPlatform platform) { return platform == RibbonPlatform::Phone ? 380 : 420; }

// A NaN or infinite input gives 0, so a bad time shows an effect as not started. The check comes
// first because std::clamp would hand a NaN back.
double clamp01(double x) { return std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0; }
// Progress of an effect that starts at a and lasts d seconds: ramp(3.1, 2.9, 0.4) is 0.5. d must
// be above 0. The scenes multiply one ramp by 1 minus a later one to show something and hide it
// again.
double ramp(double x, double a, double d) { return clamp01((x - a) / d); }
// Cubic, slow at both ends: 0.25 gives 0.0625 and 0.75 gives 0.9375. Both branches meet at 0.5, so
// nothing jumps at the midpoint.
double easeInOut(double x)
{
    x = clamp01(x);
    return x < 0.5 ? 4 * x * x * x : 1 - std::pow(2 - 2 * x, 3) / 2;
}
// Cubic, fast at first and then settling: halfway through the time it is already at 0.875.
double easeOut(double x)
{
    x = clamp01(x);
    return 1 - std::pow(1 - x, 3);
}
// Uses floor rather than truncation, so negative input still lands in 0…1: -0.25 gives 0.75.
// glints() depends on this, because flowPos runs backwards while the energy is negative.
double fract(double x) { return x - std::floor(x); }
/// x modulo m, for x ≥ 0.
double loop(double x, double m) { return std::fmod(std::max(x, 0.0), m); }

// The vertical centre is part of all three alignments, so the y given to drawRibbonText() is the
// middle of the line, not its baseline.
constexpr int kLeading = Qt::AlignLeft | Qt::AlignVCenter;
constexpr int kCentre = Qt::AlignHCenter | Qt::AlignVCenter;
constexpr int kTrailing = Qt::AlignRight | Qt::AlignVCenter;

// Caps the radius at half the shorter side, so bars that grow from nothing stay well formed.
// Neither side may be negative, because std::clamp needs an upper bound of at least 0.
void fillRounded(QPainter &painter, const QRectF &rect, double radius, const QColor &colour)
{
    radius = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, colour);
}

// Leaves its pen and an empty brush on the painter; the callers wrap it in save() and restore().
void strokeCheck(QPainter &painter, const std::array<QPointF, 3> &points, const QColor &colour)
{
    QPainterPath path(points[0]);
    path.lineTo(points[1]);
    path.lineTo(points[2]);
    QPen pen(colour, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

/// An arc of a circle from `from` to `to` degrees, clockwise on the screen (angles from +x toward +y).
void strokeArc(QPainter &painter, QPointF centre, double radius, double from, double to, const QPen &pen)
{
    // Written as a negation so that a NaN angle is rejected along with an empty arc. The countdown
    // rings rely on it: at zero their start and end are both -90 and nothing is drawn.
    if (!(to > from))
        return;
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // drawArc() takes sixteenths of a degree. From -90 (the top) to 270 becomes a start of 1440
    // and a span of -5760, a full turn clockwise.
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // Qt's angles run counter-clockwise on the screen.
    painter.drawArc(box, int(std::lround(-from * 16)), int(std::lround(-(to - from) * 16)));
    painter.restore();
}

/// A dark, shadowed panel of the capsule and the toast.
void drawDarkPanel(QPainter &painter, const QRectF &rect, double radius, double opacity)
{
    // The opacity is multiplied into the painter's own, so a panel inside a faded layer fades with
    // it. The same holds for its shadow and its outline.
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    drawRibbonBubble(painter, rect, {radius, radius, radius, radius}, ribbonPine().color(0.96), RibbonRGB{0, 0, 0},
                     0.25, 9, {0, 6});
    QPainterPath outline;
    outline.addRoundedRect(rect, radius, radius);
    painter.setPen(QPen(QColor(255, 255, 255, 41), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();
}

// The pill is 22 high around cy and its text starts 9 from the left. The callers pass the text
// width plus 18, which leaves the same 9 on the right; a text at another size or weight must be
// measured to match.
void drawPill(QPainter &painter, const RibbonPalette &palette, const QString &text, double left, double cy, double width)
{
    fillRounded(painter, QRectF(left, cy - 11, width, 22), std::min(width / 2, 11.0), palette.mint.color());
    drawRibbonText(painter, text, left + 9, cy, 11, QFont::DemiBold, palette.mintInk.color(), kLeading);
}

} // namespace

// Straight linear blend of every number in a pose. Any easing has to be in t already: step()
// passes an eased value between 0 and 1, and a value outside that range would extrapolate.
RibbonPose RibbonPose::mix(const RibbonPose &a, const RibbonPose &b, double t)
{
    const auto m = [t](double x, double y) { return x + (y - x) * t; };
    RibbonPose p;
    // The braces fill the members by position, so the order here has to follow the declaration of
    // the ribbon, dot and card structs.
    p.rb = {m(a.rb.x0, b.rb.x0),   m(a.rb.x1, b.rb.x1),         m(a.rb.cy, b.rb.cy),
            m(a.rb.amp, b.rb.amp), m(a.rb.cycles, b.rb.cycles), m(a.rb.thick, b.rb.thick)};
    p.dot = {m(a.dot.x, b.dot.x), m(a.dot.y, b.dot.y), m(a.dot.r, b.dot.r)};
    p.card = {m(a.card.cx, b.card.cx), m(a.card.cy, b.card.cy), m(a.card.w, b.card.w), m(a.card.h, b.card.h),
              m(a.card.rot, b.card.rot)};
    p.field = m(a.field, b.field);
    p.keyboard = m(a.keyboard, b.keyboard);
    return p;
}

// The order of the beats is the order of the pages: index i here, goal i and poses()[i] belong
// together. Adding or moving a beat means changing the pose table of that platform as well, since
// step() indexes both with the same numbers.
const std::vector<RibbonBeat> &ribbonBeats(RibbonPlatform platform)
{
    using B = RibbonBeat;
    static const std::vector<RibbonBeat> phone{B::Voice, B::Short, B::Fix, B::Keyboard};
    static const std::vector<RibbonBeat> mac{B::Voice, B::Capsule, B::Fix, B::Learn, B::Notes};
    return platform == RibbonPlatform::Phone ? phone : mac;
}

// One pose per beat, in the order of ribbonBeats(). The first group is the ribbon (left, right,
// centre height, amplitude, cycles, thickness), the second the dot (x, y, radius), the third the
// card (centre, width, height, rotation in radians). The last phone pose is the only one that sets
// field and keyboard.
const std::vector<RibbonPose> &RibbonStoryEngine::poses(RibbonPlatform platform)
{
    // A ribbon from -140 to -40 has slid out to the left: only the dot stays.
    static const std::vector<RibbonPose> mac{
        {{20, 196, 216, 66, 1.9, 44}, {200, 222, 13}, {292, 212, 150, 124, -0.07}},
        {{132, 262, 330, 9, 2.5, 5}, {322, 330, 15}, {195, 156, 340, 200, 0}},
        {{-140, -40, 300, 20, 2, 12}, {330, 142, 11}, {195, 220, 342, 156, 0}},
        {{-140, -40, 300, 20, 2, 12}, {52, 336, 13}, {195, 160, 340, 180, 0}},
        {{-140, -40, 300, 20, 2, 12}, {344, 121, 7}, {195, 236, 344, 262, 0}},
    };
    static const std::vector<RibbonPose> phone{
        {{-10, 208, 196, 70, 2.2, 46}, {212, 202, 13}, {304, 192, 150, 124, -0.07}},
        {{-40, 320, 92, 44, 3.1, 34}, {326, 96, 13}, {195, 248, 334, 168, -0.015}},
        {{-140, -40, 300, 20, 2, 12}, {330, 112, 11}, {195, 190, 342, 156, 0}},
        {{48, 302, 206, 16, 5, 10}, {330, 206, 17}, {248, 112, 220, 66, 0}, 1, 1},
    };
    return platform == RibbonPlatform::Phone ? phone : mac;
}

RibbonStoryEngine::RibbonStoryEngine(RibbonPlatform platform)
    : m_platform(platform)
{
}

// The words of the sentence in the fix beat. The number is the second at which a word begins to be
// struck out; words without one stay. The capitalised form replaces the text once the words before
// it are gone, and the last flag marks the word that receives the full stop. Positions in this
// table also index tokenPos.
const std::array<RibbonToken, 7> &RibbonStoryEngine::tokens()
{
    static const std::array<RibbonToken, 7> table{{
        {QStringLiteral("ну"), 1.0, {}, false},
        {QStringLiteral("давай"), std::nullopt, QStringLiteral("Давай"), false},
        {QStringLiteral("встретимся"), std::nullopt, {}, false},
        {QStringLiteral("завтра"), 1.7, {}, false},
        {QStringLiteral("ой,"), 2.3, {}, false},
        {QStringLiteral("в пятницу"), std::nullopt, {}, false},
        {QStringLiteral("в шесть"), std::nullopt, {}, true},
    }};
    return table;
}

// The moment of its loop at which a beat stands still under reduce motion, picked so that the
// result is visible. For example 4.2 s in the fix beat: the last struck word is gone at 3.15, the
// badge is full at 3.3 and the full stop has settled at 4.0. Changing the timing of a scene means
// checking its number here.
double RibbonStoryEngine::restingAge(RibbonBeat beat)
{
    switch (beat) {
    // The voice beat draws from fill and shown, which step() sets to 1 under reduce motion, so its
    // age does not matter.
    case RibbonBeat::Voice:
        return 0.0;
    case RibbonBeat::Short:
        return 3.6;
    case RibbonBeat::Keyboard:
        return 4.0;
    case RibbonBeat::Capsule:
        return 4.6;
    case RibbonBeat::Fix:
        return 4.2;
    case RibbonBeat::Learn:
        return 5.2;
    case RibbonBeat::Notes:
        return 4.0;
    }
    return 0;
}

// A press and a release both restart the 4 s wait for the demo in step(). Repeated calls with the
// same value return early, so they do not push the demo back. The time noted is that of the last
// frame, as clock moves only in step().
void RibbonStoryEngine::setPointerHeld(bool held)
{
    if (held == pointerHeld)
        return;
    pointerHeld = held;
    lastHoldInput = clock;
}

// The same rule as for the pointer, kept in a separate flag so that letting go of one input does
// not end a hold by the other.
void RibbonStoryEngine::setKeyHeld(bool held)
{
    if (held == keyHeld)
        return;
    keyHeld = held;
    lastHoldInput = clock;
}

// Advances everything by one frame. The order matters: position first, then the pose, weights and
// ages derived from it, then energy, and last the springs and the phase that use both weight and
// energy.
void RibbonStoryEngine::step(double now)
{
    // A time that is not finite is replaced by the moment of the previous frame, so t repeats and
    // dt is 0. Otherwise a NaN would stay in the spring state for good.
    if (!std::isfinite(now))
        now = last.value_or(0) + start.value_or(0);
    // Time counts from the first frame, so the caller's clock may start anywhere.
    if (!start)
        start = now;
    const double t = now - *start;
    // The step is 0 on the first frame and when time runs backwards, and at most 1/30 s after a
    // pause. Without the upper limit one long gap would make the springs in stepNodes() diverge. t
    // itself is not limited, so the timed scenes do jump ahead over a gap.
    const double dt = std::clamp(t - last.value_or(t), 0.0, 1.0 / 30);
    last = t;
    clock = t;

    const std::vector<RibbonBeat> &list = beats();
    const int n = int(list.size());
    const double target = std::isfinite(goal) ? goal : 0;
    if (reduceMotion) {
        // Reduce motion jumps straight to the page and ignores a drag.
        pos = target;
    } else if (drag != 0 && std::isfinite(drag)) {
        // While a finger drags, the position follows it directly, in pages. It may pass either end
        // by 0.15: with five beats the range is -0.15 to 4.15. On release the branch below eases
        // it back.
        pos = std::clamp(target + drag, -0.15, n - 0.85);
    } else {
        // Exponential approach that does not depend on the frame rate: at 60 frames a second about
        // 11 % of the remaining way is covered per frame. As it would never quite arrive, the next
        // lines snap it to the target within 0.0005.
        pos += (1 - std::exp(-7 * dt)) * (target - pos);
        if (std::abs(target - pos) < 0.0005)
            pos = target;
    }

    // pos may lie outside the table through a drag or a goal that is too large, so the blend uses
    // a clamped copy.
    const double u = std::clamp(pos, 0.0, double(n - 1));
    // Stops one short of the last beat so that k + 1 stays a valid index. With five beats and u =
    // 4, k is 3 and the fraction is 1, which gives exactly the last pose. This needs at least two
    // beats.
    const int k = std::min(int(u), n - 2);
    const std::vector<RibbonPose> &table = poses(m_platform);
    pose = RibbonPose::mix(table[std::size_t(k)], table[std::size_t(k + 1)], easeInOut(u - k));
    // Beats that this platform does not have keep weight 0, and this is what makes
    // renderRibbonStory() skip their scenes.
    weights.fill(0);
    ages.fill(0);
    const int nearest = int(std::lround(u));
    for (int i = 0; i < n; ++i) {
        const std::size_t beat = std::size_t(list[std::size_t(i)]);
        // Two neighbouring beats share a weight of 1: at u = 1.3 the second beat has 0.7 and the
        // third 0.3. Unlike the pose, the weight is not eased.
        weights[beat] = std::clamp(1 - std::abs(u - i), 0.0, 1.0);
        // Remembers when the beat became the nearest one and forgets it once another is nearer, so
        // a scene starts from the beginning each time its page comes back.
        auto &entry = arrived[std::size_t(i)];
        if (i == nearest) {
            if (!entry)
                entry = t;
        } else {
            entry.reset();
        }
        // A beat that is not the nearest has age 0. An incoming scene therefore waits on its first
        // frame until it is more than halfway in.
        ages[beat] = reduceMotion ? restingAge(list[std::size_t(i)]) : t - entry.value_or(t);
    }

    // Covers 12 % of the gap per call, whatever the length of the frame, to smooth the raw tilt
    // input.
    tilt += (tiltTarget - tilt) * 0.12;
    bool holding = false;
    double tiltX = tilt.x();
    if (m_platform == RibbonPlatform::Mac) {
        // After 4 s without input the ribbon shows listening for 2.3 s of every 4.6 s.
        const bool demo = t - lastHoldInput > 4 && !keyHeld && std::fmod(t, 4.6) < 2.3;
        // What the ribbon shows is kept apart from what the user does: the demo makes it look as
        // if it listens, but leaves holding false.
        holdVisual = keyHeld || pointerHeld || demo;
        // The pointer has to be excluded here as well: after more than 4 s of an unbroken press,
        // demo can become true during a real hold.
        holdIsDemo = demo && !pointerHeld && !keyHeld;
        holding = keyHeld || pointerHeld;
        // At rest the energy is 0.12, exactly the limit that stepNodes() requires to be exceeded,
        // so the transcript fills only while listening is shown.
        energy = holdVisual ? 1.5 : 0.12;
    } else {
        // Without tilt input the phone sways by itself.
        const bool idle = t - lastTiltInput > 2.5;
        // The sway runs from -0.06 to 0.70. With the phone level this gives an energy between
        // about 0.07 and 1.13, so the transcript also fills without any input.
        if (idle)
            tiltX += 0.38 * std::sin(1.2 * t) + 0.32;
        // Only tilt that arrived within the last 2.5 s counts as the user's own action and wears
        // the hint away.
        holding = hasMotion && !idle;
        // A tilt the other way makes the energy negative, which runs the ribbon's phase and its
        // glints backwards.
        energy = std::clamp(1.4 * tiltX + 0.15, -0.6, 1.6);
    }

    // The springs rest while the voice beat is practically invisible and carry on from where they
    // were when it returns.
    if (weight(RibbonBeat::Voice) > 0.01) {
        if (reduceMotion) {
            fill = shown = 1;
            doneAt.reset();
        } else {
            stepNodes(holding, dt, tiltX * (m_platform == RibbonPlatform::Mac ? 0.6 : 1.0), 0.7 * tilt.y(), t, energy);
        }
    }
    if (reduceMotion) {
        fill = shown = 1;
        doneAt.reset();
    } else {
        const double w = weight(RibbonBeat::Voice);
        // Blends the wave speed by the weight of the voice beat: 2.2 per second away from it, 3.2
        // times the energy within it. Listening at 1.5 gives 4.8, resting at 0.12 gives 0.38.
        phase += dt * (w * (3.2 * energy - 2.2) + 2.2);
    }
}

// Moves the chain of points that bends the ribbon, the rotation of the card, and the progress of
// the dictated text. e is the energy from step(); time is on the same clock as doneAt.
void RibbonStoryEngine::stepNodes(bool holding, double dt, double tiltX, double tiltY, double time, double e)
{
    // Two half steps keep the stiff springs steady: with the limit on dt, h is at most 1/60 s.
    const double h = dt / 2;
    for (int half = 0; half < 2; ++half) {
        std::array<Node, kNodes> before = nodes;
        // The first and last points are never moved, so the ends of the ribbon stay pinned.
        for (int i = 1; i < kNodes - 1; ++i) {
            // The push of the tilt is strongest in the middle and falls to 0 toward the pinned
            // ends.
            const double g = std::sin(i * kStoryPi / (kNodes - 1));
            Node &node = nodes[std::size_t(i)];
            const Node &prev = before[std::size_t(i - 1)], &next = before[std::size_t(i + 1)], &self = before[std::size_t(i)];
            // Four forces in turn: the pull of both neighbours, the tilt, a weak spring back to
            // rest, and damping. Velocities are updated before positions; using the old velocities
            // for the move would feed energy into the springs.
            node.vx += h * ((prev.x + next.x - 2 * self.x) * 420 + 1500 * tiltX * g - 36 * self.x - 4.2 * self.vx);
            node.vy += h * ((prev.y + next.y - 2 * self.y) * 420 + 1500 * tiltY * g - 36 * self.y - 4.2 * self.vy);
        }
        for (int i = 1; i < kNodes - 1; ++i) {
            Node &node = nodes[std::size_t(i)];
            node.x += h * node.vx;
            node.y += h * node.vy;
        }
    }
    // The card leans against the tilt and swings a little before it settles: a steady tilt of 1
    // ends at -0.2 radians.
    rotV += dt * ((-0.2 * tiltX - rot) * 55 - 5 * rotV);
    rot += dt * rotV;
    flowPos += dt * e * 0.42;
    if (!doneAt && e > 0.12) {
        // With an energy of 1.5 the fill grows by 0.238 a second, so the text takes about 4.2 s.
        // The cap at 1 is what the completion test below waits for.
        const double next = std::min(fill + dt * (e - 0.1) * 0.17, 1.0);
        // Every full tenth gives the dot a small beat, for example when fill goes from 0.29 to
        // 0.31. max() keeps a stronger pulse that is still fading.
        if (int(10 * fill) != int(10 * next))
            pulse = std::max(pulse, 0.5);
        if (holding)
            hint = std::max(hint - 0.7 * dt, 0.0);
        fill = next;
    }
    // Sets the time of completion once; while it is set, the fill above stands still.
    if (fill >= 1 && !doneAt) {
        doneAt = time;
        pulse = 1;
    }
    // drawVoiceCard() has faded its content out by 3.4 s after completion, so the restart happens
    // unseen. shown is cleared together with fill, or the bars would be seen running backwards.
    if (doneAt && time - *doneAt > 3.4) {
        doneAt.reset();
        fill = shown = 0;
    }
    // The bars follow shown, which trails fill smoothly.
    shown += (1 - std::exp(-6 * dt)) * (fill - shown);
    // A full pulse is gone after 0.4 s. While the energy is high it does not fall below a floor of
    // up to 0.12, which keeps the dot slightly enlarged.
    pulse = std::max(pulse - 2.5 * dt, 0.12 * std::clamp(e - 0.4, 0.0, 1.0));
}

// Offset of the ribbon at s, from 0 at its left end to 1 at its right, interpolated between the
// two nearest points of the chain. The index stops one short of the last point, so s = 1 reads the
// last point with a fraction of 1 and stays inside the array.
QPointF RibbonStoryEngine::nodeOffset(double s) const
{
    const double i = std::clamp(s, 0.0, 1.0) * (kNodes - 1);
    const int k = std::min(int(i), kNodes - 2);
    const double f = i - k;
    const Node &a = nodes[std::size_t(k)], &b = nodes[std::size_t(k + 1)];
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

// Spaces the glints a third of the ribbon apart and lets them travel with flowPos. The strength
// follows a half sine, so a glint is dark at both ends and its jump from one to the other is not
// seen. With flowPos at 0.5 and strength 1, the three sit at 0.5, 0.83 and 0.17 with strengths 1,
// 0.5 and 0.5.
std::vector<RibbonGlint> RibbonStoryEngine::glints(int from, int to, double strength) const
{
    std::vector<RibbonGlint> out;
    for (int i = from; i < to; ++i) {
        const double p = fract(flowPos + i / 3.0);
        out.push_back({p, strength * std::sin(kStoryPi * p)});
    }
    return out;
}

// Measures a text once and then answers from the cache, because the scenes ask for the same widths
// on every frame. Nothing here empties the cache, which suits the small fixed set of texts; a text
// that keeps changing would make it grow.
double RibbonStoryEngine::textWidth(const QString &text, double size, int weight)
{
    const QString key = text + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') + QString::number(weight);
    auto it = widths.constFind(key);
    if (it != widths.constEnd())
        return *it;
    const double width = ribbonTextWidth(text, size, weight);
    widths.insert(key, width);
    return width;
}

std::vector<RibbonTokenLook> ribbonFixLooks(double f)
{
    const double after = ramp(f, 2.9, 0.4);
    std::vector<RibbonTokenLook> looks;
    for (const RibbonToken &token : RibbonStoryEngine::tokens()) {
        RibbonTokenLook look;
        // The capital letter appears halfway through the change of badge, at f just above 3.1,
        // which is also when the full stop starts to swell in drawFixCard().
        look.shown = after > 0.5 && !token.capitalized.isEmpty() ? token.capitalized : token.text;
        if (token.junkAt) {
            look.strike = ramp(f, *token.junkAt, 0.35);
            look.visible = 1 - easeInOut(ramp(f, *token.junkAt + 0.45, 0.4));
        }
        look.period = token.end ? after : 0;
        looks.push_back(look);
    }
    return looks;
}

// Where a swipe would come to rest, in view pixels. A translation that is not finite counts as no
// movement, while an unusable velocity only drops the flick. Example: 60 to the left at 600 a
// second gives -60 - 150 = -210. The speed limit of 8000 keeps the addition within 2000.
double ribbonSwipePrediction(double translation, double velocity)
{
    if (!std::isfinite(translation))
        return 0;
    if (!std::isfinite(velocity))
        return translation;
    // A flick carries on for about a quarter of a second at its release speed; a finger that
    // slowed down before letting go adds nothing.
    if (std::abs(velocity) < 200)
        return translation;
    return translation + 0.25 * std::clamp(velocity, -8000.0, 8000.0);
}

// Turns a finished swipe into 1 (next), -1 (previous) or 0. A page is 300 pixels and moving left
// goes forward: -210 gives 0.7 and so 1, while a slow -60 gives 0.2 and stays. The limit is 105
// pixels, and the result never exceeds one page.
int ribbonSwipeStep(double drag, double translation, double velocity)
{
    // A drag of 0 means the press never turned into a sideways swipe, so a vertical flick or a
    // plain press changes nothing.
    if (drag == 0)
        return 0;
    const double p = ribbonSwipePrediction(translation, velocity) / -300;
    return p > 0.35 ? 1 : p < -0.35 ? -1 : 0;
}

namespace {

void drawVoiceCard(QPainter &painter, RibbonStoryEngine &engine, const RibbonPalette &palette, double w, double h,
                   double opacity, double t)
{
    // Fades the content out between 2.9 and 3.4 s after completion, just before stepNodes() clears
    // the progress.
    const double v = engine.doneAt ? 1 - clamp01(2 * (t - *engine.doneAt - 2.9)) : 1;
    painter.save();
    painter.setOpacity(opacity * v);
    const double L = w - 40;
    // The scenes on the card draw around its centre, since renderRibbonStory() has moved the
    // origin there. Negative heights are in the upper half.
    const double tops[] = {-22, 2, 26};
    const double lengths[] = {0.92 * L, 0.78 * L, 0.52 * L};
    for (int i = 0; i < 3; ++i) {
        const QRectF track(20 - w / 2, tops[i], lengths[i], 10);
        fillRounded(painter, track, std::min(track.width() / 2, 5.0), palette.line.color(0.07));
        // Splits the progress over the three lines, one after the other: at shown = 0.5 the values
        // are 1.5, 0.5 and -0.5, so the first line is full, the second half full and the third
        // empty.
        const double p = 3 * engine.shown - i;
        double length = 0;
        if (p >= 1)
            length = lengths[i];
        else if (p > 0.02)
            length = lengths[i] * p;
        if (length > 0) {
            // A bar starts as a round dot of 10 by 10 instead of a thin sliver.
            length = std::max(length, 10.0);
            fillRounded(painter, QRectF(track.left(), track.top(), length, 10), std::min(length / 2, 5.0),
                        palette.line.color());
        }
    }
    if (engine.doneAt) {
        const double a = easeOut(clamp01((t - *engine.doneAt - 0.15) / 0.35));
        if (a > 0.01) {
            // Multiplies onto the opacity already set, so the pill also takes part in the fade at
            // the end.
            painter.setOpacity(painter.opacity() * a);
            const QString text = QStringLiteral("✓ Готово");
            drawPill(painter, palette, text, 20 - w / 2, 26 - h / 2, engine.textWidth(text, 11, QFont::DemiBold) + 18);
        }
    }
    painter.restore();
}

// Lays the words out anew on every frame and returns the point, relative to the card's centre,
// that the dot should head for as an eraser.
QPointF drawFixCard(QPainter &painter, RibbonStoryEngine &engine, const RibbonPalette &palette, double w, double h,
                    double o, double f)
{
    const double previous = engine.lastFixTime;
    engine.lastFixTime = f;
    // Words slide only while time runs forward. When the loop starts over, f drops below the
    // previous value and the words go straight to their places, so they do not drift back across
    // the card.
    const bool glide = f >= previous && !engine.reduceMotion;
    // The text is gone at 6.1 s, before the loop restarts at 6.2.
    const double c = o * (1 - ramp(f, 5.7, 0.4));
    const double after = ramp(f, 2.9, 0.4);
    const double x1 = 24 - w / 2, y1 = -h / 2 + 30;
    painter.save();
    painter.setOpacity(c * (1 - after));
    drawRibbonText(painter, QStringLiteral("ТЫ ГОВОРИШЬ"), x1, y1, 11, QFont::DemiBold, palette.muted.color(), kLeading);
    if (after > 0.01) {
        painter.setOpacity(c * after);
        const QString badge = QStringLiteral("✓ ПОСЛЕ «КОРОТКО»");
        drawPill(painter, palette, badge, x1, y1, engine.textWidth(badge, 11, QFont::DemiBold) + 18);
    }
    const double g = engine.textWidth(QStringLiteral(" "), 21, QFont::Medium);
    const double p = engine.textWidth(QStringLiteral("."), 21, QFont::Medium);
    const double x2 = 24 - w / 2, y2 = -h / 2 + 67, limit = w - 48, q = p * after;
    double x = 0;
    int line = 0;
    std::optional<QPointF> erasing;
    const auto looks = ribbonFixLooks(f);
    const auto &tokens = RibbonStoryEngine::tokens();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const RibbonToken &token = tokens[i];
        const RibbonTokenLook &look = looks[i];
        const double l = engine.textWidth(look.shown, 21, QFont::Medium);
        const double b = look.visible, s = look.strike;
        const double a = l + (token.end ? q : 0);
        // Wraps by the width a word still takes up, so later words can move back up a line as
        // struck ones vanish. The test for x > 0 lets a word wider than the card stay on its line
        // instead of leaving an empty one.
        if (x > 0 && x + a * b > limit) {
            ++line;
            x = 0;
        }
        const QPointF targetAt(x, 31 * line);
        QPointF at = targetAt;
        if (glide) {
            // A word without a stored position starts at its target, which avoids a slide in from
            // the corner on the first frame.
            const QPointF from = engine.tokenPos[i].value_or(targetAt);
            at = from + (targetAt - from) * 0.18;
        }
        engine.tokenPos[i] = at;
        const double v = x2 + at.x(), u = y2 + at.y();
        if (b > 0.01) {
            painter.setOpacity(c * b);
            const QColor colour = token.junkAt ? palette.muted.color()
                                               : ribbonMix(palette.line, clamp01(after), palette.muted).color();
            drawRibbonText(painter, look.shown, v, u, 21, QFont::Medium, colour, kLeading);
            // The full stop is drawn apart from its word because it swells and changes colour on
            // its own. The origin is moved to its centre so that it grows in place: the scale is 1
            // at 3.1 s, 1.9 at 3.3 and 1 again from 3.5.
            if (token.end && after > 0) {
                painter.save();
                painter.setOpacity(c * after);
                painter.translate(v + l + p / 2, u);
                const double y = std::max((f - 3.1) / 0.4, 0.0);
                const double m = y >= 1 ? 1 : 1 + 0.9 * std::sin(kStoryPi * y);
                painter.scale(m, m);
                drawRibbonText(painter, QStringLiteral("."), 0, 0, 21, QFont::Medium,
                               ribbonMix(palette.line, clamp01(2 * (f - 3.5)), palette.coral).color(), kCentre);
                painter.restore();
            }
            if (s > 0) {
                // The line sticks out 2 on either side of the word and grows from left to right
                // with s.
                const double length = (a + 4) * s;
                fillRounded(painter, QRectF(v - 2, u - 1, length, 3.5), std::min(length / 2, 1.75), palette.coral.color());
            }
        }
        // The space after a word shrinks together with the word, so a vanished word leaves no
        // double gap.
        x += (g + a) * b;
        // The dot arrives 0.4 s early and follows the moving end of the line from 15 above. The
        // time spans overlap: from 1.3 to 1.55 both the first and the second struck word match,
        // and the later one wins because it is assigned last.
        if (token.junkAt && f > *token.junkAt - 0.4 && f < *token.junkAt + 0.55)
            erasing = QPointF(v + a * s, u - 15);
    }
    painter.restore();
    // Between erasures the dot is parked in the upper right of the card, level with the badge.
    return erasing.value_or(QPointF(w / 2 - 26, y1));
}

// A word is selected, replaced by typing, and then used correctly in a second sentence. l is the
// time in a loop of 7.6 s; t runs on and only drives the blinking caret.
void drawLearnWindow(QPainter &painter, RibbonStoryEngine &engine, const RibbonPalette &palette, double w, double h,
                     double o, double l, double t)
{
    const double c = o * (1 - clamp01(2 * (l - 7.1)));
    painter.save();
    painter.setOpacity(c);
    drawRibbonWindow(painter, QStringLiteral("Почта"), palette, w, h);
    const double x0 = 22 - w / 2, y0 = 68 - h / 2;
    const QString first = QStringLiteral("Передал отчёт ");
    const double A = engine.textWidth(first, 17, QFont::Normal);
    const QColor ink = palette.line.color();
    drawRibbonText(painter, first, x0, y0, 17, QFont::Normal, ink, kLeading);
    QString word;
    if (l < 1.6) {
        word = QStringLiteral("Чернову");
        const double B = engine.textWidth(word, 17, QFont::Normal);
        // The selection grows from left to right between 1.0 and 1.4 s, and stays until typing
        // starts at 1.6.
        const double sel = ramp(l, 1.0, 0.4);
        if (sel > 0)
            painter.fillRect(QRectF(x0 + A - 1, y0 - 11, sel * B + 2, 22), palette.green.color(0.22));
    } else {
        const QString typed = QStringLiteral("Черных");
        // Letters appear one by one over 0.9 s: at l = 2.05 half the time has passed and three of
        // the six letters are there. At 1.6 the word is still empty, hence the check for empty
        // text below.
        word = typed.left(int(ramp(l, 1.6, 0.9) * typed.size()));
    }
    const double C = word.isEmpty() ? 0 : engine.textWidth(word, 17, QFont::Normal);
    drawRibbonText(painter, word, x0 + A, y0, 17, QFont::Normal, ink, kLeading);
    double shift = 0;
    if (l >= 1.6 && l < 2.7) {
        // Moves the full stop 4 to the right to make room for the caret, which is lit for 60 % of
        // each 0.4 s.
        shift = 4;
        if (fract(t / 0.4) < 0.6)
            painter.fillRect(QRectF(x0 + A + C + 1, y0 - 10, 2, 20), palette.green.color());
    }
    drawRibbonText(painter, QStringLiteral("."), x0 + A + C + shift, y0, 17, QFont::Normal, ink, kLeading);

    const double a = easeOut(clamp01(2 * (l - 4.3)));
    if (a > 0.01) {
        // Measures the words in front of the highlighted one to find where it begins. This text
        // has to remain the exact start of the full sentence drawn below, or the highlight slips
        // off the word.
        const double T = engine.textWidth(QStringLiteral("Завтра созвонимся с "), 17, QFont::Normal);
        const double U = engine.textWidth(QStringLiteral("Черных"), 17, QFont::Normal);
        const double y1 = y0 + 34 + 8 * (1 - a);
        const double y = std::max((l - 4.8) / 1.6, 0.0);
        // The highlight and the caption under it swell and fade once between 4.8 and 6.4 s,
        // strongest at 5.6. The test for y < 1 keeps the sine from turning negative later.
        const double pulse = y < 1 ? std::sin(kStoryPi * y) : 0;
        painter.setOpacity(c * a);
        fillRounded(painter, QRectF(x0 + T - 3, y1 - 12, U + 6, 24), 6, palette.green.color(0.25 * pulse));
        drawRibbonText(painter, QStringLiteral("Завтра созвонимся с Черных."), x0, y1, 17, QFont::Normal, ink, kLeading);
        painter.setOpacity(c * a * pulse);
        drawRibbonText(painter, QStringLiteral("из словаря"), x0 + T, y1 + 22, 12, QFont::Medium,
                       palette.mintInk.color(), kLeading);
    }
    painter.restore();
}

// Drawn at fixed design coordinates outside the card, so it neither turns with the card nor
// follows its centre. ring is the share of time left, from 1 down to 0.
void drawLearnToast(QPainter &painter, double a, double ring)
{
    if (!(a > 0.01))
        return;
    drawDarkPanel(painter, QRectF(26, 311, 338, 50), 25, a);
    painter.save();
    painter.setOpacity(painter.opacity() * a);
    // Ends 8 before the ring.
    const QString added = QStringLiteral("Замена добавлена в словарь");
    // The text may take 336 - 11 - 8 - 76 = 241 units; the size passed on is the one fitted to
    // that width.
    drawRibbonText(painter, added, 76, 336, ribbonFittedSize(added, 15, QFont::DemiBold, 336 - 11 - 8 - 76), QFont::DemiBold,
                   Qt::white, kLeading);
    painter.setPen(QPen(QColor(255, 255, 255, 38), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(336, 336), 11, 11);
    // Starts at the top and ends further back as ring falls, so the countdown shortens toward the
    // top.
    strokeArc(painter, {336, 336}, 11, -90, 360 * ring - 90,
              QPen(ribbonLeaf().color(), 2, Qt::SolidLine, Qt::RoundCap));
    strokeArc(painter, {336, 337}, 4.5, 198, 414, QPen(Qt::white, 1.6));
    painter.restore();
}

// Draws the recording panel, the waves between the two states, and the panel for the inserted
// text. g is the weight of the beat; inserted blends the first panel into the second, and waves
// covers the moment between them.
void drawCapsule(QPainter &painter, double g, double c, double inserted, double waves, double t)
{
    const double a = g * (1 - inserted);
    if (a > 0.01) {
        drawDarkPanel(painter, QRectF(38, 301, 314, 58), 29, a);
        painter.save();
        painter.setOpacity(painter.opacity() * a);
        QPen cross(QColor(255, 255, 255, 204), 2, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        painter.setPen(cross);
        painter.drawLine(QPointF(61, 324), QPointF(73, 336));
        painter.drawLine(QPointF(73, 324), QPointF(61, 336));
        // The seconds run a little faster than real time: at c = 2 the value is 2 and the label
        // reads 0:03. It stops at 4, which also keeps the label to the single digit its format has
        // room for.
        const int m = int(1.1 * std::min(c, 3.7));
        drawRibbonText(painter, QStringLiteral("0:0%1").arg(std::min(m + 1, 4)), 268, 330, 13, QFont::Medium,
                       ribbonSage().color(), kLeading);
        painter.restore();
    }
    if (waves > 0.01) {
        painter.save();
        painter.setOpacity(painter.opacity() * g * waves);
        // The height of the waves breathes between 0.4 and 1.
        const double A = 0.6 * std::abs(std::cos(1.6 * t)) + 0.4;
        std::vector<RibbonPoint> points(61);
        // Three strands, each shifted by 2.1 radians, about a third of a turn. The factor sin(pi *
        // j / 60) brings them together at both ends, at x = 112 and x = 252.
        for (int i = -1; i <= 1; ++i) {
            for (int j = 0; j <= 60; ++j)
                points[std::size_t(j)] = {112 + 140.0 * j / 60,
                                          330 + 7 * A * std::sin(kStoryPi * j / 60) * std::sin(2.1 * i + 4 * t + 3 * kStoryPi * j / 60),
                                          0, 0};
            strokeRibbonPath(painter, points, ribbonSprout().color(i == 0 ? 1 : 0.55), 2);
        }
        painter.restore();
    }
    if (inserted > 0.01) {
        if (g * inserted > 0.01)
            drawDarkPanel(painter, QRectF(22, 304, 346, 52), 26, g * inserted);
        painter.save();
        painter.setOpacity(painter.opacity() * g * inserted);
        strokeCheck(painter, {QPointF(41.7, 330), QPointF(46.6, 334.9), QPointF(55, 325.1)}, ribbonLeaf().color());
        const QString done = QStringLiteral("Текст вставлен"), style = QStringLiteral("✦ Стиль и перевод");
        drawRibbonText(painter, done, 66, 330, 15, QFont::DemiBold, Qt::white, kLeading);
        // 8 after the title, however wide the desktop's font sets it, and 8 before the ring.
        const double styleX = std::max(196.0, 66 + ribbonTextWidth(done, 15, QFont::DemiBold) + 8);
        drawRibbonText(painter, style, styleX, 330, ribbonFittedSize(style, 13, QFont::Medium, 342 - 10 - 8 - styleX),
                       QFont::Medium, ribbonSage().color(), kLeading);
        // The time left runs from c = 4 to 6.6, the moment at which renderRibbonStory() begins to
        // fade the panel.
        const double p = std::max((c - 4) / 2.6, 0.0);
        painter.setPen(QPen(QColor(255, 255, 255, 38), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(342, 330), 10, 10);
        if (p < 1)
            strokeArc(painter, {342, 330}, 10, -90, (1 - p) * 360 - 90,
                      QPen(ribbonLeaf().color(), 2, Qt::SolidLine, Qt::RoundCap));
        painter.restore();
    }
}

// An empty mail with a blinking caret that receives its text at 3.6 s, while the capsule changes
// to its inserted state, and loses it again by 7.1.
void drawMailWindow(QPainter &painter, const RibbonStoryEngine &engine, const RibbonPalette &palette, double w, double h,
                    double o, double c, double t)
{
    painter.save();
    painter.setOpacity(o);
    drawRibbonWindow(painter, QStringLiteral("Новое письмо"), palette, w, h);
    const double top = 32 - h / 2, x0 = 22 - w / 2;
    drawRibbonText(painter, QStringLiteral("Кому:  Ира"), x0, top + 22, 13, QFont::Normal, palette.muted.color(), kLeading);
    drawRibbonText(painter, QStringLiteral("Тема:  Встреча"), x0, top + 48, 13, QFont::Normal, palette.muted.color(),
                   kLeading);
    painter.fillRect(QRectF(x0, top + 34, w - 44, 1), palette.line.color(0.08));
    painter.fillRect(QRectF(x0, top + 60, w - 44, 1), palette.line.color(0.08));
    const double b = (1 - ramp(c, 6.6, 0.5)) * easeOut(ramp(c, 3.6, 0.4));
    if (b > 0.01) {
        painter.setOpacity(o * b);
        drawRibbonText(painter, QStringLiteral("Ира, привет! Буду к шести"), x0, top + 90, 16, QFont::Normal,
                       palette.line.color(), kLeading);
        drawRibbonText(painter, QStringLiteral("и захвачу все документы."), x0, top + 114, 16, QFont::Normal,
                       palette.line.color(), kLeading);
    } else if (engine.reduceMotion || fract(t / 0.53) < 0.5) {
        painter.fillRect(QRectF(x0, top + 80, 2, 20), palette.green.color());
    }
    painter.restore();
}

// Plain pointers to UTF-8 text let the table be constexpr; they are converted with fromUtf8() when
// drawn. icon is a colour without its alpha byte.
struct StoryNote {
    const char *text, *app;
    quint32 icon;
    const char *time;
};

void drawNotesWindow(QPainter &painter, RibbonStoryEngine &engine, const RibbonPalette &palette, double w, double h,
                     double o, double n)
{
    static constexpr StoryNote notes[] = {
        {"Ира, привет! Буду к шести…", "Почта", 0x1E88F5, "18:02"},
        {"Передал отчёт Черных.", "Slack", 0x4A154B, "17:40"},
        {"Идея: перенести созвон на утро.", "Telegram", 0x2AABEE, "16:15"},
    };
    // The list is fully faded at 8.0 s, exactly when its loop restarts.
    const double c = o * (1 - ramp(n, 7.4, 0.6));
    painter.save();
    painter.setOpacity(c);
    drawRibbonWindow(painter, QStringLiteral("Vesko"), palette, w, h);
    const double top = 32 - h / 2, x0 = 22 - w / 2;
    drawRibbonText(painter, QStringLiteral("Заметки"), x0, top + 26, 17, QFont::Bold, palette.line.color(), kLeading);
    for (int i = 0; i < 3; ++i) {
        const StoryNote &note = notes[i];
        // The rows arrive 0.3 s apart, at 0.3, 0.6 and 0.9 s, and rise by 10 units while they
        // appear.
        const double appear = easeOut(ramp(n, 0.3 + 0.3 * i, 0.5));
        painter.setOpacity(c * appear);
        const double y = top + 66 + 58 * i + 10 * (1 - appear);
        if (i == 0)
            fillRounded(painter, QRectF(x0 - 10, y - 18, w - 24, 52), 12,
                        palette.green.color(0.08 * ramp(n, 2.6, 0.3) * (1 - ramp(n, 5.6, 0.3))));
        drawRibbonText(painter, QString::fromUtf8(note.text), x0, y - 2, 15, QFont::Normal, palette.line.color(), kLeading);
        drawRibbonText(painter, QString::fromUtf8(note.time), w / 2 - 22, y - 2, 12, QFont::Normal,
                       palette.muted.color(), kTrailing);
        // Adds the full alpha byte that the table leaves out.
        fillRounded(painter, QRectF(x0, y + 13, 14, 14), 4, QColor::fromRgb(QRgb(0xff000000u | note.icon)));
        drawRibbonText(painter, QString::fromUtf8(note.app), x0 + 20, y + 20, 12, QFont::Medium, palette.muted.color(),
                       kLeading);
    }
    // The label follows the highlight of the first row, which begins at 2.6 s, and is gone at 5.7,
    // shortly before the highlight is at 5.9.
    const double v = ramp(n, 2.9, 0.3) * (1 - ramp(n, 5.4, 0.3));
    if (v > 0.01) {
        painter.setOpacity(c * v);
        const QString text = QStringLiteral("Вставлено в Почту");
        const double e = engine.textWidth(text, 12, QFont::Medium);
        fillRounded(painter, QRectF(x0 + 70, top + 74, e + 18, 24), 7, ribbonPine().color());
        drawRibbonText(painter, text, x0 + 79, top + 86, 12, QFont::Medium, Qt::white, kLeading);
    }
    painter.restore();
}

// A long transcript collapses into two bold bars and returns, so that the loop can repeat. s is
// the time in a loop of 6.6 s.
void drawShortCard(QPainter &painter, RibbonStoryEngine &engine, const RibbonPalette &palette, double w, double h,
                   double o, double s)
{
    painter.save();
    painter.setOpacity(o);
    const double after = ramp(s, 2.6, 0.4) * (1 - ramp(s, 5.6, 0.4));
    const double x0 = 22 - w / 2, top = 26 - h / 2;
    painter.setOpacity(o * (1 - after));
    drawRibbonText(painter, QStringLiteral("НАДИКТОВАНО · 1:40"), x0, top, 11, QFont::DemiBold, palette.muted.color(),
                   kLeading);
    if (after > 0.01) {
        painter.setOpacity(o * after);
        const QString badge = QStringLiteral("✓ КОРОТКО");
        drawPill(painter, palette, badge, x0, top, engine.textWidth(badge, 11, QFont::DemiBold) + 18);
    }
    // The long transcript shrinks line by line, 0.08 s apart, and comes back at the end.
    static constexpr double lengths[] = {0.95, 0.88, 0.93, 0.72, 0.9, 0.58};
    for (int i = 0; i < 6; ++i) {
        const double c = easeInOut(ramp(s, 1.6 + 0.08 * i, 0.7) * (1 - ramp(s, 5.9, 0.5)));
        if (c >= 1)
            continue;
        painter.setOpacity(o * (1 - c) * 0.5);
        const double length = (w - 44) * lengths[i] * (1 - c);
        fillRounded(painter, QRectF(x0, -h / 2 + 52 + 19 * i, length, 7), std::min(length / 2, 3.5), palette.muted.color());
    }
    const double hide = ramp(s, 5.6, 0.4);
    painter.setOpacity(o);
    const struct {
        double from, y, length;
    } bars[] = {{2.6, 54, 0.94}, {2.8, 80, 0.62}};
    for (const auto &bar : bars) {
        // The bars start at 2.6 and 2.8 s, as the last lines collapse, and leave from 5.6 to 6.0,
        // so they have mostly gone when the transcript returns.
        const double b = (1 - hide) * easeOut(ramp(s, bar.from, 0.6));
        if (b <= 0)
            continue;
        const double length = (w - 44) * bar.length * b;
        fillRounded(painter, QRectF(x0, -h / 2 + bar.y, length, 11), std::min(length / 2, 5.5), palette.green.color());
    }
    painter.restore();
}

// The keys are 30 wide with gaps of 4, and each row is centred by its own length: eleven keys take
// 11 * 30 + 10 * 4 = 370 and leave 10 on each side, nine take 302 and leave 44.
void drawKeyboard(QPainter &painter, const RibbonPose &pose, const RibbonPalette &palette, double W)
{
    const double k = clamp01(pose.keyboard);
    painter.save();
    painter.setOpacity(k);
    const double y0 = 250 + 150 * (1 - k); // the tray slides up as it shows
    fillRounded(painter, QRectF(-10, y0, W + 20, 200), 22, palette.tray.color());
    static const QString rows[] = {QStringLiteral("йцукенгшщзх"), QStringLiteral("фывапролджэ"), QStringLiteral("ячсмитьбю")};
    for (int i = 0; i < 3; ++i) {
        const int n = int(rows[i].size());
        const double rowWidth = n * 30 + (n - 1) * 4;
        for (int j = 0; j < n; ++j) {
            const double x = (W - rowWidth) / 2 + 34 * j, y = y0 + 12 + 40 * i;
            fillRounded(painter, QRectF(x, y, 30, 34), 7, palette.key.color());
            drawRibbonText(painter, rows[i].mid(j, 1), x + 15, y + 17, 15, QFont::Normal, palette.ink.color(), kCentre);
        }
    }
    painter.restore();
}

} // namespace

QSizeF ribbonStoryDesign(RibbonPlatform platform) { return {kDesignWidth, designHeight(platform)}; }

// Steps the engine, turns ages into effect values, and then paints from back to front: keyboard,
// message field, capsule, ribbon, card, toast, dot and hint. Call it once per frame, since the
// smoothing of words and dot also moves on by one step here.
void renderRibbonStory(QPainter &painter, const QSizeF &size, RibbonStoryEngine &engine, double now)
{
    engine.step(now);
    const bool phone = engine.platform() == RibbonPlatform::Phone;
    const double H = designHeight(engine.platform());
    // Fits the width, or the height less 40, so up to 20 units at the top and at the bottom may be
    // cut off. A phone view of 390 by 340 gets scale 1 and is shifted by -20 to stay centred.
    const double s = std::min(size.height() / (H - 40), size.width() / kDesignWidth);
    // A view without size still advances the story, but paints nothing.
    if (!(s > 0) || !std::isfinite(s))
        return;
    static const RibbonPalette palette(false);
    const double t = engine.clock;
    const double wv = engine.weight(RibbonBeat::Voice), wc = engine.weight(RibbonBeat::Capsule);
    const double wf = engine.weight(RibbonBeat::Fix), wl = engine.weight(RibbonBeat::Learn);
    const double wn = engine.weight(RibbonBeat::Notes), ws = engine.weight(RibbonBeat::Short);
    const double wk = engine.weight(RibbonBeat::Keyboard);

    // The loop lengths here are never shorter than the last fade of their scene. This one is 6.6,
    // and its last ramp ends at 6.5; lengthening an effect may mean lengthening its loop.
    const double sh = loop(engine.age(RibbonBeat::Short), 6.6);
    const double shrink = easeInOut(ramp(sh, 1.4, 1.2)) * (1 - easeInOut(ramp(sh, 5.9, 0.6)));
    const double drop = easeInOut(ramp(sh, 2.1, 0.8)) * (1 - easeInOut(ramp(sh, 5.9, 0.6)));
    const double kb = loop(engine.age(RibbonBeat::Keyboard), 6.4);
    const double sent = easeInOut(ramp(kb, 2.2, 0.5)), listening = 1 - sent;
    const double reply = (1 - ramp(kb, 5.8, 0.5)) * easeOut(ramp(kb, 2.7, 0.5));
    const double c = loop(engine.age(RibbonBeat::Capsule), 7.2);
    // The capsule goes through its states in turn: talking until 2.6 s, waves until they fade at
    // 3.6, the inserted panel from 3.7 until 6.6.
    const double stop = ramp(c, 2.6, 0.3), talk = 1 - stop;
    const double waves = (1 - ramp(c, 3.6, 0.3)) * stop;
    const double inserted = ramp(c, 3.7, 0.3) * (1 - ramp(c, 6.6, 0.5));
    const double l = loop(engine.age(RibbonBeat::Learn), 7.6);
    const double toast = easeOut(ramp(l, 2.9, 0.3)) * (1 - ramp(l, 6.6, 0.3));
    // The countdown of the toast takes 3.4 s from 3.2 and reaches 0 at 6.6, when the toast begins
    // to fade.
    const double toastRing = 1 - ramp(l, 3.2, 3.4);
    const double f = loop(engine.age(RibbonBeat::Fix), 6.2);
    const double n = loop(engine.age(RibbonBeat::Notes), 8);

    const RibbonPose &P = engine.pose;
    RibbonParams rb = P.rb;
    // The ribbon shortens from the left while the transcript does, keeping its wavelength.
    rb.x0 = P.rb.x0 + ws * shrink * (214 - P.rb.x0);
    // Skips the division when a pose has a ribbon without length. In the short pose the ribbon
    // goes from 360 to 106 units, so 3.1 cycles become about 0.91.
    if (std::abs(P.rb.x1 - P.rb.x0) > 1e-9)
        rb.cycles = P.rb.cycles * (rb.x1 - rb.x0) / (P.rb.x1 - P.rb.x0);
    // Sending the reply flattens the wave on the phone. In the capsule beat the amplitude flickers
    // between 0.6 and 1.25 of its height like a voice, and drops to 0 once talking stops.
    rb.amp = P.rb.amp * (1 - 0.2 * ws * shrink) * (1 - wk * sent)
             * (1 + wc * ((0.65 * std::abs(std::sin(9 * t) * std::sin(2.3 * t + 1)) + 0.6) * talk - 1));
    const double w = P.card.w, h = P.card.h * (1 - 0.42 * ws * drop);
    // Without a reply the keyboard beat hides the card and keeps it 16 lower, so the bubble rises
    // into place.
    const QPointF card(P.card.cx, P.card.cy + 16 * wk * (1 - reply));
    const double pane = 1 - wk * (1 - reply);
    const double V = (1 - wk * sent) * (1 - wc * stop);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate((size.width() - kDesignWidth * s) / 2, (size.height() - H * s) / 2);
    painter.scale(s, s);
    const QPointF tilt = engine.tilt;
    // A layer of depth k moves with the tilt (never on the computer, whose tilt stays 0).
    const auto parallax = [&](double k) { painter.translate(k * tilt.x(), 0.75 * k * tilt.y()); };

    if (P.keyboard > 0.01) {
        painter.save();
        parallax(3);
        drawKeyboard(painter, P, palette, kDesignWidth);
        painter.restore();
    }
    if (P.field > 0.01) {
        painter.save();
        parallax(4);
        painter.setOpacity(P.field);
        fillRounded(painter, QRectF(20, 183, 352, 46), 23, palette.card.color());
        // The placeholder returns to the message field only after the reply has been sent.
        painter.setOpacity(sent * P.field);
        drawRibbonText(painter, QStringLiteral("Сообщение"), 38, 206, 16, QFont::Normal, palette.muted.color(), kLeading);
        painter.setOpacity(wk);
        fillRounded(painter, QRectF(20, 20, 222, 42), 20, palette.card.color());
        drawRibbonText(painter, QStringLiteral("Во сколько встречаемся?"), 36, 41, 16, QFont::Normal, palette.ink.color(),
                       kLeading);
        painter.restore();
    }
    if (wc > 0.01) {
        painter.save();
        parallax(4);
        drawCapsule(painter, wc, c, inserted, waves, t);
        painter.restore();
    }

    // The buffer is kept between frames to save an allocation per paint; being thread_local, it is
    // not shared by views painted on different threads. ribbonPoints() has to run before the
    // offsets are added.
    thread_local std::vector<RibbonPoint> points;
    ribbonPoints(rb, 160, engine.phase, points);
    if (wv > 0.01)
        for (RibbonPoint &point : points) {
            // Scaled by the weight, so the bend by tilt fades out as the voice beat leaves.
            const QPointF offset = engine.nodeOffset(point.s) * wv;
            point.x += offset.x();
            point.y += offset.y();
        }
    // A negative energy is clamped to 0, so no glints are drawn while the phone leans back.
    const double g = wv * std::clamp(engine.energy, 0.0, 1.2);
    const std::vector<RibbonGlint> glints =
        g > 0.01 && !engine.reduceMotion ? engine.glints(0, 3, g) : std::vector<RibbonGlint>{};

    painter.save();
    parallax(6);
    const double ground = V * (palette.dark ? 0.35 : 0.12) * std::max(0.0, 1 - wk - wc);
    const double R = (rb.x1 - rb.x0) / 2;
    if (ground > 0.01 && R > 1)
        drawRibbonGroundShadow(painter, palette, (rb.x0 + rb.x1) / 2 + 0.6 * wv * engine.nodeOffset(0.5).x(),
                               rb.cy + std::max(rb.amp, 20.0) + 34, R, ground, 11);
    // Past the halfway point the band gives way to a thin line. The factor 2 makes the band start
    // at full V at wc = 0.5, matching the other branch, and reach 0 at wc = 1.
    if (wc > 0.5) {
        painter.save();
        painter.setOpacity(wc * V);
        strokeRibbonPath(painter, points, ribbonSprout().color(), 2.4);
        painter.restore();
        drawRibbon(painter, points, palette, {}, false, (1 - wc) * V * 2);
    } else {
        drawRibbon(painter, points, palette, glints, false, V);
    }
    painter.restore();

    // The content pane, its origin at the card's centre.
    std::optional<QPointF> eraserTarget;
    painter.save();
    parallax(13);
    painter.translate(card);
    // The lean of the pose and the swing of the springs are both in radians.
    painter.rotate((P.card.rot + wv * engine.rot) * 180 / kStoryPi);
    painter.setOpacity(pane);
    // On the phone the reply turns the card into a green outgoing bubble.
    drawRibbonCard(painter, phone ? ribbonMix(palette.green, wk, palette.card) : palette.card, palette, w, h, 1);
    // The folded corner is left to the voice and short beats; the weight of any of the other five
    // takes it away.
    const double tab = (1 - wf) * (1 - wk) * (1 - wc) * (1 - wl) * (1 - wn);
    if (tab > 0.01) {
        painter.save();
        painter.setOpacity(tab * pane);
        QPainterPath corner(QPointF(w / 2 - 26, -h / 2));
        corner.quadTo(QPointF(w / 2 + 6, -h / 2 - 4), QPointF(w / 2 + 4, -h / 2 + 30));
        corner.quadTo(QPointF(w / 2 - 8, -h / 2 + 6), QPointF(w / 2 - 26, -h / 2));
        corner.closeSubpath();
        painter.fillPath(corner, palette.greenPale.color());
        painter.restore();
    }
    if (wv > 0.01)
        drawVoiceCard(painter, engine, palette, w, h, wv * pane, t);
    if (ws > 0.01)
        drawShortCard(painter, engine, palette, w, h, ws * pane, sh);
    if (wc > 0.01)
        drawMailWindow(painter, engine, palette, w, h, wc, c, t);
    // The returned point is relative to the card, so its centre is added to get the design
    // coordinates in which the dot is drawn.
    if (wf > 0.01)
        eraserTarget = drawFixCard(painter, engine, palette, w, h, wf * pane, f) + card;
    if (wl > 0.01)
        drawLearnWindow(painter, engine, palette, w, h, wl, l, t);
    if (wn > 0.01)
        drawNotesWindow(painter, engine, palette, w, h, wn, n);
    if (wk > 0.01) {
        painter.setOpacity(wk * reply);
        drawRibbonText(painter, QStringLiteral("Буду к шести, захвачу"), -w / 2 + 16, -10, 16, QFont::Normal, Qt::white,
                       kLeading);
        drawRibbonText(painter, QStringLiteral("все документы."), -w / 2 + 16, 11, 16, QFont::Normal, Qt::white, kLeading);
    }
    painter.restore();

    // Painted after the card's transform has been restored, so that the toast stays level and in
    // front of the card.
    if (wl > 0.01 && toast > 0.01) {
        painter.save();
        parallax(4);
        drawLearnToast(painter, wl * toast, toastRing);
        painter.restore();
    }

    // The dot: the eraser in the fix beat, the stop button of the capsule, the learned mark,
    // the phone's microphone.
    painter.save();
    parallax(9);
    double x = P.dot.x, y = P.dot.y;
    if (wf > 0.01 && eraserTarget) {
        // Follows the words with 16 % of the gap per frame and starts right at the target the
        // first time. The weight then blends between the pose's dot and the eraser, so nothing
        // jumps when the beat comes or goes.
        engine.eraser = engine.eraser ? *engine.eraser + (*eraserTarget - *engine.eraser) * 0.16 : *eraserTarget;
        x += wf * (engine.eraser->x() - x);
        y += wf * (engine.eraser->y() - y);
    }
    const double breath = engine.reduceMotion ? 1 : 1 + 0.05 * std::sin(4 * t);
    // Rounding to eighths makes the breathing dot pass through few distinct radii: 13.07 becomes
    // 13.125. That suits pictures cached by size.
    const double r = quantizeRibbonSize(P.dot.r * (breath + 0.4 * wv * engine.pulse));
    if (wk > 0.01 && listening > 0.01 && !engine.reduceMotion) {
        const double q = fract(t / 0.9); // one ring every 0.9 s
        painter.save();
        painter.setOpacity(wk * (1 - q) * listening * 0.6);
        painter.setPen(QPen(palette.coral.color(), 2));
        painter.setBrush(Qt::NoBrush);
        // The ring grows from 4 to 18 units outside the dot while it fades.
        painter.drawEllipse(QPointF(x, y), 14 * q + r + 4, 14 * q + r + 4);
        painter.restore();
    }
    // In the learn beat the dot exists only together with the toast; in the capsule beat it
    // disappears once the text is inserted.
    const double D = 1 - wl * (1 - toast) - wc * inserted;
    if (D > 0.01) {
        // The ordinary dot gives way to the white one of the capsule or the green one of the learn
        // beat by their weight, so the three cross-fade at the same place and radius.
        const double dotOpacity = (1 - std::max(wc, wl)) * D;
        if (dotOpacity > 0.01) {
            painter.save();
            painter.setOpacity(dotOpacity);
            drawRibbonDot(painter, palette, x, y, r);
            painter.restore();
        }
        if (wc > 0.01) {
            painter.save();
            painter.setOpacity(wc * D);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawEllipse(QPointF(x, y), r, r);
            if (wc * D > 0.01)
                strokeCheck(painter, {QPointF(x - 5.85, y), QPointF(x - 1.3, y + 4.55), QPointF(x + 6.5, y - 4.55)},
                            QColor(26, 25, 24));
            painter.restore();
        }
        if (wl > 0.01) {
            painter.save();
            painter.setOpacity(wl * D);
            painter.setPen(Qt::NoPen);
            painter.setBrush(ribbonLeaf().color());
            painter.drawEllipse(QPointF(x, y), r, r);
            if (wl * D > 0.01)
                strokeCheck(painter, {QPointF(x - 5.4, y), QPointF(x - 1.2, y + 4.2), QPointF(x + 6, y - 4.2)},
                            ribbonPine().color());
            painter.restore();
        }
    }
    if (wk > 0.01) {
        painter.save();
        painter.setOpacity(wk);
        fillRounded(painter, QRectF(x - 3.5, y - 9, 7, 11), 3.5, Qt::white);
        const QPen pen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        // From 27 to 153 degrees, measured from the right toward the bottom, is the lower bow of
        // the microphone's holder.
        strokeArc(painter, {x, y - 2}, 7, 27, 153, pen);
        painter.setPen(pen);
        painter.drawLine(QPointF(x, y + 5), QPointF(x, y + 9));
        painter.restore();
    }
    painter.restore();

    // The hint needs a motion sensor and is worn away by stepNodes() while the user tilts the
    // phone.
    if (phone && wv > 0.01 && engine.hasMotion && engine.hint > 0) {
        painter.save();
        painter.setOpacity(wv * engine.hint);
        const double hx = engine.reduceMotion ? 195 : 195 + 3 * std::sin(4 * t);
        drawRibbonText(painter, QStringLiteral("Наклони телефон вправо  →"), hx, 44, 14, QFont::Medium,
                       palette.muted.color(), kCentre);
        painter.restore();
    }
    painter.restore();

    if (phone) {
        // The lowest 56 points of the view fade out.
        painter.save();
        // DestinationOut removes what is already in the target according to the alpha of the
        // gradient. The target needs an alpha channel, and anything painted there before the story
        // fades too. It runs after the scaling has been restored, so the 56 are view units.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        QLinearGradient fade(0, size.height() - 56, 0, size.height());
        fade.setColorAt(0, QColor(0, 0, 0, 0));
        fade.setColorAt(1, QColor(0, 0, 0, 255));
        painter.fillRect(QRectF(0, size.height() - 56, size.width(), 56), fade);
        painter.restore();
    }
}

RibbonStory::RibbonStory(QObject *parent)
    : QObject(parent)
{
}

// Called after every painted frame, but emits only when one of the two flags differs from the last
// report, so listeners are not woken at the frame rate. The copies are updated before the signal,
// so a listener already sees the new state.
void RibbonStory::framed()
{
    if (m_engine.holdVisual == m_holdVisual && m_engine.holdIsDemo == m_holdIsDemo)
        return;
    m_holdVisual = m_engine.holdVisual;
    m_holdIsDemo = m_engine.holdIsDemo;
    Q_EMIT holdChanged();
}

RibbonStoryView::RibbonStoryView(QQuickItem *parent)
    : RibbonCanvas(parent)
{
    const QSizeF design = ribbonStoryDesign(RibbonPlatform::Mac);
    setImplicitSize(design.width(), design.height());
    setAcceptedMouseButtons(Qt::LeftButton);
}

RibbonStoryView::~RibbonStoryView()
{
    // A Ctrl still held when the story goes away does not leave it listening.
    if (RibbonStoryEngine *e = engine())
        e->setKeyHeld(false);
}

void RibbonStoryView::setStory(RibbonStory *story)
{
    if (story == m_story)
        return;
    m_story = story;
    Q_EMIT storyChanged();
    update();
}

// Only notes the page; paintFrame() passes it to the engine as the goal, and the movement there
// takes several frames.
void RibbonStoryView::setIndex(int index)
{
    if (index == m_index)
        return;
    m_index = index;
    Q_EMIT indexChanged();
    update();
}

void RibbonStoryView::paintFrame(QPainter &painter, const QSizeF &size, double now)
{
    RibbonStoryEngine *e = engine();
    if (!e)
        return;
    // Both inputs have to be set before the render call, because step() reads them inside it.
    // framed() has to come after it, as the hold flags are set by that same step.
    e->goal = m_index;
    e->reduceMotion = reduceMotion();
    renderRibbonStory(painter, size, *e, now);
    m_story->framed();
}

void RibbonStoryView::itemChange(ItemChange change, const ItemChangeData &value)
{
    RibbonCanvas::itemChange(change, value);
    if (change != ItemVisibleHasChanged && change != ItemSceneChange)
        return;
    // The Ctrl watch lives only while the item is visible in a window, so a hidden story does not
    // react to the key.
    const bool shown = isVisible() && window();
    if (shown && !m_ctrl) {
        m_ctrl = new RibbonCtrlWatch(this);
        connect(m_ctrl, &RibbonCtrlWatch::heldChanged, this, [this] {
            if (RibbonStoryEngine *e = engine())
                e->setKeyHeld(m_ctrl->held());
            update();
        });
    } else if (!shown && m_ctrl) {
        delete m_ctrl;
        m_ctrl = nullptr;
        // With the watch deleted no release will be reported, so the key is let go here.
        if (RibbonStoryEngine *e = engine())
            e->setKeyHeld(false);
    }
}

void RibbonStoryView::mousePressEvent(QMouseEvent *event)
{
    m_pressAt = event->position();
    m_swiping = false;
    // Begins a new history of time and x position, from which endPress() works out the speed.
    m_samples.assign(1, {event->timestamp(), event->position().x()});
    if (RibbonStoryEngine *e = engine())
        e->setPointerHeld(true);
    update();
    event->accept();
}

void RibbonStoryView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF moved = event->position() - m_pressAt;
    m_samples.emplace_back(event->timestamp(), event->position().x());
    // The velocity is taken over the last tenth of a second.
    while (m_samples.size() > 2 && m_samples.back().first - m_samples.front().first > 100)
        m_samples.erase(m_samples.begin());
    // The pointer has to travel 14 pixels before a press counts as a swipe; after that it remains
    // one until the press ends.
    if (!m_swiping && std::hypot(moved.x(), moved.y()) >= 14)
        m_swiping = true;
    RibbonStoryEngine *e = engine();
    // Movement that is more vertical than horizontal leaves the drag at its last value. 300 pixels
    // to the left make a drag of 1, one page forward.
    if (m_swiping && e && std::abs(moved.y()) < std::abs(moved.x()))
        e->drag = moved.x() / -300;
    update();
}

void RibbonStoryView::mouseReleaseEvent(QMouseEvent *event)
{
    // This sample is added without trimming the history, so a pause before letting go lowers the
    // speed: 30 pixels followed by a rest, 500 ms in all, give 60 a second, too slow for a flick.
    m_samples.emplace_back(event->timestamp(), event->position().x());
    endPress(true);
}

// Losing the grab ends the hold and the drag, but never turns the page.
void RibbonStoryView::mouseUngrabEvent() { endPress(false); }

// Ends a press and, if decide is set, asks for a page change. A second call for the same press
// does no harm: by then the drag is 0 and the samples are gone.
void RibbonStoryView::endPress(bool decide)
{
    RibbonStoryEngine *e = engine();
    if (!e)
        return;
    e->setPointerHeld(false);
    const double drag = e->drag;
    // Clearing the drag lets step() ease from where the finger left the page, either to the new
    // goal or back.
    e->drag = 0;
    double velocity = 0;
    if (m_samples.size() >= 2) {
        const auto &[t0, x0] = m_samples.front();
        const auto &[t1, x1] = m_samples.back();
        // Two samples with the same timestamp give no usable speed; it stays 0 rather than
        // dividing by zero.
        if (t1 > t0)
            velocity = (x1 - x0) / (double(t1 - t0) / 1000);
    }
    const double translation = m_samples.empty() ? drag * -300 : m_samples.back().second - m_pressAt.x();
    m_samples.clear();
    m_swiping = false;
    update();
    if (!decide)
        return;
    // The view does not change its own index; the receiver of the signal decides, and sets it if
    // the step is valid.
    if (const int step = ribbonSwipeStep(drag, translation, velocity))
        Q_EMIT swiped(step);
}

} // namespace vesko::artwork

#include "moc_ribbonstory.cpp"
