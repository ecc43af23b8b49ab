/*
 * Draws a named SVG from the resources as a single-colour glyph. The setters store a value, signal
 * and schedule a repaint; paint then looks the resource up again, renders it into an off-screen
 * image and tints it there. A name without a resource paints nothing.
 */
#include "capsuleicon.h"

#include <QFile>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <QtMath>

namespace vesko::overlay {

CapsuleIcon::CapsuleIcon(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

QString CapsuleIcon::resourceFor(const QString &symbol)
{
    const QString path = QStringLiteral(":/vesko/overlay/icons/%1.svg").arg(symbol);
    return QFile::exists(path) ? path : QString();
}

bool CapsuleIcon::valid() const
{
    return !resourceFor(m_symbol).isEmpty();
}

void CapsuleIcon::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    Q_EMIT symbolChanged();
    update();
}

void CapsuleIcon::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void CapsuleIcon::paint(QPainter *painter)
{
    const QString path = resourceFor(m_symbol);
    if (path.isEmpty() || width() <= 0 || height() <= 0)
        return;
    // Draw the glyph's shape, then fill it with the colour.
    const qreal ratio = window() ? window()->devicePixelRatio() : 1.0;
    // Rounded up so a fractional size still fits: 20.5 wide at ratio 1.5 is 30.75, so 31 pixels.
    QImage image(QSize(qCeil(width() * ratio), qCeil(height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer renderer(path);
        renderer.render(&p, QRectF(QPointF(0, 0), image.size()));
        // SourceIn keeps the alpha already drawn and replaces its colour; the separate image
        // confines that to the glyph.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), m_color);
    }
    painter->drawImage(QRectF(0, 0, width(), height()), image);
}

} // namespace vesko::overlay
