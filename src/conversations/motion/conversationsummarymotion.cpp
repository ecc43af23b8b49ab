/*
 * Drives what is shown while a summary is rebuilt or awaited. Free functions map time to a phrase,
 * a sweep position or a gaze, and paint from plain values, while the classes feed them the clock
 * and notify the view. The progress clock and the light band take wall time from their own
 * repeating timers. The eyes run on the motion clock instead: evaluate() replays the beats that
 * have come due, then either reports movement or sets a single timer for the next beat. Their item
 * just paints the gaze and openness it is given.
 */
#include "conversationsummarymotion.h"

#include <conversations/records/conversationtexts.h>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesko::motion {

// Progress line.

const QStringList &summaryProgressPhrases()
{
    static const QStringList phrases{QStringLiteral("Читаем разговор"), QStringLiteral("Выделяем главное"),
                                     QStringLiteral("Собираем решения и задачи"), QStringLiteral("Готовим итоговый текст")};
    return phrases;
}

qint64 summaryProgressElapsed(const QDateTime &started, const QDateTime &now)
{
    // An invalid time on either side counts as no time passed, so the line starts at the first
    // phrase.
    if (!started.isValid() || !now.isValid())
        return 0;
    // The clamp covers a start later than `now`, which happens when `now` was read before the
    // start was set.
    return std::max<qint64>(0, started.msecsTo(now) / 1000);
}

int summaryProgressIndex(qint64 elapsed)
{
    const auto count = qint64(summaryProgressPhrases().size());
    // Integer division gives the step and the remainder wraps it: 65 s is step 10, and 10 % 4 = 2
    // picks the third phrase.
    return int((std::max<qint64>(0, elapsed) / 6) % count);
}

ConversationSummaryProgressClock::ConversationSummaryProgressClock(QObject *parent)
    : QObject(parent)
    , m_now(MotionClock::wallNow())
{
    m_tick.setInterval(1000);
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, &ConversationSummaryProgressClock::tick);
    m_tick.start();
}

void ConversationSummaryProgressClock::setStarted(const QDateTime &started)
{
    // The first call goes through even when its time equals the default, so an invalid start is
    // announced too. Later calls with the same time do nothing.
    const bool known = m_startedKnown;
    m_startedKnown = true;
    if (known && started == m_started)
        return;
    m_started = started;
    Q_EMIT startedChanged();
    // A new run in the same place shows its clock at once, not a second later.
    if (known)
        tick();
    else
        Q_EMIT nowChanged();
}

QString ConversationSummaryProgressClock::phrase() const
{
    // Phrase and clock text both derive from m_started and m_now but notify through nowChanged,
    // which is why setStarted() has to raise that signal as well.
    return summaryProgressPhrases().at(summaryProgressIndex(summaryProgressElapsed(m_started, m_now)));
}

QString ConversationSummaryProgressClock::clock() const
{
    return conversationClockText(double(summaryProgressElapsed(m_started, m_now)));
}

void ConversationSummaryProgressClock::tick()
{
    m_now = MotionClock::wallNow();
    Q_EMIT nowChanged();
}

// Refreshing band.

double refreshSweepTime(const QDateTime &at)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    if (!at.isValid())
        return 0;
    // fmod keeps the sign of its first argument, so times before the reference come out negative
    // and are shifted up: −1 s becomes 2.2 s.
    const double t = std::fmod(double(reference.msecsTo(at)) / 1000.0, 3.2);
    return t < 0 ? t + 3.2 : t;
}

// Halfway through, at t = 1.6, the edge is at (0.8 − 0.6) W = 0.2 W, so the 0.6 W band sits
// centred.
double refreshBandOffset(double t, double width) { return (t / 3.2 * 1.6 - 0.6) * width; }

void paintRefreshBand(QPainter &painter, const QSizeF &size, double t, const QColor &tint, bool dark)
{
    const double w = size.width(), h = size.height();
    // Written as a negated comparison so that NaN sizes are turned away along with zero and
    // negative ones.
    if (!(w > 0) || !(h > 0))
        return;
    // `a` is the opacity of the two tint stops and `b` that of the white centre, which is much
    // fainter on a dark ground.
    const double a = dark ? 0.16 : 0.12;
    const double b = dark ? 0.13 : 0.7;
    const auto withAlpha = [](QColor c, double alpha) {
        c.setAlphaF(float(alpha));
        return c;
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, w, h), 12, 12);
    painter.setClipPath(clip);
    const double x = refreshBandOffset(t, w);
    const double band = 0.6 * w;
    QLinearGradient gradient(x, 0, x + band, 0);
    // The clear ends are the tint at no opacity, so the band fades without a grey fringe.
    gradient.setColorAt(0, withAlpha(tint, 0));
    gradient.setColorAt(0.25, withAlpha(tint, a));
    gradient.setColorAt(0.5, withAlpha(Qt::white, b));
    gradient.setColorAt(0.75, withAlpha(tint, a));
    gradient.setColorAt(1, withAlpha(tint, 0));
    painter.fillRect(QRectF(x, 0, band, h), gradient);
    painter.restore();
}

ConversationRefreshBand::ConversationRefreshBand(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    m_frames.setInterval(33); // at most 30 redraws a second
    connect(&m_frames, &QTimer::timeout, this, &ConversationRefreshBand::advance);
    m_sweep = refreshSweepTime(MotionClock::wallNow());
    // A parent given to the base constructor may already have brought a window, and virtual calls
    // made there do not reach this class's itemChange(), so the state is checked once here.
    follow();
}

void ConversationRefreshBand::setTint(const QColor &tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    Q_EMIT changed();
    update();
}

void ConversationRefreshBand::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    Q_EMIT changed();
    update();
}

// Draws the stored sweep rather than reading the clock, so the picture agrees with the `sweep`
// property however often a repaint is asked for.
void ConversationRefreshBand::paint(QPainter *painter) { paintRefreshBand(*painter, size(), m_sweep, m_tint, m_dark); }

void ConversationRefreshBand::advance()
{
    m_sweep = refreshSweepTime(MotionClock::wallNow());
    Q_EMIT sweepChanged();
    update();
}

void ConversationRefreshBand::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickPaintedItem::itemChange(change, data);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        follow();
}

// Runs the frame timer only while the item is visible and in a window. Repeated calls are
// harmless, since a timer already active is left alone.
void ConversationRefreshBand::follow()
{
    const bool shown = isVisible() && window();
    if (shown && !m_frames.isActive()) {
        // Takes the current time before the first tick, otherwise the band would reappear for a
        // frame at the position where it was hidden.
        advance();
        m_frames.start();
    } else if (!shown) {
        m_frames.stop();
    }
}

// Eyes.

double eyesGazeOfBeat(int beat)
{
    // The pattern repeats every six beats: the middle beat of each three looks ahead, and the
    // parity of the others picks the side. Beats 1 and 3 are odd and give 1, beats 4 and 6 are
    // even and give −1.
    if (beat % 3 == 2)
        return 0;
    return beat % 2 == 0 ? -1 : 1;
}

double eyesBeatTime(int beat)
{
    if (beat <= 0)
        return 0;
    // The integer division counts the blinks finished before this beat. Beat 3 falls at 3.9 s and
    // adds none; beat 4 falls at 5.2 + 0.11 = 5.31 s.
    return 1.3 * beat + 0.11 * ((beat - 1) / 3);
}

void paintEyes(QPainter &painter, double size, double gaze, double open, const QColor &ink)
{
    if (!(size > 0))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Both eyes blink together, squeezed about the row's centre.
    painter.translate(0, size / 2);
    painter.scale(1, std::clamp(open, 0.0, 1.0));
    painter.translate(0, -size / 2);
    const double d = 0.5 * size;
    const double line = std::max(1.0, 0.08 * size);
    for (int eye = 0; eye < 2; ++eye) {
        const QRectF ball(eye * 1.22 * size, 0, size, size);
        painter.save();
        QPainterPath round;
        round.addEllipse(ball);
        painter.setClipPath(round);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(ball);
        // At a gaze of ±1 the pupil's centre is 0.2 of the size off and its radius is 0.25, so it
        // reaches 0.45, just inside the eyeball's 0.5. The clip cuts off whatever a larger gaze
        // would push out.
        const QPointF pupil = ball.center() + QPointF(gaze * 0.2 * size, 0.03 * size);
        painter.setBrush(QColor::fromRgbF(0.08f, 0.08f, 0.08f));
        painter.drawEllipse(pupil, d / 2, d / 2);
        const double spark = 0.34 * d;
        const QRectF catchlight(pupil.x() + d / 2 - spark - 0.12 * d, pupil.y() - d / 2 + 0.14 * d, spark, spark);
        painter.setBrush(Qt::white);
        painter.drawEllipse(catchlight);
        // Drops the eyeball clip before the outline is drawn; the outline is inset by half its pen
        // width to stay within the ball's bounds.
        painter.restore();
        painter.setPen(QPen(ink, line));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(ball.adjusted(line / 2, line / 2, -line / 2, -line / 2));
    }
    painter.restore();
}

ConversationEyesMotion::ConversationEyesMotion(QObject *parent)
    : ConversationMotion(parent)
{
    m_nextBeat.setSingleShot(true);
    m_nextBeat.setTimerType(Qt::PreciseTimer);
    connect(&m_nextBeat, &QTimer::timeout, this, &ConversationMotion::advance);
    connect(this, &ConversationMotion::reduceMotionChanged, this, [this] {
        // Acts only when reduced motion comes on during a loop. Turning it off again does not
        // restart the loop; that takes another appear().
        if (m_running && reduceMotion()) {
            // Still at once: open, at the gaze it would rest on.
            m_running = false;
            m_reopenAt = -1;
            m_open.jump(1);
            m_gaze.jump(effectiveGazeTarget());
            kick();
        }
    });
}

ConversationEyesMotion::~ConversationEyesMotion() = default;

// A set look wins over the wandering gaze, which is kept up to date underneath and takes over when
// the look is cleared.
double ConversationEyesMotion::effectiveGazeTarget() const { return m_look ? *m_look : m_wanderGaze; }

void ConversationEyesMotion::setLook(const QVariant &look)
{
    std::optional<double> value;
    bool number = false;
    const double v = look.isValid() && !look.isNull() ? look.toDouble(&number) : 0;
    // Undefined, null, non-numeric and non-finite values all leave `value` empty, which means
    // wandering.
    if (number && std::isfinite(v))
        value = v;
    if (value == m_look)
        return;
    m_look = value;
    Q_EMIT lookChanged();
    if (reduceMotion())
        m_gaze.jump(effectiveGazeTarget());
    else
        m_gaze.spring(MotionClock::now(), effectiveGazeTarget(), {0.35, 0.7});
    kick();
}

void ConversationEyesMotion::appear()
{
    m_beat = 0;
    m_wanderGaze = 0;
    m_reopenAt = -1;
    m_open.jump(1);
    m_gaze.jump(effectiveGazeTarget());
    m_running = !reduceMotion();
    // Decided once per loop: eyes that appear with a look keep a wander gaze of 0, so clearing the
    // look later brings them to look straight ahead.
    m_wanders = !m_look;
    m_loopStart = MotionClock::now();
    kick();
}

void ConversationEyesMotion::disappear()
{
    if (!m_running)
        return;
    m_running = false;
    m_nextBeat.stop();
    // The cancelled wait ends the beat at once; a blink that began reopens.
    const double now = MotionClock::now();
    // With a blink pending, its beat has already been counted. Otherwise the beat being waited for
    // is counted now, before the jumps below, because it may start a glance or a blink that they
    // must override.
    if (m_reopenAt < 0)
        beatAt(now);
    m_reopenAt = -1;
    m_open.jump(1);
    m_gaze.jump(effectiveGazeTarget());
    kick();
}

// `at` is the time the beat was due, not the time it is handled, so a late wake-up still places
// the movement correctly on the timeline.
void ConversationEyesMotion::beatAt(double at)
{
    ++m_beat;
    if (m_wanders) {
        m_wanderGaze = eyesGazeOfBeat(m_beat);
        if (!m_look)
            m_gaze.spring(at, m_wanderGaze, {0.35, 0.7});
    }
    if (m_beat % 3 == 0) {
        // The lids close to 0.1 in 0.07 s, rest there until 0.11 s, then reopenAt() opens them
        // over 0.12 s.
        m_open.ease(at, 0.1, Curve::EaseIn, 0.07);
        m_reopenAt = at + 0.11;
    }
}

void ConversationEyesMotion::reopenAt(double at)
{
    m_open.ease(at, 1, Curve::EaseOut, 0.12);
    m_reopenAt = -1;
}

bool ConversationEyesMotion::evaluate(double now)
{
    constexpr double never = std::numeric_limits<double>::infinity();
    double next = never;
    // Handles overdue events in time order, each pass either clearing the reopening or moving on a
    // beat, so it ends. First woken 4 s into a loop, it plays beats 1, 2 and 3 (1.3, 2.6, 3.9 s)
    // and stops at the reopening due at 4.01 s.
    for (;;) {
        const double beat = m_running ? m_loopStart + eyesBeatTime(m_beat + 1) : never;
        const double reopen = m_reopenAt >= 0 ? m_reopenAt : never;
        next = std::min(beat, reopen);
        if (next > now)
            break;
        // A blink reopens before the next beat's wait ends.
        if (reopen <= beat)
            reopenAt(reopen);
        else
            beatAt(beat);
    }
    const double gaze = m_gaze.valueAt(now), open = m_open.valueAt(now);
    if (gaze != m_gazeNow || open != m_openNow) {
        m_gazeNow = gaze;
        m_openNow = open;
    }
    // Sent even when the pose is unchanged, because the beat count notifies through the same
    // signal.
    Q_EMIT poseChanged();
    const bool moving = m_gaze.runningAt(now) || m_open.runningAt(now);
    // Between beats nothing moves: one timer for the next beat instead of frames.
    if (!moving && next < never)
        m_nextBeat.start(int(std::ceil(std::max(0.0, next - now) * 1000)));
    else
        m_nextBeat.stop();
    return moving;
}

ConversationEyesItem::ConversationEyesItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // The second eye starts at 1.22 sizes and is one size wide, hence 2.22 in all; setSize() must
    // keep the same ratio as paintEyes().
    setImplicitSize(2.22 * m_size, m_size);
}

void ConversationEyesItem::setSize(double size)
{
    if (size == m_size || !std::isfinite(size))
        return;
    m_size = size;
    setImplicitSize(2.22 * size, size);
    Q_EMIT changed();
    update();
}

void ConversationEyesItem::setGaze(double gaze)
{
    if (gaze == m_gaze)
        return;
    m_gaze = gaze;
    Q_EMIT changed();
    update();
}

void ConversationEyesItem::setOpen(double open)
{
    if (open == m_open)
        return;
    m_open = open;
    Q_EMIT changed();
    update();
}

void ConversationEyesItem::setInk(const QColor &ink)
{
    if (ink == m_ink)
        return;
    m_ink = ink;
    Q_EMIT changed();
    update();
}

void ConversationEyesItem::paint(QPainter *painter) { paintEyes(*painter, m_size, m_gaze, m_open, m_ink); }

} // namespace vesko::motion

#include "moc_conversationsummarymotion.cpp"
