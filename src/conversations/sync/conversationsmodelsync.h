#pragma once
// @brief The conversations model as the sync engine sees it, and the engine factory it uses.
//
// The view holds the model weakly and reads the transport that the connection left in the
// shared slot; once the model is gone, every pass ends at once.
//
//   auto slot = std::make_shared<ConversationSyncTransportSlot>();
//   options.makeSync = conversationsModelSync(slot, library);

#include "conversationsync.h"
#include "conversationsyncmodel.h"

#include <QPointer>

#include <memory>

namespace vesko {

class ConversationsModelSyncView final : public ConversationSyncModel {
public:
    ConversationsModelSyncView(ConversationsModel &model, std::shared_ptr<ConversationSyncTransportSlot> slot);

    bool alive() const override;
    std::optional<QString> ownerID() const override;
    QList<ConversationRecord> allRecords() const override;
    std::optional<ConversationRecord> record(const QString &id) const override;
    std::optional<QString> runID() const override;
    bool directoryLoaded() const override;
    ConversationDirectory directory() const override;
    bool isPrivateMode() const override;
    std::optional<ConversationSyncTransport> transport() const override;
    bool applyRemoteRecord(const ConversationRecord &remote) override;
    bool mergeRemoteRecord(const ConversationRecord &remote, const ConversationRecord &base, bool keptAside) override;
    bool insertRemoteRecord(const ConversationRecord &remote) override;
    void bumpUpdatedAt(const QString &id, const QDateTime &instant) override;
    void adoptServerStamp(const QString &id, const QDateTime &uploaded, const QDateTime &server) override;
    void dropRecord(const QString &id) override;
    void markDeviceOnly(const QSet<QString> &ids) override;
    bool hasProcessingBase(const QString &id) const override;
    bool applyRemoteDirectory(const ConversationDirectory &remote) override;

private:
    QPointer<ConversationsModel> m_model;
    std::shared_ptr<ConversationSyncTransportSlot> m_slot;
};

/// The factory of the model's engines: each over a view of the model and the shared slot.
ConversationSyncFactory conversationsModelSync(std::shared_ptr<ConversationSyncTransportSlot> slot,
                                               std::shared_ptr<ConversationLibrary> library, Clock *clock = nullptr);

} // namespace vesko
