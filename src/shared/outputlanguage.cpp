/*
 * Holds the fixed language table and answers lookups on it. find() scans the table, and both
 * normalizedID() and translationTarget() go through it, so a code absent from the table is treated
 * like no choice at all.
 */
#include "outputlanguage.h"

using namespace Qt::StringLiterals;

namespace vesko {

const std::array<TextOutputLanguage, 36> &TextOutputLanguage::all()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid. The array size must match the rows: one row too many does not compile, but a
    // missing one leaves a last entry with empty strings, which find() would match for an empty
    // code.
    static const std::array<TextOutputLanguage, 36> table = {{
        {u"ru"_s, u"Русский"_s, u"Russian"_s},
        {u"en"_s, u"English"_s, u"English"_s},
        {u"uk"_s, u"Українська"_s, u"Ukrainian"_s},
        {u"de"_s, u"Deutsch"_s, u"German"_s},
        {u"fr"_s, u"Français"_s, u"French"_s},
        {u"es"_s, u"Español"_s, u"Spanish"_s},
        {u"it"_s, u"Italiano"_s, u"Italian"_s},
        {u"pt"_s, u"Português"_s, u"Portuguese"_s},
        {u"pl"_s, u"Polski"_s, u"Polish"_s},
        {u"tr"_s, u"Türkçe"_s, u"Turkish"_s},
        {u"zh"_s, u"中文"_s, u"Chinese"_s},
        {u"ja"_s, u"日本語"_s, u"Japanese"_s},
        {u"ko"_s, u"한국어"_s, u"Korean"_s},
        {u"ar"_s, u"العربية"_s, u"Arabic"_s},
        {u"he"_s, u"עברית"_s, u"Hebrew"_s},
        {u"hi"_s, u"हिन्दी"_s, u"Hindi"_s},
        {u"nl"_s, u"Nederlands"_s, u"Dutch"_s},
        {u"sv"_s, u"Svenska"_s, u"Swedish"_s},
        {u"da"_s, u"Dansk"_s, u"Danish"_s},
        {u"no"_s, u"Norsk"_s, u"Norwegian"_s},
        {u"fi"_s, u"Suomi"_s, u"Finnish"_s},
        {u"cs"_s, u"Čeština"_s, u"Czech"_s},
        {u"sk"_s, u"Slovenčina"_s, u"Slovak"_s},
        {u"ro"_s, u"Română"_s, u"Romanian"_s},
        {u"hu"_s, u"Magyar"_s, u"Hungarian"_s},
        {u"el"_s, u"Ελληνικά"_s, u"Greek"_s},
        {u"bg"_s, u"Български"_s, u"Bulgarian"_s},
        {u"sr"_s, u"Српски"_s, u"Serbian"_s},
        {u"hr"_s, u"Hrvatski"_s, u"Croatian"_s},
        {u"ka"_s, u"ქართული"_s, u"Georgian"_s},
        {u"hy"_s, u"Հայերեն"_s, u"Armenian"_s},
        {u"kk"_s, u"Қазақша"_s, u"Kazakh"_s},
        {u"uz"_s, u"O\u02BBzbekcha"_s, u"Uzbek"_s},
        {u"vi"_s, u"Tiếng Việt"_s, u"Vietnamese"_s},
        {u"th"_s, u"ไทย"_s, u"Thai"_s},
        {u"id"_s, u"Bahasa Indonesia"_s, u"Indonesian"_s},
    }};
    return table;
}

std::optional<TextOutputLanguage> TextOutputLanguage::find(const std::optional<QString> &id)
{
    if (!id)
        return std::nullopt;
    for (const auto &entry : all()) {
        if (entry.id == *id)
            return entry;
    }
    return std::nullopt;
}

QString TextOutputLanguage::normalizedID(const std::optional<QString> &id)
{
    if (const auto entry = find(id))
        return entry->id;
    // Reached for no id, for "auto" itself and for an unknown code such as "xx".
    return QStringLiteral("auto");
}

std::optional<QString> TextOutputLanguage::translationTarget(const QString &source, const std::optional<QString> &output)
{
    const auto entry = find(output);
    // Source "ru" with output "en" gives "en"; output "ru" gives nothing, as the text is already
    // in that language. The source is not looked up, so one outside the table still gets a target.
    if (!entry || entry->id == source)
        return std::nullopt;
    return entry->id;
}

} // namespace vesko
