/*
 * Decides where windows go so that they stay reachable when screens change. decideMainWindowFrame
 * parses the saved text, picks the screen it overlaps most and fits the frame there; unreadable
 * text or too little visible area leads to fallback(), which proposes a size and asks for the
 * saved value to be removed. fitFrameOnArea does a similar job for a window whose decoration
 * margins are known. encodeWindowFrame writes the text form that parseFrame reads.
 */
#include "windowframe.h"

#include <QRectF>

#include <algorithm>
#include <cmath>

namespace vesko::shell {

namespace {

constexpr double kLimit = 100000;
constexpr double kMinVisibleWidth = 160;
constexpr double kMinVisibleHeight = 120;
constexpr double kTitleStripHeight = 28;
constexpr double kMinTitleWidth = 120;

std::optional<QRectF> parseFrame(const QString &text)
{
    // Only the first four pieces count; anything after them is ignored. A piece that is not a
    // number is skipped, which leaves fewer than four values and rejects the text below.
    const QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(0, 4);
    QList<double> numbers;
    for (const QString &piece : pieces) {
        bool ok = false;
        const double value = piece.toDouble(&ok);
        if (ok)
            numbers.append(value);
    }
    if (numbers.size() != 4)
        return std::nullopt;
    for (double n : numbers) {
        if (!std::isfinite(n) || std::abs(n) >= kLimit)
            return std::nullopt;
    }
    if (numbers[2] <= 0 || numbers[3] <= 0)
        return std::nullopt;
    return QRectF(numbers[0], numbers[1], numbers[2], numbers[3]);
}

double area(const QRectF &r) { return r.isEmpty() ? 0 : r.width() * r.height(); }

// A 1920 by 1080 screen gives 1880 by 1040 after the 40 pixel allowance, then 1220 by 800 after
// clamping. An invalid main screen index falls back to the first screen. The minimum size wins on
// a small screen, so the result may exceed it.
WindowFrameDecision fallback(const QList<QRect> &screens, int mainScreen)
{
    WindowFrameDecision d;
    d.removeSaved = true;
    QSize size(1240, 800);
    if (!screens.isEmpty()) {
        const QRect screen = screens.value(mainScreen >= 0 && mainScreen < screens.size() ? mainScreen : 0);
        d.fallbackScreen = screen;
        size = QSize(screen.width() - 40, screen.height() - 40);
    }
    d.fallbackSize = QSize(std::clamp(size.width(), kMainWindowMinWidth, 1220), std::clamp(size.height(), kMainWindowMinHeight, 800));
    return d;
}

} // namespace

WindowFrameDecision decideMainWindowFrame(const std::optional<QString> &saved, const QList<QRect> &screens, int mainScreen)
{
    if (!saved)
        return fallback(screens, mainScreen);
    const auto frame = parseFrame(*saved);
    if (!frame)
        return fallback(screens, mainScreen);

    // The screen showing most of the frame; ties keep the earlier screen.
    int chosen = -1;
    double best = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const double a = area(QRectF(screens[i]).intersected(*frame));
        // The first screen is taken even with no overlap, so chosen stays negative only when the
        // list is empty. A frame off all screens is turned away by the visibility test below.
        if (chosen < 0 || a > best) {
            chosen = i;
            best = a;
        }
    }
    if (chosen < 0)
        return fallback(screens, mainScreen);
    const QRectF v(screens[chosen]);
    const QRectF visible = v.intersected(*frame);
    if (visible.width() < kMinVisibleWidth || visible.height() < kMinVisibleHeight)
        return fallback(screens, mainScreen);

    // The minimum is applied first and the screen's size last, so a screen smaller than the
    // minimum still bounds the window.
    const double width = std::min(v.width(), std::max(frame->width(), double(kMainWindowMinWidth)));
    const double height = std::min(v.height(), std::max(frame->height(), double(kMainWindowMinHeight)));
    // On an area from 0 to 1920, a window 1000 wide saved at 1500 moves to 920, where its right
    // edge meets the area's.
    const double x = std::max(v.left(), std::min(v.left() + v.width() - width, frame->left()));
    // Keep the top edge where it was whenever it fits; a top above the area moves down to it.
    const double top = std::min(v.top() + v.height() - height, std::max(v.top(), frame->top()));
    const QRectF adapted(x, top, width, height);

    const QRectF strip(adapted.left(), adapted.top(), adapted.width(), kTitleStripHeight);
    if (v.intersected(strip).width() < kMinTitleWidth)
        return fallback(screens, mainScreen);
    WindowFrameDecision d;
    d.frame = adapted.toRect();
    return d;
}

// Margins count towards the fit, but the result is the content rectangle. Take an area of 1000 by
// 700 at the origin, margins of 10 with 30 on top, a minimum of 800 by 600 and content of 1200 by
// 800 at (100, 100): the content becomes 980 by 660 at (10, 30). An empty area changes nothing.
QRect fitFrameOnArea(const QRect &content, const QMargins &margins, const QRect &area, const QSize &minimum)
{
    const QRect frame = content.marginsAdded(margins);
    if (area.contains(frame) || area.isEmpty())
        return content;
    // The minimum is applied last here, so it holds even when the frame then overflows the area.
    const int width = std::max(minimum.width(), std::min(content.width(), area.width() - margins.left() - margins.right()));
    const int height = std::max(minimum.height(), std::min(content.height(), area.height() - margins.top() - margins.bottom()));
    const int frameWidth = width + margins.left() + margins.right();
    const int frameHeight = height + margins.top() + margins.bottom();
    // The frame's top left moves in only as far as needed; too large, it sits at the area's top left.
    const int left = std::max(area.left(), std::min(frame.left(), area.left() + area.width() - frameWidth));
    const int top = std::max(area.top(), std::min(frame.top(), area.top() + area.height() - frameHeight));
    return QRect(left + margins.left(), top + margins.top(), width, height);
}

// Space-separated integers in the order x, y, width, height, which parseFrame relies on.
QString encodeWindowFrame(const QRect &frame)
{
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

} // namespace vesko::shell
