/*
 * Paints a blurred rounded rectangle into a cached image and keeps the item placed around its
 * target. The setters emit shapeChanged, whose handler in the constructor drops the image, places
 * the item again and asks for a repaint; changes of the target's geometry, opacity or visibility
 * go straight to follow(). Both follow() and paint() rely on margin(): one adds it around the
 * target, the other takes it off again to find the card.
 */
#include "softshadow.h"

#include "alphablur.h"

#include <QPainter>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace vesko {

SoftShadow::SoftShadow(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setZ(-1);
    setAntialiasing(true);
    connect(this, &SoftShadow::shapeChanged, this, [this] {
        m_image = QImage();
        follow();
        update();
    });
}

// Room for the blur to fade out, three standard deviations, plus the larger offset. It is the same
// on all sides: a blur of 8 with offsets 0 and 3 gives 12 + 3 = 15.
qreal SoftShadow::margin() const { return std::ceil(m_blur * 1.5) + std::max(std::abs(m_offsetX), std::abs(m_offsetY)); }

void SoftShadow::setTarget(QQuickItem *target)
{
    if (m_target == target)
        return;
    for (const auto &connection : std::as_const(m_targetConnections))
        disconnect(connection);
    // The stored handles drop the old target's signals, so it can no longer move this item.
    m_targetConnections.clear();
    m_target = target;
    if (target) {
        for (auto signal : {&QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged, &QQuickItem::heightChanged,
                            &QQuickItem::opacityChanged, &QQuickItem::visibleChanged})
            m_targetConnections.append(connect(target, signal, this, &SoftShadow::follow));
    }
    Q_EMIT shapeChanged();
}

void SoftShadow::follow()
{
    if (!m_target)
        return;
    const qreal m = margin();
    // Beside the card (a sibling) it takes the card's place, opacity and visibility; under it
    // (a child, drawn before its parent) it inherits them.
    if (parentItem() == m_target) {
        setPosition(QPointF(-m, -m));
    } else {
        // The target's position is relative to its own parent, so it is used directly only when
        // both share that parent; under another parent it is mapped.
        const QPointF at = parentItem() && parentItem() != m_target->parentItem() ? parentItem()->mapFromItem(m_target, QPointF(0, 0))
                                                                                  : m_target->position();
        setPosition(at - QPointF(m, m));
        setOpacity(m_target->opacity());
        setVisible(m_target->isVisible());
    }
    // A card of 200 by 80 at (100, 50) with a margin of 15 gives an item of 230 by 110, beside the
    // card at (85, 35).
    setSize(QSizeF(m_target->width() + 2 * m, m_target->height() + 2 * m));
}

void SoftShadow::setCornerRadius(qreal radius)
{
    if (qFuzzyCompare(m_cornerRadius, radius))
        return;
    m_cornerRadius = radius;
    Q_EMIT shapeChanged();
}

void SoftShadow::setBlur(qreal blur)
{
    // Checked for finiteness first because std::clamp lets NaN through. The upper limit keeps the
    // blur's share of the margin at 96 or less.
    blur = std::isfinite(blur) ? std::clamp(blur, 0.0, 64.0) : 0.0;
    if (qFuzzyCompare(m_blur, blur))
        return;
    m_blur = blur;
    Q_EMIT shapeChanged();
}

void SoftShadow::setOffsetX(qreal offset)
{
    offset = std::isfinite(offset) ? offset : 0.0;
    if (qFuzzyCompare(m_offsetX, offset))
        return;
    m_offsetX = offset;
    Q_EMIT shapeChanged();
}

void SoftShadow::setOffsetY(qreal offset)
{
    offset = std::isfinite(offset) ? offset : 0.0;
    if (qFuzzyCompare(m_offsetY, offset))
        return;
    m_offsetY = offset;
    Q_EMIT shapeChanged();
}

void SoftShadow::setStrength(qreal strength)
{
    strength = std::isfinite(strength) ? std::clamp(strength, 0.0, 1.0) : 0.0;
    if (qFuzzyCompare(m_strength, strength))
        return;
    m_strength = strength;
    Q_EMIT shapeChanged();
}

void SoftShadow::paint(QPainter *painter)
{
    const qreal m = margin();
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    // A target without width or height leaves only the margins, so there is nothing to draw.
    if (pixels.isEmpty() || width() <= 2 * m || height() <= 2 * m)
        return;
    // The size is in device pixels, so a new pixel ratio that changes it also rebuilds the image;
    // a dropped image is null and never matches.
    if (m_image.size() != pixels) {
        QImage alpha(pixels, QImage::Format_Alpha8);
        // A new QImage has uninitialised pixels.
        alpha.fill(0);
        {
            // The inner scope ends this painter before the blur works on the same image.
            QPainter shape(&alpha);
            shape.setRenderHint(QPainter::Antialiasing);
            shape.scale(dpr, dpr);
            shape.setPen(Qt::NoPen);
            shape.setBrush(Qt::black);
            const QRectF card(m + m_offsetX, m + m_offsetY, width() - 2 * m, height() - 2 * m);
            // A radius over half the shorter side is cut to it: 20 on a card 30 high becomes 15.
            const qreal r = std::min({m_cornerRadius, card.width() / 2, card.height() / 2});
            shape.drawRoundedRect(card, r, r);
        }
        // Half the blur radius is the standard deviation, here in device pixels: a blur of 8 at a
        // ratio of 2 gives 8.
        blurAlpha(alpha, m_blur * dpr / 2);
        // Drawn as black of that alpha.
        m_image = alpha.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        m_image.setDevicePixelRatio(dpr);
    }
    // The strength is applied while drawing, so the cached image holds the shadow at full black.
    painter->setOpacity(m_strength);
    painter->drawImage(QPointF(0, 0), m_image);
}

} // namespace vesko

#include "moc_softshadow.cpp"
