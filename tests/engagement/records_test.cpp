/*
 * Pins down the record types below the notification and achievement logic: read keys, dates and
 * their labels, JSON forms, unlock conditions, and the two sources of achievement definitions, a
 * comma-separated table and server rows. Decoding is strict, so a faulty item raises DecodeError
 * and takes its whole list with it, whereas an unusable line in the text table is merely skipped.
 * A condition is parsed once into a kind, a metric and a threshold and then evaluated against a
 * context of statistics.
 */
#include <engagement/achievementrecords.h>
#include <engagement/notificationrecords.h>

#include <gtest/gtest.h>

#include <support/jsoncoding.h>

#include <stdexcept>

using namespace vesko;
using namespace vesko::engagement;
using Json = nlohmann::json;

namespace {

// Without the last argument the item has no metadata at all, which is a different case from
// metadata whose fields are all empty; the tests use both.
VeskoNotificationItem recordItem(QString id, VeskoNotificationType type, std::optional<VeskoNotificationMetadata> metadata = {})
{
    VeskoNotificationItem item;
    item.id = std::move(id);
    item.type = type;
    item.metadata = std::move(metadata);
    return item;
}

VeskoNotificationMetadata summaryOf(QString date)
{
    VeskoNotificationMetadata m;
    m.summaryDate = std::move(date);
    return m;
}

VeskoNotificationMetadata achievementOf(QString id)
{
    VeskoNotificationMetadata m;
    m.achievementId = std::move(id);
    return m;
}

} // namespace

TEST(NotificationRecords, ReadKeysTable)
{
    using T = VeskoNotificationType;
    // The read key decides which notifications are the same one. Item ids are lower-cased, so
    // "A1B2" and "a1b2" meet, while an achievement id such as "Words_1K" keeps its case. A summary
    // goes by its date, so S-1 and S-2 share a key; without the detail for its type an item falls
    // back to its id.
    const struct {
        VeskoNotificationItem item;
        const char *key;
    } cases[] = {
        {recordItem("A1B2", T::SystemUpdate), "item:a1b2"},
        {recordItem("a1b2", T::SystemUpdate), "item:a1b2"},
        {recordItem("S-1", T::DailySummary), "item:s-1"},
        {recordItem("S-1", T::DailySummary, VeskoNotificationMetadata{}), "item:s-1"},
        {recordItem("S-1", T::DailySummary, summaryOf("2025-03-05")), "summary:2025-03-05"},
        {recordItem("S-2", T::DailySummary, summaryOf("2025-03-05")), "summary:2025-03-05"},
        {recordItem("X", T::Achievement, achievementOf("Words_1K")), "achievement:Words_1K"},
        {recordItem("X", T::Achievement, VeskoNotificationMetadata{}), "item:x"},
        // Only the type's own detail counts.
        {recordItem("X", T::Achievement, summaryOf("2025-03-05")), "item:x"},
        {recordItem("Y", T::DailyGoalMet, achievementOf("a")), "item:y"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.item.readKey(), QString::fromUtf8(c.key)) << c.item.id.toStdString();
}

TEST(NotificationRecords, OrderingDateAcceptsBothInternetFormsAndSendsOtherTextLast)
{
    VeskoNotificationItem item;
    item.createdAt = "2025-03-05T14:07:09Z";
    const QDateTime plain = item.orderingDate();
    item.createdAt = "2025-03-05T14:07:09.500Z";
    EXPECT_EQ(plain.msecsTo(item.orderingDate()), 500);
    item.createdAt = "2025-03-05T17:07:09+03:00";
    // 17:07:09 at +03:00 is 14:07:09 UTC, the same instant as the first text, so the two must
    // compare equal.
    EXPECT_EQ(item.orderingDate(), plain);
    item.createdAt = "05.03.2025";
    // Text that is no timestamp still gets a date, one before 1970, so that sorting newest first
    // puts the item at the end. Its label is an empty string.
    EXPECT_LT(item.orderingDate(), QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(notificationDateLabel("05.03.2025", QDateTime::currentDateTimeUtc(), QTimeZone::utc()), QString());
}

TEST(NotificationRecords, JsonRoundTripAndOmittedKeys)
{
    VeskoNotificationItem item = recordItem("id-1", VeskoNotificationType::Achievement);
    item.title = "Т";
    item.body = "Б";
    item.icon = "trophy";
    item.createdAt = "2026-03-01T09:15:00Z";
    const Json bare = toJson(item);
    // An unset metadata leaves its key out altogether and does not write null.
    EXPECT_FALSE(bare.contains("metadata"));
    EXPECT_EQ(notificationItemFromJson(bare), item);

    item.metadata = achievementOf("words_1k");
    item.metadata->achievementCategory = "volume";
    const Json withMeta = toJson(item);
    // Fields without a value are left out one by one too: two are set here, so two keys are
    // written.
    EXPECT_EQ(withMeta["metadata"], (Json{{"achievementId", "words_1k"}, {"achievementCategory", "volume"}}));
    EXPECT_EQ(notificationItemFromJson(withMeta), item);

    item.metadata->summaryWords = 12;
    item.metadata->summaryNotes = 3;
    item.metadata->summaryText = "текст";
    item.isRead = true;
    EXPECT_EQ(notificationItemsFromJson(toJson(std::vector{item, item})), (std::vector{item, item}));
}

TEST(NotificationRecords, DecodingTable)
{
    // The smallest valid item: each of these seven keys is required and metadata is not. The two
    // lambdas below change a copy, so the cases cannot affect each other.
    const Json good = {{"id", "a"}, {"type", "dailySummary"}, {"title", "t"}, {"body", "b"},
                       {"icon", "i"}, {"createdAt", "c"}, {"isRead", false}};
    const auto with = [&](const char *key, Json value) {
        Json item = good;
        item[key] = std::move(value);
        return item;
    };
    const auto without = [&](const char *key) {
        Json item = good;
        item.erase(key);
        return item;
    };
    // Decodes.
    EXPECT_FALSE(notificationItemFromJson(good).metadata);
    // An explicit null means the same as no metadata; inside the metadata, a null field likewise
    // counts as unset.
    EXPECT_FALSE(notificationItemFromJson(with("metadata", nullptr)).metadata);
    EXPECT_EQ(notificationItemFromJson(with("unknown", 5)).id, "a");
    const auto onlyDate = notificationItemFromJson(with("metadata", {{"summaryDate", "2025-03-05"}, {"summaryText", nullptr}}));
    ASSERT_TRUE(onlyDate.metadata);
    EXPECT_EQ(*onlyDate.metadata, summaryOf("2025-03-05"));
    for (const char *type : {"achievement", "dailyGoalMet", "dailySummary", "systemUpdate"})
        EXPECT_NO_THROW(notificationItemFromJson(with("type", type))) << type;
    // Fails, with a message that names the fault.
    const Json bad[] = {without("id"),        without("type"),        without("title"),    without("body"),
                        without("icon"),      without("createdAt"),   without("isRead"),   with("type", "DailySummary"),
                        with("type", "news"), with("isRead", "true"), with("isRead", 1),   with("id", 5),
                        with("metadata", 3),  with("metadata", {{"summaryWords", "12"}}),  with("metadata", {{"summaryDate", 1}}),
                        Json::array(),        Json("x")};
    for (const auto &value : bad) {
        EXPECT_THROW(notificationItemFromJson(value), json::DecodeError) << value.dump();
        // One bad item fails the whole list.
        EXPECT_THROW(notificationItemsFromJson(Json::array({good, value})), json::DecodeError) << value.dump();
    }
}

TEST(NotificationRecords, DateLabelsInTheUsersZone)
{
    const QTimeZone moscow("Europe/Moscow");
    // Noon UTC is 15:00 in Moscow, still 15 December. Today and yesterday are judged by Moscow
    // days.
    const QDateTime now(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);
    const struct {
        const char *createdAt;
        const char *label;
    } cases[] = {
        {"2026-12-15T06:05:00Z", "Сегодня, 09:05"},
        {"2026-12-14T20:59:00Z", "Вчера, 23:59"},
        {"2026-12-13T06:05:00.250+00:00", "13 дек., 09:05"},
        {"not a date", ""},
    };
    // 20:59 UTC on the 14th is 23:59 in Moscow, the last minute that counts as yesterday; one
    // minute later would already be today. The third case is two days back and so shows the day
    // and month.
    for (const auto &c : cases)
        EXPECT_EQ(notificationDateLabel(QString::fromUtf8(c.createdAt), now, moscow), QString::fromUtf8(c.label)) << c.createdAt;
}

namespace {

// The values lie on the edges of the conditions: 1000 words meets 1000 but not 1001, and 299
// transcripts is one short of what the tempo needs. Fields not set here, such as the streak, stand
// for statistics that were not reported.
AchievementContext statsContext()
{
    AchievementContext context;
    context.stats.totalWords = 1000;
    context.stats.todayWords = 10;
    context.stats.weekWords = 20;
    context.stats.totalSavedSeconds = 3600;
    context.stats.totalTranscripts = 299;
    context.stats.avgWpm = 150;
    return context;
}

} // namespace

TEST(AchievementConditions, Table)
{
    using K = AchievementCondition::Kind;
    // Spaces around the name and the number are allowed, inside the number they are not, so "1
    // 000" is unusable. The threshold is a signed 64-bit number: 9223372036854775807 is the
    // largest that fits, and the 20-digit one makes the whole condition unusable instead of being
    // clipped.
    const struct {
        const char *text;
        K kind;
        bool met;
        std::optional<qint64> threshold;
    } cases[] = {
        {"totalWords>=1000", K::Metric, true, 1000},
        {"totalWords >= 1000", K::Metric, true, 1000},
        {"\ttotalWords\u3000>=\t1000 ", K::Metric, true, 1000}, // spaces of any width and tabs
        {"totalWords >= 1001", K::Metric, false, 1001},
        {"totalWords >= +1000", K::Metric, true, 1000},
        {"totalWords >= -5", K::Metric, true, -5},
        {"totalWords>=1000>=5", K::Unusable, false, std::nullopt},
        {"totalWords>=", K::Unusable, false, std::nullopt},
        {"totalWords>=1k", K::Unusable, false, std::nullopt},
        {"totalWords=1000", K::Unusable, false, std::nullopt},
        {"totalWords>=1 000", K::Unusable, false, std::nullopt},
        {"totalWords>=\n1000", K::Unusable, false, std::nullopt}, // a line break is no space here
        {"totalWords>=99999999999999999999", K::Unusable, false, std::nullopt},
        {"totalWords>=9223372036854775807", K::Metric, false, 9223372036854775807LL},
        {"TotalWords>=1", K::Metric, false, 1}, // names are case-sensitive: an unknown one reads 0
        {"todayWords>=10", K::Metric, true, 10},
        {"weekWords>=21", K::Metric, false, 21},
        {"sec>=3600", K::Metric, true, 3600},
        {"wpm>=120", K::Metric, false, 120}, // 299 dictations are too few for the tempo
        {"streak>=1", K::Metric, false, 1},  // no streak reported
        {"days>=0", K::Metric, true, 0},
        {"best>=1", K::Metric, false, 1},
        {"goal>=1", K::Metric, false, 1},
        {"goal>=0", K::Metric, true, 0},
        {"minutes>=1", K::Metric, false, 1},
        {"ios+mac", K::BothPlatforms, false, std::nullopt},
        {" ios+mac", K::Unusable, false, std::nullopt},
        {"IOS+MAC", K::Unusable, false, std::nullopt},
        {"", K::Unusable, false, std::nullopt},
    };
    const AchievementContext context = statsContext();
    // An unusable text never throws; it gives a condition that is not met and has no threshold. An
    // unknown metric name is still a Metric with the value 0, so it has a current value and would
    // meet a threshold of 0 or less.
    for (const auto &c : cases) {
        const auto condition = AchievementCondition::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(condition.kind, c.kind) << c.text;
        EXPECT_EQ(condition.evaluate(context), c.met) << c.text;
        EXPECT_EQ(condition.threshold, c.threshold) << c.text;
        EXPECT_EQ(condition.currentValue(context).has_value(), c.kind == K::Metric) << c.text;
    }
}

TEST(AchievementConditions, TempoCountsFromThreeHundredDictationsAndPlatformsFromTheContext)
{
    AchievementContext context = statsContext();
    const auto wpm = AchievementCondition::parse("wpm>=120");
    // The context has 299 transcripts, so the tempo reads 0 although the average is 150. At 300
    // the real average counts, and 150 meets 120.
    EXPECT_EQ(wpm.currentValue(context), 0);
    context.stats.totalTranscripts = 300;
    EXPECT_EQ(wpm.currentValue(context), 150);
    EXPECT_TRUE(wpm.evaluate(context));
    // With no average the metric falls back to 0, so the condition fails even with enough
    // transcripts.
    context.stats.avgWpm.reset();
    EXPECT_FALSE(wpm.evaluate(context));

    const auto streak = AchievementCondition::parse("streak >= 7");
    context.stats.currentStreak = 6;
    EXPECT_FALSE(streak.evaluate(context));
    context.stats.currentStreak = 7;
    EXPECT_TRUE(streak.evaluate(context));

    const auto both = AchievementCondition::parse("ios+mac");
    context.hasUsedBothPlatforms = true;
    EXPECT_TRUE(both.evaluate(context));
    // Using both platforms is a plain yes or no from the context, so there is no number to show as
    // progress.
    EXPECT_EQ(both.currentValue(context), std::nullopt);
}

TEST(AchievementTable, LinesTable)
{
    // Mixes line ends on purpose: the streak line ends in a lone carriage return, which must
    // separate it from the last line. Commas inside quotes belong to the field, as in the title of
    // w1 and the notification "a,b". Only w1, both and s7 are usable, in the order of the table.
    const QString table = QStringLiteral(
        "category,id,title,condition,description,notification\n"
        "volume,w1,\"Тысяча, и ещё\",totalWords >= 1000,d,n\n"
        "volume,w2,Пять,totalWords>=5,d\n"                  // five fields: skipped
        "Volume,w3,Заглавная,totalWords>=5,d,n\n"           // unknown category: skipped
        "   \t \n"                                          // blank: skipped
        "\r\n"
        " cross , both , Оба ,  ios+mac  , d , n ,extra,more\n" // fields trimmed, extra ignored
        "streak,s7,\"\"Кавычки\"\",streak>=7,d,\"a,b\"\r"
        "extra,x,X,totalWords>=1,d,n");
    const auto definitions = parseAchievementTable(table);
    ASSERT_EQ(definitions.size(), 3u);
    EXPECT_EQ(definitions[0].id, "w1");
    EXPECT_EQ(definitions[0].title, "Тысяча, и ещё");
    EXPECT_EQ(definitions[0].category, AchievementCategory::Volume);
    EXPECT_EQ(definitions[0].threshold(), 1000);
    EXPECT_EQ(definitions[1].id, "both");
    EXPECT_EQ(definitions[1].title, "Оба");
    // The spaces were trimmed by the table reader. The condition parser does not trim this form
    // itself, so untrimmed text would have been unusable.
    EXPECT_EQ(definitions[1].condition, "ios+mac");
    EXPECT_EQ(definitions[1].parsed.kind, AchievementCondition::Kind::BothPlatforms);
    EXPECT_EQ(definitions[2].title, "Кавычки"); // doubled quotes switch twice and add nothing
    EXPECT_EQ(definitions[2].notification, "a,b");

    EXPECT_TRUE(parseAchievementTable("category,id,title,condition,description,notification\n").empty());
    EXPECT_TRUE(parseAchievementTable("volume,w1,T,totalWords>=1,d,n").empty()); // the first line is the header
    EXPECT_TRUE(parseAchievementTable("").empty());
}

TEST(AchievementTable, ServerRowsBySortOrderActiveAndKnownOnly)
{
    const auto row = [](QString id, qint64 order, QString category = "volume", bool active = true, QString condition = "totalWords>=1") {
        return ServerAchievementRow{id, category, "T" + id, condition, "d", "n", order, active};
    };
    // "off" and "x" have sort order 0 and would come first, but one is inactive and the other has
    // an unknown category. a1 and a2 share order 1 and keep the order in which they were received.
    const std::vector<ServerAchievementRow> rows{row("c", 3), row("a1", 1), row("a2", 1), row("b", 2),
                                                 row("off", 0, "volume", false), row("x", 0, "extra"),
                                                 row("sp", 4, "cross", true, " ios+mac")};
    const auto definitions = makeDefinitions(rows);
    QStringList ids;
    for (const auto &d : definitions)
        ids << d.id;
    EXPECT_EQ(ids, (QStringList{"a1", "a2", "b", "c", "sp"}));
    // Server conditions are taken as received: a leading space makes it unusable.
    EXPECT_EQ(definitions.back().parsed.kind, AchievementCondition::Kind::Unusable);

    // The rows' JSON form round-trips, and every key is required.
    EXPECT_EQ(achievementRowsFromJson(toJson(rows)), rows);
    // Removes one key at a time from the first row only; a single incomplete row must fail the
    // whole list.
    for (const char *key : {"id", "category", "title", "condition", "description", "notification", "sort_order", "is_active"}) {
        Json value = toJson(rows);
        value[0].erase(key);
        EXPECT_THROW(achievementRowsFromJson(value), json::DecodeError) << key;
    }
    Json mistyped = toJson(rows);
    // A number sent as text is refused, not converted, even though "1" could be read as one.
    mistyped[1]["sort_order"] = "1";
    EXPECT_THROW(achievementRowsFromJson(mistyped), json::DecodeError);
    EXPECT_THROW(achievementRowsFromJson(Json::object()), json::DecodeError);

    const std::vector<UserAchievementState> states{{"w1", "2026-03-01T09:15:00Z"}};
    EXPECT_EQ(achievementStatesFromJson(toJson(states)), states);
    // The entry has an id but no unlock time, and both are required.
    EXPECT_THROW(achievementStatesFromJson(Json::array({{{"achievementId", "w1"}}})), json::DecodeError);
}

TEST(AchievementTable, CategoryNamesAreExact)
{
    int count = 0;
    // Each name must lead to a category and back to the same name. Names are matched exactly, so
    // "Volume" finds none, which is also why the table reader skips a line with that spelling.
    for (const char *name : {"volume", "day", "week", "streak", "time", "speed", "active", "record", "goal", "cross"}) {
        const auto category = achievementCategoryFromName(QString::fromUtf8(name));
        ASSERT_TRUE(category) << name;
        EXPECT_EQ(achievementCategoryName(*category), QString::fromUtf8(name));
        ++count;
    }
    EXPECT_EQ(count, 10);
    EXPECT_FALSE(achievementCategoryFromName("Volume"));
    EXPECT_FALSE(achievementCategoryFromName(""));
}
