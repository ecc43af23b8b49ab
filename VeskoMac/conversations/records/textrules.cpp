/*
 * Splits, trims and folds text for comparison. Folding lower-cases by Russian rules, decomposes
 * with ICU and drops the combining accents, so "Ё" and "е" compare equal.
 */
#include "textrules.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vesko::textrules {

QStringList words(const QString &text)
{
    QStringList result;
    qsizetype start = -1;
    // The index runs one past the end, where an assumed space closes an open word: "a bc" yields
    // "a" at 1 and "bc" at 4.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (!space && start < 0)
            start = i;
        if (space && start >= 0) {
            result.append(text.mid(start, i - start));
            start = -1;
        }
    }
    return result;
}

QString trimmed(const QString &text) { return text.trimmed(); }

QString trimmedSpacesAndTabs(const QString &text)
{
    // No-break spaces count as blank too, while line breaks stay, unlike in trimmed().
    auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

QString folded(const QString &text)
{
    icu::UnicodeString u(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    u.toLower(icu::Locale("ru", "RU"));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    // If ICU fails, the result is merely lower-cased and keeps its accents.
    if (U_FAILURE(status))
        return QString(reinterpret_cast<const QChar *>(u.getBuffer()), u.length());
    icu::UnicodeString decomposed = nfd->normalize(u, status);
    if (U_FAILURE(status))
        return QString(reinterpret_cast<const QChar *>(u.getBuffer()), u.length());
    QString result;
    result.reserve(decomposed.length());
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        // "й" arrives here as "и" plus a breve; the breve is skipped, so it folds to "и".
        if (u_charType(c) == U_NON_SPACING_MARK)
            continue;
        result.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1));
    }
    return result;
}

} // namespace vesko::textrules
