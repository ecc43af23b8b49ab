#pragma once
// @brief The dominant language of a text, through libcld2 (the Compact Language Detector).
//
// The hypothesis's probability is the share of the text that CLD2 gives the top language
// (percent / 100). When CLD2 itself calls its answer unreliable the probability is capped
// below 0.6, the confidence at which a language counts as recognised.

#include <QString>

#include <optional>

namespace vesko {

struct LanguageHypothesis {
    QString language; ///< ISO 639-1 where there is one ("ru", "en", "zh-Hant", ...)
    double probability = 0;
};

/// Nothing for an empty text or when CLD2 knows no language for it.
std::optional<LanguageHypothesis> dominantLanguage(const QString &text);

} // namespace vesko
