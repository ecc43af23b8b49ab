#pragma once
// @brief Where the main window opens: its saved frame when that is sane and reachable, adapted
// to the screen that shows most of it, or a default size centred on the main screen.
//
// Coordinates are Qt's: origin at the top left of the virtual desktop, the rectangle being the
// window's content area. The saved frame is the text "x y width height" stored under
// "NSWindow Frame " + the autosave name; further numbers are ignored.

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

namespace vesko::shell {

struct WindowFrameDecision {
    /// The adapted saved frame, or nothing for the fallback.
    std::optional<QRect> frame;
    /// Fallback only: the content size, centred on `fallbackScreen` (nothing: no screen).
    QSize fallbackSize;
    std::optional<QRect> fallbackScreen;
    /// Fallback only: the saved entry is removed.
    bool removeSaved = false;
};

inline constexpr int kMainWindowMinWidth = 960;
inline constexpr int kMainWindowMinHeight = 640;

/// `screens` are the screens' available geometries in the system's order; `mainScreen` the index
/// of the primary screen (or -1).
WindowFrameDecision decideMainWindowFrame(const std::optional<QString> &saved, const QList<QRect> &screens, int mainScreen);

/// Where a shown window's content goes so that its whole frame (`margins` of title bar and
/// borders around `content`) lies on `area`: moved in, and made smaller down to `minimum` when
/// it is larger than the area; `content` itself when the frame already lies there. A window that
/// cannot shrink enough keeps its title bar on the area.
QRect fitFrameOnArea(const QRect &content, const QMargins &margins, const QRect &area, const QSize &minimum);

/// The text stored for a frame.
QString encodeWindowFrame(const QRect &frame);

/// The settings key of an autosave name.
inline QString windowFrameKey(const QString &autosaveName) { return QStringLiteral("NSWindow Frame ") + autosaveName; }

} // namespace vesko::shell
