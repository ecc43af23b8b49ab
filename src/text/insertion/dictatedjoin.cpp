#include "dictatedjoin.h"

#include "codepoints.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace vesko {

namespace {

QStringList graphemes(const QString &text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

char32_t firstCodePoint(const QString &character)
{
    if (character.isEmpty())
        return 0;
    qsizetype width = 1;
    return codePointAt(character, 0, &width);
}

bool isJoinLineBreak(const QString &character)
{
    switch (firstCodePoint(character)) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isJoinWhitespace(const QString &character)
{
    return QChar::isSpace(firstCodePoint(character));
}

bool isJoinClosing(const QString &character)
{
    static const QStringList closing{QStringLiteral("\""), QStringLiteral("'"), QStringLiteral("»"),
                                     QStringLiteral("”"),  QStringLiteral("’"), QStringLiteral(")"),
                                     QStringLiteral("]"),  QStringLiteral("}")};
    return closing.contains(character);
}

bool isJoinMark(const QString &character)
{
    static const QStringList marks{QStringLiteral("."), QStringLiteral("!"), QStringLiteral("?"),
                                   QStringLiteral("…"), QStringLiteral(","), QStringLiteral(":"),
                                   QStringLiteral(";"), QStringLiteral("—"), QStringLiteral("–"),
                                   QStringLiteral("-")};
    return marks.contains(character);
}

bool hasText(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

} // namespace

DictatedTextJoin joinDictatedText(const QString &text, const std::optional<QString> &before,
                                  const std::optional<QString> &selected, const std::optional<QString> &after)
{
    DictatedTextJoin none{text, {}, {}};
    if (text.isEmpty() || hasText(after) || hasText(selected) || !hasText(before))
        return none;

    const QStringList characters = graphemes(*before);
    qsizetype end = characters.size();
    while (end > 0 && isJoinWhitespace(characters.at(end - 1)) && !isJoinLineBreak(characters.at(end - 1)))
        --end;
    const qsizetype trailing = characters.size() - end;
    if (end == 0 || isJoinLineBreak(characters.at(end - 1)) || trailing > 32)
        return none;

    qsizetype first = 0;
    while (first < end && isJoinWhitespace(characters.at(first)))
        ++first;
    qsizetype last = end - 1;
    while (last > first && isJoinClosing(characters.at(last)))
        --last;
    const QString &character = isJoinClosing(characters.at(last)) ? characters.at(end - 1) : characters.at(last);

    if (isJoinMark(character))
        return {text, trailing == 0 ? QStringLiteral(" ") : QString(), {}};
    QString whitespace;
    for (qsizetype i = end; i < characters.size(); ++i)
        whitespace += characters.at(i);
    return {text, QStringLiteral(". "), whitespace};
}

} // namespace vesko
