/*
 * Blurs images and text in software and drives the change from one title to the next. The text
 * item paints directly while its radius is tiny; otherwise it draws into a padded image, blurs
 * that and draws it back shifted by the padding. Its setters ignore equal values, and those that
 * affect size go through relayout() to renew the implicit size. The title engine keeps the old and
 * the new title side by side while a spring runs from 0 to 1, and drops the old one at rest.
 */
#include "conversationblurfade.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vesko::motion {

// Written as a negated comparison so that a NaN radius also returns here.
void blurImage(QImage &image, double radius)
{
    if (!(radius > 0.25) || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The halving repeats while the radius is 6 or more and both sides have at least 8 pixels:
    // radius 24 goes to 12, 6 and then 3, blurred at an eighth of the size.
    if (radius >= 6 && image.width() >= 8 && image.height() >= 8) {
        // A wide blur loses nothing at half resolution and costs a quarter.
        const QSize full = image.size();
        QImage half = image.scaled(full / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        blurImage(half, radius / 2);
        image = half.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        return;
    }
    const int w = image.width(), h = image.height();
    // The radius is about two standard deviations; three box passes of this width approximate it.
    const double sigma = radius / 2;
    // Radius 4 gives sigma 2, sqrt(17) / 2 = 2.06, so half is 2 and the window spans 5 pixels.
    const int half = std::max(1, int(std::lround(std::sqrt(12 * sigma * sigma / 3 + 1) / 2)));
    const int span = 2 * half + 1;
    std::vector<quint32> line(std::size_t(std::max(w, h)));
    // sum / span as a multiply and a shift: the division dominated the pass.
    const quint64 reciprocal = ((quint64(1) << 32) + quint64(span) - 1) / quint64(span);
    const auto mean = [reciprocal](quint32 sum) { return quint32((quint64(sum) * reciprocal) >> 32); };
    const auto pass = [&](quint32 *start, int count, qsizetype stride) {
        // The line is copied first because the results overwrite it, and later windows still need
        // the original pixels.
        for (int i = 0; i < count; ++i)
            line[std::size_t(i)] = start[i * stride];
        quint32 sum[4] = {0, 0, 0, 0};
        const auto add = [&](quint32 p) {
            sum[0] += p & 0xff;
            sum[1] += (p >> 8) & 0xff;
            sum[2] += (p >> 16) & 0xff;
            sum[3] += p >> 24;
        };
        const auto remove = [&](quint32 p) {
            sum[0] -= p & 0xff;
            sum[1] -= (p >> 8) & 0xff;
            sum[2] -= (p >> 16) & 0xff;
            sum[3] -= p >> 24;
        };
        // Pixels beyond the ends count as transparent, yet the sum is still divided by the whole
        // span. With half 2, the first pixel of a long opaque line gets 3 * 255 / 5 = 153, which
        // is how edges fade.
        for (int i = 0; i <= half && i < count; ++i)
            add(line[std::size_t(i)]);
        for (int i = 0; i < count; ++i) {
            start[i * stride] = mean(sum[0]) | (mean(sum[1]) << 8) | (mean(sum[2]) << 16) | (mean(sum[3]) << 24);
            // The window slides after each write, so the cost per pixel does not depend on the
            // radius.
            const int out = i - half, in = i + half + 1;
            if (in < count)
                add(line[std::size_t(in)]);
            if (out >= 0)
                remove(line[std::size_t(out)]);
        }
    };
    auto *bits = reinterpret_cast<quint32 *>(image.bits());
    // Rows are stepped in pixels of four bytes, by the image's real line length rather than its
    // width.
    const qsizetype stride = image.bytesPerLine() / 4;
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < h; ++y)
            pass(bits + y * stride, w, 1);
        for (int x = 0; x < w; ++x)
            pass(bits + x, h, stride);
    }
}

ConversationBlurredText::ConversationBlurredText(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ConversationBlurredText::relayout()
{
    const QFontMetricsF metrics(m_font);
    // The implicit width is that of the unwrapped text, even when wrapping, so it does not depend
    // on the item's width.
    setImplicitWidth(metrics.horizontalAdvance(m_text));
    if (m_wrap && width() > 0)
        setImplicitHeight(metrics.boundingRect(QRectF(0, 0, width(), 1e6), Qt::TextWordWrap, m_text).height());
    else
        setImplicitHeight(metrics.height());
    Q_EMIT changed();
    update();
}

void ConversationBlurredText::setWrap(bool wrap)
{
    if (wrap == m_wrap)
        return;
    m_wrap = wrap;
    relayout();
}

void ConversationBlurredText::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Only a width change can move the line breaks. Ignoring height also keeps the implicit height
    // set by relayout() from starting another one.
    if (m_wrap && newGeometry.width() != oldGeometry.width())
        relayout();
}

void ConversationBlurredText::drawText(QPainter &painter, const QPointF &at) const
{
    painter.setFont(m_font);
    painter.setPen(m_color);
    // The wrapped form takes a top left corner, the single line a baseline; adding the ascent
    // makes both start at the same top edge.
    if (m_wrap && width() > 0)
        painter.drawText(QRectF(at, QSizeF(width(), 1e6)), Qt::TextWordWrap, m_text);
    else
        painter.drawText(at + QPointF(0, QFontMetricsF(m_font).ascent()), m_text);
}

void ConversationBlurredText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    relayout();
}

void ConversationBlurredText::setFont(const QFont &font)
{
    if (font == m_font)
        return;
    m_font = font;
    relayout();
}

void ConversationBlurredText::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT changed();
    update();
}

void ConversationBlurredText::setRadius(double radius)
{
    // NaN, infinite and negative values become 0. A NaN would differ from itself and signal a
    // change on every call, and paint() sizes its image by the radius.
    radius = std::isfinite(radius) ? std::max(0.0, radius) : 0.0;
    if (radius == m_radius)
        return;
    m_radius = radius;
    Q_EMIT changed();
    update();
}

void ConversationBlurredText::paint(QPainter *painter)
{
    if (m_radius <= 0.25) {
        drawText(*painter, QPointF(0, 0));
        return;
    }
    // Drawn into a picture with room for the blur, at device resolution.
    const double scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Radius 10 pads 15 points per side: an item 200 wide at scale 2 needs an image of 460 pixels,
    // blurred with 20.
    const double pad = std::ceil(m_radius * 1.5);
    QImage image(QSize(int(std::ceil((width() + 2 * pad) * scale)), int(std::ceil((height() + 2 * pad) * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The block ends this painter before blurImage() writes to the image.
        QPainter p(&image);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.scale(scale, scale);
        drawText(p, QPointF(pad, pad));
    }
    blurImage(image, m_radius * scale);
    painter->drawImage(QRectF(-pad, -pad, width() + 2 * pad, height() + 2 * pad), image);
}

ConversationMorphMotion::ConversationMorphMotion(QObject *parent)
    : ConversationMotion(parent)
{
}

// The first title appears at rest, with nothing to dissolve, even if it is empty. A change from B
// to C during the change from A to B makes B the previous title, and A is gone at once.
void ConversationMorphMotion::setTitle(const QString &title)
{
    const bool known = m_known;
    m_known = true;
    if (known && title == m_title)
        return;
    m_previous = known ? m_title : QString();
    m_title = title;
    if (known && !reduceMotion()) {
        // The jump back to 0 restarts the progress for the new pair of titles, wherever the last
        // spring had got to.
        m_motion.jump(0);
        m_motion.spring(MotionClock::now(), 1, {0.6, 0.86});
    } else {
        m_motion.jump(1);
        m_previous.clear();
    }
    Q_EMIT titleChanged();
    kick();
}

// Returns whether the spring is still running. The old title is cleared only once it has stopped,
// and with its own signal, as QML reads it through titleChanged.
bool ConversationMorphMotion::evaluate(double now)
{
    const double progress = m_motion.valueAt(now);
    if (progress != m_progress) {
        m_progress = progress;
        Q_EMIT progressChanged();
    }
    const bool moving = m_motion.runningAt(now);
    if (!moving && !m_previous.isEmpty()) {
        m_previous.clear(); // one label at rest, the latest title's
        Q_EMIT titleChanged();
    }
    return moving;
}

} // namespace vesko::motion

#include "moc_conversationblurfade.cpp"
