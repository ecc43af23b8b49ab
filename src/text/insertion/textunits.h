#pragma once
// UTF-16 ranges and user-perceived characters (grapheme clusters) of field values.

#include "atspiaccessibility.h"

#include <QList>
#include <QString>

namespace vesko::textunits {

/// Whether `offset` (UTF-16) is a character boundary of `text` (0 and the length are).
bool isCharacterBoundary(const QString &text, qint64 offset);
/// Whether the range lies inside `text` and both of its ends are character boundaries.
bool rangeFits(const QString &text, const AtspiTextRange &range);
/// The first / last `count` characters of `text`.
QString firstCharacters(const QString &text, int count);
QString lastCharacters(const QString &text, int count);
/// The number of characters of `text`.
int characterCount(const QString &text);
/// Unit-by-unit equality, without normalisation.
bool sameUnits(const QString &a, const QString &b);
/// The text as editors rewrite what they are given, for telling whether a paste shows: every
/// no-break space a space, every line end ("\r\n", "\r", U+2028, U+2029) a "\n". `origins`,
/// when given, receives for each unit of the result the unit of `text` it stands for, and
/// text.size() as its last entry.
QString foldRewrites(const QString &text, QList<qsizetype> *origins = nullptr);
qint64 commonPrefixLength(const QString &a, const QString &b);
qint64 commonSuffixLength(const QString &a, const QString &b);
/// Converts between code-point offsets (what AT-SPI speaks) and UTF-16 offsets.
qint64 codePointsToUnits(const QString &text, qint64 codePoints);
qint64 unitsToCodePoints(const QString &text, qint64 units);

} // namespace vesko::textunits
