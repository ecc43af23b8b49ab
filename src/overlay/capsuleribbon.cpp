/*
 * Paints the level ribbon and schedules its repaints. The setters of CapsuleRibbon store into
 * m_inputs; paint() hands these inputs, the item's motion state and the clock to
 * paintRibbonFrame(), which advances the motion one step and then draws strands, halo, busy
 * decoration, dot and stop square, later parts over earlier ones. A timer requests frames while
 * the item is visible in a window and reduce motion is off. Since painting itself moves the
 * motion, an extra repaint also advances the level smoothing.
 */
#include "capsuleribbon.h"

#include <artwork/ribbonkit.h>
#include <artwork/ribbonsprites.h>

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <unordered_map>
#include <cmath>

namespace vesko::overlay {

namespace {

constexpr double kDegrees = 180.0 / M_PI;
constexpr double kSeam = 0.4; // half of the 0.8-pt stroke that hides seams

/// An arc from `start` to `end` (radians, clockwise on screen) around `centre`.
void strokeArc(QPainter &painter, const QPointF &centre, double radius, double start, double end)
{
    // An angle of -pi/2 is the top of the circle: it becomes +1440, Qt's 90 degrees.
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // Qt counts angles counter-clockwise in sixteenths of a degree.
    painter.drawArc(box, int(std::lround(-start * kDegrees * 16)), int(std::lround(-(end - start) * kDegrees * 16)));
}


using artwork::quantizeRibbonSize;
using artwork::RibbonSpriteCache;

} // namespace

void paintRibbonFrame(QPainter &painter, const QSizeF &size, const RibbonInputs &in, RibbonMotion &motion, double now)
{
    // Comes before any drawing, because motion.fold and motion.phase are read directly below and
    // must belong to this frame.
    const RibbonFrame f = stepRibbonMotion(motion, now, in.level, in.busy, in.reduceMotion, in.dotRadius);
    const RibbonColors colors = ribbonColors(true);
    static const artwork::RibbonPalette palette(true);
    const double W = size.width(), H = size.height();
    const double cx = W / 2, cy = H / 2;
    const double E = f.energy, F = f.easedFold, r = f.dotRadius;
    painter.setRenderHint(QPainter::Antialiasing, true);

    // Strands, left then right, both drawn from left to right.
    thread_local std::vector<RibbonPoint> points;
    QPointF quad[4];
    for (int side : {-1, +1}) {
        const double x1 = cx + side * (r + 1);
        const double xr = side < 0 ? in.leadingInset : W - in.trailingInset;
        // The fold pulls the outer end in towards the dot. With W 200, an inset of 43 and r 16,
        // the left strand runs from 43 to 83; at F = 1 its outer end lies at 85, just inside the
        // dot's edge, and only 2 units of strand remain.
        const double x0 = xr + F * (x1 - 2 * side - xr);
        // At full fold a quarter of the amplitude is left.
        RibbonParams params{x0, x1, cy, f.amplitude * (1 - 0.75 * motion.fold), 1.7, f.thickness};
        ribbonPoints(params, 110, motion.phase, points);
        // The quads below widen P to the left and Q to the right, so P has to be the left point of
        // each pair.
        if (side > 0)
            std::reverse(points.begin(), points.end());
        painter.save();
        // Multiplies the opacity already set, so a fade applied by the caller survives; a fully
        // folded strand keeps 40 % of it.
        painter.setOpacity(painter.opacity() * (1 - 0.6 * motion.fold));
        painter.setPen(Qt::NoPen);
        // Written as i + 1 < size() because size() - 1 would wrap round on an empty list.
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const RibbonPoint &P = points[i];
            const RibbonPoint &Q = points[i + 1];
            // The kit's shading; the right strand runs back towards the dot, so its faces swap.
            const QColor color = artwork::ribbonSegmentColor(P, Q, palette, {}, side > 0).color();
            // The quad across the pen direction, its far edge 0.4 further right; grown by
            // half of the 0.8 seam stroke instead of stroking it (a fill is far cheaper).
            quad[0] = QPointF(P.x - 0.38 * P.hw - kSeam * 0.38 - kSeam, P.y - 0.92 * P.hw - kSeam * 0.92);
            quad[1] = QPointF(Q.x - 0.38 * Q.hw + 0.4 - kSeam * 0.38 + kSeam, Q.y - 0.92 * Q.hw - kSeam * 0.92);
            quad[2] = QPointF(Q.x + 0.38 * Q.hw + 0.4 + kSeam * 0.38 + kSeam, Q.y + 0.92 * Q.hw + kSeam * 0.92);
            quad[3] = QPointF(P.x + 0.38 * P.hw + kSeam * 0.38 - kSeam, P.y + 0.92 * P.hw + kSeam * 0.92);
            painter.setBrush(color);
            painter.drawPolygon(quad, 4, Qt::WindingFill);
        }
        painter.restore();
    }

    const QPointF centre(cx, cy);
    // Halo.
    RibbonSpriteCache &sprites = RibbonSpriteCache::local();
    // The rounded size serves the draw() call, its rectangle and the ellipse alike, so they agree.
    // The rectangle leaves a margin of 1 around the circle, and the opacity goes from 0.12 at rest
    // to 0.42 at full energy.
    const double halo = quantizeRibbonSize(6 * E + r + 3);
    sprites.draw(painter, 1, halo, 0, QRectF(cx - halo - 1, cy - halo - 1, 2 * halo + 2, 2 * halo + 2),
                 0.3 * E + 0.12, [&](QPainter &p) {
                     p.setPen(Qt::NoPen);
                     p.setBrush(colors.dot);
                     p.drawEllipse(centre, halo, halo);
                 });

    // Processing decoration.
    if (motion.fold > 0.02) {
        QPen arcPen(colors.strand, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        arcPen.setMiterLimit(10);
        painter.setBrush(Qt::NoBrush);
        if (in.reduceMotion) {
            painter.save();
            painter.setOpacity(painter.opacity() * 0.5 * motion.fold);
            painter.setPen(arcPen);
            // The sweep is 2 pi, so this is a still, closed ring in place of the moving parts.
            strokeArc(painter, centre, r + 5, -M_PI / 2 - 2 * M_PI, -M_PI / 2);
            painter.restore();
        } else {
            for (int k = 0; k < 2; ++k) {
                // Two rings, each taking 1.2 s and half a cycle apart: at now = 0.3 they stand at
                // 0.25 and 0.75.
                double fr = now / 1.2 + k / 2.0;
                fr -= std::floor(fr);
                // Leaves at most 65 distinct ring sizes per dot size; 0.3 becomes 19/64. It may
                // round up to 1, where the opacity is 0, so the jump back to the start is not
                // seen.
                fr = std::round(fr * 64) / 64;
                const double rr = quantizeRibbonSize(r);
                // The ring grows from 3 to 13 beyond the dot while its pen thins from 2.5 to 0.5.
                const double radius = 10 * fr + rr + 3;
                const double width = (1 - fr) * 2 + 0.5;
                // The stroke reaches only half its width beyond `radius`; the other half is
                // margin.
                const double outer = radius + width;
                sprites.draw(painter, 2, fr, rr, QRectF(cx - outer, cy - outer, 2 * outer, 2 * outer),
                             std::clamp((1 - fr) * 0.35 * motion.fold, 0.0, 1.0), [&](QPainter &p) {
                                 p.setBrush(Qt::NoBrush);
                                 p.setPen(QPen(colors.dot, width));
                                 p.drawEllipse(centre, radius, radius);
                             });
            }
            for (int j = 0; j < 9; ++j) {
                // The comet's head makes one turn in 1.1 s. Nine arcs of 0.18 rad follow at steps
                // of 0.16, overlapping by 0.02 so that no gap shows, and their opacity factor
                // falls from 0.9 to 0.1.
                const double e = 2 * now * M_PI / 1.1 - 0.16 * j;
                painter.save();
                painter.setOpacity(painter.opacity() * (1 - j / 9.0) * 0.9 * motion.fold);
                painter.setPen(arcPen);
                strokeArc(painter, centre, r + 5, e - 0.18, e);
                painter.restore();
            }
        }
    }

    // The dot with its glow, as the kit draws it.
    const double R = quantizeRibbonSize(r * f.pulse);
    painter.setPen(Qt::NoPen);
    artwork::drawRibbonDot(painter, palette, cx, cy, R);

    // Stop square.
    if (!in.busy && in.showsStop) {
        // For r 16 the square has sides of 9.92 and corners of about 2.68.
        const double s = 0.62 * r;
        const double radius = std::min(s / 2, 0.27 * s);
        QColor white(Qt::white);
        white.setAlphaF(0.95f);
        painter.setBrush(white);
        painter.drawRoundedRect(QRectF(cx - s / 2, cy - s / 2, s, s), radius, radius);
    }
}

CapsuleRibbon::CapsuleRibbon(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setImplicitHeight(40);
    setAntialiasing(true);
    // 30 frames a second: the software renderer then keeps the recording capsule near 3 % of
    // one core; the waves still move smoothly.
    m_frames.setInterval(33);
    m_frames.setTimerType(Qt::PreciseTimer);
    // The timer is not started here; updateTicking() does that once the item is visible in a
    // window.
    connect(&m_frames, &QTimer::timeout, this, [this] { update(); });
}

QString CapsuleRibbon::accessibleName() const
{
    return m_inputs.busy ? tr("Обрабатываем запись") : tr("Идёт запись");
}

// Shared end of the setters other than setLevel(), which has its own signal so that a new level
// does not re-evaluate bindings on the other inputs.
void CapsuleRibbon::changed()
{
    Q_EMIT inputsChanged();
    update();
}

void CapsuleRibbon::setLevel(float level)
{
    if (level == m_inputs.level)
        return;
    m_inputs.level = level;
    // The frame timer repaints anyway; under reduce motion an input change is the only repaint.
    if (m_inputs.reduceMotion)
        update();
    Q_EMIT levelChanged();
}

void CapsuleRibbon::setBusy(bool busy)
{
    if (busy == m_inputs.busy)
        return;
    m_inputs.busy = busy;
    changed();
}

void CapsuleRibbon::setLeadingInset(qreal inset)
{
    if (inset == m_inputs.leadingInset)
        return;
    m_inputs.leadingInset = inset;
    changed();
}

void CapsuleRibbon::setTrailingInset(qreal inset)
{
    if (inset == m_inputs.trailingInset)
        return;
    m_inputs.trailingInset = inset;
    changed();
}

void CapsuleRibbon::setDotRadius(qreal radius)
{
    if (radius == m_inputs.dotRadius)
        return;
    m_inputs.dotRadius = radius;
    changed();
}

void CapsuleRibbon::setShowsStop(bool shows)
{
    if (shows == m_inputs.showsStop)
        return;
    m_inputs.showsStop = shows;
    changed();
}

void CapsuleRibbon::setReduceMotion(bool reduce)
{
    if (reduce == m_inputs.reduceMotion)
        return;
    m_inputs.reduceMotion = reduce;
    // Must follow the assignment, since updateTicking() reads the new value. When the timer has
    // just stopped, the repaint requested by changed() still shows the still look.
    updateTicking();
    changed();
}

void CapsuleRibbon::paint(QPainter *painter)
{
    // If the system clock jumps, the motion does not: the step is held between 0 and 0.05 s.
    paintRibbonFrame(*painter, size(), m_inputs, m_motion, referenceSeconds(QDateTime::currentDateTimeUtc()));
}

void CapsuleRibbon::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    // Visibility and window are two of the three conditions in updateTicking(); setReduceMotion()
    // covers the third.
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        updateTicking();
}

void CapsuleRibbon::updateTicking()
{
    const bool run = isVisible() && window() && !m_inputs.reduceMotion;
    // Starting a running timer would restart its interval and delay the next frame.
    if (run && !m_frames.isActive())
        m_frames.start();
    else if (!run)
        m_frames.stop();
}

} // namespace vesko::overlay

#include "moc_capsuleribbon.cpp"
