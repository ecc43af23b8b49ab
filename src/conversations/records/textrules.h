#pragma once
// Text rules shared by the record operations: what a word is, trimming, and the folding
// that compares texts without regard to case and diacritics (Ё against Е).

#include <QString>
#include <QStringList>

namespace vesko::textrules {

/// The runs of non-whitespace characters (Unicode whitespace, line breaks included).
QStringList words(const QString &text);
/// Without whitespace and line breaks at both ends.
QString trimmed(const QString &text);
/// Without spaces and tabs at both ends (line breaks stay).
QString trimmedSpacesAndTabs(const QString &text);
/// Case- and diacritic-insensitive form in the Russian locale: lower case, combining marks
/// dropped after canonical decomposition.
QString folded(const QString &text);
/// Appends the folded form of `text` to `out`, without allocating when `out` has room.
void appendFolded(QString &out, const QString &text);
/// The same form computed by ICU over the whole text; `folded` answers from a table of
/// single characters where that gives the same text.
QString icuFolded(const QString &text);

} // namespace vesko::textrules
