/*
 * Checks, cuts, compares and converts positions in UTF-16 text, leaving the decision of where one
 * character ends to the grapheme helpers. Everything but those helpers works unit by unit and
 * keeps no state.
 */
#include "textunits.h"

#include "graphemes.h"

namespace vesko::textunits {

bool isCharacterBoundary(const QString &text, qint64 offset)
{
    return isGraphemeBoundary(text, qsizetype(offset));
}

bool rangeFits(const QString &text, const AtspiTextRange &range)
{
    const qint64 size = text.size();
    // The length is compared with what remains after location, so no sum can overflow: with size
    // 10, location 8 and length 3, 3 > 2 rejects the range.
    if (range.location < 0 || range.length < 0 || range.location > size || range.length > size - range.location)
        return false;
    return isCharacterBoundary(text, range.location) && isCharacterBoundary(text, range.location + range.length);
}

QString firstCharacters(const QString &text, int count)
{
    return graphemePrefix(text, count).toString();
}

QString lastCharacters(const QString &text, int count)
{
    return graphemeSuffix(text, count).toString();
}

int characterCount(const QString &text)
{
    return int(graphemeCount(text));
}

bool sameUnits(const QString &a, const QString &b)
{
    return a.size() == b.size() && std::equal(a.cbegin(), a.cend(), b.cbegin());
}

QString foldRewrites(const QString &text, QList<qsizetype> *origins)
{
    QString out;
    out.reserve(text.size());
    if (origins) {
        origins->clear();
        origins->reserve(text.size() + 1);
    }
    // The origin is stored before a "\r\n" pair is skipped, so the single "\n" maps to the "\r":
    // "a\r\nb" becomes "a\nb" with origins 0, 1, 3, 4.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (origins)
            origins->append(i);
        switch (c.unicode()) {
        case 0x00A0: case 0x2007: case 0x202F:
            out.append(u' ');
            break;
        case u'\r':
            out.append(u'\n');
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            break;
        case 0x2028: case 0x2029:
            out.append(u'\n');
            break;
        default:
            out.append(c);
        }
    }
    if (origins)
        origins->append(text.size());
    return out;
}

qint64 commonPrefixLength(const QString &a, const QString &b)
{
    qint64 n = 0;
    const qint64 limit = std::min(a.size(), b.size());
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

qint64 commonSuffixLength(const QString &a, const QString &b)
{
    qint64 n = 0;
    const qint64 limit = std::min(a.size(), b.size());
    while (n < limit && a[a.size() - 1 - n] == b[b.size() - 1 - n])
        ++n;
    return n;
}

qint64 codePointsToUnits(const QString &text, qint64 codePoints)
{
    qint64 units = 0;
    // A surrogate pair advances two units and a lone surrogate one; a count past the end stops at
    // text.size().
    for (qint64 cp = 0; cp < codePoints && units < text.size(); ++cp)
        units += (text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate()) ? 2 : 1;
    return units;
}

qint64 unitsToCodePoints(const QString &text, qint64 units)
{
    qint64 cps = 0;
    // An offset inside a pair counts the whole pair: for one emoji, units 1 and 2 both give 1.
    for (qint64 i = 0; i < units && i < text.size(); ++cps)
        i += (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
    return cps;
}

} // namespace vesko::textunits
