// The transcript database: opening, the schema and repair, and the row helpers; merge, search,
// pending changes and local dictations have files of their own (transcriptdatabase*.cpp).
#include "transcriptdatabaserows.h"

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
#include <support/serialexecutor.h>
#include <unistd.h>

namespace vesko {

namespace transcriptrows {

// Reads by position, so the SELECT has to list its columns in exactly this order, with the rowid
// as column 0. createdKey is not read back, because bindTranscript() derives it again. From
// updatedAt on, a field's column here is therefore one less than its parameter there: latencyMs is
// column 9 but parameter ?10.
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

// Fills ?1 to ?26 for both insertTranscript() and updateTranscript(), whose SQL must keep this
// numbering. A new column means changing this function, both statements, the schema and the read
// side together.
void bindTranscript(Statement &st, const LocalTranscript &r)
{
    st.bind(1, r.id);
    st.bind(2, r.createdAt);
    // The key is computed on each write and never taken from the caller, so createdKey cannot
    // drift from the createdAt stored beside it.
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

// Packs a list into one bound parameter for json_each(). The SQL text then stays the same for one
// id or a thousand, and its cached statement can be used again.
std::string jsonArray(const std::vector<QString> &values)
{
    // Starts as an explicit array, because a default json value is null and an empty list would be
    // dumped as "null" instead of "[]".
    nlohmann::json array = nlohmann::json::array();
    for (const QString &v : values)
        array.push_back(v.toStdString());
    return array.dump();
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 out;
    // A sum can overflow only when both operands have the same sign, so the sign of b alone tells
    // which end was passed: the maximum plus 1 stays the maximum, the minimum plus -1 stays the
    // minimum.
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return out;
}

// The code of the resulting error is an errno, not an SQLite result; isDamagedStore() tells the
// two apart by the kind.
TranscriptStoreError fileError(const QString &what, int error)
{
    return TranscriptStoreError(TranscriptStoreError::Kind::fileSystem,
                                QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error))), error);
}

} // namespace transcriptrows

using namespace transcriptrows;

namespace {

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

} // namespace

// --- opening ---------------------------------------------------------------------------------

QString TranscriptDatabase::storeDirectory(const QString &ownerUserID, const std::optional<QString> &baseDirectory)
{
    // The id is joined as given, without a check. open() and moveAsideDamagedStore() pass the
    // canonical form, so that both reach the same folder for one account.
    const QString base = baseDirectory ? *baseDirectory : paths::applicationSupport() + QStringLiteral("/Vesko/TranscriptAccounts");
    // cleanPath() drops a trailing slash, so the bases "/a/b/" and "/a/b" give the same directory.
    return QDir::cleanPath(base) + QLatin1Char('/') + ownerUserID;
}

// The steps depend on their order: the folder must exist before the file is opened, the schema
// before repairStore() reads its tables, and the executor starts only at the end of the repair.
// When a step throws, the half-opened object is destroyed and the caller gets the exception.
std::unique_ptr<TranscriptDatabase> TranscriptDatabase::open(const QString &ownerUserID,
                                                             const std::optional<QString> &baseDirectory, Options options)
{
    const auto owner = canonicalUuid(ownerUserID);
    if (!owner)
        throw TranscriptStoreError(TranscriptStoreError::Kind::invalidFileName, QStringLiteral("the account id is not a UUID"));
    const QString folder = storeDirectory(*owner, baseDirectory);
    QString error;
    if (!paths::ensurePrivateDir(folder, &error))
        throw TranscriptStoreError(TranscriptStoreError::Kind::fileSystem, error);
    paths::excludeFromBackup(folder);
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

TranscriptDatabase::TranscriptDatabase(QString owner, QString path, Options options)
    : m_owner(std::move(owner))
    , m_path(std::move(path))
    , m_options(std::move(options))
{
}

TranscriptDatabase::~TranscriptDatabase()
{
    // There is no executor when opening failed part way. The connection was then used only on the
    // opening thread and is closed by ordinary member destruction.
    if (m_executor) {
        // Lets queued work finish while the connection still exists.
        m_executor->drain();
        // The connection was used on the executor; close it there too.
        m_executor->post([this] { m_db.reset(); });
        // Waits for the close itself, so that the executor is not torn down with the reset still
        // queued.
        m_executor->drain();
        m_executor.reset();
    }
}

void TranscriptDatabase::openConnection()
{
    const QByteArray native = QFile::encodeName(m_path);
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
    // Zero bytes means a new or empty file, which SQLite may fill. Otherwise all 16 bytes must
    // match, the 16th being the zero that ends the literal. A file of 5 bytes fails on its length,
    // and so does a failed read, which gives -1.
    if (n != 0 && (n != sizeof header || std::memcmp(header, "SQLite format 3", 16) != 0))
        throw TranscriptStoreError(TranscriptStoreError::Kind::container, QStringLiteral("the store file is not a database"),
                                   SQLITE_NOTADB);
    // An existing file keeps its old mode through open(), and 0600 there applies only on creation.
    // A file found with 0644 is narrowed here.
    if ((st.st_mode & 0777) != 0600)
        ::chmod(native.constData(), 0600);

    m_db = std::make_unique<sqlite::Connection>(m_path);
    // Waits up to 5000 ms for a lock held by another connection before a statement fails as busy.
    sqlite3_busy_timeout(m_db->handle(), 5000);
    // Read before anything is written: a damaged or foreign database fails here untouched.
    bool hasTables = false;
    {
        Statement &q = m_db->prepare("SELECT count(*) FROM sqlite_master");
        if (q.step())
            hasTables = q.integer(0) > 0;
    }
    if (hasTables) {
        std::optional<QString> version;
        {
            // The table is looked up first, since preparing a SELECT on a missing table is an SQL
            // error. This way a foreign database reaches the "another schema" error below.
            Statement &t = m_db->prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'VeskoStoreMetadata'");
            if (t.step() && t.integer(0) == 1) {
                Statement &v = m_db->prepare("SELECT value FROM VeskoStoreMetadata WHERE key = 'schemaVersion'");
                if (v.step())
                    version = v.text(0);
            }
        }
        // Any version of the form "1.x" is accepted; "2.0" and "10.0" are not, and neither is a
        // store without a version. The NOTADB code makes isDamagedStore() return true for this
        // error.
        if (!version || !version->startsWith(QStringLiteral("1.")))
            throw TranscriptStoreError(TranscriptStoreError::Kind::container,
                                       QStringLiteral("the store file holds another schema"), SQLITE_NOTADB);
    } else {
        // SQLite fixes the text encoding when the database is created, so this has to run before
        // the first table exists and would change nothing later.
        m_db->exec("PRAGMA encoding = 'UTF-16le'");
    }
    // The queries above stop on their first row and still hold a read open. The journal mode
    // cannot be switched to WAL while a read is in progress.
    m_db->resetAll();
    m_db->exec("PRAGMA journal_mode = WAL");
    // Under WAL this level syncs at checkpoints and not at each commit: a power loss may drop the
    // latest commits but leaves the database consistent.
    m_db->exec("PRAGMA synchronous = NORMAL");
    // Reads of a long history go through the mapping instead of a copy per page.
    m_db->exec("PRAGMA mmap_size = 268435456");
    // A negative size counts KiB, so this is a page cache of 8 MiB.
    m_db->exec("PRAGMA cache_size = -8192");
    // Companions left from an earlier run can carry a wider mode than the main file. Either may be
    // absent, hence the test.
    for (const char *suffix : {"-wal", "-shm"}) {
        const QByteArray companion = native + suffix;
        if (::access(companion.constData(), F_OK) == 0)
            ::chmod(companion.constData(), 0600);
    }
}

void TranscriptDatabase::createSchema()
{
    // Tables, indexes and metadata appear together or not at all: if a statement fails, the error
    // leaves this scope without a commit and the transaction rolls back.
    Tx tx(*m_db, true);
    // Every statement is "IF NOT EXISTS": on a current store nothing is written.
    const int rc = sqlite3_exec(m_db->handle(), schemaSql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        m_db->fail(rc, "schema");
    // OR IGNORE keeps a value that is already there, so a store of another "1.x" version is not
    // relabelled with this one.
    Statement &meta = m_db->prepare("INSERT OR IGNORE INTO VeskoStoreMetadata (key, value) VALUES (?1, ?2)");
    meta.bind(1, QStringLiteral("schemaVersion"));
    meta.bind(2, QString::fromLatin1(schemaVersion));
    meta.run();
    // The same statement is used twice, and SQLite refuses new bindings on one that has been
    // stepped and not reset.
    meta.reset();
    meta.bind(1, QStringLiteral("configuration"));
    meta.bind(2, QStringLiteral("VeskoTranscripts-") + m_owner);
    meta.run();
    tx.commit();
}

// Mends two things in one write transaction: ids not in canonical form, together with the
// stylizations that point to them, and usage rows missing for dictations still waiting for upload.
// A second run finds nothing left to change, so it commits nothing.
void TranscriptDatabase::repairStore()
{
    Tx tx(*m_db, true);
    bool changed = false;
    // The whole table is read before the first update, so no row is changed under a running
    // SELECT.
    std::vector<LocalTranscript> transcripts = fetchTranscripts(m_db->prepare("SELECT " TCOLS " FROM LocalTranscript"));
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
        // Skips an id that is no UUID, one already canonical, and one whose canonical form another
        // row holds, as id is UNIQUE. If two rows differ only in spelling and neither is
        // canonical, the first is renamed and the second stays as it is.
        if (!canonical || *canonical == t.id || ids.contains(*canonical))
            continue;
        // The stylizations are moved along with the id; transcriptId is matched exactly, so they
        // would otherwise be lost to the renamed transcript.
        for (qint64 rowId : stylizations.value(t.id)) {
            Statement &u = m_db->prepare("UPDATE LocalStylization SET transcriptId = ?1 WHERE rowid = ?2");
            u.bind(1, *canonical);
            u.bind(2, rowId);
            u.run();
        }
        // Changes the element in the vector as well as the row, because the usage pass below
        // compares these ids.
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
        if (t.pendingUpload && !t.deviceOnly && !t.statsReported && !t.isDeleted() && !usageIds.contains(t.id)) {
            // insertUsage() fails on a duplicate id, so the set is checked before and extended
            // after each insert.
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

// Renames the store's files within their folder and returns the new path of the main file, or
// nothing when there was no store. The companions keep their suffix after the new name, so SQLite
// still finds them beside the moved file. No connection may be open on the store, since it would
// go on using the renamed files.
std::optional<QString> TranscriptDatabase::moveAsideDamagedStore(const QString &ownerUserID,
                                                                 const std::optional<QString> &baseDirectory)
{
    const auto owner = canonicalUuid(ownerUserID);
    if (!owner)
        throw TranscriptStoreError(TranscriptStoreError::Kind::invalidFileName, QStringLiteral("the account id is not a UUID"));
    const QString file = storeDirectory(*owner, baseDirectory) + QLatin1Char('/') + storeFileName();
    // exists() follows links and reports false for one whose target is gone, so links are asked
    // for separately. rename() then moves the link and not its target.
    if (!QFileInfo::exists(file) && !paths::isSymlink(file))
        return std::nullopt;
    // The UTC time down to milliseconds keeps the names of repeated moves apart.
    const QString aside = file + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    // Companions first: a main file without its WAL is a consistent, older store.
    for (const char *suffix : {"-wal", "-shm", ""}) {
        const QByteArray from = QFile::encodeName(file + QLatin1String(suffix));
        const QByteArray to = QFile::encodeName(aside + QLatin1String(suffix));
        if (::access(from.constData(), F_OK) != 0 && !paths::isSymlink(QFile::decodeName(from)))
            continue;
        if (::rename(from.constData(), to.constData()) != 0)
            throw fileError(QStringLiteral("cannot move the store aside"), errno);
    }
    return aside;
}

bool TranscriptDatabase::isDamagedStore(const TranscriptStoreError &error)
{
    // File errors are ruled out first because their code is an errno, and an errno of 11 would
    // read as SQLITE_CORRUPT.
    if (error.kind() != TranscriptStoreError::Kind::container && error.kind() != TranscriptStoreError::Kind::database)
        return false;
    // Extended result codes carry the primary code in the low byte: SQLITE_CORRUPT_VTAB is 267,
    // and 267 & 0xff is 11, SQLITE_CORRUPT.
    const int primary = error.code() & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// --- helpers ---------------------------------------------------------------------------------

QString TranscriptDatabase::now() const { return ThreadSafeISO8601Formatter::format(m_options.clock->wallNow()); }

// Expects a statement that selects TCOLS and has its parameters bound already, and steps it to the
// end. All rows are held in memory, so large reads need a LIMIT in the SQL.
std::vector<LocalTranscript> TranscriptDatabase::fetchTranscripts(Statement &st)
{
    std::vector<LocalTranscript> out;
    while (st.step())
        out.push_back(readTranscript(st));
    return out;
}

std::optional<LocalTranscript> TranscriptDatabase::firstTranscriptWithId(const QString &id)
{
    Statement &st = m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE id = ?1 LIMIT 1");
    st.bind(1, id);
    // Returning on a hit leaves the cached statement on its row until the same SQL is prepared
    // again or resetAll() runs.
    if (st.step())
        return readTranscript(st);
    return std::nullopt;
}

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
    // Must be read before another insert on this connection replaces it. When run() throws, for
    // example on a duplicate id, the record keeps its old rowId.
    record.rowId = sqlite3_last_insert_rowid(m_db->handle());
}

// Finds the row by rowid and not by id, which is what lets repairStore() change the id itself.
// Every column is overwritten, so the record should come from a current read. A rowId that matches
// no row changes nothing and raises no error.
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

// Deletes the stylizations at once but changes the transcript only in memory; the caller has to
// store the record with updateTranscript(), in the same transaction if both are to hold together.
// The row outlives its texts, with its id, times and counts intact.
void TranscriptDatabase::tombstone(LocalTranscript &record)
{
    record.status = QStringLiteral("deleted");
    record.rawText.clear();
    record.cleanText.clear();
    record.pendingUpload = false;
    record.pendingAudioRemoval = true;
    Statement &st = m_db->prepare("DELETE FROM LocalStylization WHERE transcriptId = ?1");
    st.bind(1, record.id);
    st.run();
}

// A plain INSERT: a second row for the same id breaks the UNIQUE rule and throws, so callers check
// first.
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

// An id without a usage row is no error.
void TranscriptDatabase::deleteUsage(const QString &id)
{
    Statement &st = m_db->prepare("DELETE FROM LocalDictationUsage WHERE id = ?1");
    st.bind(1, id);
    st.run();
}

// Returns one snapshot per record, in the order of the input. The stylizations of all records come
// from a single query and are grouped by transcript, which avoids a query for each record.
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
        // Rows with equal createdAt fall back to the rowid, which gives them a fixed order. That
        // order carries over into each group, as rows are appended as they arrive.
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
        // The group is copied and not moved out, so a record that occurs twice in the input gets
        // its stylizations both times.
        if (it != groups.end())
            s.stylizations = *it;
        out.push_back(std::move(s));
    }
    return out;
}

// Pages from newest to oldest by the last row already shown, not by an offset, so rows added on
// top do not shift later pages. beforeKey is compared with createdKey and must therefore be a
// timestampKey() value, not a raw createdAt. Without beforeKey the first page is returned and
// beforeID is ignored.
std::vector<LocalTranscript> TranscriptDatabase::historyPage(const std::optional<QString> &beforeKey,
                                                             const std::optional<QString> &beforeID, qint64 limit)
{
    if (!beforeKey) {
        Statement &st = m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE " VISIBLE
                                      " ORDER BY createdKey DESC, id DESC LIMIT ?1");
        st.bind(1, limit);
        return fetchTranscripts(st);
    }
    // The pair comparison splits rows that share a key. Given (k2, b), (k2, a), (k1, c) and a
    // limit of 1, the page after (k2, b) is (k2, a).
    if (beforeID) {
        Statement &st = m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE " VISIBLE
                                      " AND (createdKey, id) < (?1, ?2) ORDER BY createdKey DESC, id DESC LIMIT ?3");
        st.bind(1, *beforeKey);
        st.bind(2, *beforeID);
        st.bind(3, limit);
        return fetchTranscripts(st);
    }
    // With the key alone, all rows of that key are passed over: in the same example, k2 leads
    // straight to (k1, c).
    Statement &st = m_db->prepare("SELECT " TCOLS " FROM LocalTranscript WHERE " VISIBLE
                                  " AND createdKey < ?1 ORDER BY createdKey DESC, id DESC LIMIT ?2");
    st.bind(1, *beforeKey);
    st.bind(2, limit);
    return fetchTranscripts(st);
}

} // namespace vesko
