#pragma once
// @brief The text terms shared by dictionary correction and the correction tracker.
//
// - White space: every Unicode white-space character, line breaks included (QChar::isSpace).
// - Punctuation: the Unicode punctuation categories (QChar::isPunct).
// - Character: a user-perceived character (extended grapheme cluster, QTextBoundaryFinder);
//   two characters are equal when canonically equivalent, which is why texts are brought to
//   NFC before their characters are compared.
// Positions are UTF-16 offsets.

#include <support/codepoints.h>
#include <support/graphemes.h>

#include <QString>
#include <QStringView>

#include <vector>

namespace vesko::textterms {

struct Span {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype size() const { return end - start; }
    bool operator==(const Span &) const = default;
};

bool isWhitespace(char32_t c);
bool isPunctuation(char32_t c);

using vesko::codePointAt;

/// The non-empty runs between white space, in order.
std::vector<Span> splitOnWhitespace(QStringView text);
/// True for the empty text too.
bool isAllPunctuation(QStringView text);
/// `text` without its leading and trailing punctuation.
QStringView trimPunctuation(QStringView text);
/// The longest prefix / suffix made of punctuation.
QStringView leadingPunctuation(QStringView text);
QStringView trailingPunctuation(QStringView text);

/// NFC, skipping the work for text that is already composed (Latin and Cyrillic letters).
QString composed(const QString &text);
/// Phrase normal form: NFC, split on white space, joined with one space, lower-cased.
QString phraseNormalForm(const QString &text);

using vesko::graphemeCount;
using vesko::graphemeEnds;
/// The characters of `text`.
std::vector<QStringView> graphemes(QStringView text);
/// The offset `count` characters after / before `from` (clamped to the text).
qsizetype advanceGraphemes(QStringView text, qsizetype from, qsizetype count);
qsizetype retreatGraphemes(QStringView text, qsizetype from, qsizetype count);

} // namespace vesko::textterms
