#pragma once
// @brief Reading code points out of UTF-16 text: the one decoding of surrogate pairs.
//
//   for (qsizetype i = 0, width = 1; i < text.size(); i += width) {
//       const char32_t c = codePointAt(text, i, &width);
//       ...
//   }
#include <QStringView>

namespace vesko {

/// The code point at UTF-16 offset `i` of `text` (i < size) and the units it takes in
/// `width`: a high surrogate followed by a low one reads as one code point (2 units); every
/// other unit, a lone surrogate too, as itself (1).
inline char32_t codePointAt(QStringView text, qsizetype i, qsizetype *width)
{
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *width = 2;
        return QChar::surrogateToUcs4(unit, text[i + 1].unicode());
    }
    *width = 1;
    return unit;
}

} // namespace vesko
