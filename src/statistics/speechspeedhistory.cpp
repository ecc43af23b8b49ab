/*
 * Turns the service's weekly speaking-tempo replies into a checked, merged and cached history, and
 * words single weeks for display. A refresh first settles the scope of owner, generation and time
 * zone, shows the cached weeks of a new scope, then waits for the service. A reply is used only if
 * scope and request are still current and it passes the validity rules; it is then merged, written
 * to the cache and published through changed(). The week rules, labels and current-week lookup all
 * rest on days written as "yyyy-MM-dd", whose text order is also their date order.
 */
#include "speechspeedhistory.h"

#include "typedsettings.h"

#include "statisticstexts.h"

#include <shared/recordcoding.h>

#include <QPointer>
#include <QRegularExpression>

#include <cmath>
#include <map>
#include <algorithm>

namespace vesko::statistics {

using coding::ObjectReader;
using coding::ObjectWriter;

namespace {

// Each list pairs a record's keys with its members. The cache entry nests the response and its
// weeks, so a renamed key changes the stored form too.
constexpr auto weekFields = [](auto &w, auto &&field) {
    field("weekStart", w.weekStart);
    field("weekEnd", w.weekEnd);
    field("throughDate", w.throughDate);
    field("avgWpm", w.avgWpm);
    field("wordCount", w.wordCount);
    field("audioDurationMs", w.audioDurationMs);
    field("transcriptCount", w.transcriptCount);
};

constexpr auto responseFields = [](auto &r, auto &&field) {
    field("weeks", r.weeks);
    field("timezone", r.timezone);
    field("generatedAt", r.generatedAt);
    field("oldestWeekStart", r.oldestWeekStart);
    field("lifetimeAvgWpm", r.lifetimeAvgWpm);
};

constexpr auto cacheFields = [](auto &c, auto &&field) {
    field("owner", c.owner);
    field("response", c.response);
};

/// The rate a week's counts give, rounded half away from zero; none when it does not fit.
std::optional<qint64> roundedRate(qint64 words, qint64 audioMs)
{
    // 181 words in 120000 ms give 90.5, which becomes 91.
    const double rate = std::round(double(words) * 60000.0 / double(audioMs));
    // Converting a double outside the range of qint64 is undefined, so it is refused first. The
    // upper bound is exclusive because the largest qint64 lies one below it.
    if (!std::isfinite(rate) || rate >= 9223372036854775808.0 || rate < -9223372036854775808.0)
        return std::nullopt;
    return qint64(rate);
}

// Accepts hex groups of 8-4-4-4-12 in either letter case, without braces.
bool isUUIDText(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Fa-f]{8}-(?:[0-9A-Fa-f]{4}-){3}[0-9A-Fa-f]{12}$"));
    return pattern.match(text).hasMatch();
}

} // namespace

VESKO_CODED_BY_FIELDS(SpeechSpeedWeek, weekFields)
VESKO_CODED_BY_FIELDS(SpeechSpeedHistoryResponse, responseFields)
VESKO_CODED_BY_FIELDS(SpeechSpeedHistoryStore::Cache, cacheFields)

// --- personas --------------------------------------------------------------------------------

QString personaIdentifier(SpeechTempoPersona persona)
{
    // There is no default branch, so a compiler can warn about a persona added without a text; a
    // value outside the enum gives an empty string.
    switch (persona) {
    case SpeechTempoPersona::conductor: return QStringLiteral("conductor");
    case SpeechTempoPersona::storyteller: return QStringLiteral("storyteller");
    case SpeechTempoPersona::host: return QStringLiteral("host");
    case SpeechTempoPersona::improviser: return QStringLiteral("improviser");
    case SpeechTempoPersona::mc: return QStringLiteral("mc");
    }
    return {};
}

QString personaTitle(SpeechTempoPersona persona)
{
    switch (persona) {
    case SpeechTempoPersona::conductor: return QStringLiteral("Дирижёр пауз");
    case SpeechTempoPersona::storyteller: return QStringLiteral("Рассказчик");
    case SpeechTempoPersona::host: return QStringLiteral("Ведущий эфира");
    case SpeechTempoPersona::improviser: return QStringLiteral("Импровизатор");
    case SpeechTempoPersona::mc: return QStringLiteral("МС Поток");
    }
    return {};
}

QString personaTagline(SpeechTempoPersona persona)
{
    switch (persona) {
    case SpeechTempoPersona::conductor: return QStringLiteral("С чувством, с расстановкой");
    case SpeechTempoPersona::storyteller: return QStringLiteral("Хорошая история не спешит");
    case SpeechTempoPersona::host: return QStringLiteral("Есть что сказать");
    case SpeechTempoPersona::improviser: return QStringLiteral("Мысли поймали ритм");
    case SpeechTempoPersona::mc: return QStringLiteral("Бит не нужен");
    }
    return {};
}

std::optional<SpeechTempoPersona> SpeechSpeedWeek::tempoPersona() const
{
    // Too little speech gives no persona: a week needs a rate, at least 5 transcripts and three
    // minutes of audio.
    if (!avgWpm || transcriptCount < 5 || audioDurationMs < 180000)
        return std::nullopt;
    const qint64 rate = *avgWpm;
    // Each upper bound is exclusive: 89 is still a storyteller, 90 already a host, and 120 or more
    // an mc.
    if (rate < 75)
        return SpeechTempoPersona::conductor;
    if (rate < 90)
        return SpeechTempoPersona::storyteller;
    if (rate < 105)
        return SpeechTempoPersona::host;
    if (rate < 120)
        return SpeechTempoPersona::improviser;
    return SpeechTempoPersona::mc;
}

// --- days and weeks --------------------------------------------------------------------------

std::optional<qint64> SpeechSpeedWeek::parseDayNumber(QStringView text)
{
    // The length is tested first, so the fixed positions read here and in the loop exist.
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return std::nullopt;
    int parts[3] = {0, 0, 0};
    for (qsizetype i = 0; i < 10; ++i) {
        if (i == 4 || i == 7)
            continue;
        // Only ASCII digits pass; digits of other scripts are refused.
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
        // In "2025-03-09" the positions 0 to 3 build the year as 2, 20, 202, 2025; 5 and 6 give
        // the month, 8 and 9 the day.
        int &part = parts[i < 4 ? 0 : i < 7 ? 1 : 2];
        part = part * 10 + (text[i].unicode() - u'0');
    }
    // Refuses days that fit the pattern but not the calendar, such as "2025-02-30".
    const QDate date(parts[0], parts[1], parts[2]);
    if (!date.isValid())
        return std::nullopt;
    return date.toJulianDay();
}

std::optional<QDateTime> SpeechSpeedWeek::parseDay(QStringView text)
{
    const auto day = parseDayNumber(text);
    if (!day)
        return std::nullopt;
    return QDateTime(QDate::fromJulianDay(*day), QTime(12, 0), Qt::UTC);
}

bool SpeechSpeedWeek::isValid() const
{
    const auto start = parseDayNumber(weekStart), end = parseDayNumber(weekEnd), through = parseDayNumber(throughDate);
    if (!start || !end || !through)
        return false;
    if (QDate::fromJulianDay(*start).dayOfWeek() != Qt::Monday)
        return false;
    // Both ends belong to the week, so Monday 2025-03-03 to Sunday 2025-03-09 differ by 6.
    if (*end - *start != 6)
        return false;
    // Comparing the text is enough: all three passed the strict parse, so they have the same width
    // with the year first.
    if (throughDate < weekStart || throughDate > weekEnd)
        return false;
    if (wordCount < 0 || audioDurationMs < 0 || transcriptCount < 0)
        return false;
    // Without audio there is nothing to divide by, so the week must be wholly empty and carry no
    // rate.
    if (audioDurationMs == 0)
        return !avgWpm && wordCount == 0 && transcriptCount == 0;
    if (transcriptCount <= 0 || !avgWpm)
        return false;
    // The stated rate must equal the recomputed one exactly: 450 words in 300000 ms require 90,
    // and 91 makes the week invalid.
    const auto rate = roundedRate(wordCount, audioDurationMs);
    return rate && *rate == *avgWpm;
}

QString SpeechSpeedWeek::formatDay(const QString &day, const QString &pattern)
{
    const auto date = parseDay(day);
    if (!date)
        return day;
    return formatRussianDate(*date, pattern, QTimeZone::utc());
}

QString SpeechSpeedWeek::rangeLabel(int presentYear) const
{
    // The first seven characters are year and month. If they match, the start shows only its day;
    // a week from 2025-03-31 to 2025-04-06 names both months.
    const QString startPattern = weekStart.left(7) == weekEnd.left(7) ? QStringLiteral("d") : QStringLiteral("d MMMM");
    // Only the end decides about the year: with 2025 as the present year, the week from 2024-12-30
    // to 2025-01-05 shows none.
    const QString endPattern = weekEnd.startsWith(QString::number(presentYear)) ? QStringLiteral("d MMMM")
                                                                               : QStringLiteral("d MMMM yyyy");
    return formatDay(weekStart, startPattern) + QChar(0x2013) + formatDay(weekEnd, endPattern);
}

QString SpeechSpeedWeek::rangeLabel() const { return rangeLabel(QDate::currentDate().year()); }

QString SpeechSpeedWeek::rangeLabelWithYear() const
{
    const QString startPattern = weekStart.left(7) == weekEnd.left(7) ? QStringLiteral("d") : QStringLiteral("d MMMM");
    return formatDay(weekStart, startPattern) + QChar(0x2013) + formatDay(weekEnd, QStringLiteral("d MMMM yyyy"));
}

// --- replies ---------------------------------------------------------------------------------

bool isServiceDateTime(const QString &text)
{
    // Offsets may be written "Z", "+03:00" or "+0300". Fractions of a second do not match.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(Z|[+-]\\d{2}:?\\d{2})$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    // The pattern checks digits only; month 13 or hour 25 is caught by the date and time built
    // here.
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    return date.isValid() && time.isValid();
}

bool SpeechSpeedHistoryResponse::isValid() const
{
    if (weeks.empty() || weeks.size() > kMaximumWeeks)
        return false;
    if (timezone.isEmpty() || !QTimeZone(timezone.toUtf8()).isValid())
        return false;
    // A time with a fraction or without an offset gets a second chance: "2025-03-09T08:15:30.123"
    // is cut to 19 characters and read as "2025-03-09T08:15:30Z". What follows those characters is
    // not examined.
    if (!isServiceDateTime(generatedAt) && !(generatedAt.size() >= 19 && isServiceDateTime(generatedAt.left(19) + u'Z')))
        return false;
    // Strictly ascending starts are also unique ones.
    for (std::size_t i = 1; i < weeks.size(); ++i) {
        if (!(weeks[i - 1].weekStart < weeks[i].weekStart))
            return false;
    }
    if (lifetimeAvgWpm && *lifetimeAvgWpm < 0)
        return false;
    if (oldestWeekStart && !SpeechSpeedWeek::isValidDay(*oldestWeekStart))
        return false;
    std::optional<qint64> earlier = SpeechSpeedWeek::parseDayNumber(weeks.front().weekStart);
    for (std::size_t i = 1; i < weeks.size(); ++i) {
        const auto later = SpeechSpeedWeek::parseDayNumber(weeks[i].weekStart);
        // Weeks must follow each other without a gap: 2025-03-03 has to be followed by 2025-03-10.
        // A week without dictation must therefore be present as an empty one.
        if (!earlier || !later || *later - *earlier != 7)
            return false;
        earlier = later;
    }
    for (const auto &week : weeks) {
        if (!week.isValid())
            return false;
    }
    return true;
}

// --- the store -------------------------------------------------------------------------------

SpeechSpeedHistoryStore::SpeechSpeedHistoryStore(TypedSettings &caches, QObject *parent)
    : QObject(parent)
    , m_caches(caches)
{
}

// The owner is used as given. refresh() passes it in lower case, so other callers must do the same
// to reach that entry.
QString SpeechSpeedHistoryStore::cacheKey(const QString &owner, const QString &timeZoneID)
{
    return QStringLiteral("Vesko.speechSpeedHistory.") + owner + u'.' + timeZoneID;
}

void SpeechSpeedHistoryStore::reset()
{
    // A new identifier makes a running refresh outdated, so its later finish() leaves the state
    // alone. Cached entries are not removed.
    m_requestID = QUuid::createUuid();
    m_scope.clear();
    m_snapshot.reset();
    m_errorText.reset();
    m_isLoading = false;
    Q_EMIT changed();
}

void SpeechSpeedHistoryStore::restoreCache(const QString &owner, const QString &timeZoneID)
{
    const QByteArray bytes = m_caches.dataValue(cacheKey(owner, timeZoneID));
    if (bytes.isEmpty())
        return;
    try {
        auto cache = coding::decodeBytes<Cache>(bytes, coding::KeyStyle::plain);
        // The entry must name the same owner and time zone as its key and pass the rules of a
        // fresh reply. No signal is sent here; refresh() emits it afterwards.
        if (cache.owner == owner && cache.response.timezone == timeZoneID && cache.response.isValid())
            m_snapshot = std::move(cache.response);
    } catch (const std::exception &) {
        // A damaged entry is ignored and replaced by the next accepted reply.
    }
}

void SpeechSpeedHistoryStore::writeCache(const QString &owner, const QString &timeZoneID, const SpeechSpeedHistoryResponse &snapshot)
{
    Cache cache{owner, snapshot};
    auto &weeks = cache.response.weeks;
    // The weeks ascend, so the oldest stand in front: of 15 weeks the first 3 go. Only this copy
    // is shortened, not the snapshot.
    if (weeks.size() > std::size_t(kCachedWeeks))
        weeks.erase(weeks.begin(), weeks.end() - kCachedWeeks);
    try {
        m_caches.setValue(cacheKey(owner, timeZoneID), QByteArray::fromStdString(coding::encodeText(cache, coding::KeyStyle::plain)));
    } catch (const std::exception &) {
    }
}

// Two ascending lists are merged in one pass; anything else goes through a map, which sorts the
// weeks and removes duplicates. In both ways the reply wins for a week found in both.
SpeechSpeedHistoryResponse SpeechSpeedHistoryStore::merged(const std::vector<SpeechSpeedWeek> *base, SpeechSpeedHistoryResponse reply)
{
    auto ascending = [](const std::vector<SpeechSpeedWeek> &weeks) {
        return std::adjacent_find(weeks.begin(), weeks.end(), [](const auto &a, const auto &b) { return !(a.weekStart < b.weekStart); })
            == weeks.end();
    };
    if (base && ascending(*base) && ascending(reply.weeks)) {
        // Both lists are in order (the snapshot always is, a valid reply too): one pass.
        std::vector<SpeechSpeedWeek> weeks;
        weeks.reserve(base->size() + reply.weeks.size());
        auto b = base->begin();
        auto r = reply.weeks.begin();
        while (b != base->end() || r != reply.weeks.end()) {
            // Base 03-10, 03-17 and reply 03-03, 03-10 give 03-03, the reply's 03-10, then 03-17.
            // For equal starts the base week is skipped below.
            if (r == reply.weeks.end() || (b != base->end() && b->weekStart < r->weekStart)) {
                weeks.push_back(*b++);
            } else {
                if (b != base->end() && b->weekStart == r->weekStart)
                    ++b;
                weeks.push_back(std::move(*r++));
            }
        }
        if (weeks.size() > SpeechSpeedHistoryResponse::kMaximumWeeks)
            weeks.erase(weeks.begin(), weeks.end() - SpeechSpeedHistoryResponse::kMaximumWeeks);
        reply.weeks = std::move(weeks);
        return reply;
    }
    std::map<QString, SpeechSpeedWeek> index;
    if (base) {
        for (const auto &week : *base)
            index.insert_or_assign(week.weekStart, week);
    }
    // Inserted after the base, so these replace weeks with the same start.
    for (auto &week : reply.weeks)
        index.insert_or_assign(week.weekStart, std::move(week));
    std::vector<SpeechSpeedWeek> weeks;
    weeks.reserve(index.size());
    for (auto &[start, week] : index)
        weeks.push_back(std::move(week));
    if (weeks.size() > SpeechSpeedHistoryResponse::kMaximumWeeks)
        weeks.erase(weeks.begin(), weeks.end() - SpeechSpeedHistoryResponse::kMaximumWeeks);
    reply.weeks = std::move(weeks);
    return reply;
}

void SpeechSpeedHistoryStore::finish(const QUuid &request)
{
    // An outdated request must not end the loading state of the newer one.
    if (m_requestID == request && m_isLoading) {
        m_isLoading = false;
        Q_EMIT changed();
    }
}

QCoro::Task<> SpeechSpeedHistoryStore::refresh(QString ownerID, QString generation, QString timeZoneID,
                                               std::optional<QString> before, SpeechSpeedHistoryService &service,
                                               QString baseURL, QString token, CancellationToken cancel)
{
    // Without a proper owner no request is made, and the previous owner's weeks are cleared.
    if (!isUUIDText(ownerID)) {
        reset();
        co_return;
    }
    const QString owner = ownerID.toLower();
    const QString scope = owner + u':' + generation + u':' + timeZoneID;
    if (scope != m_scope) {
        // reset() clears the scope and renews the request identifier, so the scope is set after it
        // and this call's own identifier later still.
        reset();
        m_scope = scope;
        restoreCache(owner, timeZoneID);
    }
    const QUuid request = QUuid::createUuid();
    m_requestID = request;
    m_isLoading = true;
    m_errorText.reset();
    Q_EMIT changed();

    // The store may be destroyed while the request runs. `service` is a reference and has to live
    // until the reply.
    QPointer<SpeechSpeedHistoryStore> weak(this);
    std::optional<SpeechSpeedHistoryResponse> reply;
    try {
        // Any exception leaves `reply` empty, which ends in the error text below.
        reply = co_await service.fetchSpeechSpeedHistory(baseURL, token, before);
    } catch (...) {
    }
    if (!weak)
        co_return;
    const bool dropped = cancel.isCancelled() || m_scope != scope;
    if (dropped) {
        finish(request);
        co_return;
    }
    // A newer request in the same scope now owns the loading flag and error text, so this one
    // leaves without touching them.
    if (m_requestID != request)
        co_return;
    if (reply && reply->timezone == timeZoneID && reply->isValid()) {
        // Only a call for earlier weeks merges; without `before` the reply replaces the snapshot.
        // `base` points into m_snapshot, which is therefore assigned only after merging.
        const std::vector<SpeechSpeedWeek> *base = before && m_snapshot ? &m_snapshot->weeks : nullptr;
        SpeechSpeedHistoryResponse next = merged(base, std::move(*reply));
        writeCache(owner, timeZoneID, next);
        m_snapshot = std::move(next);
        m_isLoading = false;
        Q_EMIT changed();
        co_return;
    }
    // A failure keeps the weeks already shown, and the text says whether there are any.
    m_errorText = QString::fromUtf8(m_snapshot ? kUpdateFailedText : kLoadFailedText);
    m_isLoading = false;
    Q_EMIT changed();
}

std::optional<SpeechSpeedWeek> SpeechSpeedHistoryStore::currentWeek(const std::optional<QString> &ownerID, const QString &generation,
                                                                    const QTimeZone &zone, const QDateTime &date) const
{
    if (!ownerID || !isUUIDText(*ownerID))
        return std::nullopt;
    const QString zoneID = QString::fromUtf8(zone.id());
    // The scope is rebuilt exactly as refresh() builds it, so weeks of another owner, session or
    // zone are not returned.
    if (ownerID->toLower() + u':' + generation + u':' + zoneID != m_scope)
        return std::nullopt;
    if (!m_snapshot || m_snapshot->timezone != zoneID)
        return std::nullopt;
    const QString key = weekStartKey(date, zone);
    for (const auto &week : m_snapshot->weeks) {
        if (week.weekStart == key)
            return week;
    }
    return std::nullopt;
}

QString SpeechSpeedHistoryStore::weekStartKey(const QDateTime &date, const QTimeZone &zone)
{
    // The zone comes first, as it can change the week: Sunday 22:30 UTC is already Monday at
    // UTC+3.
    const QDate day = date.toTimeZone(zone).date();
    // Monday counts as 1 and Sunday as 7, so Sunday 2025-03-09 goes back 6 days to 2025-03-03.
    return day.addDays(1 - day.dayOfWeek()).toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace vesko::statistics

#include "moc_speechspeedhistory.cpp"
