#pragma once
// @brief A text the person copies: one clipboard item with the plain text and, when given,
// its rich form after it, in place of whatever the clipboard held. A paste's own offer is
// PasteOperation's; this is the copy that stays.
//
//   copyTextToClipboard(clipboard, text, cache.richTextFor(text));

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesko {

class Clipboard;

/// Empties `clipboard` and writes `text` (and `richText`) to it; false when the write failed.
bool copyTextToClipboard(Clipboard &clipboard, const QString &text, const std::optional<QByteArray> &richText = std::nullopt);

} // namespace vesko
