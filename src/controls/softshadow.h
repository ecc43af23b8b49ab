#pragma once
// @brief The soft shadow under a card: a rounded rectangle of black, blurred, offset and faint.
// The windows draw with the software renderer, which runs no shader effects, so the shadow is
// a painted image, made again only when its size or shape changes.
//
//   SoftShadow { target: card; cornerRadius: 20; blur: 8; offsetY: 3; strength: 0.18 }   // beside the card

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vesko {

class SoftShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    /// The card the shadow falls from; the shadow follows its geometry and stacks under it.
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY shapeChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY shapeChanged)
    /// The blur radius in points (twice the standard deviation).
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY shapeChanged)
    Q_PROPERTY(qreal offsetX READ offsetX WRITE setOffsetX NOTIFY shapeChanged)
    Q_PROPERTY(qreal offsetY READ offsetY WRITE setOffsetY NOTIFY shapeChanged)
    /// The opacity of the black.
    Q_PROPERTY(qreal strength READ strength WRITE setStrength NOTIFY shapeChanged)
public:
    explicit SoftShadow(QQuickItem *parent = nullptr);

    QQuickItem *target() const { return m_target; }
    void setTarget(QQuickItem *target);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    qreal blur() const { return m_blur; }
    void setBlur(qreal blur);
    qreal offsetX() const { return m_offsetX; }
    void setOffsetX(qreal offset);
    qreal offsetY() const { return m_offsetY; }
    void setOffsetY(qreal offset);
    qreal strength() const { return m_strength; }
    void setStrength(qreal strength);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void shapeChanged();

private:
    void follow();
    qreal margin() const;

    QPointer<QQuickItem> m_target;
    qreal m_cornerRadius = 0;
    qreal m_blur = 0;
    qreal m_offsetX = 0;
    qreal m_offsetY = 0;
    qreal m_strength = 0.15;
    /// The blurred shape at the item's pixel size; null after a change of the shape.
    QImage m_image;
    QList<QMetaObject::Connection> m_targetConnections;
};

} // namespace vesko
