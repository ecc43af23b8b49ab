#pragma once
// @brief The conversations service as the application model uses it.

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <conversations/records/conversationhooks.h>

#include <functional>
#include <optional>

namespace vesko {
class ConversationAudioService;
class ConversationsModel;
}

namespace vesko::notes {
class ConversationTrash;
}

namespace vesko {

/// Conversations service (conversation engine area).
class ConversationsService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
public:
    using QObject::QObject;
    virtual bool isRecording() const = 0;
    virtual bool ownsAudio() const = 0;
    virtual bool isPreparingAssets() const = 0;
    /// Whether the conversation pack is in place, looked at afresh; a start without it is refused.
    virtual bool hasAssets() { return true; }
    virtual std::optional<QString> runID() const = 0;
    /// Stops a running recording; `completion` runs once the recorder has stopped (at once when
    /// nothing records).
    virtual void stopRecording(const QString &message, std::function<void()> completion) = 0;
    virtual void setPendingSummaryDestination(const QString &ownerID, const QString &conversationID) = 0;
    virtual void setAccount(std::optional<QString> accountID) = 0;
    /// Asks for a conversation sync soon (after a wake).
    virtual void requestSync() = 0;

    // What the application core's hooks use.
    /// The account whose conversations are loaded.
    virtual std::optional<QString> ownerID() const = 0;
    /// Whether a conversation with this identifier exists among all records.
    virtual bool hasRecord(const QString &conversationID) const = 0;
    virtual void openConversation(const QString &conversationID) = 0;
    /// Starts a recording once `preflight` has passed; a failing preflight is reported by the model.
    virtual void startRecording(std::function<QCoro::Task<>()> preflight) = 0;
    virtual bool isPrivateMode() const = 0;
    /// The trashed conversations, for the trash; none where there are no conversations.
    virtual notes::ConversationTrash *trash() { return nullptr; }
    /// What the settings' audio retention block asks of conversations; none where there are none.
    virtual ::vesko::ConversationAudioService *audioStorageService() { return nullptr; }
    /// The engine itself, for the conversation views and the account archive; none where there is
    /// no engine.
    virtual ::vesko::ConversationsModel *conversationsEngine() { return nullptr; }
    /// Installed by the application core.
    ConversationHooks hooks;

Q_SIGNALS:
    void changed();
};

/// The title of a start that is refused: "Запись разговора не началась".
QString refusedConversationStartTitle();
/// Why the service will refuse a start without a word where it is asked from (the pill, the
/// shortcut): the previous recording still ending, the conversation pack preparing or missing.
/// None while nothing is loaded or a recording runs. Looks at the pack only when it must.
std::optional<QString> refusedConversationStart(ConversationsService &conversations);

} // namespace vesko
