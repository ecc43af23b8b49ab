// Audio retention: the per-account switch, the sweep of expired audio that spares busy and
// failed conversations, deleting chosen conversations' audio, the inventory and the export
// lease.
#include "conversationaudioretention.h"

#include "conversationsmodel.h"

#include <audio/audiofileleases.h>
#include <conversations/records/conversationerror.h>

#include <support/clock.h>
#include <support/diagnosticlogger.h>
#include <support/settingrules.h>
#include <support/typedsettings.h>

namespace vesko {

// The setting key of the signed-in account's switch, or nothing when signed out. The id is
// lower-cased, so spellings that differ in letter case share one switch.
std::optional<QString> ConversationAudioRetention::audioRetentionEnabled() const
{
    if (!m_model.m_ownerID)
        return std::nullopt;
    return QStringLiteral("vesko.conversations.audioRetentionEnabled.") + m_model.m_ownerID->toLower();
}

bool ConversationAudioRetention::isAudioRetentionEnabled() const
{
    const auto key = audioRetentionEnabled();
    return key && m_model.m_defaults.boolValue(*key);
}

// The switch is stored before the sweep, so a sweep that throws leaves retention on and passes its
// exception to the caller. applyAudioRetention() takes the other way and logs the failure instead.
QCoro::Task<> ConversationAudioRetention::enableAudioRetention()
{
    const auto key = audioRetentionEnabled();
    if (!key)
        throw CancelledError();
    m_model.m_defaults.setValue(*key, true);
    m_model.publish();
    co_await sweepExpiredAudio();
}

// A sweep already under way is not stopped, because sweepExpiredAudio() does not read the switch.
void ConversationAudioRetention::disableAudioRetention()
{
    const auto key = audioRetentionEnabled();
    if (!key)
        return;
    m_model.m_defaults.setValue(*key, false);
    m_model.publish();
}

QCoro::Task<> ConversationAudioRetention::applyAudioRetention()
{
    if (!isAudioRetentionEnabled())
        co_return;
    bool swept = true;
    try {
        co_await sweepExpiredAudio();
    } catch (...) {
        swept = false;
    }
    if (!swept)
        DiagnosticLogger::shared().warn(QStringLiteral("ConversationAudio"), QStringLiteral("retention deferred"));
}

// Ids come back in lower case, and callers have to compare in lower case too. The id of the
// current run is added whatever state its record shows.
QSet<QString> ConversationAudioRetention::busyIDs() const
{
    QSet<QString> busy;
    for (const ConversationRecord &record : m_model.m_allRecords) {
        if (ConversationRecord::isUnfinished(record.state))
            busy.insert(record.id.toLower());
    }
    if (m_model.m_runID)
        busy.insert(m_model.m_runID->toLower());
    return busy;
}

// Expects lower-case ids, but stores each record's own spelling in m_withoutAudio. However many
// records are affected, listeners are told once, and not at all when nothing is new.
void ConversationAudioRetention::noteAudioCleared(const QSet<QString> &cleared)
{
    bool changed = false;
    for (const ConversationRecord &record : std::as_const(m_model.m_allRecords)) {
        if (cleared.contains(record.id.toLower()) && !m_model.m_withoutAudio.contains(record.id)) {
            m_model.m_withoutAudio.insert(record.id);
            changed = true;
        }
    }
    if (changed)
        m_model.publish();
}

QCoro::Task<> ConversationAudioRetention::sweepExpiredAudio()
{
    if (!m_model.m_ownerID)
        throw CancelledError();
    const QString owner = *m_model.m_ownerID;
    QPointer<ConversationsModel> self(&m_model);
    const std::shared_ptr<ConversationLibrary> library = m_model.m_library;
    const ConversationAudioInventory inventory = co_await audioInventory();
    if (!self)
        throw CancelledError();
    const int days = int(storedRetentionDays(m_model.m_defaults));
    QSet<QString> expired;
    for (const auto &item : inventory.expiredItems(days, m_model.m_clockSource.wallNow()))
        expired.insert(item.id);
    // Collected after the inventory await, so a recording that began during it is spared as well.
    QSet<QString> spared = busyIDs();
    for (const ConversationRecord &record : std::as_const(m_model.m_allRecords)) {
        // reprocess() accepts failed records and works from the audio in the folder, so sweeping
        // that audio would take away the means to try again.
        if (record.state == ConversationRecord::State::failed)
            spared.insert(record.id.toLower());
    }
    if (m_model.m_ownerID != owner)
        throw CancelledError();
    const ConversationAudioRemoval removal = co_await library->removeAudio(owner, expired, spared);
    // After an account switch the list holds other records, so the result is dropped although the
    // files are already gone.
    if (self && self->m_ownerID == owner)
        noteAudioCleared(removal.cleared);
}

// Busy conversations are skipped silently, while an id that is neither busy nor cleared raises an
// error. With a busy, b cleared and c still held, b is first noted as without audio and then c
// causes the exception, so the lists are right even on failure.
QCoro::Task<> ConversationAudioRetention::deleteAllAudio(QSet<QString> ids)
{
    if (!m_model.m_ownerID)
        throw CancelledError();
    const QString owner = *m_model.m_ownerID;
    QPointer<ConversationsModel> self(&m_model);
    const std::shared_ptr<ConversationLibrary> library = m_model.m_library;
    const QSet<QString> busy = busyIDs();
    const ConversationAudioRemoval removal = co_await library->removeAudio(owner, ids, busy);
    if (!self || self->m_ownerID != owner)
        co_return;
    noteAudioCleared(removal.cleared);
    for (const QString &id : std::as_const(ids)) {
        const QString lower = id.toLower();
        if (!busy.contains(lower) && !removal.cleared.contains(lower))
            throw conversationError(QStringLiteral("Аудио используется записью или экспортом"));
    }
}

QCoro::Task<ConversationAudioInventory> ConversationAudioRetention::audioInventory()
{
    if (!m_model.m_ownerID)
        throw conversationError(QStringLiteral("Войди в аккаунт"));
    const QString owner = *m_model.m_ownerID;
    QPointer<ConversationsModel> self(&m_model);
    const std::shared_ptr<ConversationLibrary> library = m_model.m_library;
    ConversationAudioInventory inventory = co_await library->audioInventory(owner);
    // An inventory read for one account must not reach a caller that now works for another, so it
    // ends as a cancellation.
    if (!self || self->m_ownerID != owner)
        throw CancelledError();
    co_return inventory;
}

// The caller receives the lease token and has to release it when the export ends.
QCoro::Task<QUuid> ConversationAudioRetention::audioFilesForExport()
{
    if (!m_model.m_ownerID)
        throw CancelledError();
    const QString owner = *m_model.m_ownerID;
    QPointer<ConversationsModel> self(&m_model);
    const std::shared_ptr<ConversationLibrary> library = m_model.m_library;
    const QUuid token = co_await library->leaseOwnerAudio(owner);
    if (!self || self->m_ownerID != owner) {
        // The token is about to be lost with the exception, so it is released here; otherwise
        // nobody could end the lease.
        AudioFileLeases::shared().release(token);
        throw CancelledError();
    }
    co_return token;
}

QCoro::Task<> ConversationAudioRetention::startAudioRetention()
{
    if (!m_model.m_ownerID)
        co_return;
    const QString owner = *m_model.m_ownerID;
    const auto key = audioRetentionEnabled();
    if (!key)
        co_return;
    QPointer<ConversationsModel> self(&m_model);
    std::optional<ConversationAudioInventory> inventory;
    try {
        inventory = co_await audioInventory();
    } catch (...) {
    }
    // An inventory that could not be read counts as unknown, not as empty, so the stored choice is
    // left untouched.
    if (!inventory || !self || self->m_ownerID != owner)
        co_return;
    // An account without conversation audio yet gets retention on; one with audio keeps its choice.
    if (inventory->items.isEmpty())
        m_model.m_defaults.setValue(*key, true);
    co_await applyAudioRetention();
}

} // namespace vesko
