/*
 * Frames flow from the timer to update(), and when the scene calls paint() the item's size and the
 * seconds since construction go to the subclass's paintFrame(). Visibility, the scene, reduced
 * motion and, on request, the application's state all feed updateTicking(). That method alone
 * starts and stops the timer, so a new condition belongs there.
 */
#include "ribboncanvas.h"

#include <controls/theme.h>

#include <QGuiApplication>

namespace vesko::artwork {

RibbonCanvas::RibbonCanvas(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    m_clock.start();
    // About 60 frames a second; the software renderer paints each ribbon frame in well under
    // a millisecond.
    m_frames.setInterval(16);
    m_frames.setTimerType(Qt::PreciseTimer);
    connect(&m_frames, &QTimer::timeout, this, [this] { update(); });
    // The timer may just have stopped, so one explicit repaint brings the picture in line with the
    // new setting.
    connect(&controls::Theme::instance(), &controls::Theme::reduceMotionChanged, this, [this] {
        Q_EMIT reduceMotionChanged();
        updateTicking();
        update();
    });
}

void RibbonCanvas::setPausedWhileInactive(bool paused)
{
    if (paused == m_pausedWhileInactive)
        return;
    m_pausedWhileInactive = paused;
    if (paused)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &RibbonCanvas::updateTicking);
    updateTicking();
}

bool RibbonCanvas::reduceMotion() const { return controls::Theme::instance().reduceMotion(); }

void RibbonCanvas::paint(QPainter *painter)
{
    paintFrame(*painter, size(), double(m_clock.nsecsElapsed()) / 1e9);
}

void RibbonCanvas::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        updateTicking();
}

void RibbonCanvas::updateTicking()
{
    const bool active = !m_pausedWhileInactive || QGuiApplication::applicationState() == Qt::ApplicationActive;
    // Without a window there is nothing to repaint, so an item outside a scene stays idle.
    const bool run = isVisible() && window() && !reduceMotion() && active;
    const bool was = m_frames.isActive();
    if (run && !was)
        m_frames.start();
    else if (!run && was)
        m_frames.stop();
    // Compared with the state on entry, so listeners hear only real flips.
    if (run != was)
        Q_EMIT runningChanged();
}

} // namespace vesko::artwork

#include "moc_ribboncanvas.cpp"
