#pragma once
// @brief How dictation is spread over languages: the lifetime totals per language when there
// are any, otherwise the loaded transcripts counted per language; with the Russian names,
// count texts and share texts of its rows.
//
//   LanguageUsageSummary summary(stats.serverLanguageStats, history);
//   for (const auto &row : summary.rows) row.displayName(); LanguageUsageSummary::shareText(row.fraction);

#include <shared/servicereplies.h>
#include <shared/transcriptsnapshot.h>

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace vesko::statistics {

struct LanguageUsageSummary {
    struct Row {
        QString code;
        qint64 words = 0;
        qint64 recordings = 0;
        double fraction = 0;
        bool operator==(const Row &) const = default;
        /// The ru_RU name of the code read as a locale identifier, first letter upper-cased.
        QString displayName() const;
    };
    std::vector<Row> rows;
    bool usesWords = false;
    bool isLifetime = false;

    LanguageUsageSummary(const std::optional<std::map<QString, UserStatsResponse::LanguageStat>> &serverStats,
                         const std::vector<SharedTranscriptSnapshot> &transcripts);

    /// Trimmed, "_" as "-", lower case; empty, "auto", "unknown" and "und" are "und".
    static QString normalizedCode(const QString &code);
    /// "1 слово" or "3 диктовки", grouped in ru_RU.
    static QString countText(qint64 words, qint64 recordings, bool usesWords);
    /// "62,3 %", "<0,1 %" for a share below one in a thousand.
    static QString shareText(double fraction);
    /// The languages card's name: the ru_RU language name, each word capitalised.
    static QString cardName(const QString &code);
    /// The languages card's whole percent: "62 %".
    static QString wholePercentText(double fraction);
};

} // namespace vesko::statistics
