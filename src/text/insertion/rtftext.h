#pragma once
// A small RTF reader: the plain text of a document and where that text starts and ends in
// the source, so that unstyled text can be put around it without touching its styles.

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesko::rtf {

struct PlainText {
    QString text;
    qsizetype firstTextOffset = -1; // byte offset where the first character's markup begins
    qsizetype endTextOffset = -1;   // byte offset just after the last character's markup
};

/// The document's plain text; none when the bytes are not an RTF document.
std::optional<PlainText> plainText(const QByteArray &rtf);
/// Puts `before` and `after` (whitespace) around the document's text, unstyled.
std::optional<QByteArray> wrapText(const QByteArray &rtf, const QString &before, const QString &after);

} // namespace vesko::rtf
