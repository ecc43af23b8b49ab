// The transcript database: changes waiting for the service (audio removal, deletion, trash).
#include "transcriptdatabaserows.h"

#include "identifiers.h"
#include "iso8601.h"
#include "paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QHash>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesko {

using namespace transcriptrows;

// --- pending changes -------------------------------------------------------------------------

void TranscriptDatabase::purgePendingAudioNow()
{
    // Opens its own transaction, so callers must have closed theirs. The status condition keeps
    // the recording of a flagged record that has since come back to life.
    Tx tx(*m_db, true);
    std::vector<LocalTranscript> records = fetchTranscripts(
        m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE pendingAudioRemoval = 1 AND status = 'deleted'"));
    for (auto &r : records) {
        // Only a UUID names files; any other id has nothing on disk, so its flag just clears.
        if (parseUuid(r.id)) {
            m_options.audioFiles->removeRecording(r.id, m_owner);
            m_options.audioFiles->removeReceipt(r.id, m_owner);
        }
        // The flag is cleared only after the files are gone. If a removal throws, the rollback
        // leaves all flags of this pass set, including those of records whose files were already
        // removed, and the next pass goes through them again.
        r.pendingAudioRemoval = false;
        updateTranscript(r);
    }
    tx.commit();
}

// For use after a deletion has been committed: a file that cannot be removed must not make the
// finished deletion look failed to the caller.
void TranscriptDatabase::purgePendingAudioIgnoringErrors()
{
    try {
        purgePendingAudioNow();
    } catch (const std::exception &) {
        // The flags stay set; the next pass tries again.
    }
}

QCoro::Task<> TranscriptDatabase::purgePendingAudio()
{
    return perform([this] { purgePendingAudioNow(); });
}

// Deletes without queueing anything for the service. An unknown id changes nothing, and the return
// inside the block skips the purge as well.
QCoro::Task<> TranscriptDatabase::markPermanentlyDeleted(QString id)
{
    return perform([this, id] {
        {
            Tx tx(*m_db, true);
            auto record = firstTranscriptWithId(id);
            if (!record)
                return;
            tombstone(*record);
            // The permanent mark stops mergeItems() from restoring the record when the service
            // still sends it as live.
            record->permanentDeletion = true;
            record->pendingDeletion = false;
            updateTranscript(*record);
            tx.commit();
        }
        purgePendingAudioIgnoringErrors();
    });
}

// Deletes locally and queues the deletion for the service. The id then appears in
// pendingDeletionIDs() until markDeletionSynced() or a merged deletion clears it.
QCoro::Task<> TranscriptDatabase::markDeleted(QString id)
{
    return perform([this, id] {
        {
            Tx tx(*m_db, true);
            auto existing = firstTranscriptWithId(id);
            LocalTranscript record;
            if (existing) {
                record = *existing;
            } else {
                // An unknown id gets a placeholder row, because the queue consists of transcript
                // rows and the deletion would otherwise have nowhere to wait. The row also blocks
                // a later merge from adding the item as live.
                record.id = canonicalTranscriptId(id);
                record.language = QStringLiteral("ru");
                record.mode = QStringLiteral("cloud");
                record.status = QStringLiteral("deleted");
                insertTranscript(record);
            }
            tombstone(record);
            record.permanentDeletion = true;
            // A device-only record has no counterpart on the service, so its deletion is complete
            // at once.
            record.pendingDeletion = !record.deviceOnly;
            updateTranscript(record);
            tx.commit();
        }
        purgePendingAudioIgnoringErrors();
    });
}

QCoro::Task<std::vector<QString>> TranscriptDatabase::pendingDeletionIDs()
{
    return perform([this] {
        Tx tx(*m_db, false);
        std::vector<QString> ids;
        Statement &st = m_db->prepare("SELECT id FROM LocalTranscript WHERE pendingDeletion = 1 AND deviceOnly = 0 "
                                      "AND status = 'deleted' ORDER BY id");
        while (st.step())
            ids.push_back(st.text(0));
        return ids;
    });
}

QCoro::Task<> TranscriptDatabase::markDeletionSynced(QString id)
{
    return perform([this, id] {
        // The variant that throws is used on purpose: if files cannot be removed, the call ends
        // here, pendingDeletion stays set and the id remains in the queue. It runs before the
        // transaction below because it opens its own.
        purgePendingAudioNow();
        Tx tx(*m_db, true);
        Statement &st = m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE id = ?1 AND status = 'deleted' LIMIT 1");
        st.bind(1, id);
        auto records = fetchTranscripts(st);
        if (records.empty())
            return;
        // Only the flag is cleared; the tombstone row stays, so a late copy from the service is
        // still recognised as deleted.
        records.front().pendingDeletion = false;
        updateTranscript(records.front());
        tx.commit();
    });
}

// Returns false only when there is no live record with this id; a record already in the wanted
// state counts as success.
QCoro::Task<bool> TranscriptDatabase::setArchived(QString id, bool archived, QDateTime at)
{
    return perform([this, id, archived, at] {
        Tx tx(*m_db, true);
        Statement &st = m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE id = ?1 AND status <> 'deleted' LIMIT 1");
        st.bind(1, id);
        auto records = fetchTranscripts(st);
        if (records.empty())
            return false;
        LocalTranscript &r = records.front();
        // Archiving twice keeps the first time, so a repeated call does not restart the lifetime
        // measured by expiredTrashIDs().
        if (archived == r.archivedAt.has_value())
            return true;
        r.archivedAt = archived ? std::optional<QString>(ThreadSafeISO8601Formatter::format(at)) : std::nullopt;
        // Marks the record for sending; device-only records have nobody to tell. Archiving and
        // then restoring before a send leaves one pending change, whose state is the restored one.
        r.pendingArchiveChange = !r.deviceOnly;
        updateTranscript(r);
        tx.commit();
        return true;
    });
}

// Reports the present state of each changed record and not the steps that led to it, so there is
// at most one entry for a row.
QCoro::Task<std::vector<PendingTrashChange>> TranscriptDatabase::pendingTrashChanges()
{
    return perform([this] {
        Tx tx(*m_db, false);
        std::vector<PendingTrashChange> out;
        Statement &st = m_db->prepare("SELECT id, archivedAt IS NOT NULL FROM LocalTranscript WHERE pendingArchiveChange = 1 "
                                      "AND deviceOnly = 0 AND status <> 'deleted' ORDER BY id");
        while (st.step())
            out.push_back({st.text(0), st.flag(1)});
        return out;
    });
}

QCoro::Task<> TranscriptDatabase::completeTrashChange(QString id, bool archived, std::optional<QString> archivedAt)
{
    return perform([this, id, archived, archivedAt] {
        Tx tx(*m_db, true);
        Statement &st = m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE id = ?1 AND status <> 'deleted' LIMIT 1");
        st.bind(1, id);
        auto records = fetchTranscripts(st);
        if (records.empty())
            return;
        LocalTranscript &r = records.front();
        // An answer is accepted only if it matches the present state. If archiving was sent and
        // the user restored the record meanwhile, the answer with `archived` true finds no
        // archivedAt and is ignored, so the restore is still pending.
        if (!r.pendingArchiveChange || r.archivedAt.has_value() != archived)
            return;
        r.pendingArchiveChange = false;
        // The time given by the caller replaces the local one; without it the local time stays.
        if (archived && archivedAt)
            r.archivedAt = archivedAt;
        updateTranscript(r);
        tx.commit();
    });
}

QCoro::Task<std::vector<SharedTranscriptSnapshot>> TranscriptDatabase::archivedTranscripts()
{
    return perform([this] {
        Tx tx(*m_db, false);
        std::vector<LocalTranscript> records = fetchTranscripts(
            m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE status <> 'deleted' AND archivedAt IS NOT NULL"));
        // Descending by the archivedAt text as stored, then by id, so that records with equal
        // times keep a fixed order.
        std::stable_sort(records.begin(), records.end(), [](const LocalTranscript &a, const LocalTranscript &b) {
            const QString aa = a.archivedAt.value_or(QString()), ba = b.archivedAt.value_or(QString());
            if (aa != ba)
                return aa > ba;
            return a.id > b.id;
        });
        return snapshotsWithStylizations(records);
    });
}

QCoro::Task<std::vector<QString>> TranscriptDatabase::expiredTrashIDs(QDateTime now)
{
    // The parameter hides the member now(), so the caller's time decides what has expired. The
    // method only lists ids and deletes nothing.
    return perform([this, now] {
        Tx tx(*m_db, false);
        std::vector<QString> ids;
        Statement &st = m_db->prepare("SELECT id, deviceOnly, pendingUpload, archivedAt FROM LocalTranscript "
                                      "WHERE status <> 'deleted' AND archivedAt IS NOT NULL");
        while (st.step()) {
            // Only device-only records and those still waiting for upload are considered; other
            // archived records are passed over here.
            if (!st.flag(1) && !st.flag(2))
                continue;
            const auto date = parseServerDate(st.text(3));
            // A time that cannot be parsed never expires, and an age of exactly trashLifetimeMs is
            // not yet enough.
            if (date && date->msecsTo(now) > trashLifetimeMs)
                ids.push_back(st.text(0));
        }
        return ids;
    });
}

QCoro::Task<std::vector<QString>> TranscriptDatabase::purgeDeviceOnlyTranscripts(QDateTime cutoff)
{
    return perform([this, cutoff] {
        std::vector<QString> ids;
        {
            Tx tx(*m_db, true);
            std::vector<LocalTranscript> records = fetchTranscripts(
                m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE deviceOnly = 1 AND status <> 'deleted'"));
            for (auto &r : records) {
                const auto created = parseServerDate(r.createdAt);
                // Records without a readable creation time are kept, and so is one created exactly
                // at the cutoff: only strictly earlier ones go.
                if (!created || !(*created < cutoff))
                    continue;
                tombstone(r);
                r.permanentDeletion = true;
                r.pendingDeletion = false;
                updateTranscript(r);
                ids.push_back(r.id);
            }
            // An empty list means no row was changed, so neither a commit nor a purge is needed.
            if (ids.empty())
                return ids;
            tx.commit();
        }
        // The deletions are committed by now, so the ids are returned even if some recordings have
        // to wait for a later pass.
        purgePendingAudioIgnoringErrors();
        return ids;
    });
}

} // namespace vesko
