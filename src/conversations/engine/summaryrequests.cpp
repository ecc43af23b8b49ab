/*
 * Sends a transcript, or a question about one, to the service and turns the reply into the
 * application's own records. Each request first asks the gate for a pass; without one it throws
 * the matching sign-in text and sends nothing. The pass lives in the coroutine until the request
 * ends, and with it the client and its session. The two mapping functions are static and use only
 * their arguments, so they need neither gate nor network.
 */
#include "summaryrequests.h"

#include <conversations/records/conversationerror.h>
#include <service/servicerecords.h>
#include <support/clock.h>

#include <algorithm>
#include <limits>

namespace vesko {

namespace {

QStringList summaryTextList(const std::vector<QString> &values) { return QStringList(values.begin(), values.end()); }

// The language the service writes summaries and answers in.
const QString kSummaryLanguage = QStringLiteral("ru");

} // namespace

const QString &ConversationSummaryRequests::summaryGateMessage()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QString text = QStringLiteral("Войди в аккаунт, чтобы сделать итоги");
    return text;
}

const QString &ConversationSummaryRequests::askGateMessage()
{
    static const QString text = QStringLiteral("Войди в аккаунт, чтобы задавать вопросы");
    return text;
}

ConversationSummaryRequests::ConversationSummaryRequests(SignInGate gate, Clock &clock)
    : m_gate(std::move(gate))
    , m_clock(&clock)
{
}

// The transcript is taken by value: the coroutine holds its own copy while it is suspended. An
// error thrown here reaches the caller when it awaits the task.
QCoro::Task<ConversationSummary> ConversationSummaryRequests::summarize(QString transcript) const
{
    // Nothing of this object is read after the request: its owner may be gone by then.
    const auto pass = m_gate ? m_gate() : std::nullopt;
    if (!pass)
        throw conversationError(summaryGateMessage());
    // Copied before the wait because m_clock belongs to this object. The clock itself has to
    // outlive the request.
    Clock *clock = m_clock;
    const ConversationSummaryResponse reply =
        co_await pass->client.requestConversationSummary(pass->baseURL, pass->token, transcript, kSummaryLanguage);
    // The time is read after the reply, so the summary is dated by its arrival, not by the start
    // of the request.
    co_return summaryFromResponse(reply, clock->wallNow());
}

QCoro::Task<vesko::ConversationAnswer> ConversationSummaryRequests::ask(QString question, QString transcript) const
{
    // An empty gate function refuses just like a gate that returns none.
    const auto pass = m_gate ? m_gate() : std::nullopt;
    if (!pass)
        throw conversationError(askGateMessage());
    const ConversationAnswerResponse reply =
        co_await pass->client.askAboutConversation(pass->baseURL, pass->token, transcript, question, kSummaryLanguage);
    co_return answerFromResponse(reply);
}

// Fields the reply leaves out become empty lists or strings instead of errors.
ConversationSummary ConversationSummaryRequests::summaryFromResponse(const ConversationSummaryResponse &reply, const QDateTime &now)
{
    ConversationSummary summary;
    summary.title = reply.title;
    QList<ConversationSummary::Section> sections;
    // Sections without points are dropped here, so a reply whose sections are all empty falls
    // through to the plain points below.
    for (const auto &section : reply.sections.value_or(std::vector<ConversationSummaryResponse::Section>{})) {
        if (!section.points.empty())
            sections.append({section.title, summaryTextList(section.points), {}});
    }
    // Sections win over plain points, and the overview is taken only along with them. Sections A
    // with two points and B with none give A alone; no usable sections and three points give one
    // section under the legacy title. With neither, the list stays empty.
    if (!sections.isEmpty()) {
        summary.sections = std::move(sections);
        summary.overview = reply.overview.value_or(QString());
    } else if (reply.points && !reply.points->empty()) {
        summary.sections.append({ConversationSummary::legacySectionTitle(), summaryTextList(*reply.points), {}});
    }
    summary.decisions = summaryTextList(reply.decisions);
    summary.items = summaryTextList(reply.tasks);
    for (const auto &name : reply.names.value_or(std::vector<ConversationSummaryResponse::Name>{}))
        summary.mentioned.append({name.speaker, name.name, name.why.value_or(QString())});
    // A turn of 3000000000 is stored as 2147483647; a plain cast could turn it into the position
    // of another turn.
    for (const auto &highlight : reply.highlights.value_or(std::vector<ConversationSummaryResponse::Highlight>{})) {
        // A turn position beyond int points at no turn; it is kept out of range, not wrapped.
        const int turn = int(std::clamp<qint64>(highlight.turn, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        summary.highlights.append({highlight.quote, turn, 0, std::nullopt});
    }
    summary.created = now;
    return summary;
}

vesko::ConversationAnswer ConversationSummaryRequests::answerFromResponse(const ConversationAnswerResponse &reply)
{
    vesko::ConversationAnswer answer;
    // The comparison is exact: "Yes", an empty string or an unknown word counts as not found.
    if (reply.found == QLatin1String("yes"))
        answer.found = ConversationQuestion::Found::yes;
    else if (reply.found == QLatin1String("partly"))
        answer.found = ConversationQuestion::Found::partly;
    else
        answer.found = ConversationQuestion::Found::no;
    answer.answer = reply.answer;
    // These positions are copied without the clamping that highlights get.
    answer.turns = reply.turns;
    return answer;
}

} // namespace vesko
