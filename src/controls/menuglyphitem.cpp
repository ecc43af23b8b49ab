/*
 * Turns hovering into timed runs of a glyph's motion. A hover stores the start time, repeated
 * calls to advance() turn the clock into a progress from 0 to 1, and paint() draws the glyph at
 * that progress. The start time doubles as the running flag, so runningChanged has to follow each
 * time it is set or cleared.
 */
#include "menuglyphitem.h"

#include "clock.h"

#include "theme.h"

#include <QPainter>
#include <QQuickWindow>

namespace vesko::controls {

MenuGlyphItem::MenuGlyphItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void MenuGlyphItem::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    m_glyph = menuGlyphFor(symbol);
    Q_EMIT symbolChanged();
    update();
}

void MenuGlyphItem::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void MenuGlyphItem::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    Q_EMIT hoveredChanged();
    // A hover during a run is not queued: the row has to be left and entered again after the run
    // to start another.
    if (!hovered || !animated() || Theme::instance().reduceMotion() || m_started)
        return;
    m_started = m_clock->uptimeNow();
    Q_EMIT runningChanged();
}

void MenuGlyphItem::setProgress(double p)
{
    if (p == m_progress)
        return;
    m_progress = p;
    Q_EMIT progressChanged();
    update();
}

void MenuGlyphItem::advance()
{
    if (!m_started)
        return;
    const double elapsed = toSeconds(m_clock->uptimeNow() - *m_started);
    const double duration = menuGlyphDuration(m_glyph);
    // The second test ends a run whose symbol became plain meanwhile and keeps the division below
    // from dividing by 0. Progress returns to 0, the resting glyph.
    if (elapsed >= duration || duration <= 0) {
        m_started.reset();
        setProgress(0);
        Q_EMIT runningChanged();
        return;
    }
    setProgress(std::max(0.0, elapsed / duration));
}

QImage MenuGlyphItem::render(MenuGlyph glyph, double p, int side, const QColor &color)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(side / 16.0, side / 16.0);
    drawMenuGlyph(painter, glyph, p, color);
    return image;
}

void MenuGlyphItem::paint(QPainter *painter)
{
    if (!animated())
        return;
    // The 16-unit square, centred on the shorter side and as large as it.
    const qreal side = std::min(width(), height());
    if (side <= 0)
        return;
    painter->translate((width() - side) / 2, (height() - side) / 2);
    painter->scale(side / 16, side / 16);
    drawMenuGlyph(*painter, m_glyph, m_progress, m_color);
}

} // namespace vesko::controls

#include "moc_menuglyphitem.cpp"
