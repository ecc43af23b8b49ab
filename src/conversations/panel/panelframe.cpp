/*
 * Places the panel on a screen's available area and turns its frame into text and back, with plain
 * functions that keep no state.
 */
#include "panelframe.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace vesko {

QRectF initialPanelFrame(const QRectF &visible)
{
    const double height = std::min(visible.height() - 2 * kPanelMargin, kPanelMaxHeight);
    return {visible.right() - kPanelWidth - kPanelMargin, visible.bottom() - kPanelMargin - height, kPanelWidth, height};
}

// The width goes back to 340, or to the area's width if that is less, whatever `frame` had. On a
// 1600 x 1000 area, (1500, 900, 340, 720) moves to x = 1600 - 340 = 1260 and y = 1000 - 720 = 280:
// the margin limits the height here, not the position.
QRectF clampPanelFrame(const QRectF &frame, const QRectF &visible)
{
    const double width = std::min(visible.width(), kPanelWidth);
    const double height = std::min(visible.height() - 2 * kPanelMargin, frame.height());
    const double x = std::min(std::max(frame.left(), visible.left()), visible.right() - width);
    const double y = std::min(std::max(frame.top(), visible.top()), visible.bottom() - height);
    return {x, y, width, height};
}

QString encodePanelFrame(const QRectF &frame)
{
    return QStringLiteral("%1 %2 %3 %4")
        .arg(std::lround(frame.x()))
        .arg(std::lround(frame.y()))
        .arg(std::lround(frame.width()))
        .arg(std::lround(frame.height()));
}

std::optional<QRectF> decodePanelFrame(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 4)
        return std::nullopt;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toDouble(&ok);
        if (!ok || !std::isfinite(values[i]) || std::abs(values[i]) > 1e6)
            return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRectF(values[0], values[1], values[2], values[3]);
}

} // namespace vesko
