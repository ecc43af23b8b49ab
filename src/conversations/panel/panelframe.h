#pragma once
// @brief Where the floating recording panel goes: 340 wide, 14 px inside the bottom-right
// corner of the available area, at most 720 high; a saved frame is kept but pulled back inside
// the available area. Plain functions in Qt's screen coordinates (origin at the top left).
//
//   initialPanelFrame({0, 0, 1600, 1000})            // (1246, 266, 340, 720)
//   clampPanelFrame({1500, 900, 340, 720}, visible)  // moved back inside, 340 x 720
//   decodePanelFrame(u"10 20 340 600"_s)             // QRectF(10, 20, 340, 600)

#include <QRectF>
#include <QString>

#include <optional>

namespace vesko {

inline constexpr double kPanelWidth = 340;
inline constexpr double kPanelMargin = 14;
inline constexpr double kPanelMaxHeight = 720;
/// The autosave name of the panel's frame; stored under "NSWindow Frame " + the name.
inline constexpr const char *kPanelAutosaveName = "VeskoConversationRecording";

/// A first panel on `visible`: bottom right, 14 px from the right and bottom edges.
QRectF initialPanelFrame(const QRectF &visible);
/// `frame` pulled inside `visible`: never wider than it, never higher than it less 28.
QRectF clampPanelFrame(const QRectF &frame, const QRectF &visible);

/// "x y width height" (rounded to whole pixels); further numbers are ignored when read back.
QString encodePanelFrame(const QRectF &frame);
/// None for text that is not four numbers or has no area.
std::optional<QRectF> decodePanelFrame(const QString &text);

} // namespace vesko
