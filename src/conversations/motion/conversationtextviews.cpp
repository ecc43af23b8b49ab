/*
 * Text helpers for effects that need the position or colour of laid-out glyphs: strike-through
 * rectangles for each line, a document revealed up to a given position, and text with a light band
 * passing over it. The strike lines and the shimmer share one wrapping routine, so both break
 * lines by the same rules. Strike lines are computed when read, the reveal is rewritten into the
 * document whenever its inputs or contents change, and the shimmer is painted from a phase set
 * from outside.
 */
#include "conversationtextviews.h"

#include "conversationmotiontracks.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vesko::motion {

namespace {

/// Lays out plain text as a wrapping Text item does; returns the height.
double layoutText(QTextLayout &layout, double width)
{
    // Breaks at words where possible and inside a word when it alone is too wide.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Without a usable width the line gets a huge one, which in practice keeps the text on a
        // single line instead of breaking it at every character.
        line.setLineWidth(width > 0 ? width : 1e6);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

} // namespace

void ConversationTextLines::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT linesChanged();
}

void ConversationTextLines::setFont(const QFont &font)
{
    if (font == m_font)
        return;
    m_font = font;
    Q_EMIT linesChanged();
}

void ConversationTextLines::setWidth(double width)
{
    if (width == m_width)
        return;
    m_width = width;
    Q_EMIT linesChanged();
}

// Returns one rectangle per line that has text, in coordinates relative to the top left of the
// whole text.
QList<QRectF> ConversationTextLines::strikeLines(const QString &text, const QFont &font, double width)
{
    QList<QRectF> out;
    // Paragraphs are laid out one under another, as the Text item does with line breaks.
    const QFontMetricsF metrics(font);
    const double thickness = std::max(1.0, metrics.lineWidth());
    double top = 0;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        const double height = layoutText(layout, width);
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            // Blank lines get no stroke, but their height still counts towards the position of
            // what follows.
            if (line.naturalTextWidth() <= 0)
                continue;
            // Goes down to the baseline, then up by the font's strike-out distance. With top 20,
            // ascent 12 and distance 4 the stroke is centred on 28, and at thickness 2 its
            // rectangle starts at 27.
            const double y = top + line.y() + line.ascent() - metrics.strikeOutPos();
            out.append(QRectF(line.x(), y - thickness / 2, line.naturalTextWidth(), thickness));
        }
        // A paragraph that yields no height still takes up one line, so the strokes below it stay
        // level with their text.
        top += height > 0 ? height : metrics.height();
    }
    return out;
}

QVariantList ConversationTextLines::lines() const
{
    QVariantList out;
    for (const QRectF &r : strikeLines(m_text, m_font, m_width))
        out.append(r);
    return out;
}

void ConversationTextRuns::setDocument(QQuickTextDocument *document)
{
    if (document == m_document)
        return;
    m_document = document;
    // New contents arrive without this class's colours, so each change to the document applies
    // them again.
    if (m_document)
        connect(m_document->textDocument(), &QTextDocument::contentsChanged, this, &ConversationTextRuns::apply);
    Q_EMIT changed();
    apply();
}

void ConversationTextRuns::setVisibleUnits(int units)
{
    if (units == m_visible)
        return;
    m_visible = units;
    Q_EMIT changed();
    apply();
}

void ConversationTextRuns::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT changed();
    apply();
}

// Splits the document at the visible position and recolours both halves. The hidden part stays in
// the layout as transparent text, so wrapping and height do not shift while more is revealed.
void ConversationTextRuns::apply()
{
    // Merging formats changes the document, which calls back into this method through
    // contentsChanged; the flag stops that recursion.
    if (!m_document || m_applying)
        return;
    m_applying = true;
    QTextDocument *doc = m_document->textDocument();
    // characterCount() includes the closing paragraph separator, which is not a position to select
    // past. "Hello" counts 6, so `end` is 5.
    const int end = doc->characterCount() - 1;
    // A negative count shows everything, and one beyond the text is cut to its end. With 2 units
    // of "Hello", positions 0 to 2 get the colour and 2 to 5 turn transparent.
    const int shown = m_visible < 0 ? end : std::clamp(m_visible, 0, end);
    QTextCursor cursor(doc);
    QTextCharFormat visible, hidden;
    visible.setForeground(m_color);
    hidden.setForeground(Qt::transparent);
    hidden.clearBackground();
    cursor.setPosition(0);
    cursor.setPosition(shown, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(visible);
    cursor.setPosition(shown);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(hidden);
    m_applying = false;
}

// Draws the text in its plain colour first, so it stays readable wherever the band is, then
// brightens the glyphs under the band.
void paintShimmerText(QPainter &painter, const QSizeF &size, const QString &text, const QFont &font,
                      const QColor &color, double phase, bool band)
{
    QTextLayout layout(text, font);
    layoutText(layout, size.width());
    painter.save();
    painter.setPen(color);
    layout.draw(&painter, QPointF(0, 0));
    const double width = size.width();
    const double x = shimmerBandX(phase, width);
    // Skips the second drawing when the band, half the width long, lies wholly to the left or
    // right of the text.
    if (band && width > 0 && x + 0.5 * width > 0 && x < width) {
        // The band is the glyphs drawn again with a gradient pen, added to what is below.
        QLinearGradient gradient(QPointF(x, 0), QPointF(x + 0.5 * width, 0));
        gradient.setColorAt(0, QColor(255, 255, 255, 0));
        gradient.setColorAt(0.5, QColor(255, 255, 255, int(std::lround(0.28 * 255))));
        gradient.setColorAt(1, QColor(255, 255, 255, 0));
        QTextLayout::FormatRange all;
        all.start = 0;
        all.length = int(text.size());
        all.format.setForeground(QBrush(gradient));
        // Adds the band's light to the pixels already there, so the glyphs brighten instead of
        // being painted over. The closing restore() removes this mode and the clip for the
        // painter's next user.
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        painter.setClipRect(QRectF(x, 0, 0.5 * width, size.height()));
        layout.draw(&painter, QPointF(0, 0), {all});
    }
    painter.restore();
}

ConversationShimmerText::ConversationShimmerText(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

// Measures the text anew and publishes its implicit size. It emits `changed` and asks for a
// repaint itself, so setters that call it do neither.
void ConversationShimmerText::relayout()
{
    QTextLayout layout(m_text, m_font);
    // Before the item has a width the text is measured unwrapped, which gives a natural width to
    // size the item from.
    const double height = layoutText(layout, width() > 0 ? width() : 1e6);
    // Only the first line is measured, so for wrapped text this is that line's width, not the
    // widest one's.
    setImplicitWidth(layout.lineCount() > 0 ? layout.lineAt(0).naturalTextWidth() : 0);
    setImplicitHeight(height);
    Q_EMIT changed();
    update();
}

void ConversationShimmerText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    relayout();
}

void ConversationShimmerText::setFont(const QFont &font)
{
    if (font == m_font)
        return;
    m_font = font;
    relayout();
}

void ConversationShimmerText::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT changed();
    update();
}

void ConversationShimmerText::setPhase(double phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    Q_EMIT changed();
    // The phase affects only the band, so with the band off an animated phase causes no repaints.
    if (m_band)
        update();
}

void ConversationShimmerText::setBand(bool band)
{
    if (band == m_band)
        return;
    m_band = band;
    Q_EMIT changed();
    update();
}

void ConversationShimmerText::paint(QPainter *painter)
{
    paintShimmerText(*painter, size(), m_text, m_font, m_color, m_phase, m_band);
}

} // namespace vesko::motion

#include "moc_conversationtextviews.cpp"
