/*
 * Joins recognised pieces from left to right, where the text built so far decides whether the next
 * piece may lose its capital. endsSentence() makes that decision, and lowercasingFirstWord() then
 * examines the word itself and returns the text unchanged when an exception applies. Both work on
 * code points, not on UTF-16 units.
 */
#include "recognizersegments.h"

#include "textchars.h"

#include <QRegularExpression>

namespace vesko::localrecognition::RecognizerSegments {

using namespace textchars;

namespace {

bool isClosing(char32_t c)
{
    return std::u32string_view(U"\"'»”’)]} ").find(c) != std::u32string_view::npos;
}

bool isSentenceFinal(char32_t c) { return c == U'.' || c == U'!' || c == U'?' || c == U'…'; }

bool endsSentence(const QString &text)
{
    const std::u32string s = codePoints(text);
    size_t begin = 0, end = s.size();
    // Quotes, brackets and spaces are peeled off so the mark inside them is seen: «Да.» ends in a
    // full stop.
    while (begin < end && isClosing(s[begin]))
        ++begin;
    while (end > begin && isClosing(s[end - 1]))
        --end;
    // Nothing left counts as "no text to continue".
    return begin == end || isSentenceFinal(s[end - 1]);
}

bool isWordBreak(char32_t c)
{
    return isSpace(c) || std::u32string_view(U",.;:!?…").find(c) != std::u32string_view::npos;
}

} // namespace

QString lowercasingFirstWord(const QString &text)
{
    const std::u32string s = codePoints(text);
    size_t n = 0;
    while (n < s.size() && !isWordBreak(s[n]))
        ++n;
    if (n == 0 || !isUpper(s[0]))
        return text;
    const std::u32string word = s.substr(0, n);
    if (word == U"I" || word.starts_with(U"I'") || word.starts_with(U"I’"))
        return text;
    int letters = 0;
    bool allUpper = true;
    for (char32_t c : word) {
        if (isLetter(c)) {
            ++letters;
            allUpper = allUpper && isUpper(c);
        }
    }
    // "США" keeps its capitals, while the one-letter word "Я" goes on and is lower-cased.
    if (letters > 1 && allUpper)
        return text;
    // A capital further in, as in "PhD", marks a spelling to keep.
    for (size_t i = 1; i < word.size(); ++i)
        if (isUpper(word[i]))
            return text;
    for (char32_t c : word)
        if (isNumber(c) || c == U'@')
            return text;
    return lower(s[0]) + fromCodePoints(s.substr(1));
}

QString join(const QStringList &pieces)
{
    QString result;
    for (const QString &raw : pieces) {
        QString piece = raw.trimmed();
        if (piece.isEmpty())
            continue;
        if (result.isEmpty()) {
            result = piece;
            continue;
        }
        // "Привет" and "Как дела" give "Привет как дела"; after "Привет." the capital stays.
        if (!endsSentence(result))
            piece = lowercasingFirstWord(piece);
        result += QLatin1Char(' ') + piece;
    }
    return result;
}

} // namespace vesko::localrecognition::RecognizerSegments
