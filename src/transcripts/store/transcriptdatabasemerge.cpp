// The transcript database: merging the service's items and reading the history.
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

// --- merge and history -----------------------------------------------------------------------

void TranscriptDatabase::mergeItems(const std::vector<SharedTranscriptSnapshot> &items)
{
    // The caller must hold a write transaction, as both callers here do. Items are applied in
    // order, and a repeated id finds the row left by its earlier occurrence.
    for (const auto &item : items) {
        const QString key = canonicalTranscriptId(item.id);
        std::optional<LocalTranscript> existing = firstTranscriptWithId(key);
        // Device-only records belong to this device alone, so nothing from the service may change
        // or delete them.
        if (existing && existing->deviceOnly)
            continue;
        // This comes before the pending checks below, so a deletion by the service wins even over
        // a record still waiting for upload.
        if (item.status == u"deleted") {
            LocalTranscript record = existing ? *existing : LocalTranscript::fromSnapshot(item);
            // An unknown deleted item is stored too: its tombstone makes a later live copy of the
            // same id stop at the permanent-deletion check.
            if (!existing)
                insertTranscript(record);
            tombstone(record);
            record.permanentDeletion = true;
            // The service already knows of this deletion, so it must not be queued for sending.
            record.pendingDeletion = false;
            updateTranscript(record);
            continue;
        }
        if (existing) {
            LocalTranscript &r = *existing;
            // A tombstone without permanentDeletion, as reconcileAuthoritativeSnapshot() leaves
            // it, passes this check and can be filled again from the item.
            if (r.isDeleted() && r.permanentDeletion)
                continue;
            // Local changes not yet acknowledged win; taking the item now would overwrite them
            // with older content.
            if (r.pendingUpload || r.pendingDeletion)
                continue;
            r.takeContent(item);
            // While a trash change waits to be sent, the content is updated but the local archive
            // state stays.
            if (!r.pendingArchiveChange)
                r.archivedAt = item.archivedAt;
            updateTranscript(r);
            continue;
        }
        LocalTranscript record = LocalTranscript::fromSnapshot(item);
        insertTranscript(record);
    }
}

QCoro::Task<> TranscriptDatabase::mergeRemoteItems(std::vector<SharedTranscriptSnapshot> items)
{
    return perform([this, items = std::move(items)] {
        {
            Tx tx(*m_db, true);
            mergeItems(items);
            tx.commit();
        }
        // The purge opens its own transaction, so the block above has to close the merge's
        // transaction first.
        purgePendingAudioNow();
    });
}

QCoro::Task<> TranscriptDatabase::seedIfEmpty(std::vector<SharedTranscriptSnapshot> items)
{
    return perform([this, items = std::move(items)] {
        // After a full reconciliation an empty store is a true result, and seeding it would bring
        // back removed items.
        if (m_hasReconciledFullSync.load())
            return;
        {
            Tx tx(*m_db, true);
            // The count includes tombstones, so a store whose transcripts were all deleted is not
            // empty and is not seeded again.
            Statement &c = m_db->prepare("SELECT count(*) FROM LocalTranscript");
            if (!c.step() || c.integer(0) != 0)
                return;
            mergeItems(items);
            tx.commit();
        }
        purgePendingAudioNow();
    });
}

QCoro::Task<QSet<QString>> TranscriptDatabase::syncedTranscriptIDs()
{
    return perform([this] {
        Tx tx(*m_db, false);
        QSet<QString> ids;
        Statement &st = m_db->prepare(
            "SELECT id FROM LocalTranscript WHERE pendingUpload = 0 AND deviceOnly = 0 AND status <> 'deleted'");
        while (st.step())
            ids.insert(st.text(0));
        return ids;
    });
}

// Removes the synced records that were in localIDs but are missing from serverIDs. With A, B and C
// stored, localIDs {A, B} and serverIDs {A}, only B is removed and the result is 1. C stays
// because it was not in the caller's list, which protects records that became synced after the
// list was taken.
QCoro::Task<qint64> TranscriptDatabase::reconcileAuthoritativeSnapshot(QSet<QString> localIDs, QSet<QString> serverIDs)
{
    return perform([this, localIDs = std::move(localIDs), serverIDs = std::move(serverIDs)] {
        qint64 removed = 0;
        {
            Tx tx(*m_db, true);
            // The same filter as in syncedTranscriptIDs(), applied again because a record may have
            // changed since that list was read.
            std::vector<LocalTranscript> records = fetchTranscripts(m_db->prepare(
                "SELECT " TCOLS " FROM LocalTranscript WHERE pendingUpload = 0 AND deviceOnly = 0 AND status <> 'deleted'"));
            for (auto &r : records) {
                if (!localIDs.contains(r.id) || serverIDs.contains(r.id))
                    continue;
                tombstone(r);
                // The server may bring this record back (no permanent deletion), so its local
                // recording is kept.
                r.pendingAudioRemoval = false;
                updateTranscript(r);
                ++removed;
            }
            tx.commit();
        }
        purgePendingAudioNow();
        // Set last: if the commit or the purge throws, the flag stays unset and seedIfEmpty() may
        // still run.
        m_hasReconciledFullSync.store(true);
        return removed;
    });
}

QCoro::Task<bool> TranscriptDatabase::containsVisibleTranscript(QString id)
{
    return perform([this, id] {
        Tx tx(*m_db, false);
        Statement &st = m_db->prepare("SELECT 1 FROM LocalTranscript WHERE id = ?1 AND " VISIBLE " LIMIT 1");
        st.bind(1, id);
        return st.step();
    });
}

QCoro::Task<std::vector<SharedTranscriptSnapshot>> TranscriptDatabase::transcripts(qint64 offset, qint64 limit)
{
    return perform([this, offset, limit] {
        Tx tx(*m_db, false);
        Statement &st = m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE " VISIBLE
                                      " ORDER BY createdKey DESC, id DESC LIMIT ?1 OFFSET ?2");
        // SQLite reads a negative LIMIT as no limit, so a limit of -1 is turned into 0 and returns
        // nothing instead of the whole history.
        st.bind(1, std::max<qint64>(0, limit));
        st.bind(2, std::max<qint64>(0, offset));
        return snapshotsWithStylizations(fetchTranscripts(st));
    });
}

QCoro::Task<std::vector<SharedTranscriptSnapshot>>
TranscriptDatabase::transcriptsPage(std::optional<QString> beforeCreatedAt, std::optional<QString> beforeID, qint64 limit)
{
    return perform([this, beforeCreatedAt, beforeID, limit] {
        Tx tx(*m_db, false);
        std::optional<QString> key;
        // The rows are ordered by the derived key and not by the createdAt text, so the cursor has
        // to be converted the same way before it is compared.
        if (beforeCreatedAt)
            key = timestampKey(*beforeCreatedAt);
        return snapshotsWithStylizations(historyPage(key, beforeID, std::max<qint64>(0, limit)));
    });
}

// Archived transcripts are found here as well, unlike in containsVisibleTranscript(); only deleted
// ones give nothing.
QCoro::Task<std::optional<SharedTranscriptSnapshot>> TranscriptDatabase::transcript(QString id)
{
    return perform([this, id]() -> std::optional<SharedTranscriptSnapshot> {
        Tx tx(*m_db, false);
        Statement &st = m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE id = ?1 AND status <> 'deleted' LIMIT 1");
        st.bind(1, id);
        auto records = fetchTranscripts(st);
        if (records.empty())
            return std::nullopt;
        return snapshotsWithStylizations(records).front();
    });
}

} // namespace vesko
