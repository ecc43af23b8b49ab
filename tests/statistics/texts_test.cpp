// The rules and texts of the statistics page, the languages, the week labels, the personas
// and the daily summary's parser, as tables.
#include "dailysummary.h"
#include "languageusagesummary.h"
#include "speechspeedhistory.h"
#include "statisticstexts.h"
#include "typedsettings.h"

#include <shared/formatting.h>

#include <servicetestsupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vesko;
using namespace vesko::statistics;

namespace {

// U+00A0 looks like an ordinary space in a failure message, so two texts that print alike may
// differ in this character alone.
const QChar nbsp(0x00A0);

/// The text with the no-break space of ru_RU grouping between digits.
QString grouped(const char *text)
{
    // Tables can be typed with plain spaces. In "1 234 567 слов" the spaces at positions 1 and 5
    // stand between digits and are replaced; the one before "слов" has a letter after it and
    // stays.
    QString out = QString::fromUtf8(text);
    // Starting at 1 and ending one before the last character keeps both neighbours inside the
    // text. An empty or one-character text skips the loop.
    for (qsizetype i = 1; i + 1 < out.size(); ++i) {
        if (out[i] == u' ' && out[i - 1].isDigit() && out[i + 1].isDigit())
            out[i] = nbsp;
    }
    return out;
}

// The noun follows the last two digits: 11 to 14 take the third form whatever the last digit is,
// otherwise 1 takes the first and 2 to 4 the second. The count ignores the sign when it chooses,
// so -1 gives "заметка", while the streak subline does not: every negative streak here reads "дней
// подряд".
TEST(StatisticsTexts, PluralFormsAndTheStreakSublineWithItsSign)
{
    struct Case {
        qint64 n;
        const char *count;
        const char *streak;
    };
    // 21 and 101 end in 1 and take the singular, but 111 ends in 11 and does not. In the same way
    // 22 and 104 take the second form and 12 and 112 the third. 1024 checks the grouping of
    // thousands and the form together.
    const Case cases[] = {
        {-1, "-1 заметка", "дней подряд"},  {0, "0 заметок", "дней подряд"},   {1, "1 заметка", "день подряд"},
        {2, "2 заметки", "дня подряд"},     {5, "5 заметок", "дней подряд"},   {11, "11 заметок", "дней подряд"},
        {12, "12 заметок", "дней подряд"},  {21, "21 заметка", "день подряд"}, {111, "111 заметок", "дней подряд"},
        {1024, "1 024 заметки", "дня подряд"}, {22, "22 заметки", "дня подряд"}, {104, "104 заметки", "дня подряд"},
        {101, "101 заметка", "день подряд"}, {112, "112 заметок", "дней подряд"}, {-2, "-2 заметки", "дней подряд"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(countText(c.n, QStringLiteral("заметка"), QStringLiteral("заметки"), QStringLiteral("заметок")), grouped(c.count)) << c.n;
        EXPECT_EQ(streakSubline(c.n), QString::fromUtf8(c.streak)) << c.n;
    }
    EXPECT_EQ(celebrationText(7), QStringLiteral("7 дней подряд!"));
    EXPECT_EQ(wordsCountText(1234567), grouped("1 234 567 слов"));
    // Unlike the word count above, this figure has no thousands separator, so the expected text is
    // not passed through grouped(). The abbreviation "дн." also spares it the plural forms.
    EXPECT_EQ(longestStreakText(1500), QStringLiteral("1500 дн."));
}

// Levels begin at 1, 3, 7, 30 and 100 days. The table holds the last day of one level beside the
// first day of the next, such as 6 and 7 or 29 and 30, so a comparison changed from >= to > fails
// here.
TEST(StatisticsTexts, FlameLevelsBelongToTheHigherLevelAtTheirBoundaries)
{
    struct Case {
        qint64 days;
        int level;
        const char *symbol;
        int size;
        double background;
    };
    // A negative streak is expected to look exactly like none: level 0, the outlined symbol and no
    // background. The row for 5000 shows that nothing changes above level 5.
    const Case cases[] = {
        {-5, 0, "flame", 17, 0},          {0, 0, "flame", 17, 0},          {1, 1, "flame.fill", 14, 0.13},
        {2, 1, "flame.fill", 14, 0.13},   {3, 2, "flame.fill", 16, 0.16},  {6, 2, "flame.fill", 16, 0.16},
        {7, 3, "flame.fill", 19, 0.19},   {29, 3, "flame.fill", 19, 0.19}, {30, 4, "flame.fill", 21, 0.22},
        {99, 4, "flame.fill", 21, 0.22},  {100, 5, "flame.fill", 23, 0.25}, {5000, 5, "flame.fill", 23, 0.25},
    };
    for (const auto &c : cases) {
        const FlameLevel f = flameLevel(c.days);
        EXPECT_EQ(f.level, c.level) << c.days;
        EXPECT_EQ(f.symbol, QString::fromUtf8(c.symbol)) << c.days;
        EXPECT_EQ(f.symbolSize, c.size) << c.days;
        EXPECT_NEAR(f.backgroundOpacity(false), c.background, 1e-9) << c.days;
        EXPECT_EQ(f.glows, c.level == 5) << c.days;
        // The gradient starts one level before the glow: 30 to 99 days have the gradient alone,
        // 100 days and more have both.
        EXPECT_EQ(f.gradient, c.level >= 4) << c.days;
    }
    // A celebration keeps level 0's neutral background.
    EXPECT_EQ(flameLevel(0).backgroundOpacity(true), 0);
    // Seven days have an opacity of 0.19 at rest, so 0.32 shows that the celebration replaces the
    // level's own value.
    EXPECT_EQ(flameLevel(7).backgroundOpacity(true), 0.32);
}

// All steps work on the same settings, and each result depends on what the earlier claims
// recorded. Moving or removing a claim changes the expectations below it. A claim returns the
// highest milestone newly reached, or nothing, and records it together with the smaller ones.
TEST(StatisticsTexts, MilestonesAreCelebratedOnceWithEverySmallerOneRecorded)
{
    TypedSettings defaults;
    const QString user = QStringLiteral("User-A");
    EXPECT_EQ(claimMilestone(defaults, user, 6), std::nullopt);
    // A claim that reaches nothing must not even create the key.
    EXPECT_FALSE(defaults.contains(milestonesKey(user)));
    EXPECT_EQ(claimMilestone(defaults, user, 7), 7);
    EXPECT_EQ(storedMilestones(defaults, user), (std::vector<int>{7}));
    EXPECT_EQ(claimMilestone(defaults, user, 7), std::nullopt);
    // At 29 days the 7 is already recorded and 30 is not reached, so there is nothing to return.
    EXPECT_EQ(claimMilestone(defaults, user, 29), std::nullopt);
    // The streak need not hit a milestone exactly: going from 29 to 31 still claims 30.
    EXPECT_EQ(claimMilestone(defaults, user, 31), 30);
    EXPECT_EQ(storedMilestones(defaults, user), (std::vector<int>{7, 30}));
    // A fall below and a climb back are not celebrated again.
    EXPECT_EQ(claimMilestone(defaults, user, 3), std::nullopt);
    EXPECT_EQ(claimMilestone(defaults, user, 30), std::nullopt);

    // The key keeps the id exactly; a first look at 120 or 45 days records the smaller ones.
    EXPECT_EQ(claimMilestone(defaults, QStringLiteral("user-a"), 120), 100);
    // One claim returns one milestone, the highest, but stores three. Without the smaller ones in
    // the list, a later claim at 30 days would celebrate 30 after 100.
    EXPECT_EQ(storedMilestones(defaults, QStringLiteral("user-a")), (std::vector<int>{7, 30, 100}));
    EXPECT_EQ(claimMilestone(defaults, QStringLiteral("b"), 45), 30);
    // 100 is not in the list at 45 days, so it remains to be claimed later.
    EXPECT_EQ(storedMilestones(defaults, QStringLiteral("b")), (std::vector<int>{7, 30}));

    // A value of the wrong form counts as empty and is overwritten with integers.
    defaults.setJsonValue(milestonesKey(QStringLiteral("c")), nlohmann::json::array({"7", "30"}));
    // The array holds the strings "7" and "30", not numbers. They are not converted: had they
    // counted, the claim at 8 days below would return nothing.
    EXPECT_TRUE(storedMilestones(defaults, QStringLiteral("c")).empty());
    EXPECT_EQ(claimMilestone(defaults, QStringLiteral("c"), 8), 7);
    // The stored array is compared whole: it holds the integer 7, and nothing of the earlier
    // strings is carried over.
    EXPECT_EQ(*defaults.jsonValue(milestonesKey(QStringLiteral("c"))), nlohmann::json::array({7}));
    defaults.setJsonValue(milestonesKey(QStringLiteral("d")), nlohmann::json::object());
    EXPECT_EQ(claimMilestone(defaults, QStringLiteral("d"), 8), 7);
}

// Saved time is rounded to hours and minutes, audio time goes down to seconds, and both take
// seconds. A part that is zero is left out, so 7200 gives "2 ч", but a saved time of zero still
// needs a text and gives "0 мин".
TEST(StatisticsTexts, DurationsCountUpsAndScales)
{
    EXPECT_EQ(savedTimeText(3900), QStringLiteral("1 ч 5 мин"));
    EXPECT_EQ(savedTimeText(0), QStringLiteral("0 мин"));
    EXPECT_EQ(savedTimeText(7200), QStringLiteral("2 ч"));
    EXPECT_EQ(audioDurationText(59), QStringLiteral("59 с"));
    EXPECT_EQ(audioDurationText(3600), QStringLiteral("1 ч"));
    EXPECT_EQ(audioDurationText(3661), QStringLiteral("1 ч 1 мин 1 с"));

    // Halves round away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
    EXPECT_EQ(countUpFigure(2.5), 3);
    EXPECT_EQ(countUpFigure(0.4), 0);
    EXPECT_EQ(countUpFigure(-2.5), -3);
    // NaN, infinity and 1e30 have no 64-bit integer value, and converting such a double is
    // undefined in C++. The function has to catch them before the conversion and answer 0.
    EXPECT_EQ(countUpFigure(std::nan("")), 0);
    EXPECT_EQ(countUpFigure(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(countUpFigure(1e30), 0);

    // The top of the chart is the next multiple of 500, with 500 as the least. An exact multiple
    // stays as it is, so 1000 gives 1000 while 501 already gives 1000 and 1234 gives 1500.
    for (auto [largest, top] : std::vector<std::pair<qint64, qint64>>{{0, 500}, {500, 500}, {501, 1000}, {1234, 1500}, {1000, 1000}})
        EXPECT_EQ(chartTop(largest), top) << largest;

    struct Scale {
        std::vector<qint64> rates;
        std::optional<qint64> lifetime;
        double lower, upper;
    };
    // The bounds in these rows are multiples of 20, at least 60 apart and not below 0. Rates of 95
    // and 110 give 60 to 140; a single 10 would reach below zero and gives 0 to 60. A lifetime
    // average alone counts like a single rate, so both last rows give 80 to 140. With no figures
    // at all the scale is 40 to 120.
    const Scale scales[] = {
        {{95, 110}, 100, 60, 140}, {{}, std::nullopt, 40, 120}, {{50}, std::nullopt, 20, 80},
        {{10}, std::nullopt, 0, 60}, {{100}, std::nullopt, 80, 140}, {{}, 100, 80, 140},
    };
    for (const auto &s : scales) {
        const auto [lower, upper] = tempoYDomain(s.rates, s.lifetime);
        EXPECT_EQ(lower, s.lower);
        EXPECT_EQ(upper, s.upper);
    }
}

TEST(StatisticsTexts, TheWeekOfTheActivityChart)
{
    const QTimeZone zone("Europe/Moscow");
    // Monday 8 December 2025, 10:00 in Moscow: only Monday has begun.
    const QDateTime monday(QDate(2025, 12, 8), QTime(10, 0), zone);
    // Each entry tests another rule: the 8th lies in the week and has begun, the 9th lies in the
    // week but ahead of Monday's clock, and the 1st belongs to the week before and must not enter
    // any total.
    std::map<QString, qint64> counts{{QStringLiteral("2025-12-08"), 501}, {QStringLiteral("2025-12-09"), 900}, {QStringLiteral("2025-12-01"), 7}};
    auto days = weekDays(monday, zone, counts);
    ASSERT_EQ(days.size(), 7u);
    EXPECT_EQ(days[0].words, 501);
    EXPECT_TRUE(days[0].today);
    EXPECT_FALSE(days[0].future);
    EXPECT_EQ(days[1].words, 0) << "a day later than now counts nothing";
    EXPECT_TRUE(days[1].future);
    // Day six is Sunday, stored as the midnight that starts it in the given zone.
    EXPECT_EQ(days[6].date, QDateTime(QDate(2025, 12, 14), QTime(0, 0), zone));
    // The total is Monday's 501 alone: neither the 900 of a day not yet begun nor the 7 of last
    // week is added.
    EXPECT_EQ(weekTotal(days), 501);
    EXPECT_EQ(weekRangeText(days, zone), QStringLiteral("8–14 декабря 2025 г."));
    EXPECT_EQ(chartTop(501), 1000);

    // Sunday night: the whole week, today last; no map gives zeros.
    const QDateTime sunday(QDate(2025, 12, 14), QTime(23, 59), zone);
    days = weekDays(sunday, zone, counts);
    // The same map now yields the 900 it withheld on Monday; only the current time has changed.
    EXPECT_EQ(days[1].words, 900);
    EXPECT_TRUE(days[6].today);
    EXPECT_EQ(weekTotal(weekDays(sunday, zone, std::nullopt)), 0);
    // After Sunday midnight a new week starts; a week across two years names the last month only.
    days = weekDays(sunday.addSecs(60), zone, counts);
    // 23:59 plus 60 seconds is exactly midnight, which already belongs to Monday the 15th.
    EXPECT_EQ(days[0].date.date(), QDate(2025, 12, 15));
    EXPECT_EQ(weekRangeText(weekDays(QDateTime(QDate(2026, 1, 1), QTime(12, 0), zone), zone, std::nullopt), zone),
              QStringLiteral("29–4 января 2026 г."));
    // The day keys follow the zone the week is computed in.
    const QDateTime lateUTC(QDate(2025, 12, 8), QTime(22, 30), QTimeZone::utc());
    // 22:30 UTC on Monday is 01:30 on Tuesday in Moscow, three hours ahead. Tuesday has therefore
    // begun there and shows its 900 words, while the same moment read in UTC leaves Tuesday in the
    // future with 0.
    EXPECT_EQ(weekDays(lateUTC, zone, counts)[1].words, 900);
    EXPECT_EQ(weekDays(lateUTC, QTimeZone::utc(), counts)[1].words, 0);
}

// The summary has three bases, tried in this order: lifetime words, lifetime recordings, and the
// number of loaded transcripts. usesWords and isLifetime tell which one was used, and the shares
// are parts of that basis.
TEST(StatisticsTexts, LanguageSummaryPrefersLifetimeTotalsAndOrdersRows)
{
    using Stats = std::map<QString, UserStatsResponse::LanguageStat>;
    auto transcript = [](const char *language, const char *status = "done") {
        SharedTranscriptSnapshot s;
        s.language = QString::fromUtf8(language);
        s.status = QString::fromUtf8(status);
        return s;
    };
    // Counted by language this gives two for "ru" and two for "en". The status "deleted" is left
    // out, but "Deleted" with a capital is another string and still counts.
    const std::vector<SharedTranscriptSnapshot> loaded{transcript("ru"), transcript("en"), transcript("ru"),
                                                       transcript("en", "deleted"), transcript("en", "Deleted")};

    LanguageUsageSummary empty(std::nullopt, {});
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_FALSE(empty.usesWords);
    EXPECT_FALSE(empty.isLifetime);

    // All-zero totals are like none: the loaded transcripts count, "deleted" exactly excluded.
    LanguageUsageSummary counted(Stats{{QStringLiteral("ru"), {0, 0}}, {QStringLiteral("en"), {-3, 0}}}, loaded);
    // Negative words count as zero: the -3 for "en" does not make the totals usable, so the
    // summary falls back to the loaded list.
    EXPECT_FALSE(counted.isLifetime);
    EXPECT_FALSE(counted.usesWords);
    ASSERT_EQ(counted.rows.size(), 2u);
    EXPECT_EQ(counted.rows[0].code, QStringLiteral("en")) << "equal shares in code order";
    EXPECT_EQ(counted.rows[0].recordings, 2);
    // Two of four transcripts.
    EXPECT_DOUBLE_EQ(counted.rows[0].fraction, 0.5);

    // Lifetime totals win over the loaded list; codes normalise alike and merge.
    LanguageUsageSummary lifetime(Stats{{QStringLiteral(" RU_ru "), {300, 3}},
                                        {QStringLiteral("ru-RU"), {100, 1}},
                                        {QStringLiteral("en"), {0, 4}},
                                        {QStringLiteral("de"), {-5, 2}},
                                        {QStringLiteral(""), {100, 1}},
                                        {QStringLiteral("AUTO"), {0, 1}},
                                        {QStringLiteral("unknown"), {0, 0}}},
                                  loaded);
    EXPECT_TRUE(lifetime.isLifetime);
    EXPECT_TRUE(lifetime.usesWords);
    ASSERT_EQ(lifetime.rows.size(), 4u);
    // " RU_ru " and "ru-RU" both become "ru-ru" once trimmed, put in lower case and given a
    // hyphen: 300 + 100 words and 3 + 1 recordings. All words come to 500, as the -5 of "de"
    // counts as 0, so the share is 400 / 500 = 0.8.
    EXPECT_EQ(lifetime.rows[0], (LanguageUsageSummary::Row{QStringLiteral("ru-ru"), 400, 4, 0.8}));
    EXPECT_EQ(lifetime.rows[1].code, QStringLiteral("und"));
    // The empty code, "AUTO" and "unknown" share the row "und", with 1 + 1 + 0 recordings. Its 100
    // words of 500 place it second.
    EXPECT_EQ(lifetime.rows[1].recordings, 2);
    EXPECT_EQ(lifetime.rows[2].code, QStringLiteral("de")) << "zero words: fraction 0, code order";
    EXPECT_EQ(lifetime.rows[2].words, 0);
    EXPECT_EQ(lifetime.rows[3].code, QStringLiteral("en"));
    // Four recordings do not give "en" a share here: as soon as any language has words, the shares
    // are counted in words alone.
    EXPECT_EQ(lifetime.rows[3].fraction, 0);

    LanguageUsageSummary byCount(Stats{{QStringLiteral("en"), {0, 3}}, {QStringLiteral("ru"), {0, 1}}}, {});
    EXPECT_TRUE(byCount.isLifetime);
    EXPECT_FALSE(byCount.usesWords);
    // No language has words, so recordings decide: 3 of 4.
    EXPECT_DOUBLE_EQ(byCount.rows[0].fraction, 0.75);

    // Names, counts and shares.
    EXPECT_EQ(LanguageUsageSummary::Row{QStringLiteral("und")}.displayName(), QStringLiteral("Язык не определён"));
    EXPECT_EQ(LanguageUsageSummary::Row{QStringLiteral("ru")}.displayName(), QStringLiteral("Русский"));
    EXPECT_EQ(LanguageUsageSummary::Row{QStringLiteral("en-us")}.displayName(), QStringLiteral("Английский (Соединенные Штаты)"));
    // A code without a known name is shown in capitals instead of leaving the row blank.
    EXPECT_EQ(LanguageUsageSummary::Row{QStringLiteral("xq")}.displayName(), QStringLiteral("XQ"));
    EXPECT_EQ(LanguageUsageSummary::cardName(QStringLiteral("en")), QStringLiteral("Английский"));
    EXPECT_EQ(LanguageUsageSummary::cardName(QStringLiteral("xq")), QStringLiteral("XQ"));
    EXPECT_EQ(LanguageUsageSummary::cardName(QStringLiteral("und")), QStringLiteral("Язык не определён"));
    // The last argument chooses which of the two figures is shown; the other is passed as 0. The
    // space in front of the expected ending makes it match a whole word.
    for (qint64 n : {1, 21, 101}) {
        EXPECT_TRUE(LanguageUsageSummary::countText(n, 0, true).endsWith(QStringLiteral(" слово")));
        EXPECT_TRUE(LanguageUsageSummary::countText(0, n, false).endsWith(QStringLiteral(" диктовка")));
    }
    for (qint64 n : {2, 3, 4, 22, 104})
        EXPECT_TRUE(LanguageUsageSummary::countText(0, n, false).endsWith(QStringLiteral(" диктовки"))) << n;
    // 111 and 114 end in 1 and 4 but take the third form, as 11 and 14 do. Zero takes it too.
    for (qint64 n : {0, 5, 20, 111, 114, 1000})
        EXPECT_TRUE(LanguageUsageSummary::countText(n, 0, true).endsWith(QStringLiteral(" слов"))) << n;
    EXPECT_EQ(LanguageUsageSummary::countText(1000, 0, true), grouped("1 000 слов"));
    // 0.0004 is 0.04 %, which one decimal would round to nothing. The text keeps such a language
    // apart from one with a share of exactly zero, which reads as 0 % below.
    EXPECT_EQ(LanguageUsageSummary::shareText(0.0004), QStringLiteral("<0,1 %"));
    EXPECT_EQ(LanguageUsageSummary::shareText(0), QStringLiteral("0\u00A0%"));
    EXPECT_EQ(LanguageUsageSummary::shareText(1), QStringLiteral("100\u00A0%"));
    EXPECT_EQ(LanguageUsageSummary::shareText(0.623), QStringLiteral("62,3\u00A0%"));
    // The same 0.623 loses its decimal here: 62, not 62,3.
    EXPECT_EQ(LanguageUsageSummary::wholePercentText(0.623), QStringLiteral("62\u00A0%"));
}

// Only the dates are set, which is all the labels need. Without `through` the week counts as
// complete and runs to its last day.
SpeechSpeedWeek week(const char *start, const char *end, const char *through = nullptr)
{
    SpeechSpeedWeek w;
    w.weekStart = QString::fromLatin1(start);
    w.weekEnd = QString::fromLatin1(end);
    w.throughDate = QString::fromLatin1(through ? through : end);
    return w;
}

// The argument of rangeLabel() is the year the reader is in. The year is added when the week ends
// in another one: 30 December 2024 to 5 January 2025 has no year when read in 2025 and gets "2025"
// in 2026. The start year is not shown in either case.
TEST(StatisticsTexts, WeekLabelsSeenIn2025And2026)
{
    const auto march = week("2025-03-03", "2025-03-09");
    const auto april = week("2025-03-31", "2025-04-06");
    const auto newYear = week("2024-12-30", "2025-01-05");
    EXPECT_EQ(march.rangeLabel(2025), QStringLiteral("3–9 марта"));
    EXPECT_EQ(april.rangeLabel(2025), QStringLiteral("31 марта–6 апреля"));
    EXPECT_EQ(newYear.rangeLabel(2025), QStringLiteral("30 декабря–5 января"));
    EXPECT_EQ(march.rangeLabel(2026), QStringLiteral("3–9 марта 2025"));
    EXPECT_EQ(newYear.rangeLabel(2026), QStringLiteral("30 декабря–5 января 2025"));
    EXPECT_EQ(march.rangeLabelWithYear(), QStringLiteral("3–9 марта 2025"));
    EXPECT_EQ(newYear.rangeLabelWithYear(), QStringLiteral("30 декабря–5 января 2025"));
    EXPECT_EQ(SpeechSpeedWeek::formatDay(QString(), QStringLiteral("d MMMM")), QString());
    // A day that does not exist is returned as written, not moved to 2 March or dropped.
    EXPECT_EQ(SpeechSpeedWeek::formatDay(QStringLiteral("2025-02-30"), QStringLiteral("d MMMM")), QStringLiteral("2025-02-30"));
    EXPECT_EQ(SpeechSpeedWeek::formatDay(QStringLiteral("2025-03-03"), QStringLiteral("d MMM")), QStringLiteral("3 мар."));
}

TEST(StatisticsTexts, DaysAreReadStrictly)
{
    // A day is read as noon UTC, which keeps its date the same in zones less than twelve hours
    // away.
    EXPECT_EQ(SpeechSpeedWeek::parseDay(u"2024-02-29"), QDateTime(QDate(2024, 2, 29), QTime(12, 0), QTimeZone::utc()));
    // "/-2025-3-3" and "+025-03-03" have the right length of ten, so counting characters is not
    // enough. The second even has its hyphens in place, and a number parser may accept its sign.
    // The full-width digits count as digits in Unicode, so the check has to ask for ASCII ones.
    for (const char *bad : {"2025-02-29", "2025-3-03", "2025-03-3", "2025-03-031", "/-2025-3-3", "2025-03-03 ", "+025-03-03",
                            "2025-13-01", "2025-00-10", "", "2025/03/03", "２０２５-03-03"}) {
        EXPECT_FALSE(SpeechSpeedWeek::isValidDay(QString::fromUtf8(bad))) << bad;
    }
    // Days n apart are n × 86,400 s apart whatever the daylight-saving rules.
    EXPECT_EQ(SpeechSpeedWeek::parseDay(u"2025-03-24")->secsTo(*SpeechSpeedWeek::parseDay(u"2025-03-31")), 7 * 86400);
    // The day numbers the validity rules count with agree with those times, across a leap day
    // and the turn of a year too.
    for (const auto &[from, to] : {std::pair{u"2025-03-24", u"2025-03-31"}, {u"2024-02-26", u"2024-03-04"}, {u"2025-12-29", u"2026-01-05"}}) {
        const auto a = SpeechSpeedWeek::parseDayNumber(from), b = SpeechSpeedWeek::parseDayNumber(to);
        // Reading an empty optional is undefined, so the test has to stop here if either day is
        // refused.
        ASSERT_TRUE(a && b);
        EXPECT_EQ((*b - *a) * 86400, SpeechSpeedWeek::parseDay(from)->secsTo(*SpeechSpeedWeek::parseDay(to)));
    }
    EXPECT_FALSE(SpeechSpeedWeek::parseDayNumber(u"2025-02-29"));
}

TEST(StatisticsTexts, PersonaBoundariesBelongToTheFasterPersona)
{
    // The defaults are the smallest amounts that earn a persona, 5 dictations and 180,000 ms or
    // three minutes. The table below therefore also shows that both limits are inclusive.
    auto persona = [](std::optional<qint64> wpm, qint64 count = 5, qint64 ms = 180000) {
        SpeechSpeedWeek w;
        w.avgWpm = wpm;
        w.transcriptCount = count;
        w.audioDurationMs = ms;
        return w.tempoPersona();
    };
    using P = SpeechTempoPersona;
    // Each persona appears with its lowest and highest rate, so 74 and 75 or 119 and 120 show on
    // which side a limit falls.
    const std::pair<qint64, P> cases[] = {{0, P::conductor},    {74, P::conductor},   {75, P::storyteller}, {89, P::storyteller},
                                          {90, P::host},        {104, P::host},       {105, P::improviser}, {119, P::improviser},
                                          {120, P::mc},         {250, P::mc}};
    for (const auto &[wpm, expected] : cases)
        EXPECT_EQ(persona(wpm), expected) << wpm;
    // The conditions are independent: an hour of audio does not make up for a fourth dictation,
    // nor five dictations for one missing millisecond.
    EXPECT_EQ(persona(100, 4, 3600000), std::nullopt);
    EXPECT_EQ(persona(100, 5, 179999), std::nullopt);
    EXPECT_EQ(persona(std::nullopt, 50, 3600000), std::nullopt);
    EXPECT_EQ(personaTitle(P::mc), QStringLiteral("МС Поток"));
    EXPECT_EQ(personaTagline(P::conductor), QStringLiteral("С чувством, с расстановкой"));
    EXPECT_EQ(personaIdentifier(P::storyteller), QStringLiteral("storyteller"));
}

using Text = DaySummaryText;

TEST(StatisticsTexts, DailySummaryWorkedExample)
{
    // A hyphen, a bullet and a number with a bracket or full stop all open a point. A line that
    // ends in a colon is a heading. What stands before ": " in a point becomes its topic, and the
    // phrase "Важная мысль" at the start of a line makes a thought.
    const Text text(QStringLiteral("- Работа: закрыл три задачи по релизу.\n"
                                   "• Спорт: пробежка 5 км;\n"
                                   "Вечер:\n"
                                   "1) созвон с командой\n"
                                   "2. Чтение: глава про привычки.\n"
                                   "Важная мысль: отдых — тоже работа\n"
                                   "Хороший день."));
    // The text begins with a point, so a default heading is put before it. The last number of a
    // point is its place under the current heading and starts again at 1 after "Вечер". Points
    // lose a closing full stop or semicolon, paragraphs keep theirs. A text without a topic gets a
    // capital, one after a topic stays as written.
    const std::vector<Text::Block> expected{
        Text::Heading{QStringLiteral("О чём был день")},
        Text::Point{QStringLiteral("Работа"), QStringLiteral("закрыл три задачи по релизу"), 1},
        Text::Point{QStringLiteral("Спорт"), QStringLiteral("пробежка 5 км"), 2},
        Text::Heading{QStringLiteral("Вечер")},
        Text::Point{std::nullopt, QStringLiteral("Созвон с командой"), 1},
        Text::Point{QStringLiteral("Чтение"), QStringLiteral("глава про привычки"), 2},
        Text::Thought{QStringLiteral("Отдых — тоже работа")},
        Text::Paragraph{QStringLiteral("Хороший день.")},
    };
    EXPECT_EQ(text.blocks, expected);
}

TEST(StatisticsTexts, DailySummaryEdgeLines)
{
    struct Case {
        const char *text;
        std::vector<Text::Block> blocks;
    };
    const QString longLabel(61, u'а');
    // The default heading appears only when a point is the very first block; after the paragraph
    // "Итог" none is added. Hash signs are stripped but do not make a heading, the colon does. A
    // marker needs a space after it, and a number of three digits is no marker. The mark of a
    // point is read before the important thought, so "- важная мысль: ..." is a point with a
    // topic. Written numbers are ignored: "7." becomes 1, and a paragraph in between does not
    // restart the count.
    const Case cases[] = {
        {"", {}},
        {"   \t\u00A0 ", {}},
        {"\r\n\n\u2028 \n", {}},
        {"Итог\n- пункт", {Text::Paragraph{QStringLiteral("Итог")}, Text::Point{std::nullopt, QStringLiteral("Пункт"), 1}}},
        {"## Утро:", {Text::Heading{QStringLiteral("Утро")}}},
        {"# # Утро", {Text::Paragraph{QStringLiteral("Утро")}}},
        {"**Важная мысль**: всё **получится**", {Text::Thought{QStringLiteral("Всё получится")}}},
        {"- **Работа**: код", {Text::Heading{QStringLiteral("О чём был день")}, Text::Point{QStringLiteral("Работа"), QStringLiteral("код"), 1}}},
        {"Важная мысль:", {}},
        {"ВАЖНАЯ МЫСЛЬ без двоеточия", {Text::Thought{QStringLiteral("ВАЖНАЯ МЫСЛЬ без двоеточия")}}},
        {"Важная мысль: итог:", {Text::Thought{QStringLiteral("Итог:")}}},
        {"-пункт", {Text::Paragraph{QStringLiteral("-пункт")}}},
        {"-", {Text::Paragraph{QStringLiteral("-")}}},
        {"1.", {Text::Paragraph{QStringLiteral("1.")}}},
        {"100. много", {Text::Paragraph{QStringLiteral("100. много")}}},
        {"3.5 часа", {Text::Paragraph{QStringLiteral("3.5 часа")}}},
        {"- .;.", {Text::Heading{QStringLiteral("О чём был день")}, Text::Point{std::nullopt, QString(), 1}}},
        {"- вопрос?", {Text::Heading{QStringLiteral("О чём был день")}, Text::Point{std::nullopt, QStringLiteral("Вопрос?"), 1}}},
        {"* время:10:00", {Text::Heading{QStringLiteral("О чём был день")}, Text::Point{std::nullopt, QStringLiteral("Время:10:00"), 1}}},
        {"- важная мысль: это пункт:",
         {Text::Heading{QStringLiteral("О чём был день")}, Text::Point{QStringLiteral("Важная мысль"), QStringLiteral("это пункт:"), 1}}},
        {"Утро:\n7. первое\nабзац\n— второе\nВечер:\n9) третье",
         {Text::Heading{QStringLiteral("Утро")}, Text::Point{std::nullopt, QStringLiteral("Первое"), 1},
          Text::Paragraph{QStringLiteral("абзац")}, Text::Point{std::nullopt, QStringLiteral("Второе"), 2},
          Text::Heading{QStringLiteral("Вечер")}, Text::Point{std::nullopt, QStringLiteral("Третье"), 1}}},
    };
    // The table is in UTF-8, which the source needs for Cyrillic, the bullet and the dash.
    for (const auto &c : cases)
        EXPECT_EQ(Text(QString::fromUtf8(c.text)).blocks, c.blocks) << c.text;
    // A label of more than 60 characters is no topic.
    EXPECT_EQ(Text(QStringLiteral("- ") + longLabel + QStringLiteral(": x")).blocks.back(),
              Text::Block(Text::Point{std::nullopt, QStringLiteral("А") + longLabel.mid(1) + QStringLiteral(": x"), 1}));
    // Exactly 60 characters still make a topic. back() skips the default heading that stands
    // before the point.
    EXPECT_EQ(Text(QStringLiteral("- ") + longLabel.left(60) + QStringLiteral(": x")).blocks.back(),
              Text::Block(Text::Point{QStringLiteral("А") + longLabel.left(59), QStringLiteral("x"), 1}));
}

TEST(StatisticsTexts, DailySummaryHeader)
{
    // The arguments are date, words, notes, but the chips come out with the notes first: 3 gives
    // "3 заметки", then 1024 gives "1 024 слова".
    const auto header = DailySummaryHeader::make(QStringLiteral("2025-12-03"), 1024, 3);
    EXPECT_EQ(header.dateLine, QStringLiteral("среда, 3 декабря 2025"));
    EXPECT_EQ(header.weekday, QStringLiteral("СР"));
    EXPECT_EQ(header.dayNumber, QStringLiteral("3"));
    EXPECT_EQ(header.chips, (std::vector<QString>{QStringLiteral("3 заметки"), grouped("1 024 слова")}));

    const auto bare = DailySummaryHeader::make(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(bare.dateLine, QString());
    EXPECT_EQ(bare.weekday, QString());
    // The middle dot fills the place of the day number when there is no date to read it from.
    EXPECT_EQ(bare.dayNumber, QStringLiteral("·"));
    EXPECT_TRUE(bare.chips.empty());

    const auto odd = DailySummaryHeader::make(QStringLiteral("/-2025-3-3"), 0, 1);
    EXPECT_EQ(odd.dateLine, QStringLiteral("/-2025-3-3"));
    EXPECT_EQ(odd.dayNumber, QStringLiteral("·"));
    // Zero words give no chip at all, while an unreadable date is shown as written and does not
    // keep the notes from being counted.
    EXPECT_EQ(odd.chips, (std::vector<QString>{QStringLiteral("1 заметка")}));
}

} // namespace
