#pragma once
// @brief Draws a menu glyph (menuglyphs.h) and plays its motion once per rising edge of
// `hovered`: not under reduce motion, and not again while a run is playing (leaving the row
// never stops one). The QML MenuIcon drives advance() from a FrameAnimation that runs only
// while `running`; at rest nothing ticks and the resting glyph stays drawn.

#include "menuglyphs.h"

#include <support/clockfwd.h>

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vesko::controls {

class MenuGlyphItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol NOTIFY symbolChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
    /// Whether the symbol has a glyph of its own (else the plain symbol is shown).
    Q_PROPERTY(bool animated READ animated NOTIFY symbolChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)

public:
    explicit MenuGlyphItem(QQuickItem *parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool hovered() const { return m_hovered; }
    void setHovered(bool hovered);
    bool animated() const { return m_glyph != MenuGlyph::plain; }
    bool running() const { return m_started.has_value(); }
    double progress() const { return m_progress; }
    MenuGlyph glyph() const { return m_glyph; }

    /// A new frame: the progress from the clock; the run ends one duration after its start.
    Q_INVOKABLE void advance();
    void setClock(Clock &clock) { m_clock = &clock; }
    /// Draws the glyph still at `p` (the gallery's frames), outside any run.
    Q_INVOKABLE void showProgress(double p) { setProgress(p); }

    void paint(QPainter *painter) override;
    /// The glyph in a `side` px square at `p` (the drawing the item shows).
    static QImage render(MenuGlyph glyph, double p, int side, const QColor &color);

Q_SIGNALS:
    void symbolChanged();
    void colorChanged();
    void hoveredChanged();
    void runningChanged();
    void progressChanged();

private:
    void setProgress(double p);

    Clock *m_clock = &systemClock();
    QString m_symbol;
    MenuGlyph m_glyph = MenuGlyph::plain;
    QColor m_color = Qt::black;
    bool m_hovered = false;
    std::optional<Duration> m_started;
    double m_progress = 0;
};

} // namespace vesko::controls
