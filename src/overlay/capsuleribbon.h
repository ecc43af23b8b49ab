#pragma once
// @brief The animated level ribbon of the capsule, painted in C++.
//
// Two strands swing with the smoothed level into a round dot; the busy look folds them into
// the dot, pulses it and circles it with a comet. The item repaints 30 times a second
// while it is visible (not under reduce motion); its motion state survives input changes.

#include "capsulemotion.h"

#include <QQuickPaintedItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace vesko::overlay {

struct RibbonInputs {
    float level = 0;
    bool busy = false;
    double leadingInset = 43;
    double trailingInset = 43;
    double dotRadius = 16;
    bool showsStop = false;
    bool reduceMotion = false;
};

/// Paints one frame at `now` (seconds since 2001) into a `size` canvas, advancing `motion`.
void paintRibbonFrame(QPainter &painter, const QSizeF &size, const RibbonInputs &inputs, RibbonMotion &motion,
                      double now);

class CapsuleRibbon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(float level READ level WRITE setLevel NOTIFY levelChanged)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY inputsChanged)
    Q_PROPERTY(qreal leadingInset READ leadingInset WRITE setLeadingInset NOTIFY inputsChanged)
    Q_PROPERTY(qreal trailingInset READ trailingInset WRITE setTrailingInset NOTIFY inputsChanged)
    Q_PROPERTY(qreal dotRadius READ dotRadius WRITE setDotRadius NOTIFY inputsChanged)
    Q_PROPERTY(bool showsStop READ showsStop WRITE setShowsStop NOTIFY inputsChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY inputsChanged)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY inputsChanged)

public:
    explicit CapsuleRibbon(QQuickItem *parent = nullptr);

    float level() const { return m_inputs.level; }
    bool busy() const { return m_inputs.busy; }
    qreal leadingInset() const { return m_inputs.leadingInset; }
    qreal trailingInset() const { return m_inputs.trailingInset; }
    qreal dotRadius() const { return m_inputs.dotRadius; }
    bool showsStop() const { return m_inputs.showsStop; }
    bool reduceMotion() const { return m_inputs.reduceMotion; }
    QString accessibleName() const;
    void setLevel(float level);
    void setBusy(bool busy);
    void setLeadingInset(qreal inset);
    void setTrailingInset(qreal inset);
    void setDotRadius(qreal radius);
    void setShowsStop(bool shows);
    void setReduceMotion(bool reduce);

    void paint(QPainter *painter) override;
    const RibbonMotion &motion() const { return m_motion; }

Q_SIGNALS:
    void inputsChanged();
    void levelChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void changed();
    void updateTicking();
    RibbonInputs m_inputs;
    RibbonMotion m_motion;
    QTimer m_frames;
};

} // namespace vesko::overlay
