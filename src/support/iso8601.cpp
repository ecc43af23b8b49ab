/*
 * Reads and writes date-times through one shared parser and one shared formatter, each told by an
 * argument whether milliseconds belong in the text. The parser walks the text once by position and
 * accepts it only if nothing is left over. The two combined readers at the end try both kinds; as
 * no text fits both, the order does not change the result.
 */
#include "iso8601.h"

#include <QTimeZone>

#include <cstdio>

namespace vesko::iso8601 {

namespace {

// Checks its own bounds, so callers may pass a position at or past the end. `out` is written only
// on success.
bool digits(QStringView text, qsizetype at, qsizetype count, int &out)
{
    if (at + count > text.size())
        return false;
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    out = value;
    return true;
}

enum class Kind { Fractional, Plain };

std::optional<QDateTime> parse(QStringView t, Kind kind)
{
    int year, month, day, hour, minute, second;
    // The length test must come before the first direct index. Twenty units are the shortest whole
    // text, 19 for date and time plus "Z", and cover every index used here.
    if (!digits(t, 0, 4, year) || t.size() < 20 || t[4] != u'-' || !digits(t, 5, 2, month) || t[7] != u'-'
        || !digits(t, 8, 2, day) || t[10] != u'T' || !digits(t, 11, 2, hour) || t[13] != u':'
        || !digits(t, 14, 2, minute) || t[16] != u':' || !digits(t, 17, 2, second))
        return std::nullopt;
    qsizetype pos = 19;
    int millis = 0;
    if (pos < t.size() && t[pos] == u'.') {
        if (kind == Kind::Plain)
            return std::nullopt;
        ++pos;
        const qsizetype start = pos;
        // isDigit() also accepts digits of other scripts, for which subtracting '0' would give
        // nonsense, hence the ASCII bound.
        while (pos < t.size() && t[pos].isDigit() && t[pos].unicode() < 128)
            ++pos;
        const qsizetype n = pos - start;
        if (n == 0)
            return std::nullopt;
        // Digits weigh 100, 10 and 1, so ".25" gives 200 + 50 = 250. Digits after the third are
        // accepted but dropped: ".1239" gives 123.
        int scale = 100;
        for (qsizetype i = start; i < pos && i < start + 3; ++i) {
            millis += (t[i].unicode() - '0') * scale;
            scale /= 10;
        }
    } else if (kind == Kind::Fractional) {
        return std::nullopt;
    }
    int offsetSeconds = 0;
    if (pos < t.size() && t[pos] == u'Z') {
        ++pos;
    } else if (pos < t.size() && (t[pos] == u'+' || t[pos] == u'-')) {
        const int sign = t[pos] == u'+' ? 1 : -1;
        int oh, om;
        if (!digits(t, pos + 1, 2, oh) || pos + 3 >= t.size() || t[pos + 3] != u':' || !digits(t, pos + 4, 2, om))
            return std::nullopt;
        if (oh > 23 || om > 59)
            return std::nullopt;
        // "-05:30" gives -(5 * 3600 + 30 * 60) = -19800 seconds.
        offsetSeconds = sign * (oh * 3600 + om * 60);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != t.size())
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millis);
    // Field ranges are left to Qt, which refuses 30 February, hour 24 and second 60.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    QDateTime result(date, time, Qt::OffsetFromUTC, offsetSeconds);
    if (!result.isValid())
        return std::nullopt;
    return result.toUTC();
}

// Written from the date's numbers rather than by QDateTime::toString, which goes through Qt's
// calendar registry: the diagnostic log's writer formats lines while the process exits, after
// that registry may be gone.
QString formatUTC(const QDateTime &date, bool fractional)
{
    if (!date.isValid())
        return {};
    const QDateTime utc = date.toUTC();
    const QDate day = utc.date();
    const QTime time = utc.time();
    const int year = day.year();
    char text[48];
    // The sign is written apart from the number so that the year keeps four padded digits: -44
    // becomes "-0044".
    const int length = std::snprintf(text, sizeof text, "%s%04d-%02d-%02dT%02d:%02d:%02d", year < 0 ? "-" : "",
                                     year < 0 ? -year : year, day.month(), day.day(), time.hour(), time.minute(),
                                     time.second());
    // Six bytes stay free for the longest ending, ".250Z" and its terminating zero.
    if (length <= 0 || length >= int(sizeof text) - 6)
        return {};
    const int end = fractional ? length + std::snprintf(text + length, sizeof text - length, ".%03dZ", time.msec())
                               : length + std::snprintf(text + length, sizeof text - length, "Z");
    return QString::fromLatin1(text, end);
}

} // namespace

QString formatFractional(const QDateTime &date) { return formatUTC(date, true); }

QString formatPlain(const QDateTime &date) { return formatUTC(date, false); }

std::optional<QDateTime> parseFractional(QStringView text) { return parse(text, Kind::Fractional); }
std::optional<QDateTime> parsePlain(QStringView text) { return parse(text, Kind::Plain); }

} // namespace vesko::iso8601

namespace vesko {

std::optional<QDateTime> ThreadSafeISO8601Formatter::date(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (auto d = iso8601::parseFractional(trimmed))
        return d;
    return iso8601::parsePlain(trimmed);
}

std::optional<QDateTime> parseServerDate(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    if (auto d = iso8601::parseFractional(*text))
        return d;
    return iso8601::parsePlain(*text);
}

} // namespace vesko
