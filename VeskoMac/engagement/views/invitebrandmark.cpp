/*
 * Fills one vector outline, sized to the item, with a single colour; a changed colour schedules a
 * repaint, and each paint builds the shape anew from the current width and height.
 */
#include "invitebrandmark.h"

#include <controls/veskosymbolshape.h>

#include <QPainter>

namespace vesko::engagement {

InviteBrandMark::InviteBrandMark(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void InviteBrandMark::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void InviteBrandMark::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(controls::VeskoSymbolShape::path(QRectF(0, 0, width(), height())), m_color);
}

} // namespace vesko::engagement
