/*
 * Keeps the per-account state of the engagement prompts, works out activity dates from transcripts
 * and day keys, and turns an acquisition choice into the answer pair. The state travels as one
 * JSON value in the settings: load decodes it and falls back to a default state, save encodes the
 * whole of it, so a caller loads, changes and saves. Parsed transcript times are kept in a
 * process-wide cache behind a mutex, because the same entries are examined again and again.
 */
#include "promptmemory.h"

#include <support/graphemes.h>
#include <support/iso8601.h>
#include <support/typedsettings.h>

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

namespace vesko::engagement {
namespace {

using json = nlohmann::json;

// Stored dates count seconds from this reference moment.
const QDateTime kReferenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

// Counted in graphemes, not in UTF-16 units, so a cut does not split a visible character.
constexpr qsizetype kAcquisitionNameLength = 80;

// The result tells whether the field is acceptable, not whether it was found. A missing or null
// key returns true and leaves the default in place; only a wrong type returns false.
bool readBool(const json &object, const char *key, bool &out)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_boolean())
        return false;
    out = it->get<bool>();
    return true;
}

bool readString(const json &object, const char *key, std::optional<QString> &out)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    out = QString::fromStdString(it->get<std::string>());
    return true;
}

// Accepts whole and fractional seconds and rounds to the millisecond: 1.5 becomes 00:00:01.500 on
// 1 January 2001.
bool readDate(const json &object, const char *key, std::optional<QDateTime> &out)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_number())
        return false;
    out = kReferenceDate.addMSecs(qint64(std::llround(it->get<double>() * 1000.0)));
    return true;
}

// The mutex guards the map; the counter is atomic so that it can be read without the lock.
struct ParsedCache {
    std::mutex lock;
    std::map<QString, QDateTime> dates;
    std::atomic<qint64> parses{0};
};

ParsedCache &parsedCache()
{
    static ParsedCache cache;
    return cache;
}

} // namespace

// Parsing runs with exceptions off, so malformed text yields a discarded value that fails the
// object test. One field of the wrong type rejects the whole state, and no partly read state is
// returned.
std::optional<VeskoPromptPolicy::State> VeskoPromptPolicy::decode(const QByteArray &data)
{
    const json object = json::parse(data.begin(), data.end(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    State s;
    const bool ok = readBool(object, "acquisitionClosed", s.acquisitionClosed)
        && readString(object, "acquisitionShownDay", s.acquisitionShownDay) && readString(object, "reviewVersion", s.reviewVersion)
        && readDate(object, "welcomeBaseline", s.welcomeBaseline) && readBool(object, "welcomeClosed", s.welcomeClosed)
        && readString(object, "welcomeShownDay", s.welcomeShownDay) && readBool(object, "inviteClosed", s.inviteClosed)
        && readString(object, "inviteShownDay", s.inviteShownDay);
    if (!ok)
        return std::nullopt;
    return s;
}

// The three flags are written every time, the other fields only when set. The keys must match
// those in decode.
QByteArray VeskoPromptPolicy::encode(const State &s)
{
    json object{{"acquisitionClosed", s.acquisitionClosed}, {"welcomeClosed", s.welcomeClosed}, {"inviteClosed", s.inviteClosed}};
    const auto put = [&](const char *key, const std::optional<QString> &value) {
        if (value)
            object[key] = value->toStdString();
    };
    put("acquisitionShownDay", s.acquisitionShownDay);
    put("reviewVersion", s.reviewVersion);
    put("welcomeShownDay", s.welcomeShownDay);
    put("inviteShownDay", s.inviteShownDay);
    // Inverse of readDate: milliseconds since the reference moment, stored as seconds.
    if (s.welcomeBaseline)
        object["welcomeBaseline"] = double(kReferenceDate.msecsTo(*s.welcomeBaseline)) / 1000.0;
    return QByteArray::fromStdString(object.dump());
}

VeskoPromptPolicy::State VeskoPromptPolicy::load(const QString &accountID, const TypedSettings &defaults)
{
    const QByteArray data = defaults.dataValue(storageKey(accountID));
    if (data.isEmpty())
        return {};
    // A record that cannot be decoded is treated like an absent one, so the account starts again
    // from the default state.
    return decode(data).value_or(State{});
}

void VeskoPromptPolicy::save(const State &state, const QString &accountID, TypedSettings &defaults)
{
    defaults.setValue(storageKey(accountID), encode(state));
}

// The zone decides the day: 22:30 UTC on 4 March 2025 gives "2025-03-05" at UTC+3.
QString VeskoPromptPolicy::dayKey(const QDateTime &date, const QTimeZone &zone)
{
    const QDate day = date.toTimeZone(zone).date();
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

// Returns midnight of the day in the given zone. Pieces that are empty, not whole numbers or too
// large for an int are skipped, and exactly three numbers must remain.
std::optional<QDateTime> VeskoPromptPolicy::dayDate(const QString &key, const QTimeZone &zone)
{
    static const QRegularExpression integer(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    std::vector<int> parts;
    for (const QString &piece : key.split(u'-', Qt::SkipEmptyParts)) {
        if (!integer.match(piece).hasMatch())
            continue;
        bool ok = false;
        const int value = piece.toInt(&ok);
        if (ok)
            parts.push_back(value);
    }
    if (parts.size() != 3)
        return std::nullopt;
    // Out-of-range months and days roll over, as a calendar forms a date from components.
    const QDate start(parts[0], 1, 1);
    // Fails for year 0, which QDate does not have.
    if (!start.isValid())
        return std::nullopt;
    // Month and day are applied as offsets from 1 January. For "2025-02-30" that is one month,
    // then 29 days, which gives 2 March 2025; "2025-13-01" gives 1 January 2026.
    const QDate day = start.addMonths(parts[1] - 1).addDays(parts[2] - 1);
    if (!day.isValid())
        return std::nullopt;
    return QDateTime(day, QTime(0, 0), zone);
}

// The given date is only a starting candidate, and an earlier day key replaces it. Unreadable keys
// are ignored, and with no date and no usable key the result is empty.
std::optional<QDateTime> VeskoPromptPolicy::earliestActivityDate(const std::optional<QDateTime> &date,
                                                                 const std::vector<QString> &dayKeys, const QTimeZone &zone)
{
    std::optional<QDateTime> earliest = date;
    for (const QString &key : dayKeys) {
        const auto day = dayDate(key, zone);
        if (day && (!earliest || *day < *earliest))
            earliest = day;
    }
    return earliest;
}

bool VeskoPromptPolicy::isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

void VeskoPromptPolicy::setWelcomeBaselineIfNeeded(State &state, const std::optional<QDateTime> &latestDictation,
                                                   const QDateTime &now)
{
    // Set once and then left alone, so later dictations do not move the baseline. With no
    // dictation yet, the current moment is used.
    if (!state.welcomeBaseline)
        state.welcomeBaseline = latestDictation.value_or(now);
}

// Keeps the order of the entries but leaves out unreadable times, so the result can be shorter and
// its indexes need not match the input. The lock is held for the whole call, lookups and
// insertions included.
std::vector<QDateTime> VeskoPromptHistory::dates(const std::vector<SharedTranscriptSnapshot> &entries)
{
    ParsedCache &cache = parsedCache();
    std::lock_guard guard(cache.lock);
    // The cache may hold 1000 times or twice the entries passed, whichever is more: 300 entries
    // allow 1000, 800 allow 1600. Beyond that, times not in this call are dropped.
    const size_t bound = std::max<size_t>(1000, 2 * entries.size());
    if (cache.dates.size() > bound) {
        std::set<QString> kept;
        for (const auto &entry : entries)
            kept.insert(entry.createdAt);
        std::erase_if(cache.dates, [&](const auto &item) { return !kept.contains(item.first); });
    }
    std::vector<QDateTime> result;
    result.reserve(entries.size());
    for (const auto &entry : entries) {
        const auto found = cache.dates.find(entry.createdAt);
        if (found != cache.dates.end()) {
            result.push_back(found->second);
            continue;
        }
        ++cache.parses;
        auto parsed = iso8601::parseFractional(entry.createdAt);
        if (!parsed)
            parsed = iso8601::parsePlain(entry.createdAt);
        // A failed parse is not cached, so the same text is parsed and counted again on the next
        // call.
        if (!parsed)
            continue;
        cache.dates.emplace(entry.createdAt, *parsed);
        result.push_back(*parsed);
    }
    return result;
}

// Entries whose clean and raw texts are both blank do not count as activity, and are filtered out
// before their times are parsed.
std::optional<QDateTime> VeskoPromptHistory::latestActivityDate(const std::vector<SharedTranscriptSnapshot> &entries)
{
    std::vector<SharedTranscriptSnapshot> active;
    for (const auto &entry : entries) {
        if (!entry.cleanText.trimmed().isEmpty() || !entry.rawText.trimmed().isEmpty())
            active.push_back(entry);
    }
    const auto found = dates(active);
    // The guard is needed because max_element on an empty range returns end, which must not be
    // dereferenced.
    if (found.empty())
        return std::nullopt;
    return *std::max_element(found.begin(), found.end());
}

qsizetype VeskoPromptHistory::cachedCount()
{
    ParsedCache &cache = parsedCache();
    std::lock_guard guard(cache.lock);
    return qsizetype(cache.dates.size());
}

// Counts parse attempts across the process, failed ones included; cache hits do not raise it.
qint64 VeskoPromptHistory::parseCount()
{
    return parsedCache().parses.load();
}

QString acquisitionOptionName(VeskoAcquisitionOption option)
{
    switch (option) {
    case VeskoAcquisitionOption::Search:
        return QStringLiteral("search");
    case VeskoAcquisitionOption::Article:
        return QStringLiteral("article");
    case VeskoAcquisitionOption::Youtube:
        return QStringLiteral("youtube");
    case VeskoAcquisitionOption::Telegram:
        return QStringLiteral("telegram");
    case VeskoAcquisitionOption::Friends:
        return QStringLiteral("friends");
    case VeskoAcquisitionOption::Other:
        return QStringLiteral("other");
    }
    return {};
}

bool needsDetail(VeskoAcquisitionOption option)
{
    return option == VeskoAcquisitionOption::Article || option == VeskoAcquisitionOption::Youtube
        || option == VeskoAcquisitionOption::Telegram || option == VeskoAcquisitionOption::Other;
}

// Article, Youtube and Other share the first value "website", so the second carries what sets them
// apart. A blank detail gets a fixed name for Article and Youtube, stays empty for Telegram, and
// is ignored for Search and Friends.
std::optional<std::pair<QString, QString>> acquisitionAnswer(VeskoAcquisitionOption option, const QString &detail)
{
    const QString text = detail.trimmed();
    std::pair<QString, QString> answer;
    switch (option) {
    case VeskoAcquisitionOption::Search:
        answer = {QStringLiteral("search"), QString()};
        break;
    case VeskoAcquisitionOption::Article:
        answer = {QStringLiteral("website"), text.isEmpty() ? QStringLiteral("Статья") : text};
        break;
    case VeskoAcquisitionOption::Youtube:
        answer = {QStringLiteral("website"), text.isEmpty() ? QStringLiteral("YouTube") : QStringLiteral("YouTube · ") + text};
        break;
    case VeskoAcquisitionOption::Telegram:
        answer = {QStringLiteral("telegram"), text};
        break;
    case VeskoAcquisitionOption::Friends:
        answer = {QStringLiteral("referral"), QString()};
        break;
    case VeskoAcquisitionOption::Other:
        // The one option with no answer when the detail is blank.
        if (text.isEmpty())
            return std::nullopt;
        answer = {QStringLiteral("website"), QStringLiteral("Другое · ") + text};
        break;
    }
    // The cut comes after the prefix is added, so the prefix uses up part of the limit: "YouTube ·
    // " takes 10 of the 80 and leaves 70 for the detail.
    answer.second = graphemePrefix(answer.second, kAcquisitionNameLength).toString();
    return answer;
}

} // namespace vesko::engagement
