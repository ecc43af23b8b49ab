#pragma once
// @brief The base of every frame-driven ribbon artwork item: a painted item that repaints on a
// frame timer while it is shown and motion is allowed, and hands each paint a monotonic time.
//
// Subclasses paint one frame in paintFrame(); the engine step lives there, so a stalled or
// hidden item never jumps (each engine clamps its own step). Reduce motion (the UI kit's
// Theme) stops the timer: frames are then painted only when an input changes.

#include <QElapsedTimer>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace vesko::artwork {

class RibbonCanvas : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    explicit RibbonCanvas(QQuickItem *parent = nullptr);

    bool reduceMotion() const;
    /// Whether the frame timer ticks.
    bool running() const { return m_frames.isActive(); }
    void paint(QPainter *painter) final;

Q_SIGNALS:
    void reduceMotionChanged();
    void runningChanged();

protected:
    /// One frame at `now` (seconds on a monotonic clock).
    virtual void paintFrame(QPainter &painter, const QSizeF &size, double now) = 0;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    /// An input changed: repaint now (under reduce motion the only repaint).
    void inputsChanged() { update(); }
    /// Also stop the frames while the application is not the active one.
    void setPausedWhileInactive(bool paused);

private:
    void updateTicking();
    QTimer m_frames;
    bool m_pausedWhileInactive = false;
    QElapsedTimer m_clock;
};

} // namespace vesko::artwork
