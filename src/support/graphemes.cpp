#include "graphemes.h"

#include <QTextBoundaryFinder>

namespace vesko {

namespace {

// Text in which every UTF-16 unit is a character of its own (Latin, Greek, Cyrillic and common
// punctuation: no combining marks, joiners, surrogates or CR LF pairs) spares the boundary
// finder, which is by far the slower path.
bool oneUnitPerGrapheme(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool simple = (u >= 0x20 && u <= 0x2FF) || (u >= 0x370 && u <= 0x482) || (u >= 0x48A && u <= 0x52F)
            || (u >= 0x2010 && u <= 0x2027) || (u >= 0x2030 && u <= 0x205E) || u == 0x2116;
        if (!simple)
            return false;
    }
    return true;
}

} // namespace

std::vector<qsizetype> graphemeEnds(QStringView text)
{
    std::vector<qsizetype> ends;
    ends.reserve(std::size_t(text.size()));
    if (oneUnitPerGrapheme(text)) {
        for (qsizetype i = 1; i <= text.size(); ++i)
            ends.push_back(i);
        return ends;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    finder.toStart();
    for (qsizetype p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary())
        ends.push_back(p);
    return ends;
}

qsizetype graphemeCount(QStringView text)
{
    if (oneUnitPerGrapheme(text))
        return text.size();
    return qsizetype(graphemeEnds(text).size());
}

QStringView graphemePrefix(QStringView text, qsizetype count)
{
    if (count <= 0)
        return text.first(0);
    if (text.size() <= count)
        return text; // never more characters than units
    if (oneUnitPerGrapheme(text))
        return text.first(count);
    // Only as far as the cut: the text may be far longer than what is kept.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        end = finder.toNextBoundary();
        if (end < 0)
            return text;
    }
    return text.first(end);
}

QStringView graphemeSuffix(QStringView text, qsizetype count)
{
    if (count <= 0)
        return text.last(0);
    if (text.size() <= count)
        return text;
    const auto ends = graphemeEnds(text);
    const qsizetype n = qsizetype(ends.size());
    if (n <= count)
        return text;
    return text.sliced(ends[std::size_t(n - count - 1)]);
}

bool isGraphemeBoundary(QStringView text, qsizetype offset)
{
    if (offset < 0 || offset > text.size())
        return false;
    if (offset == 0 || offset == text.size() || oneUnitPerGrapheme(text))
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    finder.setPosition(offset);
    return finder.isAtBoundary();
}

} // namespace vesko
