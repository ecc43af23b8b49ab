// Fitting a dictated text to the text before the insertion point, by extended grapheme
// clusters (ICU).
#include "dictationflow.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace vesko::flow {

namespace {

using Cluster = QString;

// Splits the text into what a reader sees as characters, so a letter with a combining accent stays
// one piece. ICU's boundaries count UTF-16 units, as QString does, and can be passed to mid()
// directly.
std::vector<Cluster> clusters(const QString &text)
{
    std::vector<Cluster> out;
    if (text.isEmpty())
        return out;
    const icu::UnicodeString u(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without a break iterator, code points stand for characters.
        for (qsizetype i = 0; i < text.size();) {
            // A surrogate pair takes two units; a high surrogate at the very end stands alone.
            const qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            out.push_back(text.mid(i, len));
            i += len;
        }
        return out;
    }
    it->setText(u);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        out.push_back(text.mid(start, end - start));
    return out;
}

char32_t firstCodePoint(const Cluster &c)
{
    const auto ucs4 = c.toUcs4();
    return ucs4.isEmpty() ? 0 : ucs4.front();
}

bool isWhitespace(const Cluster &c) { return u_hasBinaryProperty(UChar32(firstCodePoint(c)), UCHAR_WHITE_SPACE); }

// Punctuation separates too, so the first word of "Wi-Fi" is "Wi".
bool isSeparator(const Cluster &c)
{
    return isWhitespace(c) || (U_GET_GC_MASK(UChar32(firstCodePoint(c))) & U_GC_P_MASK) != 0;
}

// The root locale makes the result independent of the system language: "I" becomes "i" under a
// Turkish locale as well. The length may change, as when "ß" becomes "SS".
QString mapCase(const QString &s, bool upper)
{
    icu::UnicodeString u(reinterpret_cast<const UChar *>(s.utf16()), int32_t(s.size()));
    if (upper)
        u.toUpper(icu::Locale::getRoot());
    else
        u.toLower(icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar *>(u.getBuffer()), u.length());
}

// A cluster of several code points counts as upper case only if lowering changes it and raising
// does not; an emoji sequence fails the first test.
bool isUpperCase(const Cluster &c)
{
    const auto ucs4 = c.toUcs4();
    if (ucs4.size() == 1)
        return u_hasBinaryProperty(UChar32(ucs4.front()), UCHAR_UPPERCASE);
    return mapCase(c, true) == c && mapCase(c, false) != c;
}

bool isTerminator(const Cluster &c) { return c == u"." || c == u"!" || c == u"?"; }

/// The first piece of `text` split at word separators, as characters.
std::vector<Cluster> firstWord(const std::vector<Cluster> &text)
{
    std::vector<Cluster> word;
    for (const Cluster &c : text) {
        if (isSeparator(c)) {
            // Leading separators are skipped; the first one after a letter ends the word.
            if (!word.empty())
                break;
            continue;
        }
        word.push_back(c);
    }
    return word;
}

// Tells whether the dictated text must keep its first letter. Listed words match regardless of
// case.
bool keepsCase(const std::vector<Cluster> &text, const QStringList &keepCaseWords)
{
    const std::vector<Cluster> word = firstWord(text);
    QString joined;
    for (const Cluster &c : word)
        joined += c;
    for (const QString &entry : keepCaseWords) {
        if (entry.compare(joined, Qt::CaseInsensitive) == 0)
            return true;
    }
    // Two characters or more, so "НДС" keeps its capitals while the single letter "Я" may become
    // "я".
    if (word.size() >= 2 && mapCase(joined, true) == joined)
        return true;
    // A capital further inside, as in "McDonald", marks a spelling that is kept.
    for (std::size_t i = 1; i < word.size(); ++i) {
        if (isUpperCase(word[i]))
            return true;
    }
    // True for empty text as well, which is what lets the caller use dictated.front() without a
    // check.
    return text.empty() || !isUpperCase(text.front());
}

} // namespace

// After "Я сказал", the text "Привет мир" becomes " привет мир "; after "Да." it becomes " Привет
// мир ", since a terminator keeps the capital. Without preceding text only the trailing space is
// added.
QString adjustCaseForPrecedingText(const QString &text, const std::optional<QString> &precedingText, const QStringList &keepCaseWords)
{
    QString result = text;
    if (precedingText && !precedingText->isEmpty()) {
        const std::vector<Cluster> before = clusters(*precedingText);
        // Points into `before`, which must stay unchanged while it is used. It remains null when
        // the preceding text is all whitespace, and the case is then kept.
        const Cluster *lastVisible = nullptr;
        for (auto it = before.rbegin(); it != before.rend(); ++it) {
            if (!isWhitespace(*it)) {
                lastVisible = &*it;
                break;
            }
        }
        if (lastVisible && !isTerminator(*lastVisible)) {
            const std::vector<Cluster> dictated = clusters(text);
            if (!keepsCase(dictated, keepCaseWords))
                result = mapCase(dictated.front(), false) + text.mid(dictated.front().size());
        }
        // This looks at the very last character, not the last visible one: a space or line break
        // already there needs no second one.
        if (!before.empty() && !isWhitespace(before.back()))
            result.prepend(QLatin1Char(' '));
    }
    if (!result.isEmpty()) {
        const std::vector<Cluster> all = clusters(result);
        if (!isWhitespace(all.back()))
            result.append(QLatin1Char(' '));
    }
    return result;
}

} // namespace vesko::flow
