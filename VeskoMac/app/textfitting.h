#pragma once
// @brief Fits a dictated text to the text before the insertion point: a capital first letter is
// lowered when the dictation continues a sentence, a space separates it from touching text, and
// one space follows it.
//
// Characters are extended grapheme clusters (ICU). Only ".", "!" and "?" end a sentence; the
// keep-case words (the dictionary's words and corrected forms) keep their capital, compared
// case-insensitively, as do acronyms and mixed-case names.
//
//   fitDictatedText(u"Как дела"_s, u"Привет,"_s, {})   // " как дела "

#include <QString>
#include <QStringList>

#include <optional>

namespace vesko::app {

QString fitDictatedText(const QString &text, const std::optional<QString> &precedingText, const QStringList &keepCaseWords);

} // namespace vesko::app
