#pragma once
// @brief User-perceived characters (extended grapheme clusters): the unit of every length
// limit and character count the user sees. Positions are UTF-16 offsets.
//
//   if (graphemeCount(name) > 60) name = graphemePrefix(name, 60).toString();
#include <QStringView>

#include <vector>

namespace vesko {

/// The UTF-16 end of each character of `text`, in order.
std::vector<qsizetype> graphemeEnds(QStringView text);
qsizetype graphemeCount(QStringView text);
/// The first / last `count` characters; the whole text when it has no more. Every cut of
/// outside text goes through these, so none splits a character (a surrogate pair, an emoji
/// sequence, a letter and its marks).
QStringView graphemePrefix(QStringView text, qsizetype count);
QStringView graphemeSuffix(QStringView text, qsizetype count);
/// Whether `offset` lies between two characters (0 and the length do; outside the text does not).
bool isGraphemeBoundary(QStringView text, qsizetype offset);

} // namespace vesko
