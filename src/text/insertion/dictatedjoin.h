#pragma once
// @brief How a dictation joins the text already before the cursor: what goes in front of it
// and which trailing whitespace it replaces. Pure; characters are grapheme clusters.
//
//   joinDictatedText(u"Как дела"_s, u"Привет"_s)      // separator ". ", nothing replaced
//   joinDictatedText(u"Как дела"_s, u"Привет."_s)     // separator " "
//   joinDictatedText(u"Как дела"_s, u"Привет. "_s)    // no separator
//   joinDictatedText(u"Как дела"_s, u"Привет  "_s)    // no separator: the sentence goes on
//   joinDictatedText(u"как дела"_s, u"Я думаю, что"_s) // separator " ": an open clause
//   joinDictatedText(u"Как дела"_s, u"Привет\n"_s)    // nothing joined

#include <QString>

#include <optional>

namespace vesko {

struct DictatedTextJoin {
    QString text;                // the dictated text, unchanged
    QString separator;           // empty, " " or ". "
    QString replacedWhitespace;  // the trailing whitespace before the cursor the insertion replaces
};

/// Whether a dictation after `before` goes on with its sentence: the last word leaves a clause
/// open (a conjunction, a preposition, a comma word: «что», «и», «в», «чтобы», "and", "to"),
/// or the person typed a space after a word without a mark.
bool continuesSentence(const std::optional<QString> &before);

/// `before`: up to 2,000 characters before the cursor. A present, non-empty `selected` or
/// `after` means the dictation does not continue the text, and nothing is joined.
DictatedTextJoin joinDictatedText(const QString &text, const std::optional<QString> &before,
                                  const std::optional<QString> &selected = std::nullopt,
                                  const std::optional<QString> &after = std::nullopt);

} // namespace vesko
