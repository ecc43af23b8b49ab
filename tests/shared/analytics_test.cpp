/*
 * Checks the word, saved-time and streak figures worked out from transcripts, and the per-account
 * cache that keeps them, against fixed totals. item() builds snapshots alike except for what a
 * test sets, and the moment and time zone go into compute() as arguments, so day boundaries don't
 * depend on the machine's clock or zone. The cache tests first read entries put straight into a
 * TypedSettings store, then send a long history through write() and read it back. A second
 * TypedSettings holds the policy that decides whether statistics are stored.
 */
#include "deviceonlypolicy.h"
#include "recordcoding.h"
#include "transcriptanalytics.h"
#include "transcriptcaches.h"
#include "typedsettings.h"

#include <gtest/gtest.h>

using namespace vesko;
using namespace Qt::StringLiterals;

namespace {

const QTimeZone moscow(QByteArrayLiteral("Europe/Moscow")); // UTC+3, no daylight saving

// The raw text has four words and the clean text two, so a total shows which one was counted when
// wordCount is missing or negative. deviceOnly is true unless a test passes something else.
SharedTranscriptSnapshot item(const QString &createdAt, std::optional<qint64> words, const QString &status = u"ready"_s,
                              std::optional<bool> deviceOnly = true)
{
    SharedTranscriptSnapshot s;
    s.id = u"id"_s;
    s.createdAt = createdAt;
    s.language = u"ru"_s;
    s.mode = u"local"_s;
    s.rawText = u"раз два три четыре"_s;
    s.cleanText = u"раз два"_s;
    s.status = status;
    s.wordCount = words;
    s.deviceOnly = deviceOnly;
    return s;
}

QDateTime at(int day, int hour = 12)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, 0), moscow);
}

} // namespace

TEST(TranscriptAnalytics, SavedSecondsAndWordCounting)
{
    // About 0.832 seconds a word, rounded to nearest: 6 words give 4.99 and so 5, 3 words give
    // 2.496 and so 2. A negative count gives 0.
    const std::pair<qint64, qint64> saved[] = {{0, 0}, {-3, 0}, {1, 1}, {3, 2}, {6, 5}, {100, 83}, {1000, 832}};
    for (const auto &[words, seconds] : saved)
        EXPECT_EQ(TranscriptAnalyticsSummary::savedSeconds(words), seconds) << words;
    EXPECT_EQ(TranscriptAnalyticsSummary::wordsInText(u"  раз\u00a0два\nтри  "_s), 3);
    EXPECT_EQ(TranscriptAnalyticsSummary::wordsInText(u" \n\t "_s), 0);
}

TEST(TranscriptAnalytics, SummaryCountsReadyAndActiveToday)
{
    const QDateTime now = at(2);
    auto noCount = item(u"2026-03-02T06:00:00Z"_s, std::nullopt);
    noCount.cleanText.clear(); // counted in rawText: 4 words
    auto negative = item(u"2026-03-02T06:00:00.5Z"_s, -5); // counts its clean text: 2 words
    const std::vector<SharedTranscriptSnapshot> list = {
        item(u"2026-03-02T06:00:00Z"_s, 10),
        item(u"2026-03-01T06:00:00Z"_s, 7, u"active"_s),
        item(u"2026-03-02T06:00:00Z"_s, 100, u"deleted"_s),
        item(u"not a date"_s, 3),
        item(u"2026-03-01T22:30:00Z"_s, 1), // 01:30 on the 2nd in Moscow
        noCount,
        negative,
    };
    const auto summary = TranscriptAnalyticsSummary::compute(list, false, now, moscow);
    // The undated item's 3 words are in the total but not in today's, the active one's 7 belong to
    // yesterday, and the deleted 100 are left out.
    EXPECT_EQ(summary.totalWords, 10 + 7 + 3 + 1 + 4 + 2);
    EXPECT_EQ(summary.todayWords, 10 + 1 + 4 + 2);
    EXPECT_EQ(summary.todaySavedSeconds, TranscriptAnalyticsSummary::savedSeconds(17));
    EXPECT_EQ(summary.totalSavedSeconds, TranscriptAnalyticsSummary::savedSeconds(27));
    // The second argument lets deleted items in: 27 + 100 = 127.
    EXPECT_EQ(TranscriptAnalyticsSummary::compute(list, true, now, moscow).totalWords, 127);
    EXPECT_EQ(TranscriptAnalyticsSummary::compute({}, false, now, moscow), TranscriptAnalyticsSummary{});
}

TEST(TranscriptAnalytics, DeviceOnlyStatistics)
{
    auto recordedEast = item(u"2026-03-01T21:30:00Z"_s, 5); // 00:30 on the 2nd at UTC+3
    recordedEast.recordingTimezone = u"Europe/Moscow"_s;
    auto unknownZone = item(u"2026-03-01T21:30:00Z"_s, 5);
    // A zone name that can't be resolved falls back to the user's zone, UTC here, so the same
    // instant lands on the 1st instead of the 2nd.
    unknownZone.recordingTimezone = u"Mars/Olympus"_s;
    auto audio = item(u"2026-03-03T09:00:00Z"_s, 4);
    audio.audioDurationMs = 1999;
    auto shortAudio = item(u"2026-03-03T09:00:00Z"_s, 0);
    shortAudio.audioDurationMs = 999;
    auto english = item(u"2026-03-03T09:00:00Z"_s, -5);
    english.language = u"en"_s;

    const std::vector<SharedTranscriptSnapshot> list = {
        recordedEast,
        unknownZone,
        audio,
        shortAudio,
        english,
        item(u"2026-03-02T09:00:00Z"_s, 12, u"deleted"_s),
        item(u"2026-03-02T09:00:00Z"_s, 0, u"deleted"_s),
        item(u"2026-03-02T09:00:00Z"_s, 50, u"ready"_s, std::nullopt),
        item(u"2026-03-02T09:00:00Z"_s, 50, u"ready"_s, false),
        item(u"garbage"_s, 8),
    };
    // The user's zone is UTC for this run.
    const QTimeZone utc = QTimeZone::utc();
    const auto stats = DeviceOnlyAnalytics::compute(list, QDateTime(QDate(2026, 3, 3), QTime(12, 0), Qt::UTC), utc);

    EXPECT_EQ(stats.dailyWords, (std::map<QString, qint64>{{u"2026-03-01"_s, 5}, {u"2026-03-02"_s, 5 + 12}, {u"2026-03-03"_s, 4}}));
    // 5 + 5 + 4 + 0 + 12 = 26 words in 5 sessions. A deleted item counts while it has words; the
    // deleted one with 0 adds no session, though the ready one with 0 does. Items whose deviceOnly
    // is false or missing are left out.
    EXPECT_EQ(stats.languages.at(u"ru"_s), (UserStatsResponse::LanguageStat{26, 5}));
    EXPECT_EQ(stats.languages.at(u"en"_s), (UserStatsResponse::LanguageStat{0, 1})) << "a negative count adds 0";
    EXPECT_EQ(stats.sessions, 6) << "the garbage date counts in no day";
    // Each length is cut to whole seconds before adding: 1999 ms gives 1 and 999 ms gives 0, where
    // their sum of 2998 ms would give 2.
    EXPECT_EQ(stats.audioSeconds, 1);
    // The English item with −5 adds 2 here, from its clean text, but 0 in the daily and language
    // figures.
    EXPECT_EQ(stats.summary.totalWords, 5 + 5 + 4 + 0 + 2 + 12 + 8) << "the summary counts the unparsed one too";
    EXPECT_EQ(stats.currentStreak, 3);
    EXPECT_EQ(stats.longestStreak, 3);
    EXPECT_EQ(stats.bestDay(), u"2026-03-02"_s);
    EXPECT_EQ(stats.averageWordsPerMinute(), std::llround(36 * 60.0 / 1));

    const auto later = DeviceOnlyAnalytics::compute(list, QDateTime(QDate(2026, 3, 4), QTime(8, 0), Qt::UTC), utc);
    EXPECT_EQ(later.currentStreak, 3) << "the streak still runs until yesterday";
    const auto gone = DeviceOnlyAnalytics::compute(list, QDateTime(QDate(2026, 3, 5), QTime(8, 0), Qt::UTC), utc);
    EXPECT_EQ(gone.currentStreak, 0);

    const auto empty = DeviceOnlyAnalytics::compute({}, QDateTime::currentDateTimeUtc(), utc);
    EXPECT_EQ(empty, DeviceOnlyAnalytics{});
    EXPECT_FALSE(empty.bestDay());
    // With no audio seconds the result is empty instead of a division by zero.
    EXPECT_FALSE(empty.averageWordsPerMinute());
}

TEST(TranscriptAnalytics, StreaksBestDayAndSpeed)
{
    const auto make = [](std::vector<std::pair<int, qint64>> days) {
        std::vector<SharedTranscriptSnapshot> out;
        for (const auto &[day, words] : days)
            out.push_back(item(QStringLiteral("2026-03-%1T12:00:00Z").arg(day, 2, 10, QChar(u'0')), words));
        return out;
    };
    const auto utc = QTimeZone::utc();
    const auto now = QDateTime(QDate(2026, 3, 20), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(DeviceOnlyAnalytics::compute(make({{1, 1}, {2, 1}, {4, 1}, {5, 1}, {6, 1}}), now, utc).longestStreak, 3);
    EXPECT_EQ(DeviceOnlyAnalytics::compute(make({{1, 1}, {2, 0}, {3, 1}}), now, utc).longestStreak, 1)
        << "a day with a key but no words breaks the run";
    // A tie goes to the earlier day.
    EXPECT_EQ(DeviceOnlyAnalytics::compute(make({{1, 40}, {2, 40}}), now, utc).bestDay(), u"2026-03-01"_s);

    DeviceOnlyAnalytics speed;
    speed.summary.totalWords = 250;
    speed.audioSeconds = 120;
    EXPECT_EQ(speed.averageWordsPerMinute(), 125);
}

TEST(TranscriptCachesTest, ReadAcceptsOnlyTheSameAccount)
{
    TypedSettings store;
    const QString account = u"3f2504e0-4f89-41d3-9a0c-0305e82c3301"_s;
    // The id is stored in capitals and looked up in lower case, under a key without the account in
    // it. So the match ignores case and is made against the id inside the value; for another id
    // the entry counts as absent.
    CachedTranscriptHistory former{account.toUpper(), {item(u"2026-03-01T00:00:00Z"_s, 1)}};
    store.setValue(u"Vesko.transcriptCache"_s, QByteArray::fromStdString(coding::encodeText(former, coding::KeyStyle::plain)));
    EXPECT_EQ(TranscriptCaches::readHistory(store, account), former);
    EXPECT_FALSE(TranscriptCaches::readHistory(store, u"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"_s));

    store.setValue(u"Vesko.transcriptAnalyticsCache."_s + account,
                   QByteArray(R"({"userID":")" + account.toUtf8() + R"(","todayWords":1,"totalWords":2,"todaySavedSeconds":1,"totalSavedSeconds":2})"));
    const auto analytics = TranscriptCaches::readAnalytics(store, account.toUpper());
    ASSERT_TRUE(analytics);
    EXPECT_FALSE(analytics->serverStreak);
    // Replaces the entry under the same key. serverStreak may be missing, as seen above, but a
    // missing total makes the whole entry unreadable instead of counting as 0.
    store.setValue(u"Vesko.transcriptAnalyticsCache."_s + account,
                   QByteArray(R"({"userID":")" + account.toUtf8() + R"(","todayWords":1,"totalWords":2,"totalSavedSeconds":2})"));
    EXPECT_FALSE(TranscriptCaches::readAnalytics(store, account)) << "without todaySavedSeconds";
}

TEST(TranscriptCachesTest, WriteLeavesOutDeviceOnlyItemsAndStatistics)
{
    TypedSettings store, policy;
    const QString account = u"3F2504E0-4F89-41D3-9A0C-0305E82C3301"_s;
    std::vector<SharedTranscriptSnapshot> history;
    for (int i = 0; i < 750; ++i) {
        // Every 15th item, from 0 on, is device-only: 50 of 750. The 700 others are then cut to
        // the first 500. Cutting before filtering would leave only 466. Item 0 drops out, which is
        // why the first kept id is 1.
        auto s = item(u"2026-03-01T00:00:00Z"_s, i, u"ready"_s, i % 15 == 0 ? std::optional(true) : std::nullopt);
        s.id = QString::number(i);
        history.push_back(s);
    }
    CachedTranscriptAnalytics figures;
    figures.totalWords = 99;
    figures.recentSpeechObservedAt = QDateTime(QDate(2001, 1, 1), QTime(0, 1), Qt::UTC);

    TranscriptCaches::write(store, policy, std::nullopt, history, figures);
    EXPECT_TRUE(store.keys().isEmpty()) << "nothing without an account";

    TranscriptCaches::write(store, policy, account, history, figures);
    const auto cached = TranscriptCaches::readHistory(store, account);
    ASSERT_TRUE(cached);
    ASSERT_EQ(cached->items.size(), 500u);
    EXPECT_EQ(cached->items.front().id, u"1"_s);
    EXPECT_TRUE(std::none_of(cached->items.begin(), cached->items.end(), [](const auto &s) { return s.deviceOnly.value_or(false); }));
    const auto stats = TranscriptCaches::readAnalytics(store, account);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->totalWords, 99);
    EXPECT_EQ(stats->recentSpeechObservedAt, figures.recentSpeechObservedAt);
    // The date is stored as seconds since the start of 2001 in UTC, so 00:01 on that day is 60.
    EXPECT_EQ(json::parse(store.dataValue(u"Vesko.transcriptAnalyticsCache."_s + account.toLower()))["recentSpeechObservedAt"], 60);

    // A fresh store, since figures from the write above would otherwise still be there and hide
    // that this one stores none.
    TypedSettings deviceOnlyStore;
    // This preference holds back the statistics alone; the history is still written.
    policy.setValue(recognitionPreferenceKey(account), u"onDevice"_s);
    TranscriptCaches::write(deviceOnlyStore, policy, account, history, figures);
    EXPECT_TRUE(TranscriptCaches::readHistory(deviceOnlyStore, account));
    EXPECT_FALSE(TranscriptCaches::readAnalytics(deviceOnlyStore, account));
}
