/*
 * Hit-tests a point by clamping it to the rectangle of corner centres and comparing the distance
 * left over with the radius.
 */
#include "roundedmask.h"

#include <algorithm>
#include <cmath>

namespace vesko::controls {

RoundedMask::RoundedMask(QObject *parent)
    : QObject(parent)
{
}

void RoundedMask::setItem(QQuickItem *item)
{
    if (item == m_item)
        return;
    m_item = item;
    Q_EMIT changed();
}

void RoundedMask::setRadius(qreal radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    Q_EMIT changed();
}

bool RoundedMask::contains(const QPointF &point) const
{
    return m_item && roundedRectContains(m_item->size(), m_radius, point);
}

bool RoundedMask::roundedRectContains(const QSizeF &size, qreal radius, const QPointF &point)
{
    const qreal w = size.width(), h = size.height();
    if (point.x() < 0 || point.y() < 0 || point.x() > w || point.y() > h)
        return false;
    // At most half the shorter side, so r never exceeds w - r or h - r, which std::clamp requires.
    const qreal r = std::clamp(radius, qreal(0), std::min(w, h) / 2);
    // Distance to the nearest corner centre, for points in a corner square.
    const qreal cx = std::clamp(point.x(), r, w - r);
    const qreal cy = std::clamp(point.y(), r, h - r);
    // For 100 x 40 and radius 20, (2, 2) is about 25.5 from (20, 20): outside.
    return std::hypot(point.x() - cx, point.y() - cy) <= r;
}

} // namespace vesko::controls

#include "moc_roundedmask.cpp"
