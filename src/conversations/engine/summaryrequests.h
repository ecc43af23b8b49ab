#pragma once
// @brief The summary and question requests of the conversations, behind their sign-in gate,
// and the mapping of the service's replies to summaries and answers.

#include <conversations/records/conversationhooks.h>
#include <conversations/records/conversationsummary.h>
#include <service/veskoapiclient.h>

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesko {

class Clock;
struct ConversationAnswerResponse;
struct ConversationSummaryResponse;

class ConversationSummaryRequests {
public:
    /// What a request signs in with.
    struct Pass {
        QString baseURL;
        QString token;
        VeskoAPIClient client;
        /// What the client's session lives in; held until the request ends.
        std::shared_ptr<const void> keepAlive;
    };
    /// None while the conversations do not belong to the signed-in account or no token is in
    /// memory.
    using SignInGate = std::function<std::optional<Pass>()>;

    /// The texts a request refused at the gate fails with.
    static const QString &summaryGateMessage();
    static const QString &askGateMessage();

    ConversationSummaryRequests(SignInGate gate, Clock &clock);

    /// Throws conversationError(summaryGateMessage()) at the gate, or the service's error.
    QCoro::Task<ConversationSummary> summarize(QString transcript) const;
    /// Throws conversationError(askGateMessage()) at the gate, or the service's error.
    QCoro::Task<vesko::ConversationAnswer> ask(QString question, QString transcript) const;

    static ConversationSummary summaryFromResponse(const ConversationSummaryResponse &reply, const QDateTime &now);
    static vesko::ConversationAnswer answerFromResponse(const ConversationAnswerResponse &reply);

private:
    SignInGate m_gate;
    Clock *m_clock;
};

} // namespace vesko
