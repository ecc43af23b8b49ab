#pragma once
// @brief The thread flourish: a thin line that starts on the left, makes one loop and ends on
// the right. ThreadFlourish strokes it; the workspace signature draws it at a page's end.
//
//   ThreadFlourish { width: 86; height: 30; color: Theme.accentGreen; lineWidth: 1.6 }

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vesko::controls {

class ThreadFlourish : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY changed)

public:
    explicit ThreadFlourish(QQuickItem *parent = nullptr);
    /// The open path in `rect`: one move and three cubic curves.
    static QPainterPath path(const QRectF &rect);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal lineWidth() const { return m_lineWidth; }
    void setLineWidth(qreal width);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    QColor m_color = Qt::black;
    qreal m_lineWidth = 1.6;
};

} // namespace vesko::controls
