#pragma once
// @brief Text put into a field through its EditableText interface, for fields that keys and
// the clipboard cannot reach or that cannot confirm a paste.
//
// AT-SPI's InsertText takes a position in characters and a length whose unit each toolkit
// reads its own way: Qt in UTF-16 units, GTK 4 and every toolkit behind ATK (GTK 3,
// LibreOffice, Firefox, Chromium) in bytes of the UTF-8 text. Runs on the accessibility worker.
//
//   const auto error = EditableInsertion::insert(field, AtspiTextRange{6, 0}, QStringLiteral("ёжик "));

#include "atspiaccessibility.h"

#include <QString>

namespace vesko::EditableInsertion {

/// The toolkit of an application as AT-SPI's Application interface names it.
struct Toolkit {
    QString name;    ///< ToolkitName: "GTK", "Qt", "gtk" (LibreOffice), "Gecko", "Chromium", …
    QString version; ///< Version: "3.24.38", "6.4.2", …
};

/// The length InsertText must be given for `text` in this toolkit.
qint32 insertLength(const Toolkit &toolkit, const QString &text);

/// What the "insert-text" write carries: the range to replace (UTF-16) and its text.
struct Insertion {
    AtspiTextRange range;
    QString text;
};

/// Replaces `range` (UTF-16, empty for the caret) of the field's text with `text`, through
/// the "insert-text" write; success once the field accepted both calls.
AtspiError insert(const AtspiElement &field, const AtspiTextRange &range, const QString &text);

} // namespace vesko::EditableInsertion

Q_DECLARE_METATYPE(vesko::EditableInsertion::Insertion)
