#pragma once
// @brief What the audio-storage block needs of the conversations model.
//
// The conversations model implements this small interface; the block never reaches the
// library itself. Every asynchronous call runs on the main thread's loop.

#include <conversations/records/conversationaudioinventory.h>

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace vesko {

class ConversationAudioService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// The signed-in account; none when signed out.
    virtual std::optional<QString> ownerID() const = 0;
    /// A recording, its processing, an import or a re-processing holds conversation audio.
    virtual bool ownsAudio() const = 0;
    /// The conversation models are being prepared.
    virtual bool isPreparingAssets() const = 0;
    /// "vesko.conversations.audioRetentionEnabled." + the owner lower-cased; none signed out.
    virtual std::optional<QString> audioRetentionKey() const = 0;
    virtual bool isAudioRetentionEnabled() const = 0;
    /// Signed out: conversationError("Войди в аккаунт"); an owner change meanwhile: CancelledError.
    virtual QCoro::Task<ConversationAudioInventory> audioInventory() = 0;
    /// The retention sweep when the account's switch is on; never throws.
    virtual QCoro::Task<> applyAudioRetention() = 0;
    /// Throws when a requested conversation still has audio afterwards.
    virtual QCoro::Task<> deleteAllAudio(QSet<QString> ids) = 0;
    /// Stores the switch as on and runs the sweep, rethrowing its error.
    virtual QCoro::Task<> enableAudioRetention() = 0;
    /// Stores the switch as off (nothing when signed out) and announces the change.
    virtual void disableAudioRetention() = 0;

Q_SIGNALS:
    /// Any of the states above changed.
    void changed();
};

} // namespace vesko
