#pragma once
// @brief The text styles of dictated text and the keyboard's automatic-stop choice.
//
// Both are coded as their raw texts, matched exactly (case-sensitive); enumFromRaw() gives
// nothing for any other text and enumAllCases() lists them in case order.

#include "recordcodingfwd.h"

#include <QHash>
#include <QString>

namespace vesko {

enum class SharedTextStyle { raw, clean, formal, emoji, brief, warcraft, papuas, yoda, custom };

enum class SharedFlowAutoStopOption { immediate, minutes5, minutes15, minutes60, hours3, never };

/// "Как есть", "Чистый текст", "Деловой", ...
QString sharedTextStyleTitle(SharedTextStyle style);

} // namespace vesko

template<>
struct vesko::coding::EnumNames<vesko::SharedTextStyle> {
    static constexpr std::array<std::u16string_view, 9> names = {
        u"raw", u"clean", u"formal", u"emoji", u"brief", u"warcraft", u"papuas", u"yoda", u"custom"};
};

template<>
struct vesko::coding::EnumNames<vesko::SharedFlowAutoStopOption> {
    static constexpr std::array<std::u16string_view, 6> names = {
        u"immediate", u"minutes5", u"minutes15", u"minutes60", u"hours3", u"never"};
};

namespace vesko {
inline size_t qHash(SharedTextStyle s, size_t seed = 0) { return ::qHash(coding::enumRaw(s), seed); }
inline size_t qHash(SharedFlowAutoStopOption s, size_t seed = 0) { return ::qHash(coding::enumRaw(s), seed); }
} // namespace vesko
