#pragma once
// @brief The conversation records the application core exchanges with the conversations
// model: summaries, answers, finished-summary reports and the closures the core installs.

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace vesko::app {

/// The summary stored with a conversation.
struct ConversationSummary {
    struct Section {
        QString title;
        QStringList points;
        QStringList pointIDs;
        bool operator==(const Section &) const = default;
    };
    struct Mention {
        QString label;
        QString name;
        QString why;
        bool operator==(const Mention &) const = default;
    };
    struct Highlight {
        QString text;
        qint64 turn = 0;
        double start = 0;
        std::optional<int> speaker;
        bool operator==(const Highlight &) const = default;
    };
    QString title;
    QStringList voices;
    QString overview;
    std::vector<Section> sections;
    QStringList decisions;
    QStringList items;
    QStringList done;
    QStringList decisionIDs;
    QStringList itemIDs;
    QDateTime created;
    std::vector<Mention> mentioned;
    std::optional<bool> liked;
    std::optional<QString> feedbackReason;
    std::vector<Highlight> highlights;
};

enum class ConversationFound { Yes, Partly, No };

/// What a question about a conversation found.
struct ConversationAnswer {
    ConversationFound found = ConversationFound::No;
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

/// An error of the conversations domain (code 1) carrying a message for the user.
class ConversationError : public std::exception {
public:
    explicit ConversationError(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
    {
    }
    const QString &message() const { return m_message; }
    int code() const { return 1; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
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
    std::function<void(const QString &wrong, const QString &right)> dictionaryLearner;
    std::function<void(const QString &recognised, const QString &corrected)> dictionaryCorrectionSuggested;
    /// Throws ConversationError from the sign-in gate, or the service client's error.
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

} // namespace vesko::app
