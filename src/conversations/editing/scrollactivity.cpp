/*
 * Reduces wheel events to a moving flag, and pointer and scroll states to a delayed hover flag.
 * Both classes hold the id of their one pending timer in an optional, cancel it before scheduling
 * another and empty it when it fires, so a burst of events ends in a single timeout. The clock
 * must not be swapped while a timer is pending, since the id belongs to the clock that issued it.
 */
#include "scrollactivity.h"

#include "clock.h"

#include <QWheelEvent>

namespace vesko {

SummaryScrollActivity::SummaryScrollActivity(QQuickItem *parent)
    : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
}

SummaryScrollActivity::~SummaryScrollActivity() { stop(); }

void SummaryScrollActivity::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange)
        attach(value.window ? qobject_cast<QQuickWindow *>(value.window) : nullptr);
    QQuickItem::itemChange(change, value);
}

void SummaryScrollActivity::attach(QQuickWindow *window)
{
    stop();
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

void SummaryScrollActivity::stop()
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window.clear();
    if (m_settling)
        m_clock->cancel(*std::exchange(m_settling, std::nullopt));
    // Stopping says nothing: no false follows a true already reported.
    m_moving = false;
}

bool SummaryScrollActivity::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && watched == m_window) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // Only the start needs the pointer inside the item; afterwards it may drift out without
        // ending the scroll.
        if (m_moving || contains(mapFromScene(wheel->position())))
            noteActivity();
    }
    return false; // scrolling itself is never consumed
}

void SummaryScrollActivity::noteActivity()
{
    if (m_settling)
        m_clock->cancel(*std::exchange(m_settling, std::nullopt));
    if (!m_moving) {
        m_moving = true;
        Q_EMIT movingChanged();
    }
    // Each wheel event restarts the wait: events at 0 and 0.1 s end the movement at 0.32 s, not at
    // 0.22 s.
    m_settling = m_clock->schedule(seconds(settle), this, [this] {
        m_settling.reset();
        m_moving = false;
        Q_EMIT movingChanged();
    });
}

HoverDwell::HoverDwell(QObject *parent)
    : QObject(parent)
{
}

HoverDwell::~HoverDwell()
{
    if (m_dwell)
        m_clock->cancel(*m_dwell);
}

void HoverDwell::setPointerInside(bool inside)
{
    if (m_inside == inside)
        return;
    m_inside = inside;
    refresh();
    Q_EMIT changed();
}

void HoverDwell::setScrolling(bool scrolling)
{
    if (m_scrolling == scrolling)
        return;
    m_scrolling = scrolling;
    refresh();
    Q_EMIT changed();
}

void HoverDwell::refresh()
{
    if (m_dwell)
        m_clock->cancel(*std::exchange(m_dwell, std::nullopt));
    // Hiding is immediate, and because the flag is cleared, a pointer still inside after scrolling
    // must rest the full 0.18 s again.
    if (!m_inside || m_scrolling) {
        m_hovered = false;
        return;
    }
    if (m_hovered)
        return;
    m_dwell = m_clock->schedule(seconds(dwell), this, [this] {
        m_dwell.reset();
        m_hovered = true;
        Q_EMIT changed();
    });
}

} // namespace vesko

#include "moc_scrollactivity.cpp"
