#pragma once
// @brief The hit area of a rounded control: only points inside the rounded rectangle (a
// capsule or circle with a radius of half the height) take clicks and hovers.
//
//   T.AbstractButton { id: b; containmentMask: RoundedMask { item: b; radius: b.height / 2 } }

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vesko::controls {

class RoundedMask : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *item READ item WRITE setItem NOTIFY changed)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)

public:
    explicit RoundedMask(QObject *parent = nullptr);
    QQuickItem *item() const { return m_item; }
    void setItem(QQuickItem *item);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    Q_INVOKABLE bool contains(const QPointF &point) const;
    static bool roundedRectContains(const QSizeF &size, qreal radius, const QPointF &point);

Q_SIGNALS:
    void changed();

private:
    QPointer<QQuickItem> m_item;
    qreal m_radius = 0;
};

} // namespace vesko::controls
