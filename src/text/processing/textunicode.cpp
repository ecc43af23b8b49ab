/*
 * Splits, trims and normalises UTF-16 text, stepping by whole code points or graphemes so that
 * surrogate pairs stay together. The functions that return spans or views point into the caller's
 * buffer, which must outlive the result; composed and phraseNormalForm return strings instead.
 * phraseNormalForm runs composed first, then splitOnWhitespace, and lower-cases the joined words
 * last.
 */
#include "textunicode.h"


namespace vesko::textterms {

bool isWhitespace(char32_t c)
{
    return QChar::isSpace(c);
}

bool isPunctuation(char32_t c)
{
    return QChar::isPunct(c);
}

std::vector<Span> splitOnWhitespace(QStringView text)
{
    std::vector<Span> out;
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype w = 1;
        const char32_t c = codePointAt(text, i, &w);
        if (isWhitespace(c)) {
            // start is -1 outside a word, so a second white space in a row closes nothing and no
            // empty span appears: " a  b" gives {1,2} and {4,5}.
            if (start >= 0)
                out.push_back({start, i});
            start = -1;
        } else if (start < 0) {
            start = i;
        }
        i += w;
    }
    if (start >= 0)
        out.push_back({start, text.size()});
    return out;
}

bool isAllPunctuation(QStringView text)
{
    for (qsizetype i = 0; i < text.size();) {
        qsizetype w = 1;
        if (!isPunctuation(codePointAt(text, i, &w)))
            return false;
        i += w;
    }
    return true;
}

QStringView leadingPunctuation(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype w = 1;
        if (!isPunctuation(codePointAt(text, i, &w)))
            break;
        i += w;
    }
    return text.first(i);
}

QStringView trailingPunctuation(QStringView text)
{
    qsizetype i = text.size();
    while (i > 0) {
        qsizetype start = i - 1;
        // Going backwards, i - 1 may be the low half of a surrogate pair; stepping to the high
        // half lets the code point be read whole.
        if (start > 0 && text[start].isLowSurrogate() && text[start - 1].isHighSurrogate())
            --start;
        qsizetype w = 1;
        if (!isPunctuation(codePointAt(text, start, &w)))
            break;
        i = start;
    }
    return text.sliced(i);
}

QStringView trimPunctuation(QStringView text)
{
    const qsizetype lead = leadingPunctuation(text).size();
    // In text that is all punctuation both ends would count the same characters: "..." would give
    // a length of 3 - 3 - 3 = -3.
    if (lead == text.size())
        return text.sliced(text.size());
    const qsizetype trail = trailingPunctuation(text).size();
    return text.sliced(lead, text.size() - lead - trail);
}

namespace {
// Latin up to U+02FF and the Cyrillic letters are their own composed form.
bool alreadyComposed(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // A decomposed "й" is "и" followed by U+0306, which falls in the excluded range and so
        // sends the text to normalisation.
        if (u >= 0x0300 && (u < 0x0400 || u > 0x04FF))
            return false;
    }
    return true;
}
} // namespace

QString composed(const QString &text)
{
    return alreadyComposed(text) ? text : text.normalized(QString::NormalizationForm_C);
}

QString phraseNormalForm(const QString &text)
{
    const QString nfc = composed(text);
    QString out;
    out.reserve(nfc.size());
    for (const Span &s : splitOnWhitespace(nfc)) {
        if (!out.isEmpty())
            out.append(u' ');
        out.append(QStringView(nfc).sliced(s.start, s.size()));
    }
    return out.toLower();
}

std::vector<QStringView> graphemes(QStringView text)
{
    std::vector<QStringView> out;
    qsizetype start = 0;
    for (qsizetype end : graphemeEnds(text)) {
        out.push_back(text.sliced(start, end - start));
        start = end;
    }
    return out;
}

qsizetype advanceGraphemes(QStringView text, qsizetype from, qsizetype count)
{
    if (count <= 0)
        return from;
    const auto ends = graphemeEnds(text.sliced(from));
    if (ends.empty())
        return from;
    // The ends are relative to the slice, hence the added from. With ends {1,3,4}, a count of 2
    // gives from + 3 and a count of 9 stops at from + 4.
    return from + ends[std::min<std::size_t>(std::size_t(count), ends.size()) - 1];
}

qsizetype retreatGraphemes(QStringView text, qsizetype from, qsizetype count)
{
    if (count <= 0)
        return from;
    const auto ends = graphemeEnds(text.first(from));
    const qsizetype n = qsizetype(ends.size());
    if (count >= n)
        return 0;
    // With ends {1,2,4} and from = 4, one step back gives ends[1] = 2; three or more steps have
    // already returned 0.
    return ends[std::size_t(n - count - 1)];
}

} // namespace vesko::textterms
