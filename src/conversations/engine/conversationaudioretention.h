#pragma once
// @brief ConversationAudioRetention: what the conversations model keeps of its recordings'
// audio: the per-account switch, the sweep of expired audio that spares busy and failed
// conversations, deleting chosen conversations' audio, the inventory and the export lease.
//
//   co_await model.audioRetention().enableAudioRetention(); // switches on and sweeps

#include <conversations/records/conversationaudioinventory.h>

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesko {

class ConversationsModel;

class ConversationAudioRetention {
public:
    explicit ConversationAudioRetention(ConversationsModel &model)
        : m_model(model)
    {
    }
    ConversationAudioRetention(const ConversationAudioRetention &) = delete;
    ConversationAudioRetention &operator=(const ConversationAudioRetention &) = delete;

    /// The key of the owner's retention switch; absent when signed out.
    std::optional<QString> audioRetentionEnabled() const;
    bool isAudioRetentionEnabled() const;
    /// Switches retention on and sweeps at once.
    QCoro::Task<> enableAudioRetention();
    /// Switches retention off (nothing when signed out).
    void disableAudioRetention();
    /// Sweeps when the switch is on; a failure only defers the sweep.
    QCoro::Task<> applyAudioRetention();
    /// Deletes the expired audio of ready conversations not being recorded or processed.
    QCoro::Task<> sweepExpiredAudio();
    /// Deletes the audio of the given conversations, except those being recorded or processed.
    QCoro::Task<> deleteAllAudio(QSet<QString> ids);
    QCoro::Task<ConversationAudioInventory> audioInventory();
    /// A lease on the owner's audio for an export; the exporter releases it.
    QCoro::Task<QUuid> audioFilesForExport();
    /// After the account's library loaded: an account without conversation audio yet gets
    /// retention on; then the sweep, when it is on.
    QCoro::Task<> startAudioRetention();

private:
    /// Lower-case ids of the conversations being recorded or processed.
    QSet<QString> busyIDs() const;
    void noteAudioCleared(const QSet<QString> &cleared);

    ConversationsModel &m_model;
};

} // namespace vesko
