#include "dictatedjoin.h"

#include "codepoints.h"

#include <QSet>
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

// Words after which a sentence goes on: conjunctions, prepositions, particles, relative and
// comma words, in Russian and in English.
const QSet<QString> &openWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        const char *const list[] = {
            // Russian conjunctions and relative words
            "и", "а", "но", "или", "либо", "что", "чтобы", "чтоб", "как", "когда", "если", "хотя", "будто",
            "словно", "потому", "поэтому", "зато", "также", "тоже", "ибо", "пока", "едва", "раз", "ли", "который",
            "которая", "которое", "которые", "которого", "которой", "которому", "которым", "которых", "где",
            "куда", "откуда", "чем", "чей", "чья", "чьё", "чьи", "кто", "причём", "притом", "однако", "например",
            "итак", "значит", "то", "не", "ни", "бы", "же", "даже", "лишь", "только", "уже", "ещё",
            // Russian prepositions
            "в", "во", "на", "с", "со", "к", "ко", "по", "о", "об", "обо", "от", "ото", "до", "из", "изо", "у",
            "за", "над", "надо", "под", "подо", "при", "про", "для", "без", "безо", "через", "между", "перед",
            "передо", "около", "вокруг", "после", "кроме", "среди", "вместо", "ради", "сквозь", "против",
            "вдоль", "возле", "внутри", "насчёт", "насчет", "из-за", "из-под", "благодаря", "согласно",
            // English
            "and", "or", "but", "nor", "so", "yet", "that", "which", "who", "whom", "whose", "where", "when",
            "while", "because", "if", "unless", "although", "though", "than", "as", "to", "of", "in", "on", "at",
            "for", "with", "from", "by", "about", "into", "onto", "over", "under", "between", "through",
            "without", "within", "after", "before", "during", "against", "the", "a", "an", "my", "your", "our",
            "their", "his", "her", "its", "not", "very", "also",
        };
        for (const char *word : list)
            set.insert(QString::fromUtf8(word));
        return set;
    }();
    return words;
}

bool isWordCharacter(const QString &character)
{
    const char32_t c = firstCodePoint(character);
    return QChar::isLetterOrNumber(c) || c == U'-' || c == U'\'' || c == U'’';
}

/// The last word of `characters` before `end`, lower-cased.
QString lastWord(const QStringList &characters, qsizetype end)
{
    qsizetype start = end;
    while (start > 0 && isWordCharacter(characters.at(start - 1)))
        --start;
    QString word;
    for (qsizetype i = start; i < end; ++i)
        word += characters.at(i);
    return word.toLower();
}

/// The text before the cursor in characters, and the run of whitespace at its end (a line
/// break is never part of it): nothing is joined to a text that ends with a line break, is
/// only whitespace, or has more than 32 characters of it.
struct JoinTail {
    QStringList characters;
    qsizetype end = 0;      ///< where the run starts
    qsizetype trailing = 0; ///< its length
    bool joinable = false;
};

JoinTail joinTailOf(const QString &before)
{
    JoinTail tail{graphemes(before)};
    tail.end = tail.characters.size();
    while (tail.end > 0 && isJoinWhitespace(tail.characters.at(tail.end - 1))
           && !isJoinLineBreak(tail.characters.at(tail.end - 1)))
        --tail.end;
    tail.trailing = tail.characters.size() - tail.end;
    tail.joinable = tail.end > 0 && !isJoinLineBreak(tail.characters.at(tail.end - 1)) && tail.trailing <= 32;
    return tail;
}

} // namespace

bool continuesSentence(const std::optional<QString> &before)
{
    if (!hasText(before))
        return false;
    const JoinTail tail = joinTailOf(*before);
    if (!tail.joinable)
        return false;
    const QStringList &characters = tail.characters;
    const qsizetype end = tail.end;
    const qsizetype trailing = tail.trailing;
    const QString &last = characters.at(end - 1);
    if (isJoinMark(last) || isJoinClosing(last) || !isWordCharacter(last))
        return false;
    // A word the person left a space after goes on; so does one that leaves a clause open.
    return trailing > 0 || openWords().contains(lastWord(characters, end));
}

DictatedTextJoin joinDictatedText(const QString &text, const std::optional<QString> &before,
                                  const std::optional<QString> &selected, const std::optional<QString> &after)
{
    DictatedTextJoin none{text, {}, {}};
    if (text.isEmpty() || hasText(after) || hasText(selected) || !hasText(before))
        return none;

    const JoinTail tail = joinTailOf(*before);
    if (!tail.joinable)
        return none;
    const QStringList &characters = tail.characters;
    const qsizetype end = tail.end;
    const qsizetype trailing = tail.trailing;

    qsizetype first = 0;
    while (first < end && isJoinWhitespace(characters.at(first)))
        ++first;
    qsizetype last = end - 1;
    while (last > first && isJoinClosing(characters.at(last)))
        --last;
    const QString &character = isJoinClosing(characters.at(last)) ? characters.at(end - 1) : characters.at(last);

    if (isJoinMark(character))
        return {text, trailing == 0 ? QStringLiteral(" ") : QString(), {}};
    // No full stop after a word that leaves the sentence open or that the person typed a space
    // after: «Я думаю, что» and «Привет » go on.
    if (continuesSentence(before))
        return {text, trailing == 0 ? QStringLiteral(" ") : QString(), {}};
    QString whitespace;
    for (qsizetype i = end; i < characters.size(); ++i)
        whitespace += characters.at(i);
    return {text, QStringLiteral(". "), whitespace};
}

} // namespace vesko
