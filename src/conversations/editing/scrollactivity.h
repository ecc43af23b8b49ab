#pragma once
// @brief SummaryScrollActivity: tells when the wheel starts scrolling an area and when it
// has settled, so hover actions can hide meanwhile.
//
// The item watches its window's wheel events through an event filter that never consumes
// them. A wheel event that lands inside the item starts `moving`; while moving, any wheel
// event of the same window keeps it going; 0.22 s after the last one `moving` ends. Leaving
// the window stops silently.
//
//   SummaryScrollActivity { anchors.fill: summary; onMovingChanged: lines.scrolling = moving }
//
// HoverDwell shows hover actions once the pointer has rested 0.18 s, and hides them at
// once when it leaves or scrolling starts.

#include <support/clockfwd.h>

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vesko {

class SummaryScrollActivity : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool moving READ moving NOTIFY movingChanged)
public:
    static constexpr double settle = 0.22;

    explicit SummaryScrollActivity(QQuickItem *parent = nullptr);
    ~SummaryScrollActivity() override;

    bool moving() const { return m_moving; }
    void setClock(Clock *clock) { m_clock = clock; }

Q_SIGNALS:
    /// true: scrolling started; false: it settled.
    void movingChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void attach(QQuickWindow *window);
    void stop();
    void noteActivity();

    Clock *m_clock = &systemClock();
    QPointer<QQuickWindow> m_window;
    std::optional<ClockTimerId> m_settling;
    bool m_moving = false;
};

class HoverDwell : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool pointerInside READ pointerInside WRITE setPointerInside NOTIFY changed)
    Q_PROPERTY(bool scrolling READ scrolling WRITE setScrolling NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
public:
    static constexpr double dwell = 0.18;

    explicit HoverDwell(QObject *parent = nullptr);
    ~HoverDwell() override;

    bool pointerInside() const { return m_inside; }
    void setPointerInside(bool inside);
    bool scrolling() const { return m_scrolling; }
    void setScrolling(bool scrolling);
    /// Hovered (after the rest) and not scrolling.
    bool shown() const { return m_hovered && !m_scrolling; }
    void setClock(Clock *clock) { m_clock = clock; }

Q_SIGNALS:
    void changed();

private:
    void refresh();

    Clock *m_clock = &systemClock();
    bool m_inside = false;
    bool m_scrolling = false;
    bool m_hovered = false;
    std::optional<ClockTimerId> m_dwell;
};

} // namespace vesko
