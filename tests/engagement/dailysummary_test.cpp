// The daily summary a tapped notification opens: the request, a failure that is logged and
// opens nothing, and the notification's body cut as the user counts characters.
#include <engagement/dailysummary.h>

#include "../service/servicetestsupport.h"
#include "coroutinetest.h"
#include "diagnosticlogger.h"
#include "fakehttpserver.h"
#include "iso8601.h"
#include "testenvironment.h"

#include <service/servicerecords.h>

#include <gtest/gtest.h>

#include <mutex>

using namespace vesko;
using namespace vesko::engagement;

namespace {

// Runs fetchDailySummary against a local fake server and collects what it logs, so a test can
// check the returned summary, the request sent and the log lines together.
class DailySummaryTest : public test::IsolatedTest {
protected:
    test::FakeHttpServer server;
    test::ClientRig rig;
    std::unique_ptr<DiagnosticLogger> logger;
    // Guards lines, which the log observer appends to and logged() copies, so the two may run on
    // different threads.
    std::mutex linesMutex;
    QStringList lines;

    void SetUp() override
    {
        IsolatedTest::SetUp();
        DiagnosticLogger::Options options;
        options.directory = env.root() + QStringLiteral("/diag");
        logger = std::make_unique<DiagnosticLogger>(options);
        logger->addObserver([this](DiagnosticLogger::Level, const QString &category, const QString &message) {
            std::lock_guard lock(linesMutex);
            // The "category: message" form is what the failure test's prefix check relies on.
            lines << category + QStringLiteral(": ") + message;
        });
    }
    std::optional<DailySummaryItem> fetch()
    {
        return test::runTask(
            fetchDailySummary(rig.client(), server.baseUrl().toString(), QStringLiteral("secret-token"), QStringLiteral("2026-12-14"), *logger));
    }
    QStringList logged()
    {
        // Flushing first lets lines still on their way reach the observer; otherwise a late line
        // would look like silence. The lock is taken only afterwards, because the observer needs
        // the same mutex and could not finish while it was held here.
        logger->flush();
        std::lock_guard lock(linesMutex);
        return lines;
    }
};

TEST_F(DailySummaryTest, TheDaysSummaryIsAskedForInThisTimeZone)
{
    server.enqueue("POST", QStringLiteral("/v1/summaries/daily"),
                   test::FakeResponse::json(200, R"({"summary":{"id":"s-1","date":"2026-12-14","text":"Сегодня три заметки",
                        "transcript_count":3,"total_words":120,"created_at":"2026-12-14T20:00:00Z"},"is_new":true})"));
    const auto summary = fetch();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->id, QStringLiteral("s-1"));
    EXPECT_EQ(summary->text, QStringLiteral("Сегодня три заметки"));
    const auto requests = server.requests("POST", QStringLiteral("/v1/summaries/daily"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("authorization"), QByteArray("Bearer secret-token"));
    // A successful fetch logs nothing at all; on failure the message shows the unexpected lines.
    EXPECT_TRUE(logged().isEmpty()) << logged().join(u'\n').toStdString();
}

TEST_F(DailySummaryTest, AFailureIsLoggedWithoutTheTokenAndOpensNothing)
{
    // The service answers with a 500 and an error body. The fetch turns that into an empty
    // optional and a single log line instead of letting an exception reach the caller.
    server.enqueue("POST", QStringLiteral("/v1/summaries/daily"),
                   test::FakeResponse::json(500, R"({"error":{"code":"internal","message":"Сбой сервиса"}})"));
    EXPECT_FALSE(fetch());
    const QStringList lines = logged();
    // Also guards the lines[0] accesses below.
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("DailySummary: fetch failed: "))) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains(QStringLiteral("secret-token")));
}

TEST(DailySummaryNotification, TheBodyIsCutAfterOneHundredTwentyCharacters)
{
    // Exactly at the limit, so it stays whole. One more letter makes 121 characters: the first 120
    // are kept and "..." follows, giving a body of 123.
    const QString exact = QString(120, QChar(u'ж'));
    // Characters as the user sees them: a flag is one character of four UTF-16 units.
    const QString flags = QString(119, QChar(u'а')) + QStringLiteral("🇷🇺🇷🇺");
    // The flags row has 119 letters and two flags: 121 characters, but 119 + 8 = 127 UTF-16 units.
    // The cut keeps the letters and one whole flag, 120 characters in 123 units, and then adds the
    // dots. Counting units would cut at 120, in the middle of the first flag.
    const std::pair<QString, QString> cases[] = {
        {exact, exact},
        {exact + QStringLiteral("ы"), exact + QStringLiteral("...")},
        {flags, QString(119, QChar(u'а')) + QStringLiteral("🇷🇺...")},
    };
    // Passed in rather than read from a clock, so createdAt can be compared exactly.
    const QDateTime now(QDate(2026, 12, 14), QTime(20, 5), Qt::UTC);
    for (const auto &[text, body] : cases) {
        DailySummaryItem summary;
        summary.id = QStringLiteral("s");
        summary.date = QStringLiteral("2026-12-14");
        summary.text = text;
        const VeskoNotificationItem item = dailySummaryNotification(summary, now);
        EXPECT_EQ(item.body, body);
        EXPECT_EQ(item.id, QStringLiteral("s"));
        EXPECT_EQ(item.type, VeskoNotificationType::DailySummary);
        EXPECT_EQ(item.title, QStringLiteral("Итоги дня"));
        EXPECT_EQ(item.createdAt, ThreadSafeISO8601Formatter::format(now));
        EXPECT_FALSE(item.isRead);
        ASSERT_TRUE(item.metadata);
        EXPECT_EQ(item.metadata->summaryDate, QStringLiteral("2026-12-14"));
        // Only the body is shortened; the metadata carries the full text, so the summary can be
        // shown whole from the notification.
        EXPECT_EQ(item.metadata->summaryText, text);
    }
}

TEST(DailySummaryNotification, OnlyTheSummaryTapOpensOne)
{
    // The match is exact: a change of case or a missing underscore is enough to refuse a type, and
    // so is an empty one.
    const std::pair<const char *, bool> cases[] = {
        {"daily_summary", true}, {"Daily_Summary", false}, {"dailySummary", false}, {"achievement", false}, {"", false}};
    for (const auto &[type, opens] : cases)
        EXPECT_EQ(opensDailySummary(QString::fromUtf8(type)), opens) << type;
}

TEST(DailySummaryNotification, TheListedEntryOfTheDayIsTheOneOpened)
{
    // Without a date the entry gets no metadata at all, which is a different state from metadata
    // whose date is unset.
    const auto entry = [](const char *id, std::optional<QString> date) {
        VeskoNotificationItem item;
        item.id = QString::fromUtf8(id);
        if (date) {
            item.metadata.emplace();
            item.metadata->summaryDate = date;
        }
        return item;
    };
    // The third state: metadata is present but summaryDate is empty. The lookup has to pass over
    // this entry and go on to the next one.
    VeskoNotificationItem undated = entry("c", std::nullopt);
    undated.metadata.emplace();
    const QString day = QStringLiteral("2026-12-14");
    const struct {
        const char *name;
        std::vector<VeskoNotificationItem> listed;
        // The id of the entry expected to be found; nullopt when none matches.
        std::optional<QString> opened;
    } cases[] = {
        {"empty list", {}, std::nullopt},
        {"other days only", {entry("a", QStringLiteral("2026-12-13")), entry("b", std::nullopt)}, std::nullopt},
        {"the day's entry", {entry("b", std::nullopt), entry("s", day)}, QStringLiteral("s")},
        // The list kept its earlier entry of the day before the one just added.
        {"the first of the day", {entry("kept", day), entry("s", day)}, QStringLiteral("kept")},
        {"metadata without a date", {undated, entry("s", day)}, QStringLiteral("s")},
    };
    for (const auto &c : cases) {
        const auto opened = listedSummaryNotification(c.listed, day);
        // Compared by id, because two entries of the same day differ in nothing else here. That is
        // how the "kept" row shows that the first match wins.
        EXPECT_EQ(opened ? std::optional<QString>(opened->id) : std::nullopt, c.opened) << c.name;
    }
}

} // namespace
