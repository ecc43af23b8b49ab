#pragma once
// @brief Text between Qt and ICU, and the ru_RU locale of the statistics' formats (sources of
// this area only).

#include <QString>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vesko::statistics::icu_text {

inline icu::UnicodeString toICU(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
}

inline QString fromICU(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

inline const icu::Locale &russian()
{
    static const icu::Locale locale("ru", "RU");
    return locale;
}

} // namespace vesko::statistics::icu_text
