// The summary and question requests: the sign-in gate, and the mapping of the service's
// replies to summaries and answers (sections, the flat points of older replies, mentions,
// highlights whose turn is out of range, the found levels).
#include <conversations/engine/summaryrequests.h>
#include <conversations/records/conversationerror.h>
#include <service/servicerecords.h>
#include <support/clock.h>
#include <support/jsonfwd.h>

#include "coroutinetest.h"
#include "virtualclock.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>

using namespace vesko;

namespace {

// Cases are written as reply text and pass through the real decoding, so a key the service may
// omit is simply left out of the case.
ConversationSummaryResponse summaryReply(const char *text) { return ConversationSummaryResponse::fromJson(json::Json::parse(text), "$"); }

} // namespace

// Sections without points are dropped first. If some remain, they are used together with the
// overview. If none remain, the flat points become one section under a fixed heading and the
// overview is dropped, as it is when there are no points either.
TEST(ConversationSummaryRequests, SummaryMapping)
{
    const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);
    struct Case {
        const char *name;
        const char *json;
        QList<ConversationSummary::Section> sections;
        QString overview;
    };
    // In the second case the only section has no points, so "a" and "b" from the flat list take
    // its place and the overview text in the same reply does not appear in the result.
    const std::vector<Case> cases{
        {"sections with overview, empty ones dropped",
         R"({"title":"t","overview":"Кратко","sections":[{"title":"Сроки","points":["до пятницы"]},{"title":"Пусто","points":[]}],"decisions":[],"tasks":[]})",
         {{QStringLiteral("Сроки"), {QStringLiteral("до пятницы")}, {}}}, QStringLiteral("Кратко")},
        {"flat points", R"({"title":"t","overview":"не используется","sections":[{"title":"a","points":[]}],"points":["a","b"],"decisions":[],"tasks":[]})",
         {{QStringLiteral("О чём говорили"), {QStringLiteral("a"), QStringLiteral("b")}, {}}}, QString()},
        {"nothing", R"({"title":"t","overview":"x","points":[],"decisions":[],"tasks":[]})", {}, QString()},
        {"sections without overview", R"({"title":"t","sections":[{"title":"a","points":["p"]}],"decisions":[],"tasks":[]})",
         {{QStringLiteral("a"), {QStringLiteral("p")}, {}}}, QString()},
    };
    for (const auto &c : cases) {
        const auto summary = ConversationSummaryRequests::summaryFromResponse(summaryReply(c.json), now);
        EXPECT_EQ(summary.sections, c.sections) << c.name;
        EXPECT_EQ(summary.overview, c.overview) << c.name;
        EXPECT_EQ(summary.title, QStringLiteral("t")) << c.name;
        EXPECT_EQ(summary.created, now) << c.name;
        // These replies have no names or highlights keys at all; the mapping has to give empty
        // lists for them and not fail.
        EXPECT_TRUE(summary.mentioned.empty() && summary.highlights.empty()) << c.name;
    }
}

TEST(ConversationSummaryRequests, MentionsTasksAndHighlights)
{
    // The reply has no title, its tasks become the summary's items, and its second name lacks the
    // reason, which has to arrive as an empty string.
    const auto summary = ConversationSummaryRequests::summaryFromResponse(summaryReply(R"({"decisions":["выпускаем"],
        "tasks":["написать письмо"],
        "names":[{"speaker":"Спикер 1","name":"Анна","why":"представилась"},{"speaker":"Спикер 2","name":"Олег"}],
        "highlights":[{"turn":3,"quote":"Важно"},{"turn":9000000000,"quote":"Далеко"},{"turn":-9000000000,"quote":"Раньше"}]})"),
                                                                          QDateTime());
    EXPECT_FALSE(summary.title);
    EXPECT_EQ(summary.decisions, QStringList{QStringLiteral("выпускаем")});
    EXPECT_EQ(summary.items, QStringList{QStringLiteral("написать письмо")});
    ASSERT_EQ(summary.mentioned.size(), 2u);
    EXPECT_EQ(summary.mentioned[0], (ConversationSummary::Mention{QStringLiteral("Спикер 1"), QStringLiteral("Анна"), QStringLiteral("представилась")}));
    EXPECT_EQ(summary.mentioned[1].why, QString());
    // A turn beyond int stays out of range instead of wrapping onto a real turn.
    ASSERT_EQ(summary.highlights.size(), 3u);
    EXPECT_EQ(summary.highlights[0], (ConversationSummary::Highlight{QStringLiteral("Важно"), 3, 0, std::nullopt}));
    // The turn is clamped to the ends of int. Cut down to 32 bits, 9000000000 would become
    // 410065408, an ordinary positive number that no longer shows the value was out of range.
    EXPECT_EQ(summary.highlights[1].turn, std::numeric_limits<int>::max());
    EXPECT_EQ(summary.highlights[2].turn, std::numeric_limits<int>::min());
    EXPECT_TRUE(summary.voices.empty() && summary.done.isEmpty() && summary.itemIDs.isEmpty());
}

TEST(ConversationSummaryRequests, AnswerFoundLevels)
{
    // The match is exact and minds letter case: "YES", an unknown word and an empty string all
    // count as not found, so an unexpected reply never claims more than it should.
    const std::vector<std::pair<const char *, ConversationQuestion::Found>> found{
        {"yes", ConversationQuestion::Found::yes}, {"partly", ConversationQuestion::Found::partly}, {"no", ConversationQuestion::Found::no},
        {"maybe", ConversationQuestion::Found::no}, {"YES", ConversationQuestion::Found::no}, {"", ConversationQuestion::Found::no}};
    for (const auto &[text, expected] : found) {
        const ConversationAnswerResponse reply{QString::fromLatin1(text), QStringLiteral("ответ"), {1, 4}};
        const auto answer = ConversationSummaryRequests::answerFromResponse(reply);
        EXPECT_EQ(answer.found, expected) << text;
        EXPECT_EQ(answer.answer, QStringLiteral("ответ"));
        EXPECT_EQ(answer.turns, (std::vector<qint64>{1, 4}));
    }
}

TEST(ConversationSummaryRequests, ClosedGateRefusesBeforeAnyRequest)
{
    VirtualClock clock;
    int asked = 0;
    // The gate counts its calls and gives no pass, so both requests have to stop with their own
    // message before there is anything to send.
    const ConversationSummaryRequests requests([&asked]() -> std::optional<ConversationSummaryRequests::Pass> {
        ++asked;
        return std::nullopt;
    }, clock);
    // The refusal is returned as text because the task is awaited outside. An empty result means
    // that nothing was thrown, and it fails the comparison below. The lambda is kept in a variable
    // since a coroutine reaches its captures through the lambda object, which must outlive the
    // task.
    const auto summaryRefusal = [&requests]() -> QCoro::Task<QString> {
        try {
            co_await requests.summarize(QStringLiteral("текст"));
        } catch (const ConversationError &error) {
            co_return error.message();
        }
        co_return QString();
    };
    const auto askRefusal = [&requests]() -> QCoro::Task<QString> {
        try {
            co_await requests.ask(QStringLiteral("Когда?"), QStringLiteral("текст"));
        } catch (const ConversationError &error) {
            co_return error.message();
        }
        co_return QString();
    };
    EXPECT_EQ(test::runTask(summaryRefusal()), QStringLiteral("Войди в аккаунт, чтобы сделать итоги"));
    EXPECT_EQ(test::runTask(askRefusal()), QStringLiteral("Войди в аккаунт, чтобы задавать вопросы"));
    // One question to the gate for each request: neither asks twice, and the first refusal is not
    // remembered for the second.
    EXPECT_EQ(asked, 2);
}
