#pragma once
// @brief The brand symbol: one closed outline (a start point and 34 cubic segments) in a
// 510 × 280 design space, y down, centred on (255, 140); drawn filled, optionally bent by a
// VeskoSymbolWarp. The sidebar logo, the tray mark and the window's symbol all draw it.

#include "logomotion.h"

#include <QPainterPath>
#include <QRectF>

#include <vector>

namespace vesko::controls {

struct VeskoSymbolShape {
    /// The outline's 103 points, read once from its path text.
    static const std::vector<QPointF> &outline();
    /// Reads the numbers of a path text (runs of "0123456789.-") and pairs them into points.
    static std::vector<QPointF> parse(const char *text);
    /// The design point (x, y) bent by `warp` and placed in `rect` (scaled to fit, centred).
    static QPointF map(QPointF design, const QRectF &rect, const VeskoSymbolWarp &warp = {});
    /// The filled outline in `rect`.
    static QPainterPath path(const QRectF &rect, const VeskoSymbolWarp &warp = {});
};

} // namespace vesko::controls
