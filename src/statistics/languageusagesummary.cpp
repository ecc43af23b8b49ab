/*
 * Adds up words and recordings per normalised language code, chooses one of the two as the measure
 * for all rows, and sorts the rows by their share of it. Server totals come first; transcripts are
 * counted only when those leave nothing. The naming functions then ask ICU for Russian names and
 * fall back to the upper-cased code, and the text functions format counts and shares.
 */
#include "languageusagesummary.h"

#include <shared/formatting.h>

#include "icuformats.h"
#include "icustrings.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <algorithm>
#include <memory>

namespace vesko::statistics {

namespace {

using namespace icu_text;

icu::Locale localeOf(const QString &code)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(code.toStdString(), status);
    return U_FAILURE(status) ? icu::Locale() : locale;
}

/// The ru_RU name of the language alone; empty when ICU has none for it.
QString languageName(const icu::Locale &locale)
{
    // A locale can lack a language part; there is then nothing to look up.
    if (!*locale.getLanguage())
        return {};
    icu::UnicodeString name;
    locale.getDisplayLanguage(russian(), name);
    const QString text = fromICU(name);
    // Without data ICU answers with the code itself.
    return text.compare(QString::fromLatin1(locale.getLanguage()), Qt::CaseInsensitive) == 0 ? QString() : text;
}

// Takes a fraction, since ICU's percent format multiplies by 100 itself: 0.623 with one digit
// gives "62,3 %".
QString percent(double value, int maximumFractionDigits)
{
    const icu::NumberFormat *format = russianPercentFormat(maximumFractionDigits);
    if (!format)
        return QString::number(value * 100) + QStringLiteral(" %");
    icu::UnicodeString out;
    format->format(value, out);
    return fromICU(out);
}

} // namespace

QString LanguageUsageSummary::normalizedCode(const QString &code)
{
    // These codes are the keys of the totals, so " en_US" and "en-us" have to come out the same to
    // share one row.
    const QString normal = code.trimmed().replace(u'_', u'-').toLower();
    if (normal.isEmpty() || normal == u"auto" || normal == u"unknown" || normal == u"und")
        return QStringLiteral("und");
    return normal;
}

LanguageUsageSummary::LanguageUsageSummary(const std::optional<std::map<QString, UserStatsResponse::LanguageStat>> &serverStats,
                                           const std::vector<SharedTranscriptSnapshot> &transcripts)
{
    std::map<QString, std::pair<qint64, qint64>> totals;
    if (serverStats) {
        for (const auto &[code, stat] : *serverStats) {
            // An entry counts if either figure is positive; a negative partner is then taken as 0
            // so that it cannot lower a merged total.
            if (stat.words <= 0 && stat.count <= 0)
                continue;
            auto &entry = totals[normalizedCode(code)];
            entry.first += std::max<qint64>(stat.words, 0);
            entry.second += std::max<qint64>(stat.count, 0);
        }
    }
    // Has to be read before the fallback fills the same map. Server statistics without a usable
    // entry count as none.
    isLifetime = !totals.empty();
    if (totals.empty()) {
        for (const auto &transcript : transcripts) {
            if (transcript.status != u"deleted")
                ++totals[normalizedCode(transcript.language)].second;
        }
    }
    // One word anywhere switches all rows to words, so a language with 5 recordings but no words
    // keeps its row with share 0. Transcripts add recordings only, so the fallback always measures
    // by those. With 300 and 100 words the shares are 0.75 and 0.25.
    usesWords = std::any_of(totals.begin(), totals.end(), [](const auto &e) { return e.second.first >= 1; });
    double total = 0;
    for (const auto &[code, entry] : totals)
        total += double(usesWords ? entry.first : entry.second);
    for (const auto &[code, entry] : totals) {
        const double part = double(usesWords ? entry.first : entry.second);
        rows.push_back(Row{code, entry.first, entry.second, total > 0 ? part / total : 0});
    }
    // The map already yields codes in ascending order; a stable sort keeps it among equals.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.fraction > b.fraction; });
}

QString LanguageUsageSummary::Row::displayName() const
{
    if (code == u"und")
        return QStringLiteral("Язык не определён");
    const icu::Locale locale = localeOf(code);
    QString name;
    // The language name only tests whether ICU knows the language; the text shown is the full
    // name, which also carries a region if the code has one.
    if (!languageName(locale).isEmpty()) {
        icu::UnicodeString full;
        locale.getDisplayName(russian(), full);
        name = fromICU(full);
    }
    if (name.isEmpty())
        name = code.toUpper();
    // Needs a non-empty code. The constructor's rows have one, as normalizedCode() turns an empty
    // code into "und".
    name[0] = name[0].toUpper();
    return name;
}

QString LanguageUsageSummary::cardName(const QString &code)
{
    if (code == u"und")
        return QStringLiteral("Язык не определён");
    QString name = languageName(localeOf(code));
    if (name.isEmpty())
        return code.toUpper();
    // Empty pieces between double spaces are kept, so joining restores the original spacing.
    QStringList words = name.split(u' ');
    for (QString &word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(u' ');
}

QString LanguageUsageSummary::countText(qint64 words, qint64 recordings, bool usesWords)
{
    const qint64 n = usesWords ? words : recordings;
    // The form follows the Russian rule: 1 and 21 take "слово", 3 takes "слова", 11 takes "слов".
    const QString form = usesWords ? russianPlural(n, QStringLiteral("слово"), QStringLiteral("слова"), QStringLiteral("слов"))
                                   : russianPlural(n, QStringLiteral("диктовка"), QStringLiteral("диктовки"), QStringLiteral("диктовок"));
    return groupedRussianNumber(n) + u' ' + form;
}

QString LanguageUsageSummary::shareText(double fraction)
{
    // Without this a share of 0.0004 would round to zero and look unused. An exact 0 goes on to
    // the formatter.
    if (fraction > 0 && fraction < 0.001)
        return QStringLiteral("<0,1 %");
    return percent(fraction, 1);
}

// Each share is rounded alone, so a column need not add up to 100: three equal thirds show 33
// each.
QString LanguageUsageSummary::wholePercentText(double fraction) { return percent(fraction, 0); }

} // namespace vesko::statistics
