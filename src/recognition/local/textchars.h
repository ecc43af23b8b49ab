/*
 * Converts between QString and UTF-32 strings, so that the text rules can index, cut and classify
 * whole code points; a character that takes two UTF-16 units in a QString is one element here.
 */
#pragma once
// Code-point helpers for the text rules of the recognizers (Cyrillic and Latin mostly).

#include <QString>

#include <string>

namespace vesko::localrecognition::textchars {

inline std::u32string codePoints(const QString &s)
{
    const QList<uint> ucs = s.toUcs4();
    return std::u32string(ucs.begin(), ucs.end());
}

inline QString fromCodePoints(const std::u32string &s)
{
    return QString::fromUcs4(s.data(), static_cast<qsizetype>(s.size()));
}

inline bool isUpper(char32_t c) { return QChar::isUpper(c); }
inline bool isLower(char32_t c) { return QChar::isLower(c); }
inline bool isLetter(char32_t c) { return QChar::isLetter(c); }
inline bool isNumber(char32_t c) { return QChar::isNumber(c); }
inline bool isSpace(char32_t c) { return QChar::isSpace(c); }

// Returns a string because a case mapping can grow: "ß" becomes "SS".
inline QString upper(char32_t c) { return fromCodePoints(std::u32string(1, c)).toUpper(); }
inline QString lower(char32_t c) { return fromCodePoints(std::u32string(1, c)).toLower(); }

} // namespace vesko::localrecognition::textchars
