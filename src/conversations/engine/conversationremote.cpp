// Changes that the sync engine brings from the service: remote versions of records merged,
// inserted or refused, the stamps after an upload, deletions, records turned device-only,
// and the remote directory of people and folders.
#include "conversationsmodel.h"

#include "enginetasks.h"

#include <support/clock.h>
#include <support/diagnosticlogger.h>
#include <support/identifiers.h>

#include <algorithm>

namespace vesko {

// Finds remote ids, whose letter case may differ from the local spelling: "AB-1" matches "ab-1".
// The first match wins and -1 means none. Callers go on with the local record's own id.
qsizetype ConversationRemoteChanges::indexIgnoringCase(const QString &id) const
{
    for (qsizetype i = 0; i < m_model.m_allRecords.size(); ++i) {
        if (m_model.m_allRecords.at(i).id.compare(id, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Exact match, unlike the search for remote ids: an id in another letter case gives -1, and the
// callers here then skip the record.
qsizetype ConversationsModel::indexOf(const QString &id) const
{
    for (qsizetype i = 0; i < m_allRecords.size(); ++i) {
        if (m_allRecords.at(i).id == id)
            return i;
    }
    return -1;
}

// True for a record that remote versions must not touch: one kept on this device, the one of the
// current run, or an unfinished one. The last test looks the record up again, so it judges the
// model's present state and not the copy passed in.
bool ConversationRemoteChanges::isProtectedFromRemote(const ConversationRecord &local) const
{
    if (local.deviceOnly || m_model.m_runID == local.id)
        return true;
    const auto current = m_model.record(local.id);
    return current && m_model.isUnfinished(*current);
}

void ConversationRemoteChanges::saveRemoteMerge(ConversationRecord merged, const ConversationRecord &local, const QDateTime &remoteStamp)
{
    // Voice prints and call texts come from the local record whatever the merge chose, as they do
    // when insertRemoteRecord replaces a record.
    merged.voicePrints = local.voicePrints;
    merged.callTexts = local.callTexts;
    // Copied before the move below: the callback needs the id after the merged record has been
    // given away.
    const QString id = merged.id;
    m_model.saveRecord(std::move(merged), remoteStamp, {}, [weak = QPointer<ConversationsModel>(&m_model), generation = m_model.m_generation, id] {
        if (weak && weak->isCurrent(generation) && weak->m_sync)
            weak->m_sync->remoteChangeNotStored(id);
    });
}

// Writes a copy in the background. The task holds the library itself, so the write does not depend
// on the model staying alive; the report to the sync engine does, and it is also dropped once the
// generation has changed.
void ConversationRemoteChanges::storeRecord(const ConversationRecord &record, bool reportFailure)
{
    // Started at once, so the library takes it in order with the saves around it.
    enginetasks::spawn([weak = QPointer<ConversationsModel>(&m_model), library = m_model.m_library, generation = m_model.m_generation, copy = record,
                        reportFailure]() -> QCoro::Task<> {
        bool written = true;
        try {
            co_await library->save(copy);
        } catch (const std::exception &error) {
            written = false;
            DiagnosticLogger::shared().warn(enginetasks::category(),
                                            QStringLiteral("synchronised record not saved: %1").arg(QString::fromUtf8(error.what())));
        }
        if (!written && reportFailure && weak && weak->isCurrent(generation) && weak->m_sync)
            weak->m_sync->remoteChangeNotStored(copy.id);
    });
}

// Returns a copy because saving replaces elements of the list, and callers still read the local
// version while they merge. Empty without an owner or a match.
std::optional<ConversationRecord> ConversationRemoteChanges::localCopyOf(const ConversationRecord &remote) const
{
    if (!m_model.m_ownerID)
        return std::nullopt;
    const qsizetype index = indexIgnoringCase(remote.id);
    if (index < 0)
        return std::nullopt;
    return m_model.m_allRecords.at(index);
}

// Updates a record that already exists here. False means refused; true means dealt with, even if
// the remote version was too old to change anything.
bool ConversationRemoteChanges::applyRemoteRecord(const ConversationRecord &remote)
{
    const auto found = localCopyOf(remote);
    if (!found || isProtectedFromRemote(*found))
        return false;
    const ConversationRecord &local = *found;
    const auto base = m_model.m_processingBase.find(local.id);
    // Without a processing base there is nothing to merge against, so the newer version as a whole
    // decides in insertRemoteRecord.
    if (base == m_model.m_processingBase.end() || local.state != ConversationRecord::State::ready)
        return insertRemoteRecord(remote);
    // Measured against the base, not the local stamp. With a base of 10:00, a remote version of
    // 10:00 brings nothing new, while one of 10:05 is merged even if the local record says 10:10.
    if (remote.updatedAt > base->second.updatedAt) {
        // The re-processed dialogue and every local choice stay; what only the other side
        // changed since the base comes in.
        saveRemoteMerge(ConversationRecord::merged(base->second, local, remote, false, false), local, remote.updatedAt);
    }
    return true;
}

bool ConversationRemoteChanges::mergeRemoteRecord(const ConversationRecord &remote, const ConversationRecord &base, bool protectLocalDialogue)
{
    const auto found = localCopyOf(remote);
    if (!found || found->state != ConversationRecord::State::ready || remote.state != ConversationRecord::State::ready
        || isProtectedFromRemote(*found))
        return false;
    const ConversationRecord &local = *found;
    ConversationRecord theirs = remote;
    // The merge must see one identity on both sides, so the remote copy takes the local spelling
    // of the id and the local owner.
    theirs.id = local.id;
    theirs.ownerID = local.ownerID;
    // On equal stamps the local side wins.
    const bool theirsWins = theirs.updatedAt > local.updatedAt;
    // Left unset, the dialogue choice is up to the merge. It is forced to the local side when
    // protection is asked for and the local dialogue has moved away from the base.
    std::optional<bool> takeTheirsDialogue;
    if (protectLocalDialogue && local.dialogue() != base.dialogue())
        takeTheirsDialogue = false;
    saveRemoteMerge(ConversationRecord::merged(base, local, theirs, theirsWins, takeTheirsDialogue), local, remote.updatedAt);
    return true;
}

// Adds an unknown record or replaces an older local one whole, without merging fields. Ids that do
// not parse as a UUID are refused.
bool ConversationRemoteChanges::insertRemoteRecord(const ConversationRecord &remote)
{
    if (!m_model.m_ownerID || !parseUuid(remote.id))
        return false;
    ConversationRecord copy = remote;
    copy.ownerID = *m_model.m_ownerID;
    const qsizetype index = indexIgnoringCase(remote.id);
    if (index < 0) {
        copy.revision = 0;
        QList<ConversationRecord> records = m_model.m_allRecords;
        records.append(copy);
        // Newest first; records created at the same instant keep their order, so the new one lands
        // after its equals.
        std::stable_sort(records.begin(), records.end(),
                         [](const ConversationRecord &a, const ConversationRecord &b) { return a.created > b.created; });
        m_model.m_withoutAudio.insert(copy.id);
        m_model.setAllRecords(std::move(records));
        storeRecord(copy, true);
        return true;
    }
    const ConversationRecord &local = m_model.m_allRecords.at(index);
    if (local.state != ConversationRecord::State::ready && local.state != ConversationRecord::State::failed)
        return false;
    if (m_model.m_runID == local.id || local.deviceOnly)
        return false;
    // An equal or older remote version counts as handled: the local record stays and nothing is
    // written.
    if (!(remote.updatedAt > local.updatedAt))
        return true;
    // Everything needed from the local record is read before the assignment below, which
    // overwrites the element that the reference points to.
    copy.id = local.id;
    copy.voicePrints = local.voicePrints;
    copy.callTexts = local.callTexts;
    copy.revision = local.revision + 1;
    m_model.m_allRecords[index] = copy;
    m_model.refreshLists();
    storeRecord(copy, true);
    return true;
}

// Makes the record's stamp strictly later than the given instant; one that is later already stays
// untouched.
void ConversationRemoteChanges::bumpUpdatedAt(const QString &id, const QDateTime &instant)
{
    const qsizetype index = m_model.indexOf(id);
    if (index < 0)
        return;
    ConversationRecord &record = m_model.m_allRecords[index];
    if (record.updatedAt > instant)
        return;
    const QDateTime after = instant.addMSecs(1);
    const QDateTime now = m_model.m_clockSource.wallNow();
    // The clock may lag behind the instant. For 12:00:00.000 and a clock at 11:59:58 the stamp
    // becomes 12:00:00.001; with a clock at 12:00:03 it becomes 12:00:03.
    record.updatedAt = now > after ? now : after;
    record.revision += 1;
    const ConversationRecord copy = record;
    m_model.refreshLists();
    storeRecord(copy, false);
}

void ConversationRemoteChanges::adoptServerStamp(const QString &id, const QDateTime &uploaded, const QDateTime &answered)
{
    const qsizetype index = m_model.indexOf(id);
    if (index < 0)
        return;
    ConversationRecord &record = m_model.m_allRecords[index];
    // The answer applies to the uploaded version. If 10:00 was uploaded and the record was edited
    // at 10:01 meanwhile, its stamp stays, so the edit is not passed off as the version the
    // service answered for.
    if (record.updatedAt != uploaded || answered == uploaded)
        return;
    record.updatedAt = answered;
    const ConversationRecord copy = record;
    m_model.refreshLists();
    storeRecord(copy, false);
}

// Removes a record deleted on the service, unless it is the current run. The stored conversation
// is deleted even when the list no longer holds the id.
void ConversationRemoteChanges::dropRecord(const QString &id)
{
    if (!m_model.m_ownerID || m_model.m_runID == id)
        return;
    QList<ConversationRecord> kept = m_model.m_allRecords;
    kept.removeIf([&](const ConversationRecord &record) { return record.id == id; });
    if (kept.size() != m_model.m_allRecords.size())
        m_model.setAllRecords(std::move(kept));
    m_model.m_withoutAudio.remove(id);
    if (m_model.m_route && m_model.m_route->id == id)
        m_model.m_route.reset();
    m_model.publish();
    // The owner is copied now, so a later change of owner cannot redirect the deletion. A failure
    // is logged and not reported to the sync engine.
    enginetasks::spawn([library = m_model.m_library, owner = *m_model.m_ownerID, id]() -> QCoro::Task<> {
        try {
            co_await library->deleteConversation(owner, id);
        } catch (const std::exception &error) {
            DiagnosticLogger::shared().warn(enginetasks::category(), QStringLiteral("conversation deleted on the service not removed: %1")
                                                                         .arg(QString::fromUtf8(error.what())));
        }
    });
}

// Unknown and already marked ids are skipped, so repeating a call writes nothing. The lists are
// refreshed once, after the loop. From then on isProtectedFromRemote refuses remote versions of
// these records.
void ConversationRemoteChanges::markDeviceOnly(const QSet<QString> &ids)
{
    bool changed = false;
    for (const QString &id : ids) {
        const qsizetype index = m_model.indexOf(id);
        if (index < 0 || m_model.m_allRecords.at(index).deviceOnly)
            continue;
        ConversationRecord &record = m_model.m_allRecords[index];
        record.deviceOnly = true;
        record.revision += 1;
        storeRecord(record, false);
        changed = true;
    }
    if (changed)
        m_model.refreshLists();
}

// True when the merged directory still differs from the remote one, so this side holds something
// the other lacks. False also covers a directory not yet loaded or a missing owner.
bool ConversationRemoteChanges::applyRemoteDirectory(const QList<ConversationPerson> &people, const QList<ConversationFolder> &folders,
                                              const std::map<QString, QDateTime> &removed)
{
    if (!m_model.m_directoryLoaded || !m_model.m_ownerID)
        return false;
    ConversationDirectory remote;
    remote.people = people;
    remote.folders = folders;
    remote.removed = removed;
    auto [merged, folded] = m_model.m_directory.merged(remote);
    if (!(merged == m_model.m_directory)) {
        m_model.m_directory = std::move(merged);
        m_model.publish();
        // In the chain of directory writes, so an older local write never lands after it.
        m_model.writeDirectory(false, [weak = QPointer<ConversationsModel>(&m_model), generation = m_model.m_generation] {
            if (weak && weak->isCurrent(generation) && weak->m_sync)
                weak->m_sync->remoteDirectoryNotStored();
        });
    }
    if (!folded.empty()) {
        // Saving replaces elements of the list: walk a snapshot.
        const QList<ConversationRecord> snapshot = m_model.m_allRecords;
        for (const ConversationRecord &record : snapshot) {
            ConversationRecord copy = record;
            bool relinked = false;
            // Speakers of a person folded into another follow the survivor: if A was folded into
            // B, a speaker linked to A is now linked to B. Records without such a link are not
            // saved.
            for (auto &[speaker, person] : copy.speakerPeople) {
                const auto survivor = folded.find(person);
                if (survivor == folded.end())
                    continue;
                person = survivor->second;
                relinked = true;
            }
            if (relinked)
                m_model.save(std::move(copy));
        }
    }
    m_model.reconcileAuthorPerson();
    return !(m_model.m_directory == remote);
}

} // namespace vesko
