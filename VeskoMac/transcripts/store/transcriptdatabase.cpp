/*
 * Keeps one account's transcripts, stylizations, usage records and rejected offline ids in an
 * SQLite file. open() checks the file, creates the schema, repairs rows and then starts a serial
 * executor, on which later database work runs, so the connection has one user at a time. Writers
 * mostly load a whole record inside a transaction, change it and write it back by rowid. A
 * deletion leaves a row without text, whose flags tell later passes to remove audio and report the
 * deletion. Uploads and archive changes likewise wait as flags until a completion call clears
 * them.
 */
#include "transcriptdatabase.h"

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

using sqlite::Statement;

namespace {

// Written when a store is created and kept afterwards, so raising it does not relabel existing
// files. openConnection() refuses a store whose version does not begin with "1.".
constexpr const char *schemaVersion = "1.0.0";
// A page with fewer rows than this means the history is exhausted, so the SQL limits and the
// last-row test in searchStep() have to use the same number.
constexpr qint64 searchPageSize = 100;
// Tested after a full page has been read, so a slice covers at least one page and can run longer
// than this.
constexpr qint64 searchSliceMs = 4;
// 2592000 seconds are 30 days. The product, 2592000000, does not fit a signed 32-bit integer,
// hence the LL.
constexpr qint64 trashLifetimeMs = 2592000LL * 1000;

// The store's own schema. Columns with the standard collation compare, sort and index under
// standardCompare(); createdKey holds timestampKey(createdAt).
constexpr const char *schemaSql = R"sql(
CREATE TABLE IF NOT EXISTS VeskoStoreMetadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS LocalTranscript (
  id TEXT NOT NULL COLLATE VESKO_STANDARD UNIQUE,
  createdAt TEXT NOT NULL,
  createdKey TEXT NOT NULL COLLATE VESKO_STANDARD,
  updatedAt TEXT NOT NULL,
  language TEXT NOT NULL,
  mode TEXT NOT NULL,
  provider TEXT,
  model TEXT,
  postprocessModel TEXT,
  latencyMs INTEGER,
  rawText TEXT NOT NULL,
  cleanText TEXT NOT NULL,
  status TEXT NOT NULL,
  wordCount INTEGER NOT NULL,
  audioDurationMs INTEGER,
  savedTimeSeconds INTEGER NOT NULL,
  source TEXT,
  recordingTimezone TEXT,
  pendingUpload INTEGER NOT NULL DEFAULT 0,
  statsReported INTEGER NOT NULL DEFAULT 0,
  pendingDeletion INTEGER NOT NULL DEFAULT 0,
  permanentDeletion INTEGER NOT NULL DEFAULT 0,
  pendingAudioRemoval INTEGER NOT NULL DEFAULT 0,
  deviceOnly INTEGER NOT NULL DEFAULT 0,
  archivedAt TEXT,
  pendingArchiveChange INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS LocalTranscript_history ON LocalTranscript (createdKey, id)
  WHERE status <> 'deleted' AND archivedAt IS NULL;
CREATE INDEX IF NOT EXISTS LocalTranscript_created ON LocalTranscript (createdKey);
CREATE INDEX IF NOT EXISTS LocalTranscript_pendingAudio ON LocalTranscript (id) WHERE pendingAudioRemoval = 1;
CREATE INDEX IF NOT EXISTS LocalTranscript_pendingDeletion ON LocalTranscript (id) WHERE pendingDeletion = 1;
CREATE INDEX IF NOT EXISTS LocalTranscript_pendingArchive ON LocalTranscript (id) WHERE pendingArchiveChange = 1;
CREATE INDEX IF NOT EXISTS LocalTranscript_pendingUpload ON LocalTranscript (createdKey) WHERE pendingUpload = 1;
CREATE INDEX IF NOT EXISTS LocalTranscript_deviceOnly ON LocalTranscript (createdKey) WHERE deviceOnly = 1;
CREATE INDEX IF NOT EXISTS LocalTranscript_archived ON LocalTranscript (id) WHERE archivedAt IS NOT NULL;
CREATE TABLE IF NOT EXISTS LocalStylization (
  id TEXT NOT NULL COLLATE VESKO_STANDARD UNIQUE,
  transcriptId TEXT NOT NULL,
  style TEXT NOT NULL,
  text TEXT NOT NULL,
  createdAt TEXT NOT NULL,
  modelName TEXT,
  inferenceMs INTEGER
);
CREATE INDEX IF NOT EXISTS LocalStylization_transcript ON LocalStylization (transcriptId);
CREATE TABLE IF NOT EXISTS LocalDictationUsage (
  id TEXT NOT NULL COLLATE VESKO_STANDARD UNIQUE,
  createdAt TEXT NOT NULL,
  createdKey TEXT NOT NULL COLLATE VESKO_STANDARD,
  language TEXT NOT NULL,
  wordCount INTEGER NOT NULL,
  audioDurationMs INTEGER NOT NULL,
  recordingTimezone TEXT
);
CREATE TABLE IF NOT EXISTS OfflineRejected (
  id TEXT NOT NULL,
  kind TEXT NOT NULL,
  rejectedAt TEXT NOT NULL,
  PRIMARY KEY (id, kind)
);
)sql";

// The order is a contract with readTranscript(), which reads by position: rowid is 0, id is 1, and
// so on to pendingArchiveChange at 25. createdKey is absent because it is derived on write. A new
// column has to be added here, in readTranscript(), in bindTranscript() and in both the INSERT and
// the UPDATE text.
#define TCOLS                                                                                                      \
    "rowid, id, createdAt, updatedAt, language, mode, provider, model, postprocessModel, latencyMs, rawText, "     \
    "cleanText, status, wordCount, audioDurationMs, savedTimeSeconds, source, recordingTimezone, pendingUpload, "  \
    "statsReported, pendingDeletion, permanentDeletion, pendingAudioRemoval, deviceOnly, archivedAt, "              \
    "pendingArchiveChange"
// Repeats the condition of the partial index LocalTranscript_history. SQLite uses a partial index
// when the query's condition implies the index's, so the two have to change together. It has no
// parentheses, so join it to other conditions with AND.
#define VISIBLE "status <> 'deleted' AND archivedAt IS NULL"
#define SCOLS "rowid, id, transcriptId, style, text, createdAt, modelName, inferenceMs"
// usageSnapshots() reads these by position and skips column 0, the rowid.
#define UCOLS "rowid, id, createdAt, language, wordCount, audioDurationMs, recordingTimezone"

// Columns count from 0 here, whereas the parameters in bindTranscript() count from 1 and have
// createdKey in third place. The same field therefore has different numbers: language is column 4
// here and parameter 5 there.
LocalTranscript readTranscript(const Statement &st)
{
    LocalTranscript r;
    r.rowId = st.integer(0);
    r.id = st.text(1);
    r.createdAt = st.text(2);
    r.updatedAt = st.text(3);
    r.language = st.text(4);
    r.mode = st.text(5);
    r.provider = st.optionalText(6);
    r.model = st.optionalText(7);
    r.postprocessModel = st.optionalText(8);
    r.latencyMs = st.optionalInteger(9);
    r.rawText = st.text(10);
    r.cleanText = st.text(11);
    r.status = st.text(12);
    r.wordCount = st.integer(13);
    r.audioDurationMs = st.optionalInteger(14);
    r.savedTimeSeconds = st.integer(15);
    r.source = st.optionalText(16);
    r.recordingTimezone = st.optionalText(17);
    r.pendingUpload = st.flag(18);
    r.statsReported = st.flag(19);
    r.pendingDeletion = st.flag(20);
    r.permanentDeletion = st.flag(21);
    r.pendingAudioRemoval = st.flag(22);
    r.deviceOnly = st.flag(23);
    r.archivedAt = st.optionalText(24);
    r.pendingArchiveChange = st.flag(25);
    return r;
}

LocalStylization readStylization(const Statement &st)
{
    LocalStylization s;
    s.rowId = st.integer(0);
    s.id = st.text(1);
    s.transcriptId = st.text(2);
    s.style = st.text(3);
    s.text = st.text(4);
    s.createdAt = st.text(5);
    s.modelName = st.optionalText(6);
    s.inferenceMs = st.optionalInteger(7);
    return s;
}

// Fills parameters 1 to 26, which the INSERT and the UPDATE number alike. The rowid is not among
// them; updateTranscript() binds it separately as 27.
void bindTranscript(Statement &st, const LocalTranscript &r)
{
    st.bind(1, r.id);
    st.bind(2, r.createdAt);
    // The sort key is computed again on each write, so it cannot drift away from createdAt.
    st.bind(3, timestampKey(r.createdAt));
    st.bind(4, r.updatedAt);
    st.bind(5, r.language);
    st.bind(6, r.mode);
    st.bind(7, r.provider);
    st.bind(8, r.model);
    st.bind(9, r.postprocessModel);
    st.bind(10, r.latencyMs);
    st.bind(11, r.rawText);
    st.bind(12, r.cleanText);
    st.bind(13, r.status);
    st.bind(14, r.wordCount);
    st.bind(15, r.audioDurationMs);
    st.bind(16, r.savedTimeSeconds);
    st.bind(17, r.source);
    st.bind(18, r.recordingTimezone);
    st.bind(19, r.pendingUpload);
    st.bind(20, r.statsReported);
    st.bind(21, r.pendingDeletion);
    st.bind(22, r.permanentDeletion);
    st.bind(23, r.pendingAudioRemoval);
    st.bind(24, r.deviceOnly);
    st.bind(25, r.archivedAt);
    st.bind(26, r.pendingArchiveChange);
}

// Passes a list of ids as one bound parameter that json_each() unpacks in SQL. The ids a and b
// become ["a","b"]. The statement text stays the same for every list length, and SQLite's limit on
// the number of parameters does not come into play.
std::string jsonArray(const std::vector<QString> &values)
{
    nlohmann::json array = nlohmann::json::array();
    for (const QString &v : values)
        array.push_back(v.toStdString());
    return array.dump();
}

// A sum can overflow only when both operands have the same sign, so the sign of b is enough to
// pick the bound: the maximum plus 1 stays the maximum, and the minimum plus -1 stays the minimum.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 out;
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return out;
}

using Tx = sqlite::Transaction;

// Takes the errno value as an argument because a later library call may overwrite errno; the text
// and the numeric code then describe the same failure.
TranscriptStoreError fileError(const QString &what, int error)
{
    return TranscriptStoreError(TranscriptStoreError::Kind::fileSystem,
                                QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error))), error);
}

} // namespace

// --- opening ---------------------------------------------------------------------------------

QString TranscriptDatabase::storeDirectory(const QString &ownerUserID, const std::optional<QString> &baseDirectory)
{
    // cleanPath() drops a trailing slash, so the bases /data/ and /data both lead to /data/ID. The
    // id becomes a path component as given, which is why both callers pass a canonical UUID.
    const QString base = baseDirectory ? *baseDirectory : paths::applicationSupport() + QStringLiteral("/Vesko/TranscriptAccounts");
    return QDir::cleanPath(base) + QLatin1Char('/') + ownerUserID;
}

// Runs on the caller's thread up to the end of repairStore(), which creates the executor last. If
// a step throws, the unique_ptr destroys the half-opened object; m_executor is still null then,
// and the destructor skips its draining.
std::unique_ptr<TranscriptDatabase> TranscriptDatabase::open(const QString &ownerUserID,
                                                             const std::optional<QString> &baseDirectory, Options options)
{
    // The canonical form names the folder, so differently written forms of one account id reach
    // the same store.
    const auto owner = canonicalUuid(ownerUserID);
    if (!owner)
        throw TranscriptStoreError(TranscriptStoreError::Kind::invalidFileName, QStringLiteral("the account id is not a UUID"));
    const QString folder = storeDirectory(*owner, baseDirectory);
    QString error;
    if (!paths::ensurePrivateDir(folder, &error))
        throw TranscriptStoreError(TranscriptStoreError::Kind::fileSystem, error);
    paths::excludeFromBackup(folder);
    // options is this function's own copy, so filling in the defaults does not change the caller's
    // object.
    if (!options.audioFiles)
        options.audioFiles = std::make_shared<DefaultTranscriptAudioFiles>();
    if (!options.clock)
        options.clock = &Clock::system();
    std::unique_ptr<TranscriptDatabase> db(new TranscriptDatabase(*owner, folder + QLatin1Char('/') + storeFileName(), options));
    db->openConnection();
    db->createSchema();
    db->repairStore();
    return db;
}

// Touches no file. The object is ready for use only after openConnection(), createSchema() and
// repairStore() have run in that order.
TranscriptDatabase::TranscriptDatabase(QString owner, QString path, Options options)
    : m_owner(std::move(owner))
    , m_path(std::move(path))
    , m_options(std::move(options))
{
}

TranscriptDatabase::~TranscriptDatabase()
{
    // Null if opening failed; the connection is then closed along with the other members.
    if (m_executor) {
        // Lets work that is already queued finish while the connection still exists.
        m_executor->drain();
        // The connection was used on the executor; close it there too.
        m_executor->post([this] { m_db.reset(); });
        // The posted reset uses this object, so it has to be done before the executor and the
        // members go away.
        m_executor->drain();
        m_executor.reset();
    }
}

void TranscriptDatabase::openConnection()
{
    const QByteArray native = QFile::encodeName(m_path);
    // O_NOFOLLOW below also refuses a link; this test gives that case its own container error
    // rather than a file system error.
    if (paths::isSymlink(m_path))
        throw TranscriptStoreError(TranscriptStoreError::Kind::container, QStringLiteral("the store file is a symbolic link"));
    // Check the header before SQLite sees the file: a file that is not a database is left
    // exactly as it is.
    const int fd = ::open(native.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw fileError(QStringLiteral("cannot open the store file"), errno);
    char header[16] = {};
    const ssize_t n = ::read(fd, header, sizeof header);
    struct stat st {};
    ::fstat(fd, &st);
    ::close(fd);
    // Zero bytes pass, because O_CREAT may just have made the file and SQLite takes an empty file
    // as a new database. One to 15 bytes, or 16 bytes with another signature, are refused, and a
    // failed read (-1) ends in the same error. The literal has 15 characters, and its closing NUL
    // is the sixteenth byte of the signature.
    if (n != 0 && (n != sizeof header || std::memcmp(header, "SQLite format 3", 16) != 0))
        throw TranscriptStoreError(TranscriptStoreError::Kind::container, QStringLiteral("the store file is not a database"),
                                   SQLITE_NOTADB);
    // The mode given to open() applies to a file being created, so an existing file with mode
    // 0644, for example, is narrowed to 0600 here.
    if ((st.st_mode & 0777) != 0600)
        ::chmod(native.constData(), 0600);

    m_db = std::make_unique<sqlite::Connection>(m_path);
    // Waits up to five seconds for a lock held by another connection before a statement reports
    // busy.
    sqlite3_busy_timeout(m_db->handle(), 5000);
    // Read before anything is written: a damaged or foreign database fails here untouched.
    bool hasTables = false;
    {
        Statement &q = m_db->prepare("SELECT count(*) FROM sqlite_master");
        if (q.step())
            hasTables = q.integer(0) > 0;
    }
    // A file without tables is treated as new. One with tables has to prove by its version row
    // that it belongs to this schema.
    if (hasTables) {
        std::optional<QString> version;
        {
            Statement &t = m_db->prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'VeskoStoreMetadata'");
            if (t.step() && t.integer(0) == 1) {
                // Prepared only once the table is known to exist. In a foreign database this query
                // would otherwise fail with an SQL error instead of the schema error below.
                Statement &v = m_db->prepare("SELECT value FROM VeskoStoreMetadata WHERE key = 'schemaVersion'");
                if (v.step())
                    version = v.text(0);
            }
        }
        // 1.0.0 and 1.7 pass. A missing table, a missing row and 2.0.0 are refused, and so is
        // 10.0.0, because the dot belongs to the prefix.
        if (!version || !version->startsWith(QStringLiteral("1.")))
            throw TranscriptStoreError(TranscriptStoreError::Kind::container,
                                       QStringLiteral("the store file holds another schema"), SQLITE_NOTADB);
    } else {
        // SQLite fixes the text encoding when the database gets its first content, so this has to
        // come before createSchema(). On a store that has tables it would change nothing.
        m_db->exec("PRAGMA encoding = 'UTF-16le'");
    }
    // A statement left open by the reads above would keep a read transaction alive, and SQLite
    // cannot switch the journal mode while one is in progress.
    m_db->resetAll();
    m_db->exec("PRAGMA journal_mode = WAL");
    // In WAL mode this setting may lose the latest commits on a power failure, but it does not
    // corrupt the database.
    m_db->exec("PRAGMA synchronous = NORMAL");
    // Reads of a long history go through the mapping instead of a copy per page.
    m_db->exec("PRAGMA mmap_size = 268435456");
    // A negative size is in KiB, so this is 8 MiB; a positive number would count pages.
    m_db->exec("PRAGMA cache_size = -8192");
    // The WAL holds row content that has not reached the main file yet, so it gets the same
    // owner-only mode. A companion that does not exist is skipped.
    for (const char *suffix : {"-wal", "-shm"}) {
        const QByteArray companion = native + suffix;
        if (::access(companion.constData(), F_OK) == 0)
            ::chmod(companion.constData(), 0600);
    }
}

void TranscriptDatabase::createSchema()
{
    // Throughout this class the second argument is true for transactions that write and false for
    // those that only read.
    Tx tx(*m_db, true);
    // Every statement is "IF NOT EXISTS": on a current store nothing is written.
    const int rc = sqlite3_exec(m_db->handle(), schemaSql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        m_db->fail(rc, "schema");
    // OR IGNORE leaves the values of an existing store as they are, so reopening it changes
    // neither row.
    Statement &meta = m_db->prepare("INSERT OR IGNORE INTO VeskoStoreMetadata (key, value) VALUES (?1, ?2)");
    meta.bind(1, QStringLiteral("schemaVersion"));
    meta.bind(2, QString::fromLatin1(schemaVersion));
    meta.run();
    // SQLite does not accept new bindings on a statement that has been stepped and not reset.
    meta.reset();
    meta.bind(1, QStringLiteral("configuration"));
    meta.bind(2, QStringLiteral("VeskoTranscripts-") + m_owner);
    meta.run();
    tx.commit();
}

// Brings rows into the form the rest of the class relies on: transcript ids in canonical spelling,
// with their stylizations following, and a usage row for each dictation that still needs one. It
// works directly on the connection, as the executor does not exist yet.
void TranscriptDatabase::repairStore()
{
    Tx tx(*m_db, true);
    bool changed = false;
    std::vector<LocalTranscript> transcripts = fetchTranscripts(m_db->prepare("SELECT " TCOLS " FROM LocalTranscript"));
    // Grows along with the renames below, so that two rows cannot be given the same id and break
    // the UNIQUE rule.
    QSet<QString> ids;
    for (const auto &t : transcripts)
        ids.insert(t.id);

    // Stylizations grouped by the id they point to, in fetch order.
    QHash<QString, std::vector<qint64>> stylizations;
    {
        Statement &s = m_db->prepare("SELECT rowid, transcriptId FROM LocalStylization");
        while (s.step())
            stylizations[s.text(1)].push_back(s.integer(0));
    }

    for (auto &t : transcripts) {
        const auto canonical = canonicalUuid(t.id);
        // Left alone are ids that are not UUIDs, ids already canonical, and ids whose canonical
        // form another row holds. If one UUID is stored in two spellings, the row with the
        // non-canonical one keeps it.
        if (!canonical || *canonical == t.id || ids.contains(*canonical))
            continue;
        // t.id is still the old id and serves as the lookup key, so the stylizations are moved
        // before the record is renamed.
        for (qint64 rowId : stylizations.value(t.id)) {
            Statement &u = m_db->prepare("UPDATE LocalStylization SET transcriptId = ?1 WHERE rowid = ?2");
            u.bind(1, *canonical);
            u.bind(2, rowId);
            u.run();
        }
        t.id = *canonical;
        updateTranscript(t);
        ids.insert(*canonical);
        changed = true;
    }

    QSet<QString> usageIds;
    {
        Statement &u = m_db->prepare("SELECT id FROM LocalDictationUsage");
        while (u.step())
            usageIds.insert(u.text(0));
    }
    for (const auto &t : transcripts) {
        // recordLocalDictation() stores a pending upload and its usage row together, and this
        // restores that pairing where the usage row is absent. Device-only, already reported and
        // deleted transcripts get none. The set is extended after each insert so that it keeps
        // matching the table.
        if (t.pendingUpload && !t.deviceOnly && !t.statsReported && !t.isDeleted() && !usageIds.contains(t.id)) {
            insertUsage(LocalDictationUsage::fromTranscript(t));
            usageIds.insert(t.id);
            changed = true;
        }
    }
    if (changed)
        tx.commit();
    // From here on the connection belongs to the executor.
    m_executor = std::make_unique<SerialExecutor>(QStringLiteral("vesko.transcripts.") + m_owner.left(8));
}

// Works on paths alone, so it can be called after open() has thrown. Nothing is deleted. The
// suffix stays at the end of the new name, giving NAME.damaged-TIME and NAME.damaged-TIME-wal, so
// SQLite still recognises the moved files as belonging together. The result is the new path, or
// nullopt when there was nothing to move.
std::optional<QString> TranscriptDatabase::moveAsideDamagedStore(const QString &ownerUserID,
                                                                 const std::optional<QString> &baseDirectory)
{
    const auto owner = canonicalUuid(ownerUserID);
    if (!owner)
        throw TranscriptStoreError(TranscriptStoreError::Kind::invalidFileName, QStringLiteral("the account id is not a UUID"));
    const QString file = storeDirectory(*owner, baseDirectory) + QLatin1Char('/') + storeFileName();
    // exists() follows links and calls a dangling link missing; the second test catches that case.
    // rename() then moves the link itself and not its target.
    if (!QFileInfo::exists(file) && !paths::isSymlink(file))
        return std::nullopt;
    const QString aside = file + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    // Companions first: a main file without its WAL is a consistent, older store.
    for (const char *suffix : {"-wal", "-shm", ""}) {
        const QByteArray from = QFile::encodeName(file + QLatin1String(suffix));
        const QByteArray to = QFile::encodeName(aside + QLatin1String(suffix));
        if (::access(from.constData(), F_OK) != 0 && !paths::isSymlink(QFile::decodeName(from)))
            continue;
        // An error leaves the files moved so far under their new names. The main file goes last,
        // so until it has moved, another call still finds it and can go on.
        if (::rename(from.constData(), to.constData()) != 0)
            throw fileError(QStringLiteral("cannot move the store aside"), errno);
    }
    return aside;
}

// --- helpers ---------------------------------------------------------------------------------

template<typename F>
auto TranscriptDatabase::perform(F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    // The work runs later on the executor, so the lambdas given to perform() capture their
    // arguments by value; a reference to a caller's variable could be dead by then.
    if constexpr (std::is_void_v<R>)
        co_await m_executor->run(std::move(work));
    else
        co_return co_await m_executor->run(std::move(work));
}

QString TranscriptDatabase::now() const { return ThreadSafeISO8601Formatter::format(m_options.clock->wallNow()); }

// Reads the statement to its end and copies the rows. Callers can then update the same table while
// going through the result, with no cursor open on it. Parameters have to be bound beforehand.
std::vector<LocalTranscript> TranscriptDatabase::fetchTranscripts(Statement &st)
{
    std::vector<LocalTranscript> out;
    while (st.step())
        out.push_back(readTranscript(st));
    return out;
}

// Finds a row in whatever state it is, including deleted and archived ones; callers check the
// state themselves.
std::optional<LocalTranscript> TranscriptDatabase::firstTranscriptWithId(const QString &id)
{
    Statement &st = m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE id = ?1 LIMIT 1");
    st.bind(1, id);
    if (st.step())
        return readTranscript(st);
    return std::nullopt;
}

// The id column is UNIQUE, so a second row with the same id makes the insert fail; callers look
// the id up first.
void TranscriptDatabase::insertTranscript(LocalTranscript &record)
{
    Statement &st = m_db->prepare(
        "INSERT INTO LocalTranscript (id, createdAt, createdKey, updatedAt, language, mode, provider, model, "
        "postprocessModel, latencyMs, rawText, cleanText, status, wordCount, audioDurationMs, savedTimeSeconds, source, "
        "recordingTimezone, pendingUpload, statsReported, pendingDeletion, permanentDeletion, pendingAudioRemoval, "
        "deviceOnly, archivedAt, pendingArchiveChange) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
        "?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26)");
    bindTranscript(st, record);
    st.run();
    // updateTranscript() finds its row by this number. mergeItems() and markDeleted() insert a
    // record and then update the same object, which would miss the row without it.
    record.rowId = sqlite3_last_insert_rowid(m_db->handle());
}

// Writes the whole record, so it has to come from a read or insert in the same transaction; an
// older copy would undo changes made in between. The row is found by rowid and not by id, which is
// what lets repairStore() change the id itself.
void TranscriptDatabase::updateTranscript(const LocalTranscript &record)
{
    Statement &st = m_db->prepare(
        "UPDATE LocalTranscript SET id = ?1, createdAt = ?2, createdKey = ?3, updatedAt = ?4, language = ?5, mode = ?6, "
        "provider = ?7, model = ?8, postprocessModel = ?9, latencyMs = ?10, rawText = ?11, cleanText = ?12, status = ?13, "
        "wordCount = ?14, audioDurationMs = ?15, savedTimeSeconds = ?16, source = ?17, recordingTimezone = ?18, "
        "pendingUpload = ?19, statsReported = ?20, pendingDeletion = ?21, permanentDeletion = ?22, "
        "pendingAudioRemoval = ?23, deviceOnly = ?24, archivedAt = ?25, pendingArchiveChange = ?26 WHERE rowid = ?27");
    bindTranscript(st, record);
    st.bind(27, record.rowId);
    st.run();
}

// Removes the stylization rows at once but changes the transcript in memory only. The caller sets
// the two deletion flags and calls updateTranscript() in the same transaction, otherwise the text
// would remain in the table. The row stays, so that a later merge can tell a deleted id from an
// unknown one.
void TranscriptDatabase::tombstone(LocalTranscript &record)
{
    record.status = QStringLiteral("deleted");
    record.rawText.clear();
    record.cleanText.clear();
    record.pendingUpload = false;
    // Hands the files to purgePendingAudioNow(). A caller that wants to keep the recording clears
    // the flag again before it writes the record.
    record.pendingAudioRemoval = true;
    Statement &st = m_db->prepare("DELETE FROM LocalStylization WHERE transcriptId = ?1");
    st.bind(1, record.id);
    st.run();
}

// The row goes under the transcript's id, by which repairStore() looks for it and
// acknowledgeOffline() removes it.
void TranscriptDatabase::insertUsage(const LocalDictationUsage &u)
{
    Statement &st = m_db->prepare("INSERT INTO LocalDictationUsage (id, createdAt, createdKey, language, wordCount, "
                                  "audioDurationMs, recordingTimezone) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    st.bind(1, u.id);
    st.bind(2, u.createdAt);
    st.bind(3, timestampKey(u.createdAt));
    st.bind(4, u.language);
    st.bind(5, u.wordCount);
    st.bind(6, u.audioDurationMs);
    st.bind(7, u.recordingTimezone);
    st.run();
}

void TranscriptDatabase::deleteUsage(const QString &id)
{
    Statement &st = m_db->prepare("DELETE FROM LocalDictationUsage WHERE id = ?1");
    st.bind(1, id);
    st.run();
}

// Loads the stylizations of all given records with one query and hands them out by transcript id.
// The result has the order of the input, which the callers have already sorted.
std::vector<SharedTranscriptSnapshot> TranscriptDatabase::snapshotsWithStylizations(const std::vector<LocalTranscript> &records)
{
    std::vector<SharedTranscriptSnapshot> out;
    if (records.empty())
        return out;
    std::vector<QString> ids;
    ids.reserve(records.size());
    for (const auto &r : records)
        ids.push_back(r.id);
    QHash<QString, std::vector<SharedTranscriptStylization>> groups;
    {
        // Rows come by creation time, with the rowid deciding ties, and appending them keeps that
        // order within each group.
        Statement &st = m_db->prepare("SELECT " SCOLS " FROM LocalStylization WHERE transcriptId IN "
                                      "(SELECT value FROM json_each(?1)) ORDER BY createdAt COLLATE VESKO_STANDARD, rowid");
        st.bind(1, QString::fromStdString(jsonArray(ids)));
        while (st.step()) {
            LocalStylization s = readStylization(st);
            groups[s.transcriptId].push_back(s.shared());
        }
    }
    out.reserve(records.size());
    for (const auto &r : records) {
        SharedTranscriptSnapshot s = r.snapshot();
        auto it = groups.find(r.id);
        if (it != groups.end())
            s.stylizations = *it;
        out.push_back(std::move(s));
    }
    return out;
}

// Reads history from newest to oldest, starting after a position instead of counting an offset.
// Suppose ids 3, 2 and 1 share key K. The cursor K with id 2 continues at 1, while K without an id
// skips all three and goes on with older keys. An id without a key is ignored and the page starts
// at the top.
std::vector<LocalTranscript> TranscriptDatabase::historyPage(const std::optional<QString> &beforeKey,
                                                             const std::optional<QString> &beforeID, qint64 limit)
{
    if (!beforeKey) {
        Statement &st = m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE " VISIBLE
                                      " ORDER BY createdKey DESC, id DESC LIMIT ?1");
        st.bind(1, limit);
        return fetchTranscripts(st);
    }
    if (beforeID) {
        Statement &st = m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE " VISIBLE
                                      " AND (createdKey, id) < (?1, ?2) ORDER BY createdKey DESC, id DESC LIMIT ?3");
        st.bind(1, *beforeKey);
        st.bind(2, *beforeID);
        st.bind(3, limit);
        return fetchTranscripts(st);
    }
    Statement &st = m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE " VISIBLE
                                  " AND createdKey < ?1 ORDER BY createdKey DESC, id DESC LIMIT ?2");
    st.bind(1, *beforeKey);
    st.bind(2, limit);
    return fetchTranscripts(st);
}

// --- merge and history -----------------------------------------------------------------------

void TranscriptDatabase::mergeItems(const std::vector<SharedTranscriptSnapshot> &items)
{
    // Expects the caller to have opened a write transaction. Items are applied in order, so a
    // repeated id meets the row its predecessor left.
    for (const auto &item : items) {
        const QString key = canonicalTranscriptId(item.id);
        std::optional<LocalTranscript> existing = firstTranscriptWithId(key);
        // Device-only records do not take part in syncing, so an incoming item with the same id
        // leaves them untouched, even if it is a deletion.
        if (existing && existing->deviceOnly)
            continue;
        // Tested before the pending flags below, so a deletion from the server also wins over a
        // local copy that is still waiting for upload.
        if (item.status == u"deleted") {
            LocalTranscript record = existing ? *existing : LocalTranscript::fromSnapshot(item);
            // An unknown id gets a row as well. That records the deletion, and a live copy merged
            // later will not be added as new.
            if (!existing)
                insertTranscript(record);
            tombstone(record);
            record.permanentDeletion = true;
            // The deletion came from the server, so there is nothing left to report to it.
            record.pendingDeletion = false;
            updateTranscript(record);
            continue;
        }
        if (existing) {
            LocalTranscript &r = *existing;
            // A permanent deletion is final. A row that reconcileAuthoritativeSnapshot() removed
            // may lack this flag; it passes on and takes the incoming content again.
            if (r.isDeleted() && r.permanentDeletion)
                continue;
            // Local changes that have not been sent win over the server's copy until
            // markUploaded() or markDeletionSynced() clears the flag.
            if (r.pendingUpload || r.pendingDeletion)
                continue;
            r.takeContent(item);
            // An unsent archive or restore keeps its local state while the rest of the content is
            // taken over; completeTrashChange() ends that condition.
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
        // Runs after the commit and in its own transaction, so the merged items stay stored even
        // if removing files fails. Here such an error does reach the caller.
        purgePendingAudioNow();
    });
}

QCoro::Task<> TranscriptDatabase::seedIfEmpty(std::vector<SharedTranscriptSnapshot> items)
{
    return perform([this, items = std::move(items)] {
        // After a full reconciliation an empty table is the true state, and seeding it would bring
        // back items that are gone.
        if (m_hasReconciledFullSync.load())
            return;
        {
            Tx tx(*m_db, true);
            Statement &c = m_db->prepare("SELECT count(*) FROM LocalTranscript");
            // Counts tombstones too, so a store whose transcripts were all deleted is not seeded.
            // The count and the merge share one transaction, so nothing is inserted between them.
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
        // The same conditions select the candidates in reconcileAuthoritativeSnapshot(). Archived
        // transcripts are included.
        Statement &st = m_db->prepare(
            "SELECT id FROM LocalTranscript WHERE pendingUpload = 0 AND deviceOnly = 0 AND status <> 'deleted'");
        while (st.step())
            ids.insert(st.text(0));
        return ids;
    });
}

// Removes local transcripts that the server no longer lists. A row has to be in localIDs as well,
// which protects rows stored after that set was taken. With localIDs A and B, serverIDs B, and C
// added since, A is removed while B and C stay. The result is the number removed.
QCoro::Task<qint64> TranscriptDatabase::reconcileAuthoritativeSnapshot(QSet<QString> localIDs, QSet<QString> serverIDs)
{
    return perform([this, localIDs = std::move(localIDs), serverIDs = std::move(serverIDs)] {
        qint64 removed = 0;
        {
            Tx tx(*m_db, true);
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
        // Reached only when both the commit and the audio pass have succeeded; from then on
        // seedIfEmpty() does nothing.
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
        // SQLite reads a negative LIMIT as no limit, so a negative value becomes 0 and gives an
        // empty list.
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
        // Callers give a plain timestamp, while the createdKey column holds its key form, so it is
        // converted before the comparison.
        if (beforeCreatedAt)
            key = timestampKey(*beforeCreatedAt);
        return snapshotsWithStylizations(historyPage(key, beforeID, std::max<qint64>(0, limit)));
    });
}

QCoro::Task<std::optional<SharedTranscriptSnapshot>> TranscriptDatabase::transcript(QString id)
{
    return perform([this, id]() -> std::optional<SharedTranscriptSnapshot> {
        Tx tx(*m_db, false);
        // Archived transcripts are found here, unlike in containsVisibleTranscript(), which leaves
        // them out.
        Statement &st = m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE id = ?1 AND status <> 'deleted' LIMIT 1");
        st.bind(1, id);
        auto records = fetchTranscripts(st);
        if (records.empty())
            return std::nullopt;
        return snapshotsWithStylizations(records).front();
    });
}

// --- search and statistics -------------------------------------------------------------------

struct TranscriptDatabase::SearchSlice {
    std::vector<SharedTranscriptSnapshot> matches;
    // The position from which the next slice goes on. Once finished is set, the loop in
    // searchTranscripts() ends and does not read it.
    std::optional<QString> key;
    std::optional<QString> id;
    bool finished = false;
};

struct TranscriptDatabase::SearchStep {
    std::vector<SharedTranscriptSnapshot> matches;
    // Counts the rows read and not the matches; a value below searchPageSize tells the caller that
    // the history has ended.
    qint64 pageSize = 0;
    // Holds a real key only after a full page. After a shorter one the search is over, and no
    // cursor is needed.
    std::optional<QString> lastKey;
    std::optional<QString> lastId;
};

namespace {

// The platform's containment test ignores letter case; like it, an empty query is found nowhere.
inline bool containsText(QStringView haystack, const QString &query)
{
    return !query.isEmpty() && haystack.contains(query, Qt::CaseInsensitive);
}

} // namespace

// Tests one page of visible rows, newest first, and returns at most wanted matches. A row matches
// by its raw text, clean text or language, or by the text of one of its stylizations. The light
// query, the stylization query and the full reads share one read transaction, so they see the same
// state of the store.
TranscriptDatabase::SearchStep TranscriptDatabase::searchStep(const QString &query, const std::optional<QString> &beforeKey,
                                                              const std::optional<QString> &beforeID, qint64 wanted)
{
    Tx tx(*m_db, false);
    SearchStep step;
    // In a store without stylizations the second query is skipped, and so is copying the ids it
    // would need.
    bool anyStylization = false;
    {
        Statement &any = m_db->prepare("SELECT EXISTS (SELECT 1 FROM LocalStylization)");
        anyStylization = any.step() && any.flag(0);
    }
    // Only what the test needs; the full records of the (few) matches are read afterwards.
    Statement *st;
    // The same three cursor cases as in historyPage(), but with a shorter column list.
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
        // True on the 100th row, when 99 are already stored. Another page follows only after a
        // full one, so the key is copied for that row alone, and without stylizations the id is
        // too.
        const bool last = rows.size() + 1 == std::size_t(searchPageSize);
        rows.push_back({st->integer(0), anyStylization || last ? st->text(1) : QString(), match});
        if (last)
            lastKey = st->text(2);
    }
    step.pageSize = qint64(rows.size());
    if (rows.empty())
        return step;
    step.lastKey = lastKey;
    step.lastId = rows.back().id;

    QSet<QString> styleMatches;
    if (anyStylization) {
        std::vector<QString> ids;
        ids.reserve(rows.size());
        for (const auto &r : rows)
            ids.push_back(r.id);
        // The text is tested in C++ and not in SQL, so stylizations follow the same matching rule
        // as the transcript texts.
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
        // Leaving the rest of the page unread loses nothing, because reaching wanted also ends the
        // search in searchTranscripts().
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

// Looks for one match more than the limit; the extra one only shows that there is a further page.
// With limit 2 and matches A, B and C, the page holds A and B, and next is B, because the
// following search starts after that item.
QCoro::Task<TranscriptSearchPage> TranscriptDatabase::searchTranscripts(QString query,
                                                                       std::optional<SharedTranscriptSnapshot> cursor,
                                                                       qint64 limit, CancellationToken cancel)
{
    limit = std::max<qint64>(0, limit);
    std::vector<SharedTranscriptSnapshot> matches;
    std::optional<QString> key, id;
    if (cursor) {
        key = timestampKey(cursor->createdAt);
        id = cursor->id;
    }
    bool finished = false;
    while (!finished) {
        // Checked before each slice is queued, and again before each page inside it, so a
        // cancelled search stops after one page at most.
        cancel.throwIfCancelled();
        // At least 1 while the loop runs, since a slice that reaches the wanted number also sets
        // finished.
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
                SearchStep step = searchStep(query, slice.key, slice.id, wanted - qint64(slice.matches.size()));
                for (auto &m : step.matches)
                    slice.matches.push_back(std::move(m));
                if (qint64(slice.matches.size()) >= wanted || step.pageSize < searchPageSize) {
                    slice.finished = true;
                    break;
                }
                slice.key = step.lastKey;
                slice.id = step.lastId;
                // Tested after the cursor has moved on, so the next slice starts behind the last
                // row read and repeats none.
                if (timer.elapsed() >= searchSliceMs)
                    break;
            }
            return slice;
        };
        // Other operations may change the store while this waits. The cursor is a position in the
        // sort order and not a row number, so it still holds if its own row has been deleted or
        // newer rows have arrived.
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
        // With limit 0 the list is empty here, so there is no item to continue from and next stays
        // unset.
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
    // Read before the work is queued, so waiting on the executor around midnight does not change
    // which day counts as today.
    const QDateTime nowUtc = m_options.clock->wallNow();
    return perform([this, days, zone, nowUtc] {
        const QDateTime local = nowUtc.toTimeZone(zone);
        const QDateTime todayStart(local.date(), QTime(0, 0), zone);
        // Today is one of the days: 7 goes back six days. Zero and negative numbers count as 1,
        // which means today alone.
        const QDateTime first = todayStart.addDays(1 - std::max(1, days));
        const QString cutoff = iso8601::formatFractional(first.isValid() ? first : todayStart);
        Tx tx(*m_db, false);
        std::map<QString, qint64> counts;
        // Keys are compared as text, so the cutoff has to be written in the same form as
        // createdKey. Archived transcripts count as well, deleted ones do not.
        Statement &st = m_db->prepare(
            "SELECT createdAt, wordCount FROM LocalTranscript WHERE status <> 'deleted' AND createdKey >= ?1");
        st.bind(1, cutoff);
        while (st.step()) {
            const auto date = ThreadSafeISO8601Formatter::date(st.text(0));
            if (!date)
                continue;
            // Days are those of the given zone: a dictation at 22:30 UTC counts for the next day
            // in a zone three hours ahead. Days without transcripts do not appear in the map.
            const QDate day = date->toTimeZone(zone).date();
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
        // There is no status condition, so tombstones and archived rows are returned too, oldest
        // first. Stylizations are not loaded.
        for (const auto &r : fetchTranscripts(
                 m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE deviceOnly = 1 ORDER BY createdKey, rowid")))
            out.push_back(r.snapshot());
        return out;
    });
}

// --- pending changes -------------------------------------------------------------------------

void TranscriptDatabase::purgePendingAudioNow()
{
    // Opens its own transaction, and SQLite does not nest them, so callers have to end theirs
    // first. Doing so also means that the deletion is stored before files disappear, which no
    // rollback could bring back.
    Tx tx(*m_db, true);
    std::vector<LocalTranscript> records = fetchTranscripts(
        m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE pendingAudioRemoval = 1 AND status = 'deleted'"));
    // The files go first and the flag is cleared afterwards. If the work breaks off in between,
    // the flag is still set and the next pass repeats the removal; in the reverse order a leftover
    // file would be forgotten.
    for (auto &r : records) {
        // Only a UUID names files; any other id has nothing on disk, so its flag just clears.
        if (parseUuid(r.id)) {
            m_options.audioFiles->removeRecording(r.id, m_owner);
            m_options.audioFiles->removeReceipt(r.id, m_owner);
        }
        r.pendingAudioRemoval = false;
        updateTranscript(r);
    }
    tx.commit();
}

// For callers whose deletion is already committed: a problem with the files should not make that
// deletion look failed.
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

// For deletions that need no report to the server, so pendingDeletion is cleared here, whereas
// markDeleted() sets it. An unknown id is ignored and does not start the audio pass either.
QCoro::Task<> TranscriptDatabase::markPermanentlyDeleted(QString id)
{
    return perform([this, id] {
        {
            Tx tx(*m_db, true);
            auto record = firstTranscriptWithId(id);
            if (!record)
                return;
            tombstone(*record);
            record->permanentDeletion = true;
            record->pendingDeletion = false;
            updateTranscript(*record);
            tx.commit();
        }
        purgePendingAudioIgnoringErrors();
    });
}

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
                // The pending deletion needs a row to live in until it is reported, even if the
                // transcript itself was not stored here.
                record.id = canonicalTranscriptId(id);
                // These values only fill the row; its status keeps it out of the history.
                record.language = QStringLiteral("ru");
                record.mode = QStringLiteral("cloud");
                record.status = QStringLiteral("deleted");
                insertTranscript(record);
            }
            tombstone(record);
            record.permanentDeletion = true;
            // A device-only transcript is not on the server, so its deletion needs no report.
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
        // Runs first and lets errors through. If a file cannot be removed, the flag below stays
        // set and pendingDeletionIDs() offers the deletion again.
        purgePendingAudioNow();
        Tx tx(*m_db, true);
        Statement &st = m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE id = ?1 AND status = 'deleted' LIMIT 1");
        st.bind(1, id);
        auto records = fetchTranscripts(st);
        if (records.empty())
            return;
        records.front().pendingDeletion = false;
        updateTranscript(records.front());
        tx.commit();
    });
}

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
        // Nothing is written when the state already fits, so archiving twice keeps the first
        // archive time and does not set the pending flag again. False is returned only for an
        // unknown or deleted id.
        if (archived == r.archivedAt.has_value())
            return true;
        r.archivedAt = archived ? std::optional<QString>(ThreadSafeISO8601Formatter::format(at)) : std::nullopt;
        r.pendingArchiveChange = !r.deviceOnly;
        updateTranscript(r);
        tx.commit();
        return true;
    });
}

QCoro::Task<std::vector<PendingTrashChange>> TranscriptDatabase::pendingTrashChanges()
{
    return perform([this] {
        Tx tx(*m_db, false);
        std::vector<PendingTrashChange> out;
        // Reports the present state and not the single steps: a transcript archived and then
        // restored before a sync appears once, as not archived.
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
        // The user may have changed the state again while the request was under way. If archiving
        // was confirmed but the transcript has been restored since, the two differ, the flag
        // stays, and pendingTrashChanges() returns the newer state.
        if (!r.pendingArchiveChange || r.archivedAt.has_value() != archived)
            return;
        r.pendingArchiveChange = false;
        // The confirmed time replaces the local one. After a restore archivedAt is already empty
        // and stays so.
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
        // Latest archive time first, compared as text; equal times are ordered by id, so the list
        // comes out the same on each call.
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
    return perform([this, now] {
        Tx tx(*m_db, false);
        std::vector<QString> ids;
        Statement &st = m_db->prepare("SELECT id, deviceOnly, pendingUpload, archivedAt FROM LocalTranscript "
                                      "WHERE status <> 'deleted' AND archivedAt IS NOT NULL");
        while (st.step()) {
            // Lists device-only transcripts and those still waiting for upload. The others, which
            // have been synced, are passed over.
            if (!st.flag(1) && !st.flag(2))
                continue;
            const auto date = parseServerDate(st.text(3));
            // Exactly 30 days is not expired yet, one millisecond more is. An archive time that
            // cannot be parsed keeps its transcript off the list. Nothing is deleted here; the
            // caller gets the ids.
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
                // The cutoff itself is not included, and a transcript whose creation time cannot
                // be parsed is kept.
                if (!created || !(*created < cutoff))
                    continue;
                tombstone(r);
                r.permanentDeletion = true;
                r.pendingDeletion = false;
                updateTranscript(r);
                ids.push_back(r.id);
            }
            // No row was changed, so both the commit and the audio pass can be left out.
            if (ids.empty())
                return ids;
            tx.commit();
        }
        purgePendingAudioIgnoringErrors();
        return ids;
    });
}

// --- local dictations ------------------------------------------------------------------------

QCoro::Task<> TranscriptDatabase::replaceRecognizedText(QString id, QString rawText, QString cleanText, QString provider,
                                                        QString model)
{
    return perform([this, id, rawText, cleanText, provider, model] {
        Tx tx(*m_db, true);
        auto record = firstTranscriptWithId(id);
        // An unknown id, a deleted transcript and one that is not device-only all end in the same
        // error, before anything is written.
        if (!record || !record->deviceOnly || record->isDeleted())
            throw DictationPrivacyError::cloudActionUnavailable();
        LocalTranscript &r = *record;
        LocalStylization previous;
        previous.id = upperUuid(QUuid::createUuid());
        previous.transcriptId = id;
        previous.style = QStringLiteral("recognition:previous");
        // Keeps the text being replaced as a stylization: the clean text, or the raw text if the
        // clean one is empty. The insert and the update share a transaction, so the old text is
        // not dropped without its copy being stored.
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
        r.rawText = rawText;
        r.cleanText = cleanText;
        r.provider = provider;
        r.model = model;
        // The count follows the new clean text, not the raw one.
        r.wordCount = countWords(cleanText);
        r.pendingUpload = false;
        r.statsReported = false;
        updateTranscript(r);
        tx.commit();
    });
}

QCoro::Task<> TranscriptDatabase::recordLocalDictation(SharedTranscriptSnapshot snapshot)
{
    return perform([this, snapshot] {
        Tx tx(*m_db, true);
        const QString id = canonicalTranscriptId(snapshot.id);
        // A repeated call with the same id changes nothing. A tombstone counts as well, so a
        // deleted dictation does not come back this way.
        if (firstTranscriptWithId(id))
            return;
        LocalTranscript record = LocalTranscript::fromSnapshot(snapshot);
        // Mode "local" with deviceOnly unset or false waits for upload. With deviceOnly true, or
        // with another mode such as "cloud", it does not.
        record.pendingUpload = snapshot.mode == u"local" && !snapshot.deviceOnly.value_or(false);
        insertTranscript(record);
        // Stored in the same transaction as the transcript, so the usage report exists exactly
        // when the pending upload does.
        if (record.pendingUpload && !record.isDeleted())
            insertUsage(LocalDictationUsage::fromTranscript(record));
        tx.commit();
    });
}

QCoro::Task<std::vector<SharedTranscriptSnapshot>> TranscriptDatabase::pendingUploads()
{
    return perform([this] {
        Tx tx(*m_db, false);
        std::vector<SharedTranscriptSnapshot> out;
        // Rejected transcripts keep their pendingUpload flag and are merely filtered out. NOT IN
        // relies on OfflineRejected.id being NOT NULL: a single NULL in the list would leave the
        // query without results.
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
        while (st.step())
            out.push_back({st.text(1), st.text(2), st.text(3), st.integer(4), st.integer(5), st.optionalText(6)});
        return out;
    });
}

// Uses the same filters as usageSnapshots() and pendingUploads(), so true means that at least one
// of these lists has something to send. Usage reports count in either case, uploads only if
// includeUploads is set.
QCoro::Task<bool> TranscriptDatabase::hasPendingOfflineWork(bool includeUploads)
{
    return perform([this, includeUploads] {
        Tx tx(*m_db, false);
        Statement &usage = m_db->prepare(
            "SELECT count(*) FROM LocalDictationUsage WHERE id NOT IN (SELECT id FROM OfflineRejected WHERE kind = 'report')");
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
        // The key is id plus kind, so a transcript rejected for upload can still have its usage
        // reported. OR IGNORE keeps the time of the first rejection when an id comes again.
        Statement &st = m_db->prepare("INSERT OR IGNORE INTO OfflineRejected (id, kind, rejectedAt) VALUES (?1, ?2, ?3)");
        for (const QString &id : ids) {
            st.reset();
            st.bind(1, id);
            st.bind(2, uploads ? QStringLiteral("upload") : QStringLiteral("report"));
            st.bind(3, now());
            st.run();
        }
        tx.commit();
    });
}

// Handles both acknowledgements in one transaction for the whole list. After an upload neither the
// transcript nor its usage is sent again; after a report alone, pendingUpload stays and the
// transcript is still to be uploaded.
void TranscriptDatabase::acknowledgeOffline(const std::vector<QString> &ids, bool uploaded)
{
    Tx tx(*m_db, true);
    for (const QString &id : ids) {
        if (auto record = firstTranscriptWithId(id)) {
            if (uploaded)
                record->pendingUpload = false;
            // Also keeps repairStore() from creating the usage row again, which is deleted below.
            record->statsReported = true;
            updateTranscript(*record);
        }
        // Done even if no transcript has this id, so a leftover usage row is not reported again.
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

QCoro::Task<bool> TranscriptDatabase::addStylization(QString id, QString transcriptId, QString style, QString text)
{
    return perform([this, id, transcriptId, style, text] {
        // Text made of whitespace alone is refused before a transaction is opened.
        if (text.trimmed().isEmpty())
            return false;
        Tx tx(*m_db, true);
        // The transcript has to exist and not be deleted; an archived one is accepted. Without
        // this test a stylization could be stored for a transcript that has already lost its own.
        Statement &live = m_db->prepare("SELECT count(*) FROM LocalTranscript WHERE id = ?1 AND status <> 'deleted'");
        live.bind(1, transcriptId);
        if (!live.step() || live.integer(0) < 1)
            return false;
        // A repeated id is answered with false here, where the insert would otherwise fail on the
        // UNIQUE rule. The stored stylization is left as it is.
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
