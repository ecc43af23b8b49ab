/*
 * Asks CLD2 for a summary of the UTF-8 text and turns its verdict into a language code with a
 * probability.
 */
#include "languagerecognizer.h"

#include <cld2/public/compact_lang_det.h>

#include <algorithm>

namespace vesko {

std::optional<LanguageHypothesis> dominantLanguage(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.trimmed().isEmpty())
        return std::nullopt;
    CLD2::Language languages[3];
    int percents[3] = {0, 0, 0};
    int textBytes = 0;
    bool reliable = false;
    const CLD2::Language top = CLD2::DetectLanguageSummary(utf8.constData(), int(utf8.size()), true, languages,
                                                           percents, &textBytes, &reliable);
    if (top == CLD2::UNKNOWN_LANGUAGE || top == CLD2::TG_UNKNOWN_LANGUAGE)
        return std::nullopt;
    double probability = double(percents[0]) / 100.0;
    // percents[0] belongs to languages[0], so it says nothing about a different top language.
    if (languages[0] != top)
        probability = 0;
    // An unreliable 95 percent answer becomes 0.59 and fails the 0.6 test in
    // resolvedTranslationSource().
    if (!reliable)
        probability = std::min(probability, 0.59);
    return LanguageHypothesis{QString::fromLatin1(CLD2::LanguageCode(top)), probability};
}

} // namespace vesko
