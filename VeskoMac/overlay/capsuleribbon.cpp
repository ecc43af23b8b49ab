/*
 * Paints an animated ribbon: two strands that run into a central dot, with a halo, a glow, a busy
 * decoration and an optional stop square. Setters write into one inputs struct and ask for a
 * repaint; a timer asks for more while the item is visible in a window and motion is allowed. Each
 * paint hands the inputs, the lasting motion state and the clock to paintRibbonFrame, which steps
 * the motion once and then draws from back to front.
 */
#include "capsuleribbon.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <unordered_map>
#include <cmath>

namespace vesko::overlay {

namespace {

// Mixes linearly per channel, u = 0 giving `from` and u = 1 giving `to`; callers keep u within
// that range. Alpha is not carried over, so the result is opaque.
QColor blend(const QColor &from, const QColor &to, double u)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * u),
                            float(from.greenF() + (to.greenF() - from.greenF()) * u),
                            float(from.blueF() + (to.blueF() - from.blueF()) * u));
}

constexpr double kDegrees = 180.0 / M_PI;
constexpr double kSeam = 0.4; // half of the 0.8-pt stroke that hides seams

/// An arc from `start` to `end` (radians, clockwise on screen) around `centre`.
void strokeArc(QPainter &painter, const QPointF &centre, double radius, double start, double end)
{
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // Qt counts angles counter-clockwise in sixteenths of a degree.
    painter.drawArc(box, int(std::lround(-start * kDegrees * 16)), int(std::lround(-(end - start) * kDegrees * 16)));
}


/// Round shapes of the ribbon are drawn from small cached pictures: Qt fills a large
/// antialiased shape with blending through its worker threads, and waking them costs more
/// than the fill. A blit at device resolution stays on the calling thread.
class SpriteCache {
public:
    // `bounds` must enclose what `paint` draws, in the painter's own coordinates. Whatever else
    // alters the look has to follow from `kind`, q1 and q2: a colour that varied on its own would
    // be missing from the key and bring back an old picture.
    template<typename Paint>
    void draw(QPainter &painter, quint32 kind, double q1, double q2, const QRectF &bounds, double opacity,
              Paint &&paint)
    {
        const QTransform device = painter.deviceTransform();
        if (device.type() > QTransform::TxScale) {
            paint(painter); // rotated or sheared: draw directly
            return;
        }
        const QRectF mapped = device.mapRect(bounds);
        const QPoint origin(int(std::floor(mapped.x())), int(std::floor(mapped.y())));
        // A picture is shared by positions that round to the same quarter pixel: a fraction of 0.3
        // gives 1, and 0.9 gives 4.
        const int fx = int(std::lround((mapped.x() - origin.x()) * 4));
        const int fy = int(std::lround((mapped.y() - origin.y()) * 4));
        // The kind starts at bit 60, q1 and q2 in sixty-fourths at 40 and 20, the offsets at 16
        // and 12, and the scale in sixteenths at 0, so scale 1.5 is stored as 24. The fields stay
        // apart while q1 and q2 are below 16384 and the scale is below 256.
        const quint64 key = (quint64(kind) << 60) ^ (quint64(std::lround(q1 * 64)) << 40)
            ^ (quint64(std::lround(q2 * 64)) << 20) ^ (quint64(fx) << 16) ^ (quint64(fy) << 12)
            ^ quint64(std::lround(device.m11() * 16));
        auto it = m_sprites.find(key);
        if (it == m_sprites.end()) {
            // Dropping everything at once bounds the cache at 601 pictures without tracking their
            // use; shapes still needed are simply painted again.
            if (m_sprites.size() > 600)
                m_sprites.clear();
            // The origin was rounded down, so the shape may start almost a pixel in; the two spare
            // pixels leave room for that.
            QImage image(int(std::ceil(mapped.width())) + 2, int(std::ceil(mapped.height())) + 2,
                         QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing, true);
            // Combining puts the new transform ahead of this translation: a point is first mapped
            // to device pixels, then shifted by the origin to land inside the picture.
            p.translate(-origin.x(), -origin.y());
            p.setTransform(device, true);
            paint(p);
            p.end();
            it = m_sprites.emplace(key, std::move(image)).first;
        }
        painter.save();
        // The picture already carries the scale, so the blit must not apply the painter's
        // transform again.
        painter.resetTransform();
        // Opacity stays out of the picture, so a fading shape can reuse one entry.
        painter.setOpacity(painter.opacity() * opacity);
        painter.drawImage(origin, it->second);
        painter.restore();
    }

private:
    std::unordered_map<quint64, QImage> m_sprites;
};

// Rounds to eighths so that slowly changing sizes meet the same cache entries: 9.47 and 9.53 both
// become 9.5.
double quantize(double value) { return std::round(value * 8) / 8; }

} // namespace

// Call it once per frame, since each call advances `motion`. The painter's pen, brush and
// antialiasing hint are left changed on return.
void paintRibbonFrame(QPainter &painter, const QSizeF &size, const RibbonInputs &in, RibbonMotion &motion, double now)
{
    const RibbonFrame f = stepRibbonMotion(motion, now, in.level, in.busy, in.reduceMotion, in.dotRadius);
    const RibbonColors colors = ribbonColors(true);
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
        // The fold slides the outer end from the inset edge to 2 points past the inner end. With
        // cx 100, r 9 and no inset, the left strand's inner end is 90 and its outer end moves from
        // 0 through 46 at F = 0.5 to 92, under the dot.
        const double x0 = xr + F * (x1 - 2 * side - xr);
        RibbonParams params{x0, x1, cy, f.amplitude * (1 - 0.75 * motion.fold), 1.7, f.thickness};
        // 111 samples make 110 quads; the vector outlives the call, so its storage is reused.
        ribbonPoints(params, 110, motion.phase, points);
        // The right strand is sampled from its outer end inwards. Reversing it puts Q to the right
        // of P, as the corner offsets below expect.
        if (side > 0)
            std::reverse(points.begin(), points.end());
        // Saved per side; otherwise the second strand would be faded twice.
        painter.save();
        painter.setOpacity(painter.opacity() * (1 - 0.6 * motion.fold));
        painter.setPen(Qt::NoPen);
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const RibbonPoint &P = points[i];
            const RibbonPoint &Q = points[i + 1];
            // The lower limit prevents a division by zero where two samples coincide.
            const double d = std::max(std::hypot(Q.x - P.x, Q.y - P.y), 0.0001);
            // Cross product of the unit step and the pen direction (0.38, 0.92): 0.92 on a level
            // stretch, 0 where the strand runs along the pen.
            const double p = 0.92 * (Q.x - P.x) / d - 0.38 * (Q.y - P.y) / d;
            const double q = std::min(std::abs(p), 1.0);
            // The sign flips on the right, so the strands are lit differently: a level stretch
            // with p = 0.92 is mixed 0.94 of the way to strandShade on the left, but on the right
            // only 0.124 of the way from strandLight to strand.
            const double facing = side < 0 ? p : -p;
            QColor color;
            if (facing > 0)
                color = blend(colors.strand, colors.strandShade, std::clamp(0.75 * q + 0.25, 0.0, 1.0));
            else
                color = blend(colors.strandLight, colors.strand, std::clamp(0.3 * (1 - q) + 0.1, 0.0, 1.0));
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
    thread_local SpriteCache sprites;
    const double halo = quantize(6 * E + r + 3);
    // Kinds 1 to 4 keep halo, rings, glow and dot apart in the shared cache; a new shape needs a
    // number of its own below 16. The extra point on each side holds the soft edge.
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
            // One full turn ending at the top: strokeArc makes this a start of 7200 and a span of
            // -5760 sixteenths, a closed ring that stands still.
            strokeArc(painter, centre, r + 5, -M_PI / 2 - 2 * M_PI, -M_PI / 2);
            painter.restore();
        } else {
            for (int k = 0; k < 2; ++k) {
                // Two rings half a cycle apart, each growing for 1.2 s. At now = 1.5 they stand at
                // 0.25 and 0.75; with rr = 9 the first has radius 14.5 and width 2.
                double fr = now / 1.2 + k / 2.0;
                fr -= std::floor(fr);
                // Steps of 1/64 match the key's resolution and limit the rings to 65 pictures for
                // a given dot size, scale and offset.
                fr = std::round(fr * 64) / 64;
                const double rr = quantize(r);
                const double radius = 10 * fr + rr + 3;
                const double width = (1 - fr) * 2 + 0.5;
                const double outer = radius + width;
                sprites.draw(painter, 2, fr, rr, QRectF(cx - outer, cy - outer, 2 * outer, 2 * outer),
                             std::clamp((1 - fr) * 0.35 * motion.fold, 0.0, 1.0), [&](QPainter &p) {
                                 p.setBrush(Qt::NoBrush);
                                 p.setPen(QPen(colors.dot, width));
                                 p.drawEllipse(centre, radius, radius);
                             });
            }
            // Nine arcs form a tail that circles once in 1.1 s. Each is 0.18 long and trails the
            // one before by 0.16, so they overlap without gaps; the opacity factor falls from 0.9
            // to 0.1.
            for (int j = 0; j < 9; ++j) {
                const double e = 2 * now * M_PI / 1.1 - 0.16 * j;
                painter.save();
                painter.setOpacity(painter.opacity() * (1 - j / 9.0) * 0.9 * motion.fold);
                painter.setPen(arcPen);
                strokeArc(painter, centre, r + 5, e - 0.18, e);
                painter.restore();
            }
        }
    }

    // Glow under the dot.
    const double R = quantize(r * f.pulse);
    painter.setPen(Qt::NoPen);
    if (1.3 * R > 1) {
        const double gx = 1.3 * R, gy = 1.3 * R * 0.35 / 1.3;
        sprites.draw(painter, 3, R, 0, QRectF(cx - gx - 1, cy + 1.4 * R - gy - 1, 2 * gx + 2, 2 * gy + 2), 1,
                     [&](QPainter &p) {
                         p.setPen(Qt::NoPen);
                         // A radial gradient is round, so the coordinates are squashed to flatten
                         // it with its ellipse. R = 10 gives half-axes of 13 and 3.5, centred 14
                         // below the dot's centre.
                         p.translate(cx, cy + 1.4 * R);
                         p.scale(1, 0.35 / 1.3);
                         QRadialGradient glow(QPointF(0, 0), 1.3 * R);
                         QColor inner = colors.glow;
                         inner.setAlphaF(float(colors.glowOpacity()));
                         QColor outer = colors.glow;
                         outer.setAlphaF(0);
                         glow.setColorAt(0, inner);
                         glow.setColorAt(1, outer);
                         p.setBrush(glow);
                         p.drawEllipse(QPointF(0, 0), 1.3 * R, 1.3 * R);
                     });
    }

    // Dot.
    if (R > 0) {
        sprites.draw(painter, 4, R, 0, QRectF(cx - R - 1, cy - R - 1, 2 * R + 2, 2 * R + 2), 1, [&](QPainter &p) {
            p.setPen(Qt::NoPen);
            const QPointF focus(cx - 0.35 * R, cy - 0.4 * R);
            // The gradient is centred up and left of the dot. The opposite edge is about 1.53 R
            // away, past the last stop, and so is plain dotRim.
            QRadialGradient dot(focus, 1.2 * R, focus, 0.1 * R);
            dot.setColorAt(0, blend(colors.dot, Qt::white, 0.45));
            dot.setColorAt(0.5, colors.dot);
            dot.setColorAt(1, colors.dotRim);
            p.setBrush(dot);
            p.drawEllipse(centre, R, R);
        });
    }

    // Stop square.
    if (!in.busy && in.showsStop) {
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
    connect(&m_frames, &QTimer::timeout, this, [this] { update(); });
}

QString CapsuleRibbon::accessibleName() const
{
    return m_inputs.busy ? tr("Обрабатываем запись") : tr("Идёт запись");
}

// Shared tail of the setters except setLevel, which has a signal of its own.
void CapsuleRibbon::changed()
{
    Q_EMIT inputsChanged();
    update();
}

void CapsuleRibbon::setLevel(float level)
{
    // NaN never equals itself, so it always passes this test; stepRibbonMotion then treats it as
    // 0.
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
    // The timer is settled first; the update() inside changed() then brings the still frame that
    // no tick would deliver.
    updateTicking();
    changed();
}

void CapsuleRibbon::paint(QPainter *painter)
{
    paintRibbonFrame(*painter, size(), m_inputs, m_motion, referenceSeconds(QDateTime::currentDateTimeUtc()));
}

void CapsuleRibbon::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    // Visibility and window are both conditions in updateTicking, so a change of either must lead
    // there, or the timer could miss its start or keep running unseen.
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        updateTicking();
}

void CapsuleRibbon::updateTicking()
{
    const bool run = isVisible() && window() && !m_inputs.reduceMotion;
    // Calling start() on a running QTimer would begin its interval afresh, so repeated calls leave
    // it alone.
    if (run && !m_frames.isActive())
        m_frames.start();
    else if (!run)
        m_frames.stop();
}

} // namespace vesko::overlay

#include "moc_capsuleribbon.cpp"
