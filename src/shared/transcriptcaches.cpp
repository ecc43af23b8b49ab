/*
 * Saves and reloads transcript history and usage figures per account as JSON in a settings store.
 * The two records convert themselves with matching key names; write encodes them, and both readers
 * share one template that picks the key, decodes the bytes and checks the owner. Trouble with a
 * cache shows up as no cache: bytes that do not decode or another account's userID give nullopt,
 * and a record that cannot be encoded is not stored. Clearing the former keys is a separate step,
 * done by neither reading nor writing.
 */
#include "transcriptcaches.h"

#include "deviceonlypolicy.h"
#include "jsoncoding.h"
#include "recordcoding.h"
#include "typedsettings.h"

namespace vesko {

using coding::ObjectReader;
using coding::ObjectWriter;

// The braces fill the members in declaration order, so the values here have to follow the order of
// the struct.
CachedTranscriptHistory CachedTranscriptHistory::decode(const ObjectReader &in)
{
    return {in.required<QString>("userID"), in.required<std::vector<SharedTranscriptSnapshot>>("items")};
}

void CachedTranscriptHistory::encode(ObjectWriter &out) const
{
    out.put("userID", userID);
    out.put("items", items);
}

// Five members have to be in the document; the others may be missing, so a cache saved without
// them still loads. The key names must stay equal to those in encode, or a saved value is not
// found again.
CachedTranscriptAnalytics CachedTranscriptAnalytics::decode(const ObjectReader &in)
{
    CachedTranscriptAnalytics a;
    a.userID = in.required<QString>("userID");
    a.todayWords = in.required<qint64>("todayWords");
    a.totalWords = in.required<qint64>("totalWords");
    a.todaySavedSeconds = in.required<qint64>("todaySavedSeconds");
    a.totalSavedSeconds = in.required<qint64>("totalSavedSeconds");
    a.serverStreak = in.optional<qint64>("serverStreak");
    a.serverDailyWordCounts = in.optional<std::map<QString, qint64>>("serverDailyWordCounts");
    a.avgWpm = in.optional<qint64>("avgWpm");
    a.recentAvgWpm = in.optional<qint64>("recentAvgWpm");
    a.recentSpeechSamples = in.optional<qint64>("recentSpeechSamples");
    a.recentSpeechObservedAt = in.optional<QDateTime>("recentSpeechObservedAt");
    a.serverLanguageStats = in.optional<std::map<QString, UserStatsResponse::LanguageStat>>("serverLanguageStats");
    a.longestStreak = in.optional<qint64>("longestStreak");
    a.totalActiveDays = in.optional<qint64>("totalActiveDays");
    a.bestDayWords = in.optional<qint64>("bestDayWords");
    a.bestDayDate = in.optional<QString>("bestDayDate");
    a.totalAudioSeconds = in.optional<qint64>("totalAudioSeconds");
    a.avgWordsPerSession = in.optional<qint64>("avgWordsPerSession");
    return a;
}

void CachedTranscriptAnalytics::encode(ObjectWriter &out) const
{
    out.put("userID", userID);
    out.put("todayWords", todayWords);
    out.put("totalWords", totalWords);
    out.put("todaySavedSeconds", todaySavedSeconds);
    out.put("totalSavedSeconds", totalSavedSeconds);
    out.putOptional("serverStreak", serverStreak);
    out.putOptional("serverDailyWordCounts", serverDailyWordCounts);
    out.putOptional("avgWpm", avgWpm);
    out.putOptional("recentAvgWpm", recentAvgWpm);
    out.putOptional("recentSpeechSamples", recentSpeechSamples);
    out.putOptional("recentSpeechObservedAt", recentSpeechObservedAt);
    out.putOptional("serverLanguageStats", serverLanguageStats);
    out.putOptional("longestStreak", longestStreak);
    out.putOptional("totalActiveDays", totalActiveDays);
    out.putOptional("bestDayWords", bestDayWords);
    out.putOptional("bestDayDate", bestDayDate);
    out.putOptional("totalAudioSeconds", totalAudioSeconds);
    out.putOptional("avgWordsPerSession", avgWordsPerSession);
}

namespace TranscriptCaches {

namespace {

// With the history prefix and account "Ann" this looks under "Vesko.transcriptCache.ann", then
// under "Vesko.transcriptCache". The former key is tried only when the account's own key holds
// nothing; bytes that are there but do not decode end in nullopt without a second try.
template<typename T>
std::optional<T> read(const TypedSettings &store, const char *prefix, const QString &account)
{
    const QString lower = account.toLower();
    QByteArray bytes = store.dataValue(QLatin1String(prefix) + lower);
    if (bytes.isEmpty()) {
        QString former = QLatin1String(prefix);
        former.chop(1); // the former key has no account and no trailing dot
        bytes = store.dataValue(former);
    }
    if (bytes.isEmpty())
        return std::nullopt;
    try {
        T cache = coding::decodeBytes<T>(bytes, coding::KeyStyle::plain);
        // The former key names no account, so this check is what keeps one user's cache from being
        // shown to another. Both sides are lower-cased: "Ann" and "ann" are one owner.
        if (cache.userID.toLower() != lower)
            return std::nullopt;
        return cache;
    } catch (const coding::DecodeError &) {
        return std::nullopt;
    }
}

} // namespace

void removeFormerOf(TypedSettings &store, const QString &account)
{
    const QString lower = account.toLower();
    for (const char *prefix : {historyKeyPrefix, analyticsKeyPrefix}) {
        QString former = QLatin1String(prefix);
        former.chop(1);
        // Looks at the plain JSON instead of decoding a record, so the owner is recognised even
        // when other members are missing or have the wrong type.
        const auto parsed = json::tryParse(store.dataValue(former));
        if (!parsed || !parsed->is_object())
            continue;
        const auto owner = parsed->find("userID");
        // The type is tested before the text is taken; a userID that is missing or not a string
        // leaves the key in place.
        if (owner != parsed->end() && owner->is_string() && QString::fromStdString(owner->get<std::string>()).toLower() == lower)
            store.remove(former);
    }
}

std::optional<CachedTranscriptHistory> readHistory(const TypedSettings &store, const QString &account)
{
    return read<CachedTranscriptHistory>(store, historyKeyPrefix, account);
}

std::optional<CachedTranscriptAnalytics> readAnalytics(const TypedSettings &store, const QString &account)
{
    return read<CachedTranscriptAnalytics>(store, analyticsKeyPrefix, account);
}

void write(TypedSettings &store, const TypedSettings &policyDefaults, const std::optional<QString> &account,
           const std::vector<SharedTranscriptSnapshot> &history, CachedTranscriptAnalytics analytics)
{
    if (!account || account->isEmpty())
        return;
    // Keys are built from the lower-cased account, as the readers look them up.
    const QString lower = account->toLower();
    CachedTranscriptHistory cache{*account, {}};
    for (const auto &item : history) {
        // An absent flag counts as not device-only. Skipped items take no place under the limit:
        // of 600 items with 150 device-only, 450 are stored.
        if (item.deviceOnly.value_or(false))
            continue;
        if (cache.items.size() == maximumHistoryItems)
            break;
        cache.items.push_back(item);
    }
    try {
        // The encoding runs before setValue is entered, so an EncodeError leaves the previously
        // stored history as it was and the statistics still get their turn.
        store.setValue(QLatin1String(historyKeyPrefix) + lower,
                       QByteArray::fromStdString(coding::encodeText(cache, coding::KeyStyle::plain)));
    } catch (const coding::EncodeError &) {
    }
    if (isDeviceOnlyRecognitionEnabled(*account, policyDefaults))
        return;
    // The parameter is a copy, so the owner can be set here whatever the caller left in it; the
    // reader compares this member with the account.
    analytics.userID = *account;
    try {
        store.setValue(QLatin1String(analyticsKeyPrefix) + lower,
                       QByteArray::fromStdString(coding::encodeText(analytics, coding::KeyStyle::plain)));
    } catch (const coding::EncodeError &) {
    }
}

} // namespace TranscriptCaches

} // namespace vesko
