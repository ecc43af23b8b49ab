#pragma once
// @brief A text the person copies: one clipboard item with the plain text and, when given,
// its rich form after it, in place of whatever the clipboard held. A paste's own offer is
// PasteOperation's; this is the copy that stays.
//
//   copyTextToClipboard(clipboard, text, cache.richTextFor(text), &wayland::copyText);
//
// Vesko is an X11 client: in a Wayland session the X11 CLIPBOARD reaches native windows only
// where the compositor passes it on (GNOME does; KWin takes it only from an active X11 window,
// and a copy from the tray or one made while a native window has the focus has none). Where
// the compositor offers data-control, the Wayland clipboard is written too, with the plain text.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace vesko {

class Clipboard;

/// Puts text on the Wayland clipboard; false when this session has none that native windows
/// read (then the X11 CLIPBOARD alone serves them).
using WaylandCopy = std::function<bool(const QString &text)>;

/// Empties `clipboard` and writes `text` (and `richText`) to it, and `text` through
/// `waylandCopy` when given; false when neither took it.
bool copyTextToClipboard(Clipboard &clipboard, const QString &text, const std::optional<QByteArray> &richText = std::nullopt,
                         const WaylandCopy &waylandCopy = {});

} // namespace vesko
