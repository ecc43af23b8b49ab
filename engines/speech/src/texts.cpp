/*
 * Joins recognized texts, normalizes words for comparison and removes spoken hesitations. The
 * public functions decode UTF-8 into code points, work on those so that one element is one code
 * point, and encode the result again. Case and character classes come from ICU, so Cyrillic is
 * handled like Latin. Most helpers take views into the caller's string and must not outlive it.
 */
#include "speech/texts.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace speech {

namespace {

// ---- Code points ----------------------------------------------------------------------

/// Invalid UTF-8 becomes U+FFFD, one per bad sequence.
std::u32string codePoints(std::string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    const auto *bytes = reinterpret_cast<const uint8_t *>(s.data());
    const int32_t length = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT moves i past the sequence and sets c negative when it is malformed.
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string utf8(std::u32string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        uint8_t buffer[U8_MAX_LENGTH];
        int32_t n = 0;
        // This macro checks nothing: the input must be valid code points, as codePoints and mapped
        // produce them.
        U8_APPEND_UNSAFE(buffer, n, static_cast<UChar32>(c));
        out.append(reinterpret_cast<const char *>(buffer), static_cast<size_t>(n));
    }
    return out;
}

bool isUpper(char32_t c) { return u_isupper(static_cast<UChar32>(c)); }
bool isLetter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }
// Covers every Unicode number category, so "½" and "Ⅳ" count as well as decimal digits.
bool isNumber(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0; }
bool isSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

/// Full case mapping of the root locale ("ß" upper-cases to "SS").
std::u32string mapped(std::u32string_view s, bool upper)
{
    std::u16string in;
    in.reserve(s.size());
    for (char32_t c : s) {
        UChar units[U16_MAX_LENGTH];
        int32_t n = 0;
        U16_APPEND_UNSAFE(units, n, static_cast<UChar32>(c));
        in.append(reinterpret_cast<const char16_t *>(units), static_cast<size_t>(n));
    }
    // A full mapping can turn one unit into three: "ΐ" upper-cases to a letter and two combining
    // marks.
    std::u16string out(in.size() * 3 + 4, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const auto *source = reinterpret_cast<const UChar *>(in.data());
    auto *target = reinterpret_cast<UChar *>(out.data());
    const int32_t capacity = static_cast<int32_t>(out.size());
    const int32_t sourceLength = static_cast<int32_t>(in.size());
    const int32_t written = upper ? u_strToUpper(target, capacity, source, sourceLength, "", &status)
                                  : u_strToLower(target, capacity, source, sourceLength, "", &status);
    // On failure the text comes back with its case unchanged.
    if (U_FAILURE(status))
        return std::u32string(s);
    std::u32string result;
    for (int32_t i = 0; i < written;) {
        UChar32 c;
        U16_NEXT(target, i, written, c);
        result.push_back(static_cast<char32_t>(c));
    }
    return result;
}

std::u32string lowered(std::u32string_view s) { return mapped(s, false); }
std::u32string uppered(std::u32string_view s) { return mapped(s, true); }

std::u32string_view trimmedOfSpace(std::u32string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

bool contains(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

// ---- Joining --------------------------------------------------------------------------

bool endsSentence(std::u32string_view text)
{
    // Closing marks are looked through, so "He left.»" ends a sentence. They are trimmed at the
    // front too, which leaves a text of nothing but quotes empty.
    constexpr std::u32string_view closing = U"\"'»”’)]} ";
    while (!text.empty() && contains(closing, text.front()))
        text.remove_prefix(1);
    while (!text.empty() && contains(closing, text.back()))
        text.remove_suffix(1);
    // Nothing left counts as "no text to continue".
    return text.empty() || contains(U".!?…", text.back());
}

// Lowers the capital a recognizer puts at the start of a piece that continues a sentence: "Then
// we" becomes "then we". Words whose capital probably belongs to them are returned as they are.
std::u32string lowercasedFirstWord(const std::u32string &s)
{
    size_t n = 0;
    while (n < s.size() && !isSpace(s[n]) && !contains(U",.;:!?…", s[n]))
        ++n;
    // n is 0 when the piece starts with punctuation or a space.
    if (n == 0 || !isUpper(s[0]))
        return s;
    const std::u32string_view word(s.data(), n);
    if (word == U"I" || word.starts_with(U"I'") || word.starts_with(U"I’"))
        return s;
    int letters = 0;
    bool allUpper = true;
    for (char32_t c : word) {
        if (isLetter(c)) {
            ++letters;
            allUpper = allUpper && isUpper(c);
        }
    }
    // A single capital letter is no acronym, so "A" becomes "a".
    if (letters > 1 && allUpper)
        return s; // an acronym
    // "PhD" is kept by this test.
    if (std::any_of(word.begin() + 1, word.end(), isUpper))
        return s; // mixed case, a brand name
    // "B2" has a single letter and passes the tests above; its digit keeps it here.
    if (std::any_of(word.begin(), word.end(), [](char32_t c) { return isNumber(c) || c == U'@'; }))
        return s;
    // Joined rather than replaced in place, since lowering can lengthen: "İ" becomes two code
    // points.
    return lowered(std::u32string_view(s.data(), 1)) + s.substr(1);
}

// ---- Fillers --------------------------------------------------------------------------

bool onlyOf(std::u32string_view s, char32_t c)
{
    // True for an empty view, so callers rule that out where it matters.
    return std::all_of(s.begin(), s.end(), [c](char32_t x) { return x == c; });
}

// Accepts "э" and "эээ", "мм" but not a lone "м", and "хм" or "эм" with any further "м": "эммм" is
// a filler, "эмоция" is not. An empty word is none.
bool isFillerWord(std::u32string_view word)
{
    const std::u32string w = lowered(word);
    if (w.find(U'-') == std::u32string::npos) {
        if (!w.empty() && onlyOf(w, U'э'))
            return true;
        if (w.size() >= 2 && onlyOf(w, U'м'))
            return true;
        if (w.starts_with(U"хм") || w.starts_with(U"эм"))
            return w.size() == 2 || onlyOf(std::u32string_view(w).substr(2), U'м');
        return false;
    }
    // With hyphens, every part must repeat the same one letter: "э-э" and "м-мм" are fillers,
    // "э-м" is not. A hyphen at either end makes an empty part, which fails the test.
    std::vector<std::u32string_view> parts;
    std::u32string_view rest(w);
    for (size_t dash; (dash = rest.find(U'-')) != std::u32string_view::npos; rest.remove_prefix(dash + 1))
        parts.push_back(rest.substr(0, dash));
    parts.push_back(rest);
    const auto all = [&parts](char32_t letter) {
        return std::all_of(parts.begin(), parts.end(),
                           [letter](std::u32string_view p) { return !p.empty() && onlyOf(p, letter); });
    };
    return all(U'э') || all(U'м');
}

constexpr std::u32string_view trailingPunctuation = U",.!?…:;";
constexpr std::u32string_view sentenceEnds = U".!?…";

void trimCommas(std::u32string &word)
{
    while (!word.empty() && word.back() == U',')
        word.pop_back();
}

} // namespace

// "We went" and "Home today." give "We went home today."; after "We went." the capital stays.
// Blank pieces are skipped and add no space.
std::string joinTexts(const std::vector<std::string> &pieces)
{
    std::u32string result;
    for (const std::string &raw : pieces) {
        const std::u32string all = codePoints(raw);
        std::u32string piece(trimmedOfSpace(all));
        if (piece.empty())
            continue;
        if (result.empty()) {
            result = std::move(piece);
            continue;
        }
        if (!endsSentence(result))
            piece = lowercasedFirstWord(piece);
        result += U' ';
        result += piece;
    }
    return utf8(result);
}

// "Hello," becomes "hello". A word of punctuation alone becomes empty, which stitch must not treat
// as a match.
std::string comparisonForm(const std::string &word)
{
    std::u32string kept;
    for (char32_t c : lowered(codePoints(word)))
        if (isLetter(c) || isNumber(c))
            kept.push_back(c);
    return utf8(kept);
}

std::string removingFillers(const std::string &text)
{
    std::vector<std::u32string> result;
    bool capitaliseNext = false;
    const std::u32string all = codePoints(text);
    std::u32string_view rest(all);
    while (!rest.empty()) {
        // Only the plain space separates words; runs of it collapse to one, while other white
        // space stays inside its word.
        const size_t space = rest.find(U' ');
        const std::u32string_view word = rest.substr(0, space);
        rest.remove_prefix(space == std::u32string_view::npos ? rest.size() : space + 1);
        if (word.empty())
            continue;
        size_t coreLength = word.size();
        while (coreLength > 0 && contains(trailingPunctuation, word[coreLength - 1]))
            --coreLength;
        const std::u32string_view core = word.substr(0, coreLength);
        // The core is empty for a word of punctuation alone; isFillerWord refuses that, so
        // core.front() below has a character to read.
        if (isFillerWord(core)) {
            // A capital at a sentence start passes to the next kept word, even across several
            // fillers: "Эм, привет" becomes "Привет".
            if (isUpper(core.front()) && (result.empty() || (!result.back().empty() && contains(sentenceEnds, result.back().back()))))
                capitaliseNext = true;
            std::u32string mark;
            for (char32_t c : word.substr(coreLength))
                if (c != U',')
                    mark.push_back(c);
            // The filler's punctuation, commas aside, moves to the word before: "да, эм." becomes
            // "да.". A word that already ends in another mark keeps its own, and with no word
            // before, the mark is dropped.
            if (!mark.empty() && !result.empty()) {
                std::u32string &last = result.back();
                trimCommas(last);
                if (last.empty() || !contains(trailingPunctuation, last.back()))
                    last += mark;
            }
            continue;
        }
        std::u32string out(word);
        if (capitaliseNext)
            out = uppered(std::u32string_view(out.data(), 1)) + out.substr(1);
        capitaliseNext = false;
        result.push_back(std::move(out));
    }
    // Removing a final filler can leave a comma at the end: "да, эм" becomes "да".
    if (!result.empty())
        trimCommas(result.back());
    std::u32string joined;
    for (const std::u32string &w : result) {
        if (!joined.empty())
            joined += U' ';
        joined += w;
    }
    return utf8(joined);
}

} // namespace speech
