/*
 * Checks the rules behind the prompts: stored prompt state per account, day keys in a time zone,
 * the earliest and latest activity, and the answer sent for an acquisition choice. Most tests walk
 * a table of inputs and expected results through static functions. The history tests differ in
 * that the parsed timestamps sit in a cache shared by the whole process, so they compare parse
 * counts before and after a call and do not expect absolute numbers.
 */
#include <engagement/promptmemory.h>

#include <support/typedsettings.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace vesko;
using namespace vesko::engagement;

namespace {

// Three hours ahead of UTC on the 2025 dates used here, so a local midnight is 21:00 UTC of the
// day before. That gap is what tells local days from UTC days in these tests.
const QTimeZone kMoscow("Europe/Moscow");

QDateTime moscowDay(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0), kMoscow);
}

SharedTranscriptSnapshot snapshot(QString createdAt, QString raw, QString clean = {})
{
    SharedTranscriptSnapshot s;
    s.createdAt = std::move(createdAt);
    s.rawText = std::move(raw);
    s.cleanText = std::move(clean);
    return s;
}

} // namespace

TEST(PromptPolicy, StoredStatesTable)
{
    using State = VeskoPromptPolicy::State;
    State welcomeOnly;
    welcomeOnly.welcomeClosed = true;
    State full;
    full.acquisitionShownDay = "2025-03-07";
    full.reviewVersion = "1.2";
    // The 250 milliseconds are there to show that fractions survive: the stored form of this
    // moment ends in .25.
    full.welcomeBaseline = QDateTime(QDate(2025, 3, 7), QTime(10, 15, 30, 250), Qt::UTC);
    full.inviteClosed = true;
    full.inviteShownDay = "2025-03-08";
    const struct {
        const char *stored;
        State expected;
    } cases[] = {
        {R"({"welcomeClosed":true})", welcomeOnly},
        {R"({"welcomeClosed":true,"unknown":[1],"inviteShownDay":null})", welcomeOnly},
        {R"({"inviteClosed":"yes","welcomeClosed":true})", State{}}, // a mistyped key: the default state
        {R"({"welcomeBaseline":"2025"})", State{}},
        {R"([true])", State{}},
        {"not json", State{}},
        {R"({"acquisitionClosed":false,"welcomeClosed":false,"inviteClosed":true,"acquisitionShownDay":"2025-03-07","reviewVersion":"1.2","welcomeShownDay":null,"inviteShownDay":"2025-03-08","welcomeBaseline":763035330.25})",
         full},
    };
    for (const auto &c : cases) {
        TypedSettings defaults;
        // Stored under "ACCOUNT" and loaded as "account": the storage key must not depend on the
        // case of the ID.
        defaults.setValue(VeskoPromptPolicy::storageKey("ACCOUNT"), QByteArray(c.stored));
        // Unknown keys and nulls are tolerated, but one known key of the wrong type discards the
        // whole state, even a valid welcomeClosed beside it.
        EXPECT_EQ(VeskoPromptPolicy::load("account", defaults), c.expected) << c.stored;
    }
    // A save keeps every field, the review version too; the default writes only the three flags.
    TypedSettings defaults;
    VeskoPromptPolicy::save(full, "Account", defaults);
    EXPECT_EQ(VeskoPromptPolicy::load("ACCOUNT", defaults), full);
    EXPECT_EQ(nlohmann::json::parse(VeskoPromptPolicy::encode({}).toStdString()),
              (nlohmann::json{{"acquisitionClosed", false}, {"welcomeClosed", false}, {"inviteClosed", false}}));
    EXPECT_EQ(VeskoPromptPolicy::load("nobody", defaults), State{});
}

TEST(PromptPolicy, DayKeysAndTheirDays)
{
    EXPECT_EQ(VeskoPromptPolicy::dayKey(moscowDay(2025, 3, 1), kMoscow), "2025-03-01");
    // 21:30 UTC on 28 February is 00:30 on 1 March in Moscow, so the key must name the local day.
    EXPECT_EQ(VeskoPromptPolicy::dayKey(QDateTime(QDate(2025, 2, 28), QTime(21, 30), Qt::UTC), kMoscow), "2025-03-01");
    // Years are padded to four digits: 987 becomes "0987".
    EXPECT_EQ(VeskoPromptPolicy::dayKey(QDateTime(QDate(987, 6, 5), QTime(12, 0), Qt::UTC), QTimeZone::utc()), "0987-06-05");
    const struct {
        const char *key;
        std::optional<QDateTime> day;
    } cases[] = {
        {"2025-03-07", moscowDay(2025, 3, 7)},
        {"2025-x-03-07", moscowDay(2025, 3, 7)}, // the non-numeric piece is skipped
        {"2025--03-07", moscowDay(2025, 3, 7)},
        {"2025-03", std::nullopt},
        {"2025-03-07-01", std::nullopt},
        {"", std::nullopt},
        {"2025-02-30", moscowDay(2025, 3, 2)}, // components roll over as a calendar forms them
    };
    // Exactly three numeric pieces are needed; pieces that are empty or not numbers are dropped
    // before counting. For "2025-02-30" the two days past 28 February give 2 March.
    for (const auto &c : cases)
        EXPECT_EQ(VeskoPromptPolicy::dayDate(QString::fromUtf8(c.key), kMoscow), c.day) << c.key;
}

TEST(PromptPolicy, EarliestActivityBlankTextsAndTheWelcomeBaseline)
{
    EXPECT_EQ(VeskoPromptPolicy::earliestActivityDate(std::nullopt, {}, kMoscow), std::nullopt);
    // The smallest date wins, whether it comes from the date or from the day keys: 8 March beats
    // 10 and 12 March. The unreadable key "bad" is passed over without spoiling the result.
    EXPECT_EQ(VeskoPromptPolicy::earliestActivityDate(moscowDay(2025, 3, 10), {"2025-03-12", "2025-03-08", "bad"}, kMoscow),
              moscowDay(2025, 3, 8));
    EXPECT_EQ(VeskoPromptPolicy::earliestActivityDate(moscowDay(2025, 3, 1), {"2025-03-12"}, kMoscow), moscowDay(2025, 3, 1));

    EXPECT_TRUE(VeskoPromptPolicy::isBlank(std::nullopt));
    EXPECT_TRUE(VeskoPromptPolicy::isBlank(QStringLiteral(" \n\t ")));
    EXPECT_FALSE(VeskoPromptPolicy::isBlank(QStringLiteral(" a ")));

    VeskoPromptPolicy::State state;
    const QDateTime now = moscowDay(2025, 3, 20);
    // With no known activity the baseline is now. Once set, it stays, even when an activity date
    // turns up later; a fresh state takes the activity date, 2 March, instead.
    VeskoPromptPolicy::setWelcomeBaselineIfNeeded(state, std::nullopt, now);
    EXPECT_EQ(state.welcomeBaseline, now);
    VeskoPromptPolicy::setWelcomeBaselineIfNeeded(state, moscowDay(2025, 3, 25), now);
    EXPECT_EQ(state.welcomeBaseline, now); // set once
    VeskoPromptPolicy::State other;
    VeskoPromptPolicy::setWelcomeBaselineIfNeeded(other, moscowDay(2025, 3, 2), now);
    EXPECT_EQ(other.welcomeBaseline, moscowDay(2025, 3, 2));
}

TEST(PromptHistory, LatestActivityCountsEntriesWithTextAndParsesEachTimestampOnce)
{
    const std::vector<SharedTranscriptSnapshot> history{
        snapshot("2025-03-09T08:00:00Z", "  ", "\n"), // the newest, but blank
        snapshot("2025-03-07T10:15:30.250Z", "слова", " \n "),
        snapshot("2025-03-07T10:15:30Z", "", "чисто"),
        snapshot("2025-03-08T10:15:30", "без зоны"),
        snapshot("вчера", "текст"),
    };
    // The blank entry of 9 March does not count as activity, and 8 March has no zone and so gives
    // no time. Of the two entries left, the one with the extra 250 milliseconds is later.
    EXPECT_EQ(VeskoPromptHistory::latestActivityDate(history), QDateTime(QDate(2025, 3, 7), QTime(10, 15, 30, 250), Qt::UTC));
    // Here blank text does not matter, only the timestamp: the first three entries parse, the
    // zoneless one and the word do not.
    EXPECT_EQ(VeskoPromptHistory::dates(history).size(), 3u);
    EXPECT_EQ(VeskoPromptHistory::latestActivityDate({}), std::nullopt);
    EXPECT_EQ(VeskoPromptHistory::latestActivityDate({history[0]}), std::nullopt);

    const std::vector<SharedTranscriptSnapshot> same{snapshot("2025-04-01T00:00:00Z", "a")};
    // This first call fills the cache for the new timestamp; the five calls after it must find it
    // there and parse nothing.
    VeskoPromptHistory::dates(same);
    const qint64 parses = VeskoPromptHistory::parseCount();
    for (int n = 0; n < 5; ++n)
        VeskoPromptHistory::dates(same);
    EXPECT_EQ(VeskoPromptHistory::parseCount(), parses);
}

TEST(PromptHistory, MoreThanAThousandCachedTimesArePrunedToTheGivenHistory)
{
    std::vector<SharedTranscriptSnapshot> many;
    // One second apart, so that all 1001 timestamps differ and each takes its own place in the
    // cache.
    for (int n = 0; n < 1001; ++n)
        many.push_back(snapshot(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC).addSecs(n).toString(Qt::ISODate), "a"));
    VeskoPromptHistory::dates(many);
    // Compared with "greater than" because the cache may also hold times left by other tests in
    // the same process.
    ASSERT_GT(VeskoPromptHistory::cachedCount(), 1000);
    const std::vector<SharedTranscriptSnapshot> ten(many.begin(), many.begin() + 10);
    const qint64 parses = VeskoPromptHistory::parseCount();
    EXPECT_EQ(VeskoPromptHistory::dates(ten).size(), 10u);
    EXPECT_EQ(VeskoPromptHistory::cachedCount(), 10);
    EXPECT_EQ(VeskoPromptHistory::parseCount(), parses); // the ten stayed parsed
}

TEST(AcquisitionOptions, AnswersTable)
{
    using O = VeskoAcquisitionOption;
    const QString hundred(100, u'я');
    const QString seventyFive(75, u'ю');
    // Search and Friends ignore the typed detail. Article and Youtube fall back to a fixed text
    // when it is blank, while Other then gives no answer at all. Details are trimmed and cut: 100
    // letters become 80 for Article, and 75 become 70 after the "YouTube · " prefix.
    const struct {
        O option;
        QString detail;
        std::optional<std::pair<QString, QString>> answer;
    } cases[] = {
        {O::Search, "гугл", std::pair{QString("search"), QString()}},
        {O::Friends, "Пётр", std::pair{QString("referral"), QString()}},
        {O::Article, "", std::pair{QString("website"), QString("Статья")}},
        {O::Article, " Хабр \n", std::pair{QString("website"), QString("Хабр")}},
        {O::Article, hundred, std::pair{QString("website"), hundred.left(80)}},
        {O::Youtube, "   ", std::pair{QString("website"), QString("YouTube")}},
        {O::Youtube, "  канал  ", std::pair{QString("website"), QString("YouTube · канал")}},
        {O::Youtube, seventyFive, std::pair{QString("website"), "YouTube · " + seventyFive.left(70)}},
        {O::Telegram, "", std::pair{QString("telegram"), QString()}},
        {O::Telegram, " @vesko ", std::pair{QString("telegram"), QString("@vesko")}},
        {O::Other, " \t", std::nullopt},
        {O::Other, "подкаст", std::pair{QString("website"), QString("Другое · подкаст")}},
        // Characters as the user sees them: a flag is one.
        {O::Telegram, QString(79, u'а') + "🇷🇺🇷🇺", std::pair{QString("telegram"), QString(79, u'а') + "🇷🇺"}},
    };
    // In the flag case 79 letters and two flags make 81 visible characters, so the cut at 80 keeps
    // one whole flag. Counting UTF-16 units would split it, as one flag takes four.
    for (const auto &c : cases)
        EXPECT_EQ(acquisitionAnswer(c.option, c.detail), c.answer) << int(c.option);

    std::vector<O> withDetail;
    for (O option : {O::Search, O::Article, O::Youtube, O::Telegram, O::Friends, O::Other}) {
        if (needsDetail(option))
            withDetail.push_back(option);
    }
    EXPECT_EQ(withDetail, (std::vector<O>{O::Article, O::Youtube, O::Telegram, O::Other}));
}
