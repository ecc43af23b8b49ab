#pragma once
// @brief The last known history and statistics of the signed-in account, kept so that the
// history and statistics screens have something to show before the service answers.
//
// Stored as JSON bytes in a settings store under "Vesko.transcriptCache.<account>" and
// "Vesko.transcriptAnalyticsCache.<account>" (account in lower case); the former keys without
// an account are read as a fallback and never written. Keys are the field names; dates are
// seconds since 2001. A cache whose userID is another account's is no cache.

#include "recordcodingfwd.h"
#include "servicereplies.h"
#include "transcriptsnapshot.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace vesko {
class TypedSettings;

struct CachedTranscriptHistory {
    QString userID;
    std::vector<SharedTranscriptSnapshot> items;
    VESKO_CODED_RECORD(CachedTranscriptHistory)
};

struct CachedTranscriptAnalytics {
    QString userID;
    qint64 todayWords = 0;
    qint64 totalWords = 0;
    qint64 todaySavedSeconds = 0;
    qint64 totalSavedSeconds = 0;
    std::optional<qint64> serverStreak;
    std::optional<std::map<QString, qint64>> serverDailyWordCounts;
    std::optional<qint64> avgWpm;
    std::optional<qint64> recentAvgWpm;
    std::optional<qint64> recentSpeechSamples;
    std::optional<QDateTime> recentSpeechObservedAt;
    std::optional<std::map<QString, UserStatsResponse::LanguageStat>> serverLanguageStats;
    std::optional<qint64> longestStreak;
    std::optional<qint64> totalActiveDays;
    std::optional<qint64> bestDayWords;
    std::optional<QString> bestDayDate;
    std::optional<qint64> totalAudioSeconds;
    std::optional<qint64> avgWordsPerSession;
    VESKO_CODED_RECORD(CachedTranscriptAnalytics)
};

namespace TranscriptCaches {

inline constexpr const char *historyKeyPrefix = "Vesko.transcriptCache.";
inline constexpr const char *analyticsKeyPrefix = "Vesko.transcriptAnalyticsCache.";
inline constexpr std::size_t maximumHistoryItems = 500;

/// Removes the former keys (without an account) when what they hold is `account`'s; the
/// keys of the account itself are not touched here.
void removeFormerOf(TypedSettings &store, const QString &account);

std::optional<CachedTranscriptHistory> readHistory(const TypedSettings &store, const QString &account);
std::optional<CachedTranscriptAnalytics> readAnalytics(const TypedSettings &store, const QString &account);

/// Writes both caches for `account` (nothing without one): the history without device-only
/// items, at most the first 500; the statistics only when the account is not device-only by
/// the policy in `policyDefaults`.
void write(TypedSettings &store, const TypedSettings &policyDefaults, const std::optional<QString> &account,
           const std::vector<SharedTranscriptSnapshot> &history, CachedTranscriptAnalytics analytics);

} // namespace TranscriptCaches

} // namespace vesko
