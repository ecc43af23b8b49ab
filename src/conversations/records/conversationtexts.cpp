// Speaker labels, times, the date label, search and the text exports of a record.
#include "conversationtexts.h"

#include "conversationrecord.h"
#include "textrules.h"

#include <shared/formatting.h>

#include <QRegularExpression>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <limits>
#include <memory>

namespace vesko {

namespace {

// Stands in for the names of a turn without speakers. matches() searches speaker titles, so a
// query for these words finds records that hold such a turn.
const QString kUnknownSpeaker = QStringLiteral("Говорящий не определён");

QString firstWordOrEmpty(const QString &name)
{
    const QStringList words = textrules::words(name);
    return words.isEmpty() ? QString() : words.front();
}

// Title as a level-one heading, an empty line, then the italic header line. There is no trailing
// empty line, so the exports put an empty string in front of each block they add.
QStringList headerLines(const ConversationRecord &record)
{
    return {QStringLiteral("# ") + record.title, QString(), QStringLiteral("_") + record.headerLine() + QStringLiteral("_")};
}

QString joinedLines(const QStringList &lines) { return lines.join(QLatin1Char('\n')) + QLatin1Char('\n'); }

} // namespace

// Cuts fractions off instead of rounding, so a clock never runs ahead of the recording: 59.9 gives
// "00:59". Minutes grow past 59, so 3725 gives "62:05".
QString conversationClockText(double seconds)
{
    qint64 whole = 0;
    if (std::isfinite(seconds)) {
        const double truncated = std::trunc(seconds);
        // Converting a double beyond the range of qint64 is undefined in C++, so huge values are
        // pinned to the maximum first.
        if (truncated > 0)
            whole = truncated >= 9.2e18 ? std::numeric_limits<qint64>::max() : qint64(truncated);
    }
    return QString::asprintf("%02lld:%02lld", static_cast<long long>(whole / 60), static_cast<long long>(whole % 60));
}

QString conversationLimitText(double seconds)
{
    // Rounds to the nearest minute before choosing a form. 5400 s is 90 minutes, not a multiple of
    // 60, and stays "90 минут"; 7200 s is 120 and becomes "2 часа".
    const qint64 minutes = qint64(std::llround(seconds / 60.0));
    if (minutes % 60 != 0)
        return QString::number(minutes) + QStringLiteral(" минут");
    if (minutes == 60)
        return QStringLiteral("1 час");
    return QString::number(minutes / 60) + QStringLiteral(" часа");
}

QString conversationDurationText(double seconds)
{
    // Rounding comes before the choice of form, so 3590 s is already 60 minutes and reads "1 ч 0
    // мин", not "60 мин". Below half a minute the result would be 0, which the last line raises to
    // "1 мин".
    const qint64 minutes = qint64(std::llround(seconds / 60.0));
    if (minutes > 59)
        return QString::number(minutes / 60) + QStringLiteral(" ч ") + QString::number(minutes % 60) + QStringLiteral(" мин");
    return QString::number(std::max<qint64>(minutes, 1)) + QStringLiteral(" мин");
}

QString conversationDayText(const QDateTime &date, const QDateTime &now, const QTimeZone &zone)
{
    // Calendar days in the given zone are compared, not elapsed hours: 23:50 seen at 00:10 is
    // already "Вчера".
    const QDate day = date.toTimeZone(zone).date();
    const QDate today = now.toTimeZone(zone).date();
    if (day == today)
        return QStringLiteral("Сегодня");
    if (day == today.addDays(-1))
        return QStringLiteral("Вчера");
    // "d MMMM" gives the genitive month name in ru_RU ("3 января").
    return russianLocale().toString(day, QStringLiteral("d MMMM"));
}

// A given name wins. Otherwise the number shown is the place in speakerOrder counted from 1, and a
// speaker missing there falls back to its own number plus 1. With speakerOrder {3, 0}, speaker 3
// is "Говорящий 1", speaker 0 is "Говорящий 2" and speaker 5 is "Говорящий 6".
QString ConversationRecord::speakerName(int speaker) const
{
    const auto named = speakerNames.find(speaker);
    if (named != speakerNames.end())
        return named->second;
    const qsizetype place = speakerOrder.indexOf(speaker);
    const qint64 number = place >= 0 ? qint64(place) + 1 : qint64(speaker) + 1;
    return QStringLiteral("Говорящий ") + QString::number(number);
}

QString ConversationRecord::speakersTitle(const QList<int> &speakers) const
{
    if (speakers.isEmpty())
        return kUnknownSpeaker;
    QStringList names;
    for (int s : speakers)
        names.append(speakerName(s));
    return names.join(QStringLiteral(" + "));
}

// Shortens to the first word only while that word singles out the speaker. "Анна Петрова" and
// "Анна Смирнова" both keep their full names if both speak, and so do "Говорящий 1" and "Говорящий
// 2", whose first words are equal.
QString ConversationRecord::shortSpeakerName(int speaker) const
{
    const QString name = speakerName(speaker);
    // A name made only of white space has no first word; the name itself is then used.
    QString first = firstWordOrEmpty(name);
    if (first.isEmpty())
        first = name;
    // Folding drops case and combining marks, so "Пётр" and "Петр" count as the same first word.
    const QString key = textrules::folded(first);
    int same = 0;
    for (int other : speakingSpeakers()) {
        if (textrules::folded(firstWordOrEmpty(speakerName(other))) == key)
            ++same;
    }
    // The count includes this speaker when it is among the speaking ones, so a clash starts at 2,
    // not at 1.
    return same < 2 ? first : name;
}

QString ConversationRecord::dateLabel() const
{
    // The factory hands over ownership of the formatter and may return null, in which case Qt
    // formats the date with a fixed pattern.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale("ru", "RU")));
    if (!format)
        return created.toLocalTime().toString(QStringLiteral("d MMM yyyy, HH:mm"));
    // The zone of this moment, not the one the process started in.
    format->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString text;
    format->format(UDate(created.toMSecsSinceEpoch()), text);
    // The ICU buffer need not end in a null character, so the length is passed; QString copies the
    // text before the buffer goes away.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// Case-insensitive substring search in the title, then turn by turn in the text and the speaker
// title. A blank query matches every record. A phrase that runs from one turn into the next is not
// found, as each text is searched alone.
bool ConversationRecord::matches(const QString &query) const
{
    const QString trimmed = textrules::trimmed(query);
    if (trimmed.isEmpty())
        return true;
    const QString needle = textrules::folded(trimmed);
    if (textrules::folded(title).contains(needle))
        return true;
    for (const ConversationTurn &turn : turns) {
        if (textrules::folded(turn.text).contains(needle) || textrules::folded(speakersTitle(turn.speakers)).contains(needle))
            return true;
    }
    return false;
}

// Turns without words, such as the placeholders for unrecognised speech, are left out here, while
// dialogueText() keeps them.
QString ConversationRecord::dialogueMarkdown() const
{
    QStringList lines = headerLines(*this);
    for (const ConversationTurn &turn : turns) {
        if (turn.wordCount <= 0)
            continue;
        lines << QString() << QStringLiteral("**") + speakersTitle(turn.speakers) + QStringLiteral("** · ") + conversationClockText(turn.start)
              << turn.text;
    }
    return joinedLines(lines);
}

QString ConversationRecord::summaryMarkdown() const
{
    QStringList lines = headerLines(*this);
    // Without a summary the export is still valid Markdown: just the header.
    const auto shown = displaySummary();
    if (!shown)
        return joinedLines(lines);
    if (!shown->overview.isEmpty())
        lines << QString() << shown->overview;
    QList<std::pair<QString, QStringList>> blocks;
    for (const ConversationSummary::Section &section : shown->sections)
        blocks.append({section.title, section.points});
    // The decisions join the sections as one more block, so the same loop writes them and drops
    // them when empty.
    blocks.append({QStringLiteral("Принятые решения"), shown->decisions});
    for (const auto &[heading, points] : blocks) {
        if (points.isEmpty())
            continue;
        lines << QString() << QStringLiteral("## ") + heading << QString();
        for (const QString &point : points)
            lines << QStringLiteral("- ") + point;
    }
    if (!shown->items.isEmpty()) {
        lines << QString() << QStringLiteral("## Следующие шаги") << QString();
        // `done` holds positions in `items`, so the index has to be that of the unfiltered list:
        // done {1} ticks the second step.
        for (qsizetype i = 0; i < shown->items.size(); ++i)
            lines << (shown->done.contains(int(i)) ? QStringLiteral("- [x] ") : QStringLiteral("- [ ] ")) + shown->items.at(i);
    }
    return joinedLines(lines);
}

QString ConversationRecord::dialogueText() const
{
    QStringList entries;
    for (const ConversationTurn &turn : turns) {
        entries << QStringLiteral("[") + conversationClockText(turn.start) + QStringLiteral("] ") + speakersTitle(turn.speakers)
                       + QStringLiteral(": ") + turn.text;
    }
    return entries.join(QStringLiteral("\n\n"));
}

// Gives each turn exactly one line that opens with its position, such as "[#0 00:05] Говорящий 1:
// ...". The number is the index in `turns`, the same kind of position that a summary's
// Highlight::turn holds.
QString ConversationRecord::transcriptForSummary() const
{
    // The pair \r\n comes first in the pattern so that it turns into one space, not two. A line
    // break left in the text would split a turn over several lines.
    static const QRegularExpression lineBreaks(QStringLiteral("\\r\\n|[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    QStringList lines;
    for (qsizetype i = 0; i < turns.size(); ++i) {
        const ConversationTurn &turn = turns.at(i);
        QString text = turn.text;
        text.replace(lineBreaks, QStringLiteral(" "));
        lines << QStringLiteral("[#") + QString::number(i) + QLatin1Char(' ') + conversationClockText(turn.start) + QStringLiteral("] ")
                     + speakersTitle(turn.speakers) + QStringLiteral(": ") + text;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace vesko
