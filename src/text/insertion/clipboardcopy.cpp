/*
 * Replaces the clipboard's content with one item and also offers the plain text to the Wayland
 * hook, when there is one.
 */
#include "clipboardcopy.h"

#include "insertionplatform.h"
#include "pasteoperation.h"

namespace vesko {

bool copyTextToClipboard(Clipboard &clipboard, const QString &text, const std::optional<QByteArray> &richText,
                         const WaylandCopy &waylandCopy)
{
    clipboard.clear();
    ClipboardItem item;
    item.formats.append({PasteOperation::plainTextType(), text.toUtf8()});
    if (richText)
        item.formats.append({PasteOperation::richTextType(), *richText});
    bool written = clipboard.writeItems({item});
    // Called even after a successful write, since either clipboard may be the one read.
    if (waylandCopy && waylandCopy(text))
        written = true;
    return written;
}

} // namespace vesko
