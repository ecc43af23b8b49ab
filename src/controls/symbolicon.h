#pragma once
// @brief One of the application's own symbols, drawn from its SVG in the colour given (the
// foreground of the text beside it). Symbols are named as the design names them
// ("trash", "doc.on.doc", "chevron.down"); each is symbols/<name>.svg, compiled into the
// binary under :/vesko/symbols/.
//
//   SymbolIcon { symbol: "trash"; color: Theme.destructiveInk; width: 14; height: 14 }

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vesko::controls {

class SymbolIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol NOTIFY symbolChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    /// Whether the symbol exists; an unknown name draws nothing.
    Q_PROPERTY(bool valid READ valid NOTIFY symbolChanged)

public:
    explicit SymbolIcon(QQuickItem *parent = nullptr);
    QString symbol() const { return m_symbol; }
    QColor color() const { return m_color; }
    bool valid() const { return !resourceFor(m_symbol).isEmpty(); }
    void setSymbol(const QString &symbol);
    void setColor(const QColor &color);
    void paint(QPainter *painter) override;

    /// The resource of a symbol name; empty when there is none.
    static QString resourceFor(const QString &symbol);
    /// The symbol filling `pixels`, tinted; a transparent image for an unknown name.
    static QImage render(const QString &symbol, QSize pixels, const QColor &color);
    /// Every symbol the application has, sorted.
    static QStringList names();

Q_SIGNALS:
    void symbolChanged();
    void colorChanged();

private:
    QString m_symbol;
    QColor m_color = Qt::black;
};

} // namespace vesko::controls
