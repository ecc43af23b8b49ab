#pragma once
// @brief One of the overlay's own SVG symbols ("xmark", "checkmark", ...), tinted with a colour.

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vesko::overlay {

class CapsuleIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol NOTIFY symbolChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY symbolChanged)

public:
    explicit CapsuleIcon(QQuickItem *parent = nullptr);
    QString symbol() const { return m_symbol; }
    QColor color() const { return m_color; }
    bool valid() const;
    void setSymbol(const QString &symbol);
    void setColor(const QColor &color);
    void paint(QPainter *painter) override;

    /// The resource of a symbol name; empty when there is none.
    static QString resourceFor(const QString &symbol);

Q_SIGNALS:
    void symbolChanged();
    void colorChanged();

private:
    QString m_symbol;
    QColor m_color = Qt::white;
};

} // namespace vesko::overlay
