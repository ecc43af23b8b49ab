// The transcript database: search and statistics.
#include "transcriptdatabaserows.h"

#include "async.h"
#include "clock.h"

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

// --- search and statistics -------------------------------------------------------------------

struct TranscriptDatabase::SearchSlice {
    // What one visit to the executor brings back. The key and id name the last row of the last
    // full page read, where the next visit resumes; they are not advanced once finished is set.
    std::vector<SharedTranscriptSnapshot> matches;
    std::optional<QString> key;
    std::optional<QString> id;
    bool finished = false;
};

// The result of one page. pageSize counts the rows read, not the matches, so a value below
// searchPageSize tells the caller that the table is exhausted.
struct TranscriptDatabase::SearchStep {
    std::vector<SharedTranscriptSnapshot> matches;
    qint64 pageSize = 0;
    std::optional<QString> lastKey;
    std::optional<QString> lastId;
};

namespace {

// The platform's containment test ignores letter case; like it, an empty query is found nowhere.
inline bool containsText(QStringView haystack, const QString &query)
{
    // Qt's contains() answers true for an empty needle, so without the first test an empty query
    // would match every row.
    return !query.isEmpty() && haystack.contains(query, Qt::CaseInsensitive);
}

} // namespace

// Reads one page, newest first, and tests it in two passes: the transcript's own texts while
// stepping, then the stylization texts of the same page. One transaction spans all the reads, so
// the ids, the stylizations and the full records belong to the same state of the database.
TranscriptDatabase::SearchStep TranscriptDatabase::searchStep(const QString &query, const std::optional<QString> &beforeKey,
                                                              const std::optional<QString> &beforeID, qint64 wanted)
{
    Tx tx(*m_db, false);
    SearchStep step;
    bool anyStylization = false;
    {
        Statement &any = m_db->prepare("SELECT EXISTS (SELECT 1 FROM LocalStylization)");
        anyStylization = any.step() && any.flag(0);
    }
    // Only what the test needs; the full records of the (few) matches are read afterwards.
    Statement *st;
    // Paging goes by position in the sort order, not by offset. The row-value comparison resumes
    // inside a run of equal keys: after (K, b) the row (K, a) still follows, while (K, c) has
    // already been passed. With a key but no id, every row of that key is left out.
    if (!beforeKey) {
        st = &m_db->prepare("SELECT rowid, id, createdKey, rawText, cleanText, language FROM LocalTranscript WHERE " VISIBLE
                            " ORDER BY createdKey DESC, id DESC LIMIT ?1");
        st->bind(1, searchPageSize);
    } else if (beforeID) {
        st = &m_db->prepare("SELECT rowid, id, createdKey, rawText, cleanText, language FROM LocalTranscript WHERE " VISIBLE
                            " AND (createdKey, id) < (?1, ?2) ORDER BY createdKey DESC, id DESC LIMIT ?3");
        st->bind(1, *beforeKey);
        st->bind(2, *beforeID);
        st->bind(3, searchPageSize);
    } else {
        st = &m_db->prepare("SELECT rowid, id, createdKey, rawText, cleanText, language FROM LocalTranscript WHERE " VISIBLE
                            " AND createdKey < ?1 ORDER BY createdKey DESC, id DESC LIMIT ?2");
        st->bind(1, *beforeKey);
        st->bind(2, searchPageSize);
    }
    struct Row {
        qint64 rowId;
        QString id;
        bool match;
    };
    std::vector<Row> rows;
    rows.reserve(searchPageSize);
    QString lastKey;
    while (st->step()) {
        const bool match =
            containsText(st->textView(3), query) || containsText(st->textView(4), query) || containsText(st->textView(5), query);
        const bool last = rows.size() + 1 == std::size_t(searchPageSize);
        // The id is copied just where something reads it: for the stylization lookup, or on the
        // hundredth row, which becomes the cursor. Other rows get by with the rowid.
        rows.push_back({st->integer(0), anyStylization || last ? st->text(1) : QString(), match});
        if (last)
            lastKey = st->text(2);
    }
    step.pageSize = qint64(rows.size());
    if (rows.empty())
        return step;
    // On a page of fewer than 100 rows lastKey is still empty, and the id may be too. That does no
    // harm because searchTranscripts() ends on a short page before it takes over the cursor.
    step.lastKey = lastKey;
    step.lastId = rows.back().id;

    QSet<QString> styleMatches;
    if (anyStylization) {
        std::vector<QString> ids;
        ids.reserve(rows.size());
        for (const auto &r : rows)
            ids.push_back(r.id);
        // The whole page of ids travels as one JSON array in a single parameter, so one statement
        // serves any page size. The set keeps a transcript with several matching stylizations from
        // counting more than once.
        Statement &s = m_db->prepare("SELECT transcriptId, text FROM LocalStylization WHERE transcriptId IN "
                                     "(SELECT value FROM json_each(?1))");
        s.bind(1, QString::fromStdString(jsonArray(ids)));
        while (s.step()) {
            if (containsText(s.textView(1), query))
                styleMatches.insert(s.text(0));
        }
    }
    std::vector<LocalTranscript> matched;
    for (const auto &r : rows) {
        // Matches beyond the wanted number are dropped without being read in full. They are not
        // lost: the next search starts from the last item returned, not from the end of this page.
        if (qint64(matched.size()) >= wanted)
            break;
        if (!r.match && !styleMatches.contains(r.id))
            continue;
        Statement &full = m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE rowid = ?1");
        full.bind(1, r.rowId);
        if (full.step())
            matched.push_back(readTranscript(full));
    }
    step.matches = snapshotsWithStylizations(matched);
    return step;
}

// Collects one match more than the limit to learn whether another page exists. With a limit of 20
// it looks for 21: if it finds them, 20 are returned and the twentieth becomes the next cursor;
// with 20 or fewer, no cursor is set.
QCoro::Task<TranscriptSearchPage> TranscriptDatabase::searchTranscripts(QString query,
                                                                       std::optional<SharedTranscriptSnapshot> cursor,
                                                                       qint64 limit, CancellationToken cancel)
{
    // A negative limit counts as 0. The search then still looks for one match, but the page comes
    // back empty and without a cursor.
    limit = std::max<qint64>(0, limit);
    std::vector<SharedTranscriptSnapshot> matches;
    std::optional<QString> key, id;
    if (cursor) {
        // The cursor's timestamp is turned into the sort key, since the pages are ordered and
        // compared by createdKey and not by createdAt.
        key = timestampKey(cursor->createdAt);
        id = cursor->id;
    }
    bool finished = false;
    while (!finished) {
        cancel.throwIfCancelled();
        const qint64 wanted = limit + 1 - qint64(matches.size());
        // One visit reads pages of 100 for a short time slice, then hands the executor back so
        // that other operations run between slices. Each page is read afresh from its cursor.
        auto readSlice = [this, query, key, id, wanted, cancel] {
            SearchSlice slice;
            slice.key = key;
            slice.id = id;
            QElapsedTimer timer;
            timer.start();
            for (;;) {
                cancel.throwIfCancelled();
                // Asks just for what is still missing: with 21 wanted and 15 found on the first
                // page, the second page is asked for 6.
                SearchStep step = searchStep(query, slice.key, slice.id, wanted - qint64(slice.matches.size()));
                for (auto &m : step.matches)
                    slice.matches.push_back(std::move(m));
                // A full page never proves the end. With exactly 200 visible rows and too few
                // matches, a third, empty page is what finishes the search.
                if (qint64(slice.matches.size()) >= wanted || step.pageSize < searchPageSize) {
                    slice.finished = true;
                    break;
                }
                slice.key = step.lastKey;
                slice.id = step.lastId;
                // The clock is read after a page, so each visit gets through at least one page and
                // the search advances even when a single page takes longer than the slice.
                if (timer.elapsed() >= searchSliceMs)
                    break;
            }
            return slice;
        };
        SearchSlice slice = co_await m_executor->run(std::move(readSlice));
        for (auto &m : slice.matches)
            matches.push_back(std::move(m));
        finished = slice.finished;
        key = slice.key;
        id = slice.id;
    }
    TranscriptSearchPage page;
    if (qint64(matches.size()) > limit) {
        matches.resize(std::size_t(limit));
        if (!matches.empty())
            page.next = matches.back();
    }
    page.items = std::move(matches);
    co_return page;
}

QCoro::Task<qint64> TranscriptDatabase::visibleTranscriptCount()
{
    return perform([this] {
        Tx tx(*m_db, false);
        Statement &st = m_db->prepare("SELECT count(*) FROM LocalTranscript WHERE " VISIBLE);
        return st.step() ? st.integer(0) : qint64(0);
    });
}

QCoro::Task<std::map<QString, qint64>> TranscriptDatabase::dailyWordCounts(int days, QTimeZone zone)
{
    // The clock is read before the work is queued, so a wait for the executor cannot move the
    // window to another day.
    const QDateTime nowUtc = m_options.clock->wallNow();
    return perform([this, days, zone, nowUtc] {
        const QDateTime local = nowUtc.toTimeZone(zone);
        const QDateTime todayStart(local.date(), QTime(0, 0), zone);
        // The window includes today: 7 days asked on 10 March start at midnight on 4 March. Zero
        // or a negative number of days means today alone.
        const QDateTime first = todayStart.addDays(1 - std::max(1, days));
        const QString cutoff = iso8601::formatFractional(first.isValid() ? first : todayStart);
        Tx tx(*m_db, false);
        std::map<QString, qint64> counts;
        // Unlike the visible count, this keeps archived transcripts: moving one to the trash does
        // not lower the day's words.
        Statement &st = m_db->prepare(
            "SELECT createdAt, wordCount FROM LocalTranscript WHERE status <> 'deleted' AND createdKey >= ?1");
        st.bind(1, cutoff);
        while (st.step()) {
            const auto date = ThreadSafeISO8601Formatter::date(st.text(0));
            // A row whose createdAt cannot be parsed belongs to no day and adds nothing.
            if (!date)
                continue;
            const QDate day = date->toTimeZone(zone).date();
            // Zero padding makes the map's text order the order of the dates. A day without
            // transcripts gets no entry.
            const QString dayKey = QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
            counts[dayKey] = saturatingAdd(counts[dayKey], st.integer(1));
        }
        return counts;
    });
}

QCoro::Task<std::vector<SharedTranscriptSnapshot>> TranscriptDatabase::deviceOnlyTranscripts()
{
    return perform([this] {
        Tx tx(*m_db, false);
        std::vector<SharedTranscriptSnapshot> out;
        // There is no test of status or archivedAt here, so deleted and archived records are
        // returned as well. The oldest come first, with rowid settling equal keys.
        for (const auto &r : fetchTranscripts(
                 m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE deviceOnly = 1 ORDER BY createdKey, rowid")))
            out.push_back(r.snapshot());
        return out;
    });
}

} // namespace vesko
