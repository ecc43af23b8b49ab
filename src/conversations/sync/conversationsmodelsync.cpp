/*
 * Adapts the live conversations model to the interface that the sync engine works against. Reads
 * go to the model itself, while changes that come from the server go through its remote() part.
 * The model is held weakly, so calls that need it check it first and answer with an empty value,
 * false or no action once it is gone. The factory at the end gives each engine its own view, and
 * the views share one transport slot.
 */
#include "conversationsmodelsync.h"

#include <conversations/engine/conversationsmodel.h>

namespace vesko {

ConversationsModelSyncView::ConversationsModelSyncView(ConversationsModel &model, std::shared_ptr<ConversationSyncTransportSlot> slot)
    : m_model(&model)
    , m_slot(std::move(slot))
{
}

bool ConversationsModelSyncView::alive() const { return !m_model.isNull(); }
std::optional<QString> ConversationsModelSyncView::ownerID() const { return m_model ? m_model->ownerID() : std::nullopt; }
QList<ConversationRecord> ConversationsModelSyncView::allRecords() const { return m_model ? m_model->allRecords() : QList<ConversationRecord>(); }

std::optional<ConversationRecord> ConversationsModelSyncView::record(const QString &id) const
{
    return m_model ? m_model->record(id) : std::nullopt;
}

std::optional<QString> ConversationsModelSyncView::runID() const { return m_model ? m_model->runID() : std::nullopt; }
// False also stands for a model that is gone, so the engine leaves the directory alone then.
bool ConversationsModelSyncView::directoryLoaded() const { return m_model && m_model->directoryLoaded(); }
ConversationDirectory ConversationsModelSyncView::directory() const { return m_model ? m_model->directory() : ConversationDirectory(); }
bool ConversationsModelSyncView::isPrivateMode() const { return m_model && m_model->isPrivateMode(); }

std::optional<ConversationSyncTransport> ConversationsModelSyncView::transport() const
{
    // Read from the slot at each call, so a transport replaced there is seen by the next pass
    // without a new engine; a null slot counts as no connection.
    return m_slot ? m_slot->transport : std::nullopt;
}

bool ConversationsModelSyncView::applyRemoteRecord(const ConversationRecord &remote)
{
    return m_model && m_model->remote().applyRemoteRecord(remote);
}

bool ConversationsModelSyncView::mergeRemoteRecord(const ConversationRecord &remote, const ConversationRecord &base, bool keptAside)
{
    return m_model && m_model->remote().mergeRemoteRecord(remote, base, keptAside);
}

bool ConversationsModelSyncView::insertRemoteRecord(const ConversationRecord &remote)
{
    return m_model && m_model->remote().insertRemoteRecord(remote);
}

void ConversationsModelSyncView::bumpUpdatedAt(const QString &id, const QDateTime &instant)
{
    if (m_model)
        m_model->remote().bumpUpdatedAt(id, instant);
}

void ConversationsModelSyncView::adoptServerStamp(const QString &id, const QDateTime &uploaded, const QDateTime &server)
{
    if (m_model)
        m_model->remote().adoptServerStamp(id, uploaded, server);
}

void ConversationsModelSyncView::dropRecord(const QString &id)
{
    if (m_model)
        m_model->remote().dropRecord(id);
}

void ConversationsModelSyncView::markDeviceOnly(const QSet<QString> &ids)
{
    if (m_model)
        m_model->remote().markDeviceOnly(ids);
}

bool ConversationsModelSyncView::hasProcessingBase(const QString &id) const { return m_model && m_model->hasProcessingBase(id); }

bool ConversationsModelSyncView::applyRemoteDirectory(const ConversationDirectory &remote)
{
    // The directory is handed over in its three parts; true makes a pull mark the directory for
    // upload.
    return m_model && m_model->remote().applyRemoteDirectory(remote.people, remote.folders, remote.removed);
}

ConversationSyncFactory conversationsModelSync(std::shared_ptr<ConversationSyncTransportSlot> slot,
                                               std::shared_ptr<ConversationLibrary> library, Clock *clock)
{
    // The library reference in the arguments goes unused, because the engine needs shared
    // ownership and takes the captured pointer. The clock is captured as a raw pointer and must
    // outlive the engines.
    return [slot, library, clock](ConversationsModel &model, ConversationLibrary &, const QString &owner) -> std::unique_ptr<ConversationSyncEngine> {
        return std::make_unique<ConversationSync>(std::make_shared<ConversationsModelSyncView>(model, slot), library, owner, clock);
    };
}

} // namespace vesko
