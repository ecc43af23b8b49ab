#include "clipboardcopy.h"

#include "insertionplatform.h"
#include "pasteoperation.h"

namespace vesko {

bool copyTextToClipboard(Clipboard &clipboard, const QString &text, const std::optional<QByteArray> &richText)
{
    clipboard.clear();
    ClipboardItem item;
    item.formats.append({PasteOperation::plainTextType(), text.toUtf8()});
    if (richText)
        item.formats.append({PasteOperation::richTextType(), *richText});
    return clipboard.writeItems({item});
}

} // namespace vesko
