/*
 * Pure helpers that turn numbers and sizes into the texts, keys and positions the dialogue views
 * show. None keeps state, and inputs such as NaN durations or out-of-range marks are clamped to
 * something drawable.
 */
#include "dialoguetexts.h"

#include <conversations/records/conversationtexts.h>
#include <conversations/records/textrules.h>

#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace vesko::editing {

QString turnLengthText(const ConversationTurn &turn)
{
    const double span = turn.end - turn.start;
    // llround has no defined result for NaN or infinity, so those become 0 and then 1. A span of
    // 0.4 also shows as 1.
    long long s = std::isfinite(span) ? std::llround(span) : 0;
    if (s < 1)
        s = 1;
    if (s >= 60) {
        char buffer[48];
        // Seconds are padded to two digits: 125 gives "2 мин 05 с". Rounding came first, so 59.6
        // reads "1 мин 00 с".
        std::snprintf(buffer, sizeof buffer, "%lld мин %02lld с", s / 60, s % 60);
        return QString::fromUtf8(buffer);
    }
    return QString::number(s) + QStringLiteral(" с");
}

QString turnKey(const ConversationTurn &turn)
{
    if (turn.uid)
        return *turn.uid;
    char buffer[64];
    // Without a uid, a start of 12.5 gives "12.500", and turns that start within the same printed
    // millisecond share a key.
    std::snprintf(buffer, sizeof buffer, "%.3f", turn.start);
    return QString::fromLatin1(buffer);
}

QStringList turnWords(const QString &text) { return textrules::words(text); }

QString markText(double mark) { return QStringLiteral("Отметка · ") + conversationClockText(mark); }

double playerBarLength(double playerDuration, double recordDuration)
{
    const double length = std::max(std::isfinite(playerDuration) ? playerDuration : 0,
                                   std::isfinite(recordDuration) ? recordDuration : 0);
    // The floor keeps the scale above zero, since mark positions are divided by it.
    return length <= 0.1 ? 0.1 : length;
}

double markTickX(double mark, double length, double width)
{
    double f = length > 0 ? mark / length : 1;
    // NaN fails every comparison, so it needs its own test; it lands at the right end.
    if (!std::isfinite(f) || f > 1)
        f = 1;
    if (f < 0)
        f = 0;
    // The tick keeps 8 from either edge: mark 30 of 120 on a width of 216 gives 200 × 0.25 + 8 =
    // 58.
    return (width - 16) * f + 8;
}

QString rateText(double rate)
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%g", rate);
    // snprintf follows LC_NUMERIC; the product's texts never take a decimal comma.
    QString text = QString::fromLatin1(buffer);
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text + QStringLiteral("×");
}

FlowPlacement flowLayout(const QList<QSizeF> &sizes, double spacing, std::optional<double> width)
{
    const double limit = width.value_or(400);
    FlowPlacement placement;
    double x = 0, y = 0, lineHeight = 0;
    for (const QSizeF &size : sizes) {
        // Testing x > 0 keeps an oversized first child on its line instead of leaving an empty one
        // above. With limit 100, spacing 8 and widths 40, 50, 30, the second starts at 48 and ends
        // at 98, and the third would start at 106, so it wraps.
        if (x > 0 && x + size.width() > limit) {
            y += lineHeight + spacing;
            x = 0;
            lineHeight = 0;
        }
        placement.positions.append(QPointF(x, y));
        lineHeight = std::max(lineHeight, size.height());
        x += size.width() + spacing;
    }
    // The width reported is the limit, not the widest line.
    placement.size = QSizeF(limit, y + lineHeight);
    return placement;
}

QString correctionQuestion(const QString &wrong, const QString &right)
{
    return QStringLiteral("Запомнить «") + right + QStringLiteral("» вместо «") + wrong + QStringLiteral("»?");
}

} // namespace vesko::editing
