/*
 * Paints the logo from a LogoFrame that frame() builds anew for each paint. A tap asks the
 * director for an effect and starts a run, advance() moves the run's time, and a clock timer ends
 * it through finish(). A still set by showFrame() takes precedence over a run until a tap starts
 * the next effect.
 */
#include "sidebarlogo.h"

#include "clock.h"
#include "theme.h"

#include <QPainter>
#include <QRandomGenerator>

#include <limits>

namespace vesko::controls {

SidebarLogoItem::SidebarLogoItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    const QSizeF size = logoSize(LogoMetrics::shared());
    setImplicitSize(size.width(), size.height());
    // frame() reads its colours from the theme, so a scheme change needs no more than a repaint.
    connect(&Theme::instance(), &Theme::schemeChanged, this, [this] { update(); });
}

SidebarLogoItem::~SidebarLogoItem()
{
    // The timer's callback uses this item and must not run after it is gone.
    if (m_endTimer)
        m_clock->cancel(m_endTimer);
}

void SidebarLogoItem::setFloorDepth(qreal depth)
{
    if (depth == m_floorDepth)
        return;
    m_floorDepth = depth;
    Q_EMIT floorDepthChanged();
}

void SidebarLogoItem::tap()
{
    const QDateTime now = m_clock->wallNow();
    // The director takes wall time in seconds; when it returns no effect, a run already playing
    // goes on untouched.
    const auto effect = m_director.next(now.toMSecsSinceEpoch() / 1000.0, m_run.has_value(), Theme::instance().reduceMotion());
    if (!effect)
        return;
    Run run;
    run.id = m_nextId++;
    run.effect = *effect;
    run.start = now;
    // Any nonzero 64-bit seed: bounded() over a range this wide shifts by 64 bits.
    do
        run.seed = QRandomGenerator::system()->generate64();
    while (run.seed == 0);
    m_run = run;
    // frame() prefers a still, which would otherwise hide the new run.
    m_still.reset();
    m_time = 0;
    // The run ends its effect's length later on the continuous clock; a newer run (a salto)
    // is left alone by an older end.
    if (m_endTimer)
        m_clock->cancel(m_endTimer);
    const quint64 id = run.id;
    m_endTimer = m_clock->schedule(vesko::seconds(LogoEffects::duration(run.effect)), this, [this, id] { finish(id); });
    Q_EMIT runChanged();
    update();
}

void SidebarLogoItem::finish(quint64 id)
{
    m_endTimer = 0;
    if (!m_run || m_run->id != id)
        return;
    m_run.reset();
    m_time = 0;
    Q_EMIT runChanged();
    update();
}

void SidebarLogoItem::advance()
{
    if (!m_run)
        return;
    // Measured from the start, not summed per frame, so dropped frames do not slow the effect; 250
    // ms after the start gives 0.25.
    m_time = m_run->start.msecsTo(m_clock->wallNow()) / 1000.0;
    update();
}

void SidebarLogoItem::showFrame(const QString &effect, double time, quint64 seed)
{
    LogoFrame f;
    f.effect = LogoEffects::fromRawValue(effect);
    f.time = time;
    f.seed = seed;
    m_still = f;
    update();
}

LogoFrame SidebarLogoItem::frame() const
{
    LogoFrame f;
    if (m_still) {
        f = *m_still;
    } else if (m_run) {
        f.effect = m_run->effect;
        f.time = m_time;
        f.seed = m_run->seed;
    }
    // Filled in for a still, a run and the resting logo alike, so a still also follows the theme.
    f.floorDepth = m_floorDepth;
    f.metrics = &LogoMetrics::shared();
    const Theme &theme = Theme::instance();
    f.primaryInk = theme.primaryInk();
    f.secondaryInk = theme.secondaryInk();
    f.bubbleSurface = theme.raisedFill();
    return f;
}

void SidebarLogoItem::paint(QPainter *painter)
{
    paintLogoFrameForDisplay(*painter, frame());
}

} // namespace vesko::controls

#include "moc_sidebarlogo.cpp"
