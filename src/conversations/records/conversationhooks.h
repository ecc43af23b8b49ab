#pragma once
// @brief What the application core exchanges with the conversations model beside the records:
// answers, finished-summary reports and the closures the core installs.

#include <conversations/records/conversationerror.h>
#include <conversations/records/conversationsummary.h>

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace vesko {

/// What a question about a conversation found.
struct ConversationAnswer {
    ConversationQuestion::Found found = ConversationQuestion::Found::no;
    QString answer;
    std::vector<qint64> turns;
};

/// The report of one finished summary.
struct SummaryCompletion {
    QUuid id;
    QString ownerID;        ///< the owner's account identifier, lower case
    QString conversationID; ///< the conversation's UUID as text
    QString title;
    bool updated = false;   ///< an existing summary was refreshed
    bool operator==(const SummaryCompletion &) const = default;
};

/// Identifier and display name of the signed-in user.
struct AccountIdentity {
    std::optional<QString> accountID;
    QString name;
};

/// What the conversation sync connection signs in with.
struct ConversationSyncCredentials {
    QString baseURL;
    std::optional<QString> accessToken;
    std::optional<QString> accountID;
};

/// The closures the application core installs on the conversations model. Each holds the
/// core weakly and does nothing (or answers empty) once it is gone.
struct ConversationHooks {
    std::function<void(int minutesLeft)> recordingLimitApproaching;
    std::function<AccountIdentity()> accountIdentity;
    std::function<QString(const QString &text)> textPolisher;
    /// Also the panel's openConversation.
    std::function<void(const QString &conversationID)> recordingDidStop;
    /// A start failed or was given up (title, why); the hot key and the pill have no page to
    /// show the model's error on.
    std::function<void(const QString &title, const QString &message)> recordingStartFailed;
    std::function<void(const QString &wrong, const QString &right)> dictionaryLearner;
    std::function<void(const QString &recognised, const QString &corrected)> dictionaryCorrectionSuggested;
    /// Throws conversationError() from the sign-in gate, or the service client's error.
    std::function<QCoro::Task<ConversationSummary>(QString transcript)> summarizer;
    std::function<QCoro::Task<ConversationAnswer>(QString question, QString transcript)> asker;
    std::function<void(const SummaryCompletion &)> summaryDidFinish;
    std::function<void(const QString &ownerID)> summaryNavigationReady;
    std::function<void(bool liked, int readingMinutes, int recordingMinutes)> summaryRated;
    std::function<void(const QString &reason)> summaryReasonRated;
};

/// The floating conversation panel's closures.
struct ConversationPanelHooks {
    std::function<void()> requestStart;
    std::function<void(const QString &conversationID)> openConversation;
};

} // namespace vesko
