#pragma once
// User-perceived characters (grapheme clusters): the unit of every length limit of the forms.

#include <QString>

namespace vesko::account {

qsizetype graphemeCount(const QString &text);
/// The first `count` grapheme clusters of `text`.
QString graphemePrefix(const QString &text, qsizetype count);

} // namespace vesko::account
