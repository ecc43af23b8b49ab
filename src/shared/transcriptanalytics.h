#pragma once
// @brief Statistics computed on the device from transcript snapshots, without the service.
//
// Both computations depend only on their input, the current time and the time zone, which are
// passed in (the system's by default), so the figures are reproducible in tests.
//
//   words of a transcript  its wordCount, else the white-space separated pieces of cleanText
//                          (rawText when cleanText is empty)
//   saved seconds          round(words x 0.8321513002364067), 0 below one word
//   day key                "yyyy-MM-dd" in the recording's time zone when it names one

#include "servicereplies.h"
#include "transcriptsnapshot.h"

#include <QDateTime>
#include <QTimeZone>

#include <map>
#include <optional>
#include <vector>

namespace vesko {

struct TranscriptAnalyticsSummary {
    qint64 todayWords = 0;
    qint64 totalWords = 0;
    qint64 todaySavedSeconds = 0;
    qint64 totalSavedSeconds = 0;
    bool operator==(const TranscriptAnalyticsSummary &) const = default;

    /// Without `includeAllStatuses` only "ready" and "active" transcripts count.
    static TranscriptAnalyticsSummary compute(const std::vector<SharedTranscriptSnapshot> &snapshots,
                                              bool includeAllStatuses,
                                              const QDateTime &now = QDateTime::currentDateTime(),
                                              const QTimeZone &zone = QTimeZone::systemTimeZone());
    static TranscriptAnalyticsSummary summarize(const std::vector<SharedTranscriptSnapshot> &snapshots,
                                                bool includeAll)
    {
        return compute(snapshots, includeAll);
    }

    /// 0 below one word, else the rounded product, never negative.
    static qint64 savedSeconds(qint64 words);
    /// Pieces of the text separated by white space.
    static qint64 wordsInText(const QString &text);
};

/// The full statistics of a device-only account.
struct DeviceOnlyAnalytics {
    TranscriptAnalyticsSummary summary;
    std::map<QString, qint64> dailyWords;
    std::map<QString, UserStatsResponse::LanguageStat> languages;
    qint64 sessions = 0;
    qint64 audioSeconds = 0;
    qint64 currentStreak = 0;
    qint64 longestStreak = 0;
    bool operator==(const DeviceOnlyAnalytics &) const = default;

    /// Counts device-only transcripts that are "ready" or "active", or "deleted" with words.
    static DeviceOnlyAnalytics compute(const std::vector<SharedTranscriptSnapshot> &snapshots,
                                       const QDateTime &now = QDateTime::currentDateTime(),
                                       const QTimeZone &zone = QTimeZone::systemTimeZone());
    static DeviceOnlyAnalytics fromHistory(const std::vector<SharedTranscriptSnapshot> &snapshots, const QDateTime &now)
    {
        return compute(snapshots, now);
    }

    /// Words per minute over the recorded audio; nothing without audio.
    std::optional<qint64> averageWordsPerMinute() const;
    /// The day with the most words, the earliest of equals; nothing without days.
    std::optional<QString> bestDay() const;
};

} // namespace vesko
