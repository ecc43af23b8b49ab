/*
 * Strokes one looping curve stretched to the item's size; a new colour or line width signals the
 * change and asks for a repaint.
 */
#include "threadflourish.h"

#include <QPainter>

namespace vesko::controls {

ThreadFlourish::ThreadFlourish(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

QPainterPath ThreadFlourish::path(const QRectF &r)
{
    // Points are fractions of the rectangle: at(0.03, 0.55) in 86 × 30 is (2.58, 16.5). Fractions
    // below 0 or above 1 are control points, which pull the curve without lying on it.
    auto at = [&r](qreal f, qreal g) { return QPointF(r.x() + f * r.width(), r.y() + g * r.height()); };
    QPainterPath p(at(0.03, 0.55));
    p.cubicTo(at(0.25, 0.96), at(0.60, 0.82), at(0.59, 0.37));
    p.cubicTo(at(0.60, -0.04), at(0.35, 0.02), at(0.41, 0.44));
    p.cubicTo(at(0.47, 1.11), at(0.79, 1.06), at(0.97, 0.55));
    return p;
}

void ThreadFlourish::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT changed();
    update();
}

void ThreadFlourish::setLineWidth(qreal width)
{
    if (width == m_lineWidth)
        return;
    m_lineWidth = width;
    Q_EMIT changed();
    update();
}

void ThreadFlourish::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, m_lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter->setPen(pen);
    // drawPath() would fill even an open path if a brush were set.
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path(QRectF(0, 0, width(), height())));
}

} // namespace vesko::controls

#include "moc_threadflourish.cpp"
