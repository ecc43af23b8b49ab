#pragma once
// @brief The brand symbol as a QML item, filled in `color` and fitted to its size (the
// collapsed sidebar's toggle and the invitation card show it).

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vesko::controls {

class VeskoSymbolItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit VeskoSymbolItem(QQuickItem *parent = nullptr);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void colorChanged();

private:
    QColor m_color{61, 138, 90};
};

} // namespace vesko::controls
