/*
 * Fills the outline from VeskoSymbolShape into the item's bounds with `m_color`; a colour change
 * notifies QML and asks for a repaint.
 */
#include "veskosymbolitem.h"

#include "veskosymbolshape.h"

#include <QPainter>

namespace vesko::controls {

VeskoSymbolItem::VeskoSymbolItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void VeskoSymbolItem::setColor(const QColor &color)
{
    // Assigning the same colour again emits no signal and schedules no repaint.
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void VeskoSymbolItem::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(controls::VeskoSymbolShape::path(QRectF(0, 0, width(), height())), m_color);
}

} // namespace vesko::controls

#include "moc_veskosymbolitem.cpp"
