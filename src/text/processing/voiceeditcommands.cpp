/*
 * Interprets one spoken instruction and returns an edited copy of the text. apply checks the
 * sizes, strips the instruction's outer punctuation, looks it up in a table of fixed phrases and,
 * if none fits, tries a list of patterns in order. Captured arguments pass through cleanedArgument
 * before they are searched for or joined to the text. Every refusal is a thrown Failure, and since
 * the input is never changed in place, the caller still holds the original text then.
 */
#include "voiceeditcommands.h"

#include "textunicode.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace vesko::VoiceEditCommands {

namespace {

// The Unicode option makes \s match white space beyond ASCII, such as a no-break space.
constexpr auto patternOptions = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

bool isLineBreak(char32_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

QString trimWhitespace(const QString &s)
{
    return s.trimmed(); // Unicode white space and line breaks
}

// Empty input gives 0, which is neither a letter, a digit nor a space, so the callers' tests
// simply come out false.
char32_t firstCodePoint(QStringView s)
{
    qsizetype w = 1;
    return s.isEmpty() ? 0 : textterms::codePointAt(s, 0, &w);
}

char32_t lastCodePoint(QStringView s)
{
    if (s.isEmpty())
        return 0;
    qsizetype i = s.size() - 1;
    // Steps back onto the high surrogate so that a pair is read whole: for five units ending in an
    // emoji, i moves from 4 to 3.
    if (i > 0 && s[i].isLowSurrogate() && s[i - 1].isHighSurrogate())
        --i;
    qsizetype w = 1;
    return textterms::codePointAt(s, i, &w);
}

bool isLetterOrDigit(char32_t c)
{
    return QChar::isLetterOrNumber(c);
}

// The first code point of the last character (a base letter with its marks counts as a letter).
char32_t lastCharacterBase(const QString &s)
{
    const auto ends = textterms::graphemeEnds(s);
    if (ends.empty())
        return 0;
    // A character starts where the one before it ends. For "cafe" plus a combining acute the ends
    // are 1, 2, 3, 5, so the last character starts at 3 and its base is "e"; the last code point
    // alone would be the mark, not a letter.
    const qsizetype start = ends.size() > 1 ? ends[ends.size() - 2] : 0;
    return firstCodePoint(QStringView(s).sliced(start));
}

QString trimCommandPunctuation(QString s)
{
    // Both ends are stripped, and the pattern commands see the result too: "добавь в конец
    // спасибо!" adds "спасибо" without the exclamation mark.
    auto isTrimmed = [](QChar c) { return c == u'.' || c == u'!' || c == u'?' || c == u'。'; };
    qsizetype b = 0, e = s.size();
    while (b < e && isTrimmed(s[b]))
        ++b;
    while (e > b && isTrimmed(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

const std::vector<std::pair<std::vector<const char16_t *>, int>> &exactPhrases()
{
    // The number selects the effect in apply's switch, so the two must change together. Phrases
    // must be in lower case, and spellings with "е" and "ё" need separate entries because the
    // comparison does not fold them.
    static const std::vector<std::pair<std::vector<const char16_t *>, int>> table{
        {{u"строчными", u"всё строчными", u"все строчными", u"сделай строчными", u"lowercase", u"make lowercase"}, 0},
        {{u"заглавными", u"всё заглавными", u"все заглавными", u"сделай заглавными", u"uppercase", u"make uppercase"}, 1},
        {{u"с заглавной", u"начни с заглавной", u"capitalize"}, 2},
        {{u"убери точку", u"без точки", u"remove final period"}, 3},
        {{u"поставь точку", u"добавь точку", u"add final period"}, 4},
        {{u"убери лишние пробелы", u"удали лишние пробелы", u"remove extra spaces"}, 5},
    };
    return table;
}

// Abbreviations after which a final period belongs to the word.
const QStringList &abbreviations()
{
    // Entries are in lower case and include their final period, because they are compared with the
    // whole lower-cased last word.
    static const QStringList list{u"т.д."_s, u"т.п."_s, u"т.е."_s, u"др."_s, u"пр."_s, u"см."_s, u"им."_s,
                                  u"г."_s, u"гг."_s, u"руб."_s, u"коп."_s, u"тыс."_s, u"млн."_s,
                                  u"млрд."_s, u"etc."_s, u"e.g."_s, u"i.e."_s, u"mr."_s, u"mrs."_s,
                                  u"dr."_s, u"vs."_s};
    return list;
}

bool isInitialsOnly(const QString &text)
{
    // The whole text must consist of single letters with periods: "А. С." matches, "Пушкин А. С."
    // does not.
    static const QRegularExpression initials(u"^(?:\\p{L}\\.\\s*)+$"_s, QRegularExpression::UseUnicodePropertiesOption);
    return initials.match(text.trimmed()).hasMatch();
}

} // namespace

QString Failure::errorDescription() const
{
    switch (m_case) {
    case Case::unsupported:
        return QStringLiteral("Команда пока не поддерживается. Например: «замени завтра на сегодня», «всё строчными», "
                              "«добавь в конец спасибо», «убери лишние пробелы».");
    case Case::notFound:
        return QStringLiteral("Указанная фраза не найдена в выделенном тексте. Исходный текст сохранён.");
    case Case::tooLarge:
        return QStringLiteral("Для голосовой правки выдели текст до 20 000 символов.");
    }
    return {};
}

// Returns string literals, so nothing is allocated and noexcept holds.
const char *Failure::what() const noexcept
{
    switch (m_case) {
    case Case::unsupported: return "unsupported";
    case Case::notFound: return "notFound";
    case Case::tooLarge: return "tooLarge";
    }
    return "failure";
}

OutputStage defaultOutputStage()
{
    OutputStage stage;
    stage.capitalizingFirstLetter = [](const QString &text) {
        const auto words = textterms::splitOnWhitespace(text);
        if (words.empty())
            return text;
        const QString first = text.sliced(words.front().start, words.front().size());
        if (first.contains(u"://") || first.contains(u'@') || first.startsWith(u"www."))
            return text;
        // Finds the first letter, skipping leading signs, and gives up at a later capital:
        // "«привет" has its letter at index 1 and becomes "«Привет", while "iPhone" stays because
        // of its "P".
        qsizetype letter = -1;
        for (qsizetype i = 0; i < first.size(); ++i) {
            if (first[i].isLetter()) {
                if (letter < 0)
                    letter = i;
                else if (first[i].isUpper())
                    return text;
            }
        }
        if (letter < 0 || !first[letter].isLower())
            return text;
        QString out = text;
        const qsizetype at = words.front().start + letter;
        out.replace(at, 1, out[at].toUpper());
        return out;
    };
    stage.removingFinalPeriod = [](const QString &text, bool keep) {
        // The period must be the very last unit; after "Готово. " with a trailing space nothing is
        // removed.
        if (keep || !text.endsWith(u'.') || text.endsWith(u".."))
            return text;
        // Only the last word is compared: "и т.д." keeps its period, "купи хлеб." loses it.
        const auto words = textterms::splitOnWhitespace(text);
        if (!words.empty()) {
            const QString last = text.sliced(words.back().start, words.back().size()).toLower();
            if (abbreviations().contains(last))
                return text;
        }
        if (isInitialsOnly(text))
            return text;
        return text.chopped(1);
    };
    return stage;
}

// An invalid pattern and a missing match both give nothing. On a match the vector has one entry
// for each group, empty if the group took no part, so callers may index by group number.
std::optional<std::vector<QString>> captures(const QString &pattern, const QString &string)
{
    const QRegularExpression re(pattern, patternOptions);
    if (!re.isValid())
        return std::nullopt;
    const auto match = re.match(string);
    if (!match.hasMatch())
        return std::nullopt;
    std::vector<QString> out;
    for (int i = 1; i <= re.captureCount(); ++i)
        out.push_back(match.captured(i));
    return out;
}

QString cleanedArgument(const QString &argument)
{
    const QString t = trimWhitespace(argument);
    // A lone quote would be both first and last; without this return, stripping it twice would ask
    // for a length of -1.
    if (textterms::graphemeCount(t) <= 1)
        return t;
    const char32_t first = firstCodePoint(t), last = lastCodePoint(t);
    const bool quoted = (first == U'«' && last == U'»') || (first == U'"' && last == U'"')
        || (first == U'“' && last == U'”') || (first == U'\'' && last == U'\'');
    if (!quoted)
        return t;
    const qsizetype head = first > 0xFFFF ? 2 : 1, tail = last > 0xFFFF ? 2 : 1;
    // White space inside the quotes is kept, so a quoted argument can carry its own leading or
    // trailing space.
    return t.sliced(head, t.size() - head - tail);
}

QString replacingWholeWords(const QString &phrase, const QString &replacement, const QString &text)
{
    // An empty pattern would match at every position; a pair of quotes with nothing inside leads
    // here.
    if (phrase.isEmpty())
        throw Failure(Failure::Case::notFound);
    QString pattern;
    // A boundary is added only on a side where the phrase has a letter or digit. So "кот" is not
    // found in "котик", while "!" is still found directly after a word.
    if (isLetterOrDigit(firstCodePoint(phrase)))
        pattern += u"(?<![\\p{L}\\p{N}_])"_s;
    pattern += QRegularExpression::escape(phrase);
    if (isLetterOrDigit(lastCodePoint(phrase)))
        pattern += u"(?![\\p{L}\\p{N}_])"_s;
    const QRegularExpression re(pattern, patternOptions);
    std::vector<std::pair<qsizetype, qsizetype>> matches;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        matches.emplace_back(m.capturedStart(), m.capturedLength());
    }
    if (matches.empty())
        throw Failure(Failure::Case::notFound);
    // The size is computed before anything is built: 19,000 units with 1,000 one-unit matches
    // replaced by 7 units would give 25,000, which is refused.
    const qint64 length = qint64(text.size()) + qint64(matches.size()) * (qint64(replacement.size()) - phrase.size());
    if (length > maximumResult)
        throw Failure(Failure::Case::tooLarge);
    QString out;
    out.reserve(qsizetype(std::max<qint64>(length, 0)));
    qsizetype cursor = 0;
    for (const auto &[start, size] : matches) {
        out.append(QStringView(text).sliced(cursor, start - cursor));
        out.append(replacement);
        cursor = start + size;
    }
    out.append(QStringView(text).sliced(cursor));
    return out;
}

QString tidySpaces(const QString &text)
{
    // The double negation means white space except "\r" and "\n".
    static const QRegularExpression runs(u"[^\\S\\r\\n]+"_s, QRegularExpression::UseUnicodePropertiesOption);
    // Empty lines survive the split and join: "a  b \n\n c" becomes "a b\n\nc". A "\r" at the end
    // of a line is not trimmable, so "\r\n" endings stay.
    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        line.replace(runs, u" "_s);
        qsizetype b = 0, e = line.size();
        auto trimmable = [](QChar c) { return c.isSpace() && !isLineBreak(c.unicode()); };
        while (b < e && trimmable(line[b]))
            ++b;
        while (e > b && trimmable(line[e - 1]))
            --e;
        line = line.sliced(b, e - b);
    }
    return lines.join(u'\n');
}

QString apply(const QString &instruction, const QString &text, const OutputStage &stage)
{
    // The selection is measured in UTF-16 units but the instruction in characters. An empty
    // selection is refused with the same case as an oversized one.
    if (text.isEmpty() || text.size() > maximumSelection
        || textterms::graphemeCount(instruction) > maximumInstruction)
        throw Failure(Failure::Case::tooLarge);
    // `command` keeps the spoken case because the patterns take their arguments from it; only the
    // table lookup uses the lower-cased copy.
    const QString command = trimCommandPunctuation(trimWhitespace(instruction));
    const QString lowered = command.toLower();

    // Stays unset until a command matches. An empty string is a valid result, for example when the
    // removed phrase was the whole text.
    std::optional<QString> result;
    for (const auto &[phrases, effect] : exactPhrases()) {
        const bool equal = std::any_of(phrases.begin(), phrases.end(), [&](const char16_t *p) { return lowered == QStringView(p); });
        if (!equal)
            continue;
        switch (effect) {
        case 0: result = text.toLower(); break;
        case 1: result = text.toUpper(); break;
        case 2: result = stage.capitalizingFirstLetter(text); break;
        case 3: result = stage.removingFinalPeriod(text, false); break;
        // Text ending in another sign or in white space is returned as it is, so "Готово!" gets no
        // period.
        case 4: result = isLetterOrDigit(lastCharacterBase(text)) ? text + u'.' : text; break;
        default: result = tidySpaces(text); break;
        }
        break;
    }
    // Fixed phrases go first: "удали лишние пробелы" tidies the spaces and never reaches the
    // pattern that would search for "лишние пробелы".
    if (!result) {
        // The first group is lazy, so the split is at the earliest separator: "замени кот на стол
        // на пол" replaces "кот" with "стол на пол".
        if (auto g = captures(u"^(?:замени|заменить|replace)\\s+(.+?)\\s+(?:на|with)\\s+(.+)$"_s, command)) {
            result = replacingWholeWords(cleanedArgument((*g)[0]), cleanedArgument((*g)[1]), text);
        } else if (auto g = captures(u"^(?:добавь в начало|добавить в начало|prepend)\\s+(.+)$"_s, command)) {
            const QString p = cleanedArgument((*g)[0]);
            const bool joined = (!p.isEmpty() && QChar::isSpace(lastCodePoint(p))) || QChar::isSpace(firstCodePoint(text));
            result = p + (joined ? QString() : u" "_s) + text;
        } else if (auto g = captures(u"^(?:добавь в конец|добавить в конец|append)\\s+(.+)$"_s, command)) {
            const QString a = cleanedArgument((*g)[0]);
            // A space is inserted only if neither side of the seam has one: "Готово." with
            // "спасибо" gives "Готово. спасибо".
            const bool joined = QChar::isSpace(lastCodePoint(text)) || (!a.isEmpty() && QChar::isSpace(firstCodePoint(a)));
            result = text + (joined ? QString() : u" "_s) + a;
        } else if (auto g = captures(u"^(?:удали|удалить|remove)\\s+(.+)$"_s, command)) {
            result = replacingWholeWords(cleanedArgument((*g)[0]), QString(), text);
        }
    }
    if (!result)
        throw Failure(Failure::Case::unsupported);
    // Covers the paths without a check of their own. Additions lengthen the text, and so can
    // upper-casing: "ß" becomes "SS", so 20,000 of them would give 40,000 units.
    if (result->size() > maximumResult)
        throw Failure(Failure::Case::tooLarge);
    return *result;
}

} // namespace vesko::VoiceEditCommands
