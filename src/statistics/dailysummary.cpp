/*
 * Turns the raw summary text into an ordered list of typed blocks and builds the short texts shown
 * above it. The text is cut into lines, each line loses its markup and blanks, and the first
 * matching rule decides its block: point, thought, heading, then paragraph. Empty lines give no
 * block. A running counter numbers the points and restarts after each heading that the text itself
 * supplies.
 */
#include "dailysummary.h"

#include "speechspeedhistory.h"
#include "statisticstexts.h"

#include <shared/formatting.h>
#include <support/graphemes.h>

#include <QRegularExpression>

namespace vesko::statistics {

namespace {

// The range 0x000A to 0x000D takes in line feed, vertical tab, form feed and carriage return. A CR
// LF pair counts as two breaks, and the empty line between them is dropped by the constructor.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

/// The tab and every space separator, the no-break space included.
bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimmed(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Works on the first grapheme, not the first QChar, so a letter with combining marks stays whole.
// The rest is cut by the original length because upper-casing can lengthen the text.
QString upperFirst(const QString &text)
{
    if (text.isEmpty())
        return text;
    const QStringView first = graphemePrefix(text, 1);
    return first.toString().toUpper() + text.mid(first.size());
}

QStringList lines(const QString &text)
{
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text[i])) {
            out.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    out.append(text.mid(start));
    return out;
}

} // namespace

std::optional<QString> DaySummaryText::pointText(const QString &line)
{
    // Every marker is two UTF-16 units, which is why `mid(2)` fits them all; a longer marker would
    // need its own length. The space is required, so "-5 градусов" is no point.
    for (const char16_t *prefix : {u"- ", u"• ", u"— ", u"* "}) {
        if (line.startsWith(QStringView(prefix)))
            return trimmed(line.mid(2));
    }
    // One or two digits only, so a line opening with a year such as "2025. " stays ordinary text.
    // The Unicode option lets the gap be a no-break space.
    static const QRegularExpression numbered(QStringLiteral("^\\d{1,2}[.)]\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const auto match = numbered.match(line);
    if (match.hasMatch())
        return trimmed(line.mid(match.capturedEnd()));
    return std::nullopt;
}

DaySummaryText::DaySummaryText(const QString &text)
{
    qint64 counter = 0;
    for (QString line : lines(text)) {
        // Emphasis marks go before the bullet test; otherwise "**Работа:** отчёт" would keep its
        // asterisks in the topic.
        line.remove(QStringLiteral("**"));
        line.remove(QStringLiteral("__"));
        line = trimmed(line);
        while (line.startsWith(u'#'))
            line = trimmed(line.mid(1));
        if (line.isEmpty())
            continue;
        if (auto item = pointText(line)) {
            QString body = *item;
            // Runs before the topic is split off, so "Работа: закрыл три задачи." ends without its
            // full stop, and so does a trailing "...".
            while (body.endsWith(u'.') || body.endsWith(u';'))
                body.chop(1);
            // Only a text that opens with a point gets this heading; after a paragraph or thought
            // the points follow directly.
            if (blocks.empty())
                blocks.emplace_back(Heading{QStringLiteral("О чём был день")});
            Point point;
            point.number = ++counter;
            // The space after the colon keeps times such as "10:30" whole. In "Работа: закрыл" the
            // colon is at 6, so the topic is the first 6 characters and the detail starts at 8. A
            // lead-in of over 60 graphemes is taken as a sentence, not a topic.
            const qsizetype colon = body.indexOf(QStringLiteral(": "));
            if (colon >= 0 && graphemeCount(QStringView(body).left(colon)) <= 60) {
                point.topic = upperFirst(body.left(colon));
                point.detail = body.mid(colon + 2);
            } else {
                point.detail = upperFirst(body);
            }
            blocks.emplace_back(std::move(point));
        } else if (line.toLower().startsWith(QStringLiteral("важная мысль"))) {
            // Tested before the heading rule, so a bare "Важная мысль:" yields no block instead of
            // a heading.
            const qsizetype colon = line.indexOf(u':');
            const QString thought = colon >= 0 ? trimmed(line.mid(colon + 1)) : line;
            if (!thought.isEmpty())
                blocks.emplace_back(Thought{upperFirst(thought)});
        } else if (line.endsWith(u':')) {
            blocks.emplace_back(Heading{line.chopped(1)});
            counter = 0;
        } else {
            blocks.emplace_back(Paragraph{line});
        }
    }
}

QString countText(qint64 n, const QString &one, const QString &few, const QString &many)
{
    return groupedRussianNumber(n) + u' ' + russianPlural(n, one, few, many);
}

DailySummaryHeader DailySummaryHeader::make(const std::optional<QString> &summaryDate, std::optional<qint64> summaryWords,
                                            std::optional<qint64> summaryNotes)
{
    DailySummaryHeader header;
    const auto day = summaryDate ? SpeechSpeedWeek::parseDay(*summaryDate) : std::nullopt;
    if (day) {
        // Formatting in fixed UTC keeps the machine's own time zone from shifting the day.
        const QTimeZone utc = QTimeZone::utc();
        header.dateLine = formatRussianDate(*day, QStringLiteral("EEEE, d MMMM yyyy"), utc);
        header.weekday = formatRussianDate(*day, QStringLiteral("EE"), utc).toUpper();
        header.dayNumber = formatRussianDate(*day, QStringLiteral("d"), utc);
    } else {
        header.dateLine = summaryDate.value_or(QString());
        header.dayNumber = QStringLiteral("·");
    }
    if (summaryNotes && *summaryNotes >= 1)
        header.chips.push_back(countText(*summaryNotes, QStringLiteral("заметка"), QStringLiteral("заметки"), QStringLiteral("заметок")));
    if (summaryWords && *summaryWords >= 1)
        header.chips.push_back(countText(*summaryWords, QStringLiteral("слово"), QStringLiteral("слова"), QStringLiteral("слов")));
    return header;
}

} // namespace vesko::statistics
