/*
 * Keeps the per-account state of prompts as JSON in the settings, works out activity dates from
 * day keys and transcript entries, and maps an acquisition choice to the pair of strings that
 * describes it. Stored state is read leniently: whatever cannot be decoded loads as a fresh state.
 * Date parsing of entries goes through one process-wide cache behind a lock, while the other
 * functions keep no changing state of their own.
 */
#include "promptmemory.h"

#include <support/graphemes.h>
#include <support/iso8601.h>
#include <support/typedsettings.h>

#include <support/jsoncoding.h>

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

namespace vesko::engagement {
namespace {

using json::Json;

// Counted in graphemes, so the cut does not split a character built from several code points.
constexpr qsizetype kAcquisitionNameLength = 80;

// The lock guards the map. The counter is atomic because parseCount reads it without taking the
// lock.
struct ParsedCache {
    std::mutex lock;
    std::map<QString, QDateTime> dates;
    std::atomic<qint64> parses{0};
};

// The static local is built on first use, and C++ makes that initialization thread-safe.
ParsedCache &parsedCache()
{
    static ParsedCache cache;
    return cache;
}

} // namespace

// An absent key takes its default, but a field that raises DecodeError discards the whole state,
// not just that field.
std::optional<VeskoPromptPolicy::State> VeskoPromptPolicy::decode(const QByteArray &data)
{
    // With exceptions switched off, malformed text yields a discarded value, which is not an
    // object and so ends at the check below.
    const Json object = Json::parse(data.begin(), data.end(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    try {
        State s;
        s.acquisitionClosed = json::optional<bool>(object, "acquisitionClosed").value_or(false);
        s.acquisitionShownDay = json::optional<QString>(object, "acquisitionShownDay");
        s.reviewVersion = json::optional<QString>(object, "reviewVersion");
        if (const auto seconds = json::optional<double>(object, "welcomeBaseline"))
            s.welcomeBaseline = json::fromReferenceSeconds(*seconds);
        s.welcomeClosed = json::optional<bool>(object, "welcomeClosed").value_or(false);
        s.welcomeShownDay = json::optional<QString>(object, "welcomeShownDay");
        s.inviteClosed = json::optional<bool>(object, "inviteClosed").value_or(false);
        s.inviteShownDay = json::optional<QString>(object, "inviteShownDay");
        return s;
    } catch (const json::DecodeError &) {
        return std::nullopt;
    }
}

QByteArray VeskoPromptPolicy::encode(const State &s)
{
    Json object{{"acquisitionClosed", s.acquisitionClosed}, {"welcomeClosed", s.welcomeClosed}, {"inviteClosed", s.inviteClosed}};
    json::putOptional(object, "acquisitionShownDay", s.acquisitionShownDay);
    json::putOptional(object, "reviewVersion", s.reviewVersion);
    json::putOptional(object, "welcomeShownDay", s.welcomeShownDay);
    json::putOptional(object, "inviteShownDay", s.inviteShownDay);
    // An unset baseline is left out, so it is still unset after decoding and
    // setWelcomeBaselineIfNeeded can fill it later.
    if (s.welcomeBaseline)
        object["welcomeBaseline"] = json::toReferenceSeconds(*s.welcomeBaseline);
    return QByteArray::fromStdString(object.dump());
}

VeskoPromptPolicy::State VeskoPromptPolicy::load(const QString &accountID, const TypedSettings &defaults)
{
    const QByteArray data = defaults.dataValue(storageKey(accountID));
    // Nothing stored and undecodable data both end in a default state, so callers cannot tell the
    // two apart.
    if (data.isEmpty())
        return {};
    return decode(data).value_or(State{});
}

void VeskoPromptPolicy::save(const State &state, const QString &accountID, TypedSettings &defaults)
{
    defaults.setValue(storageKey(accountID), encode(state));
}

QString VeskoPromptPolicy::dayKey(const QDateTime &date, const QTimeZone &zone)
{
    // The day depends on the zone: 22:30 UTC on 3 March gives a key ending in 03-04 at UTC+3.
    // Reading a key back with dayDate needs the same zone.
    const QDate day = date.toTimeZone(zone).date();
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

std::optional<QDateTime> VeskoPromptPolicy::dayDate(const QString &key, const QTimeZone &zone)
{
    // toInt alone would also accept surrounding whitespace; this pattern admits ASCII digits with
    // an optional sign and nothing else.
    static const QRegularExpression integer(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    std::vector<int> parts;
    // Pieces that are no integer, or overflow int, are dropped rather than failing the key. Only
    // the number left counts: "2024-x-05-06" still reads as 6 May 2024, while "2024-05" is
    // refused.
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
    // QDate has no year 0, so such a key stops here.
    if (!start.isValid())
        return std::nullopt;
    // Month first, then day: "2024-02-30" goes from 1 January to 1 February, then 29 days on to 1
    // March. "2024-13-01" becomes 1 January 2025.
    const QDate day = start.addMonths(parts[1] - 1).addDays(parts[2] - 1);
    if (!day.isValid())
        return std::nullopt;
    return QDateTime(day, QTime(0, 0), zone);
}

std::optional<QDateTime> VeskoPromptPolicy::earliestActivityDate(const std::optional<QDateTime> &date,
                                                                 const std::vector<QString> &dayKeys, const QTimeZone &zone)
{
    // The given date competes with the start of each readable day; unreadable keys are skipped.
    // With no date and no readable key the result is empty.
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
    // The first value sticks: later calls leave the baseline alone, even when a newer dictation
    // exists.
    if (!state.welcomeBaseline)
        state.welcomeBaseline = latestDictation.value_or(now);
}

// Keeps the order of the entries but leaves out those whose date cannot be parsed, so the result
// may be shorter and its indexes need not match the input.
std::vector<QDateTime> VeskoPromptHistory::dates(const std::vector<SharedTranscriptSnapshot> &entries)
{
    ParsedCache &cache = parsedCache();
    std::lock_guard guard(cache.lock);
    // Ten entries give a bound of 1000, 800 entries give 1600. The size is checked before new
    // dates are added, so the map may pass the bound until a later call prunes it to the texts of
    // that call's entries.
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
        // Counts one per cache miss, even when both parsers run. Unparsable texts are not cached,
        // so they count again on every call.
        ++cache.parses;
        auto parsed = iso8601::parseFractional(entry.createdAt);
        if (!parsed)
            parsed = iso8601::parsePlain(entry.createdAt);
        if (!parsed)
            continue;
        cache.dates.emplace(entry.createdAt, *parsed);
        result.push_back(*parsed);
    }
    return result;
}

std::optional<QDateTime> VeskoPromptHistory::latestActivityDate(const std::vector<SharedTranscriptSnapshot> &entries)
{
    std::vector<SharedTranscriptSnapshot> active;
    for (const auto &entry : entries) {
        // An entry counts as activity when either of its texts has something besides whitespace.
        if (!entry.cleanText.trimmed().isEmpty() || !entry.rawText.trimmed().isEmpty())
            active.push_back(entry);
    }
    const auto found = dates(active);
    // On an empty list max_element returns the end iterator, which must not be dereferenced.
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

qint64 VeskoPromptHistory::parseCount()
{
    return parsedCache().parses.load();
}

bool needsDetail(VeskoAcquisitionOption option)
{
    return option == VeskoAcquisitionOption::Article || option == VeskoAcquisitionOption::Youtube
        || option == VeskoAcquisitionOption::Telegram || option == VeskoAcquisitionOption::Other;
}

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
        // This is the one choice that needs a detail, as nothing else would describe it. Article
        // and Youtube have a fallback text, and Telegram passes an empty detail on.
        if (text.isEmpty())
            return std::nullopt;
        answer = {QStringLiteral("website"), QStringLiteral("Другое · ") + text};
        break;
    }
    // The cut comes after the prefix is added, so the prefix uses up part of the limit: "YouTube ·
    // " takes 10 graphemes and leaves 70 for the detail.
    answer.second = graphemePrefix(answer.second, kAcquisitionNameLength).toString();
    return answer;
}

} // namespace vesko::engagement
