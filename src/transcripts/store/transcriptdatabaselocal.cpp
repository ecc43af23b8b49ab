// The transcript database: dictations made on this device, their uploads and usage reports.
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

// --- local dictations ------------------------------------------------------------------------

QCoro::Task<> TranscriptDatabase::replaceRecognizedText(QString id, QString rawText, QString cleanText, QString provider,
                                                        QString model)
{
    // The old text is kept as a stylization and the new text written in the same transaction, so a
    // failure cannot lose the earlier wording.
    return perform([this, id, rawText, cleanText, provider, model] {
        Tx tx(*m_db, true);
        // An unknown, synced or deleted transcript throws here, before anything is written; only a
        // live device-only record may have its text replaced.
        auto record = firstTranscriptWithId(id);
        if (!record || !record->deviceOnly || record->isDeleted())
            throw DictationPrivacyError::cloudActionUnavailable();
        LocalTranscript &r = *record;
        // Each call adds a row under a fresh id, so repeated recognitions pile up as history
        // instead of overwriting one another.
        LocalStylization previous;
        previous.id = upperUuid(QUuid::createUuid());
        previous.transcriptId = id;
        previous.style = QStringLiteral("recognition:previous");
        // The clean text is preferred. With cleanText "" and rawText "hello", the row stores
        // "hello".
        previous.text = r.cleanText.isEmpty() ? r.rawText : r.cleanText;
        previous.createdAt = now();
        Statement &ins = m_db->prepare(
            "INSERT INTO LocalStylization (id, transcriptId, style, text, createdAt) VALUES (?1, ?2, ?3, ?4, ?5)");
        ins.bind(1, previous.id);
        ins.bind(2, previous.transcriptId);
        ins.bind(3, previous.style);
        ins.bind(4, previous.text);
        ins.bind(5, previous.createdAt);
        ins.run();
        // These assignments change only the copy in memory; updateTranscript() and the commit make
        // them lasting. The word count has to follow the new clean text, because it is stored and
        // not derived on reading.
        r.rawText = rawText;
        r.cleanText = cleanText;
        r.provider = provider;
        r.model = model;
        r.wordCount = countWords(cleanText);
        r.pendingUpload = false;
        r.statsReported = false;
        updateTranscript(r);
        tx.commit();
    });
}

// Recording is idempotent: the id is brought to its canonical form first, and if a row with it
// exists, even a deleted one, the call returns without changing it.
QCoro::Task<> TranscriptDatabase::recordLocalDictation(SharedTranscriptSnapshot snapshot)
{
    return perform([this, snapshot] {
        Tx tx(*m_db, true);
        const QString id = canonicalTranscriptId(snapshot.id);
        if (firstTranscriptWithId(id))
            return;
        LocalTranscript record = LocalTranscript::fromSnapshot(snapshot);
        // Only a dictation of mode "local" that is not device-only waits for upload; an absent
        // deviceOnly counts as false. So "local" with no flag gives true, while "local" with
        // deviceOnly true, or any other mode, gives false.
        record.pendingUpload = snapshot.mode == u"local" && !snapshot.deviceOnly.value_or(false);
        insertTranscript(record);
        // The usage row is written in the same transaction as the transcript, so neither can exist
        // without the other after a failure. It is a row of its own because it leaves the queue
        // separately from the upload.
        if (record.pendingUpload && !record.isDeleted())
            insertUsage(LocalDictationUsage::fromTranscript(record));
        tx.commit();
    });
}

// Oldest first, with rowid settling equal times. The conditions must stay the same as in the
// upload count of hasPendingOfflineWork(), or that method would announce work this one does not
// return.
QCoro::Task<std::vector<SharedTranscriptSnapshot>> TranscriptDatabase::pendingUploads()
{
    return perform([this] {
        Tx tx(*m_db, false);
        std::vector<SharedTranscriptSnapshot> out;
        for (const auto &r : fetchTranscripts(m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE pendingUpload = 1 "
                                                            "AND deviceOnly = 0 AND status <> 'deleted' "
                                                            "AND id NOT IN (SELECT id FROM OfflineRejected WHERE kind = 'upload') "
                                                            "ORDER BY createdKey, rowid")))
            out.push_back(r.snapshot());
        return out;
    });
}

QCoro::Task<std::vector<LocalDictationUsageSnapshot>> TranscriptDatabase::usageSnapshots()
{
    return perform([this] {
        Tx tx(*m_db, false);
        std::vector<LocalDictationUsageSnapshot> out;
        Statement &st = m_db->prepare("SELECT " UCOLS " FROM LocalDictationUsage "
                                       "WHERE id NOT IN (SELECT id FROM OfflineRejected WHERE kind = 'report') "
                                       "ORDER BY createdKey, id");
        // Columns are read by position, so the order of UCOLS and the field order of the snapshot
        // have to change together. Column 0 is not used.
        while (st.step())
            out.push_back({st.text(1), st.text(2), st.text(3), st.integer(4), st.integer(5), st.optionalText(6)});
        return out;
    });
}

QCoro::Task<bool> TranscriptDatabase::hasPendingOfflineWork(bool includeUploads)
{
    return perform([this, includeUploads] {
        Tx tx(*m_db, false);
        Statement &usage = m_db->prepare(
            "SELECT count(*) FROM LocalDictationUsage WHERE id NOT IN (SELECT id FROM OfflineRejected WHERE kind = 'report')");
        // Usage reports count as work whatever includeUploads says; uploads are looked at only
        // when no report is waiting and the caller asked for them.
        if (usage.step() && usage.integer(0) >= 1)
            return true;
        if (!includeUploads)
            return false;
        Statement &uploads = m_db->prepare(
            "SELECT count(*) FROM LocalTranscript WHERE pendingUpload = 1 AND deviceOnly = 0 AND status <> 'deleted' "
            "AND id NOT IN (SELECT id FROM OfflineRejected WHERE kind = 'upload')");
        return uploads.step() && uploads.integer(0) > 0;
    });
}

QCoro::Task<> TranscriptDatabase::markOfflineRejected(std::vector<QString> ids, bool uploads)
{
    return perform([this, ids, uploads] {
        Tx tx(*m_db, true);
        // OR IGNORE skips a row that clashes with a key already stored, so one repeated id does
        // not fail the whole batch.
        Statement &st = m_db->prepare("INSERT OR IGNORE INTO OfflineRejected (id, kind, rejectedAt) VALUES (?1, ?2, ?3)");
        for (const QString &id : ids) {
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // the reset comes before the binds in each round.
            st.reset();
            st.bind(1, id);
            // The two kinds are independent: an id rejected as "report" disappears from
            // usageSnapshots() but can still be offered by pendingUploads().
            st.bind(2, uploads ? QStringLiteral("upload") : QStringLiteral("report"));
            st.bind(3, now());
            st.run();
        }
        tx.commit();
    });
}

// Shared by both acknowledgements. An upload also settles the usage report, whereas a report alone
// leaves pendingUpload as it was: after `uploaded` false the item is gone from usageSnapshots()
// but still listed by pendingUploads().
void TranscriptDatabase::acknowledgeOffline(const std::vector<QString> &ids, bool uploaded)
{
    Tx tx(*m_db, true);
    for (const QString &id : ids) {
        if (auto record = firstTranscriptWithId(id)) {
            if (uploaded)
                record->pendingUpload = false;
            record->statsReported = true;
            updateTranscript(*record);
        }
        // Done even when no transcript has this id, so a usage row without its transcript does not
        // stay in the queue.
        deleteUsage(id);
    }
    tx.commit();
}

QCoro::Task<> TranscriptDatabase::markUsageReported(std::vector<QString> ids)
{
    return perform([this, ids] { acknowledgeOffline(ids, false); });
}

QCoro::Task<> TranscriptDatabase::markUploaded(std::vector<QString> ids)
{
    return perform([this, ids] { acknowledgeOffline(ids, true); });
}

// Returns true only when a row was inserted. Blank text, a missing or deleted transcript and an id
// already in use all give false, and an existing stylization is never overwritten.
QCoro::Task<bool> TranscriptDatabase::addStylization(QString id, QString transcriptId, QString style, QString text)
{
    return perform([this, id, transcriptId, style, text] {
        if (text.trimmed().isEmpty())
            return false;
        Tx tx(*m_db, true);
        // Only the status is tested, so an archived transcript still accepts stylizations.
        Statement &live = m_db->prepare("SELECT count(*) FROM LocalTranscript WHERE id = ?1 AND status <> 'deleted'");
        live.bind(1, transcriptId);
        if (!live.step() || live.integer(0) < 1)
            return false;
        Statement &existing = m_db->prepare("SELECT count(*) FROM LocalStylization WHERE id = ?1");
        existing.bind(1, id);
        if (!existing.step() || existing.integer(0) != 0)
            return false;
        Statement &ins = m_db->prepare(
            "INSERT INTO LocalStylization (id, transcriptId, style, text, createdAt) VALUES (?1, ?2, ?3, ?4, ?5)");
        ins.bind(1, id);
        ins.bind(2, transcriptId);
        ins.bind(3, style);
        ins.bind(4, text);
        ins.bind(5, now());
        ins.run();
        tx.commit();
        return true;
    });
}

} // namespace vesko
