/*
 * Counts words, saved time, days and streaks from transcript snapshots.
 * DeviceOnlyAnalytics::compute() first filters the snapshots, lets
 * TranscriptAnalyticsSummary::compute() total them, then fills the per-day map from which both
 * streaks and bestDay() are read. Day keys sort as text in date order, and the longest streak and
 * the best day depend on that.
 */
#include "transcriptanalytics.h"

#include "codepoints.h"
#include "iso8601.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace vesko {

namespace {

constexpr double secondsSavedPerWord = 0.8321513002364067;

bool isCounted(const SharedTranscriptSnapshot &s)
{
    return s.status == u"ready" || s.status == u"active";
}

const QString &textOf(const SharedTranscriptSnapshot &s)
{
    return s.cleanText.isEmpty() ? s.rawText : s.cleanText;
}

// Words for the summary: a negative count falls back to counting the text.
qint64 summaryWords(const SharedTranscriptSnapshot &s)
{
    if (s.wordCount && *s.wordCount >= 0)
        return *s.wordCount;
    return TranscriptAnalyticsSummary::wordsInText(textOf(s));
}

// Words for days and languages: a present count as it is, negative as 0.
qint64 tallyWords(const SharedTranscriptSnapshot &s)
{
    // A count of -5 on a three-word text gives 0 here but 3 in summaryWords(), so the day totals
    // can differ from the summary.
    if (s.wordCount)
        return std::max<qint64>(0, *s.wordCount);
    return TranscriptAnalyticsSummary::wordsInText(textOf(s));
}

std::optional<QDateTime> createdAt(const SharedTranscriptSnapshot &s)
{
    if (auto date = ThreadSafeISO8601Formatter::date(s.createdAt))
        return date;
    return iso8601::parsePlain(s.createdAt);
}

QString dayKey(const QDate &date)
{
    // The C locale keeps the digits ASCII whatever the user's locale, so keys compare in date
    // order and parse back.
    return QLocale::c().toString(date, QStringLiteral("yyyy-MM-dd"));
}

} // namespace

qint64 TranscriptAnalyticsSummary::savedSeconds(qint64 words)
{
    if (words < 1)
        return 0;
    return std::max<qint64>(0, std::llround(double(words) * secondsSavedPerWord));
}

qint64 TranscriptAnalyticsSummary::wordsInText(const QString &text)
{
    qint64 count = 0;
    bool inWord = false;
    for (qsizetype i = 0, width = 1; i < text.size(); i += width) {
        // width is how far to step, so a surrogate pair is read as one character. Counting happens
        // where a word starts, so repeated spaces add nothing: "a  b" gives 2.
        const char32_t c = codePointAt(text, i, &width);
        if (QChar::isSpace(c)) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++count;
        }
    }
    return count;
}

TranscriptAnalyticsSummary TranscriptAnalyticsSummary::compute(const std::vector<SharedTranscriptSnapshot> &snapshots,
                                                               bool includeAllStatuses, const QDateTime &now,
                                                               const QTimeZone &zone)
{
    TranscriptAnalyticsSummary summary;
    const QDate today = now.toTimeZone(zone).date();
    for (const auto &s : snapshots) {
        if (!includeAllStatuses && !isCounted(s))
            continue;
        const qint64 words = summaryWords(s);
        summary.totalWords += words;
        // A transcript without a readable date still counts in the total, just not for today.
        const auto date = createdAt(s);
        if (date && date->toTimeZone(zone).date() == today)
            summary.todayWords += words;
    }
    // Rounded once from the sums: three one-word transcripts save round(2.496) = 2 seconds, not
    // three times 1.
    summary.todaySavedSeconds = savedSeconds(summary.todayWords);
    summary.totalSavedSeconds = savedSeconds(summary.totalWords);
    return summary;
}

DeviceOnlyAnalytics DeviceOnlyAnalytics::compute(const std::vector<SharedTranscriptSnapshot> &snapshots,
                                                 const QDateTime &now, const QTimeZone &zone)
{
    std::vector<SharedTranscriptSnapshot> kept;
    for (const auto &s : snapshots) {
        if (!s.deviceOnly.value_or(false))
            continue;
        if (isCounted(s) || (s.status == u"deleted" && s.wordCount && *s.wordCount > 0))
            kept.push_back(s);
    }

    DeviceOnlyAnalytics result;
    // Passes true because kept is already filtered; false would drop the deleted transcripts that
    // were kept for their words.
    result.summary = TranscriptAnalyticsSummary::compute(kept, true, now, zone);
    for (const auto &s : kept) {
        const auto date = ThreadSafeISO8601Formatter::date(s.createdAt);
        if (!date)
            continue;
        // An unknown zone name falls back to the caller's zone. A recording at 23:30 UTC on 1 May
        // made at UTC+3 belongs to 2 May.
        QTimeZone local = zone;
        if (s.recordingTimezone) {
            const QTimeZone recorded(s.recordingTimezone->toUtf8());
            if (recorded.isValid())
                local = recorded;
        }
        const qint64 words = tallyWords(s);
        result.dailyWords[dayKey(date->toTimeZone(local).date())] += words;
        auto &language = result.languages[s.language];
        language.words += words;
        language.count += 1;
        result.sessions += 1;
        if (s.audioDurationMs && *s.audioDurationMs > 0)
            result.audioSeconds += *s.audioDurationMs / 1000;
    }

    const auto wordsOn = [&](const QDate &day) -> qint64 {
        auto it = result.dailyWords.find(dayKey(day));
        return it == result.dailyWords.end() ? 0 : it->second;
    };
    QDate day = now.toTimeZone(zone).date();
    if (wordsOn(day) <= 0)
        day = day.addDays(-1); // the streak may still run until yesterday
    // Stops at the first day without words: with 0 today, 5 yesterday, 3 the day before and
    // nothing earlier, the streak is 2.
    while (!result.dailyWords.empty() && wordsOn(day) >= 1) {
        ++result.currentStreak;
        day = day.addDays(-1);
    }

    std::optional<QDate> previous;
    qint64 run = 0;
    for (const auto &[key, words] : result.dailyWords) {
        if (words <= 0)
            continue;
        const QDate date = QDate::fromString(key, QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid())
            continue;
        // Words on days 1, 2 and 4 give runs of 1, 2 and 1, so the longest is 2.
        run = previous && previous->daysTo(date) == 1 ? run + 1 : 1;
        result.longestStreak = std::max(result.longestStreak, run);
        previous = date;
    }
    return result;
}

std::optional<qint64> DeviceOnlyAnalytics::averageWordsPerMinute() const
{
    // Also keeps the division below from a zero divisor; 300 words over 120 seconds give 150.
    if (audioSeconds < 1)
        return std::nullopt;
    return std::llround(double(summary.totalWords) * 60.0 / double(audioSeconds));
}

std::optional<QString> DeviceOnlyAnalytics::bestDay() const
{
    std::optional<QString> best;
    qint64 most = 0;
    for (const auto &[key, words] : dailyWords) {
        // The !best test admits the first day even with 0 words; the strict comparison keeps the
        // earlier of equal days.
        if (!best || words > most) {
            best = key;
            most = words;
        }
    }
    return best;
}

} // namespace vesko
