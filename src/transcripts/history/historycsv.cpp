/*
 * Turns transcript snapshots into one CSV text. Each row's values are first reduced to plain
 * strings, with day and time cut out of one normalised stamp; then all of them pass through the
 * same escaping and are joined by commas. The helpers keep no state, so no row depends on another.
 */
#include "historycsv.h"

#include "store/localrecords.h"

#include "graphemes.h"
#include "iso8601.h"

#include <charconv>
#include <cmath>

namespace vesko {

namespace {

// Boundaries of the user-perceived characters (grapheme clusters): 0, ..., size.
std::vector<qsizetype> graphemeBounds(const QString &text)
{
    std::vector<qsizetype> bounds{0};
    const auto ends = graphemeEnds(text);
    bounds.insert(bounds.end(), ends.begin(), ends.end());
    return bounds;
}

// `count` characters from the `from`-th on (fewer at the end), counted as a reader sees them.
QString graphemes(const QString &text, const std::vector<qsizetype> &bounds, std::size_t from, std::size_t count)
{
    // bounds starts with 0, so size() - 1 cannot underflow and is the number of characters.
    const std::size_t n = bounds.size() - 1;
    if (from >= n)
        return QString();
    const std::size_t to = std::min(n, from + count);
    return text.mid(bounds[from], bounds[to] - bounds[from]);
}

bool skippedLead(char32_t c)
{
    if (QChar::isSpace(c))
        return true;
    const auto category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

} // namespace

QString csvSeconds(double seconds)
{
    char buffer[64];
    const double magnitude = std::fabs(seconds);
    std::to_chars_result result;
    // Within this range fixed notation stays short enough for the buffer; outside it 0.00005
    // becomes 5e-05.
    if (seconds == 0 || (magnitude >= 1e-4 && magnitude < 1e16))
        result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::scientific);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // 1500 ms arrives as 1.5 and stays; 2000 ms arrives as 2 and becomes 2.0.
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

QString escapeCSVField(const QString &field)
{
    QString out;
    const QList<uint> scalars = field.toUcs4();
    // The first character that is not skipped decides alone: a tab followed by =1 gets the
    // apostrophe, 1-2 does not.
    for (uint c : scalars) {
        if (skippedLead(char32_t(c)))
            continue;
        if (c == '=' || c == '+' || c == '-' || c == '@')
            out += u'\'';
        break;
    }
    out += field;
    // Doubled before the enclosing pair is added, or the outer quotes would be doubled too.
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

QByteArray historyCSV(const std::vector<SharedTranscriptSnapshot> &transcripts)
{
    QString text = QStringLiteral("Дата,Время,Текст,Слов,Длительность (сек),Язык,Источник,Конфиденциальность\n");
    for (const auto &t : transcripts) {
        QString stamp = t.createdAt;
        // A stamp that neither form can read is kept as it stands and cut by position below.
        auto date = iso8601::parseFractional(t.createdAt);
        if (!date)
            date = iso8601::parsePlain(t.createdAt);
        if (date)
            stamp = iso8601::formatPlain(*date);
        const auto bounds = graphemeBounds(stamp);
        const QString day = graphemes(stamp, bounds, 0, 10);
        // 2024-05-01T09:30:00Z gives 09:30:00 from characters 11 to 18; with fewer than 12
        // characters the column stays empty.
        const QString time = bounds.size() - 1 >= 12 ? graphemes(stamp, bounds, 11, 8) : QString();
        const QString body = t.cleanText.isEmpty() ? t.rawText : t.cleanText;
        const QString words = QString::number(t.wordCount ? *t.wordCount : countWords(body));
        const QString duration = t.audioDurationMs ? csvSeconds(double(*t.audioDurationMs) / 1000.0) : QString();
        const QString fields[] = {
            day, time, body, words, duration, t.language, t.source.value_or(t.mode),
            t.deviceOnly.value_or(false) ? QStringLiteral("Только на устройстве") : QStringLiteral("Обычный учёт"),
        };
        QStringList escaped;
        for (const QString &f : fields)
            escaped.append(escapeCSVField(f));
        text += escaped.join(u',') + u'\n';
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

} // namespace vesko
