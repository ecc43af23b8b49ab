#pragma once
// @brief The application core's view of the conversations model.
//
// The core knows conversations by its own interface (ConversationsModel in neighbours.h);
// this is that interface over the one engine of the process, which it owns. The hooks the
// core installs here are the ones the engine reads, and every change of the engine is a
// change of this view.
//
//   auto view = std::make_unique<LiveConversations>(std::make_unique<vesko::ConversationsModel>(library, defaults));

#include "neighbours/neighbours.h"

#include <conversations/engine/conversationsmodel.h>
#include <conversations/views/conversationaudioservice.h>
#include <notes/trashmodel.h>

#include <memory>

namespace vesko::app::live {

/// The engine's trashed conversations for the trash: restoring clears the record's archive
/// date and saves it, deleting for ever purges it.
class LiveConversationTrash final : public notes::ConversationTrash {
    Q_OBJECT
public:
    explicit LiveConversationTrash(::vesko::ConversationsModel &engine, QObject *parent = nullptr);
    const QList<ConversationRecord> &archivedRecords() const override { return m_engine.archivedRecords(); }
    void restoreRecord(const QString &id) override;
    QCoro::Task<> deleteForever(QString id) override;

private:
    /// The engine says only that something changed; the trash hears of its own list.
    void engineChanged();
    ::vesko::ConversationsModel &m_engine;
    QList<std::pair<QString, QDateTime>> m_seen;
};

/// The engine as the settings' audio retention block sees it.
class LiveConversationAudio final : public ::vesko::ConversationAudioService {
    Q_OBJECT
public:
    explicit LiveConversationAudio(::vesko::ConversationsModel &engine, QObject *parent = nullptr);
    std::optional<QString> ownerID() const override { return m_engine.ownerID(); }
    bool ownsAudio() const override { return m_engine.ownsAudio(); }
    bool isPreparingAssets() const override { return m_engine.isPreparingAssets(); }
    std::optional<QString> audioRetentionKey() const override { return m_engine.audioRetention().audioRetentionEnabled(); }
    bool isAudioRetentionEnabled() const override { return m_engine.audioRetention().isAudioRetentionEnabled(); }
    QCoro::Task<ConversationAudioInventory> audioInventory() override { return m_engine.audioRetention().audioInventory(); }
    QCoro::Task<> applyAudioRetention() override { return m_engine.audioRetention().applyAudioRetention(); }
    QCoro::Task<> deleteAllAudio(QSet<QString> ids) override { return m_engine.audioRetention().deleteAllAudio(std::move(ids)); }
    QCoro::Task<> enableAudioRetention() override { return m_engine.audioRetention().enableAudioRetention(); }
    void disableAudioRetention() override { m_engine.audioRetention().disableAudioRetention(); }

private:
    ::vesko::ConversationsModel &m_engine;
};

class LiveConversations final : public ConversationsService {
    Q_OBJECT
public:
    explicit LiveConversations(std::unique_ptr<::vesko::ConversationsModel> engine, QObject *parent = nullptr);

    ::vesko::ConversationsModel &engine() const { return *m_engine; }

    bool isRecording() const override { return m_engine->isRecording(); }
    bool ownsAudio() const override { return m_engine->ownsAudio(); }
    bool isPreparingAssets() const override { return m_engine->isPreparingAssets(); }
    bool hasAssets() override
    {
        m_engine->refreshAssetsReady();
        return m_engine->assetsReady();
    }
    std::optional<QString> runID() const override { return m_engine->runID(); }
    void stopRecording(const QString &message, std::function<void()> completion) override
    {
        m_engine->stopRecording(message, std::move(completion));
    }
    void setPendingSummaryDestination(const QString &owner, const QString &conversation) override
    {
        m_engine->setPendingSummaryDestination(owner, conversation);
    }
    void setAccount(std::optional<QString> accountID) override { m_engine->setAccount(std::move(accountID)); }
    void requestSync() override { m_engine->requestSync(); }
    std::optional<QString> ownerID() const override { return m_engine->ownerID(); }
    bool hasRecord(const QString &conversationID) const override { return m_engine->hasRecord(conversationID); }
    void openConversation(const QString &conversationID) override { m_engine->openConversation(conversationID); }
    void startRecording(std::function<QCoro::Task<>()> preflight) override { m_engine->startRecording(std::move(preflight)); }
    bool isPrivateMode() const override { return m_engine->isPrivateMode(); }
    notes::ConversationTrash *trash() override { return &m_trash; }
    ::vesko::ConversationAudioService *audioStorageService() override { return &m_audio; }
    ::vesko::ConversationsModel *conversationsEngine() override { return m_engine.get(); }

private:
    std::unique_ptr<::vesko::ConversationsModel> m_engine;
    LiveConversationTrash m_trash;
    LiveConversationAudio m_audio;
};

} // namespace vesko::app::live
