#pragma once
// Helpers the conversation screens share for drawing people and search results: the initials
// in a round avatar and the marked occurrences of a search text.

#include <QList>
#include <QString>

namespace vesko {

/// One or two upper-case letters (grapheme clusters) for a person's or voice's avatar: the
/// first letters of the first two pieces between U+0020 spaces (tabs and line breaks are no
/// separators); "?" when the name has no piece.
QString personInitials(const QString &name);

/// A run of UTF-16 code units in a text.
struct HighlightRange {
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const HighlightRange &, const HighlightRange &) = default;
};

/// Every non-overlapping occurrence of the query (trimmed of spaces and line breaks) in the
/// text, ignoring letter case and diacritics (ё matches е) in every locale alike, as ranges of
/// the original text. A blank query marks nothing.
QList<HighlightRange> highlightedText(const QString &text, const QString &query);

/// The text as escaped styled text with each match between "<mark>" and "</mark>", which the
/// view turns into its highlight for Text.StyledText; the text itself never reaches the view as
/// markup, so the markers are its only tags.
QString highlightedMarkup(const QString &text, const QString &query);

} // namespace vesko
