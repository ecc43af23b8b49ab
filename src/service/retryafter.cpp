/*
 * Turns Retry-After text into a wait between 0 s and one day, and reads such a wait back out of a
 * stored exception. parseRetryAfter() takes all-digit text as seconds and hands anything else to
 * httpDate(). An empty result means that no wait was announced, which differs from 0 s.
 */
#include "retryafter.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

namespace vesko {

namespace {

constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Matches the English names exactly, whatever the locale; 0 marks an unknown name, which
// httpDate() rejects.
int monthNumber(const QString &name)
{
    for (int i = 0; i < 12; ++i)
        if (name == QLatin1String(kMonths[i]))
            return i + 1;
    return 0;
}

std::optional<QDateTime> httpDate(const QString &text, const QDateTime &now)
{
    // "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"
    static const QRegularExpression fixed(QStringLiteral(R"(^[A-Z][a-z]{2}, (\d{2}) ([A-Z][a-z]{2}) (\d{4}) (\d{2}):(\d{2}):(\d{2}) GMT$)"));
    // The weekday is matched by its shape only and is not compared with the date.
    static const QRegularExpression rfc850(QStringLiteral(R"(^[A-Z][a-z]{5,8}, (\d{2})-([A-Z][a-z]{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2}) GMT$)"));
    static const QRegularExpression asctime(QStringLiteral(R"(^[A-Z][a-z]{2} ([A-Z][a-z]{2}) ([ \d]\d) (\d{2}):(\d{2}):(\d{2}) (\d{4})$)"));
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (const auto m = fixed.match(text); m.hasMatch()) {
        day = m.captured(1).toInt(), month = monthNumber(m.captured(2)), year = m.captured(3).toInt();
        hour = m.captured(4).toInt(), minute = m.captured(5).toInt(), second = m.captured(6).toInt();
    } else if (const auto m = rfc850.match(text); m.hasMatch()) {
        day = m.captured(1).toInt(), month = monthNumber(m.captured(2));
        // A two-digit year more than 50 years ahead belongs to the century before.
        year = now.date().year() / 100 * 100 + m.captured(3).toInt();
        // In 2025, "94" first gives 2094, which is beyond 2075 and becomes 1994; "70" stays 2070.
        if (year > now.date().year() + 50)
            year -= 100;
        hour = m.captured(4).toInt(), minute = m.captured(5).toInt(), second = m.captured(6).toInt();
    } else if (const auto m = asctime.match(text); m.hasMatch()) {
        // This form pads a one-digit day with a space, so the capture is trimmed before
        // conversion.
        month = monthNumber(m.captured(1)), day = m.captured(2).trimmed().toInt();
        hour = m.captured(3).toInt(), minute = m.captured(4).toInt(), second = m.captured(5).toInt();
        year = m.captured(6).toInt();
    } else {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // The patterns let through values such as 31 Feb or hour 25; they are refused here.
    if (month == 0 || !date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc());
}

} // namespace

std::optional<std::chrono::seconds> parseRetryAfter(QByteArrayView value, const QDateTime &now)
{
    const QString text = QString::fromLatin1(value.data(), value.size()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Signs and fractions are not digits, so "-5" and "1.5" go on to the date parser and yield
    // nothing.
    const bool digits = std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (digits) {
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok);
        // Beyond any wait worth keeping: as long as a day, which no caller waits for anyway.
        if (!ok)
            return std::chrono::seconds(24 * 3600);
        return std::chrono::seconds(std::min<qlonglong>(n, 24 * 3600));
    }
    const auto date = httpDate(text, now);
    if (!date)
        return std::nullopt;
    const qint64 ahead = now.secsTo(*date);
    // A date 30 s ahead gives 30, a past one 0, and one a week ahead 86400.
    return std::chrono::seconds(std::clamp<qint64>(ahead, 0, 24 * 3600));
}

std::optional<std::chrono::seconds> retryAfterOf(const ServiceReply &reply, const QDateTime &now)
{
    // The first match decides, even when its value cannot be parsed.
    for (const auto &[name, value] : reply.headers)
        if (name.compare("Retry-After", Qt::CaseInsensitive) == 0)
            return parseRetryAfter(value, now);
    return std::nullopt;
}

std::optional<std::chrono::seconds> announcedWaitOf(const std::exception_ptr &error)
{
    try {
        // The error must not be null, as rethrow_exception() requires. AnnouncedRefusal is caught
        // before its base class VeskoAPIError; in the other order its wait would be lost.
        std::rethrow_exception(error);
    } catch (const AnnouncedRefusal &refusal) {
        return refusal.wait();
    } catch (const VeskoAPIError &error) {
        if (error.kind() == VeskoAPIError::Kind::api && error.statusCode() == 429)
            return std::chrono::seconds(0);
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace vesko
