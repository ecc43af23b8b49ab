/*
 * Wraps SQLite's C interface in owning objects that turn its error codes into
 * TranscriptStoreError. A Connection opens the database, registers the collation and keeps each
 * prepared Statement for reuse; prepare() hands it out reset and without bindings, ready for
 * bind() and then step() or run(). A Transaction begins in its constructor and rolls back in its
 * destructor unless commit() succeeded. Statements belong to their connection and must not be used
 * after it.
 */
#include "sqlite.h"

#include "localrecords.h"

#include <QFile>

#include <sqlite3.h>

namespace vesko::sqlite {

namespace {

// SQLite gives lengths in bytes, so 6 bytes are 3 UTF-16 units.
int collate(void *, int na, const void *a, int nb, const void *b)
{
    // Registered as UTF-16 (native order): SQLite hands us UTF-16 units directly.
    const QStringView va(static_cast<const char16_t *>(a), na / 2);
    const QStringView vb(static_cast<const char16_t *>(b), nb / 2);
    return standardCompare(va, vb);
}

} // namespace

// Collations belong to a single connection, so each one must register it before running SQL that
// names it.
int registerCollation(sqlite3 *db)
{
    return sqlite3_create_collation_v2(db, standardCollation, SQLITE_UTF16_ALIGNED, nullptr, collate, nullptr);
}

Statement::~Statement() { sqlite3_finalize(m_stmt); }

// sqlite3_reset() keeps the bound values, so they are cleared separately. Otherwise a parameter
// left unbound in the next use would silently keep its old value.
void Statement::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

void Statement::bind(int index, const QString &value)
{
    // The length is in bytes, two per unit. SQLITE_TRANSIENT makes SQLite copy the text, so
    // `value` may go away before the statement runs.
    const int rc = sqlite3_bind_text16(m_stmt, index, value.utf16(), int(value.size() * 2), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        throw TranscriptStoreError(TranscriptStoreError::Kind::database, QString::fromUtf8(sqlite3_errmsg(m_db)), rc);
}

void Statement::bind(int index, const std::optional<QString> &value)
{
    if (value)
        bind(index, *value);
    else
        bindNull(index);
}

void Statement::bind(int index, qint64 value)
{
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK)
        throw TranscriptStoreError(TranscriptStoreError::Kind::database, QString::fromUtf8(sqlite3_errmsg(m_db)), rc);
}

void Statement::bind(int index, const std::optional<qint64> &value)
{
    if (value)
        bind(index, *value);
    else
        bindNull(index);
}

void Statement::bindNull(int index) { sqlite3_bind_null(m_stmt, index); }

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The message is copied before the reset, since further calls on the connection may replace
    // it.
    const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
    sqlite3_reset(m_stmt);
    throw TranscriptStoreError(TranscriptStoreError::Kind::database, message, rc);
}

// Steps to the end and ignores rows, for statements run for their effect.
void Statement::run()
{
    while (step()) {
    }
}

QString Statement::text(int column) const
{
    const void *data = sqlite3_column_text16(m_stmt, column);
    if (!data)
        return QString();
    // The byte count is asked for after the text: fetching as UTF-16 may convert the value, and
    // the size must be that of the converted form.
    return QString(reinterpret_cast<const QChar *>(data), sqlite3_column_bytes16(m_stmt, column) / 2);
}

// Avoids the copy made by text(). The view points into SQLite's memory and ends with the next step
// or reset of the statement, or a conversion of the column.
QStringView Statement::textView(int column) const
{
    const void *data = sqlite3_column_text16(m_stmt, column);
    if (!data)
        return QStringView();
    return QStringView(static_cast<const char16_t *>(data), sqlite3_column_bytes16(m_stmt, column) / 2);
}

// Keeps NULL apart from an empty text, and must look at the type before text() can convert the
// value.
std::optional<QString> Statement::optionalText(int column) const
{
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
        return std::nullopt;
    return text(column);
}

// A NULL column reads as 0 here; optionalInteger() tells the two apart.
qint64 Statement::integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

std::optional<qint64> Statement::optionalInteger(int column) const
{
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
        return std::nullopt;
    return integer(column);
}

Connection::Connection(const QString &path)
{
    // Without the allocation statistics SQLite takes no global lock per allocation. This only
    // succeeds before the library is first used and is harmless afterwards.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
    const QByteArray native = QFile::encodeName(path);
    const int rc = sqlite3_open_v2(native.constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                   nullptr);
    // SQLite usually returns a handle even when opening fails, and it has to be closed. The
    // destructor doesn't run after a throwing constructor, so this is done here, once the message
    // has been read.
    if (rc != SQLITE_OK) {
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw TranscriptStoreError(TranscriptStoreError::Kind::container, message, rc);
    }
    sqlite3_extended_result_codes(m_db, 1);
    registerCollation(m_db);
}

Connection::~Connection()
{
    // The statements are finalized first, because an open statement would keep the database alive
    // beyond sqlite3_close_v2().
    m_statements.clear();
    if (m_db)
        sqlite3_close_v2(m_db);
}

// Compiles `sql` on first use and returns the same Statement afterwards. Asking again for one
// whose rows are still being read resets it and ends that reading.
Statement &Connection::prepare(const char *sql)
{
    auto it = m_statements.find(sql);
    if (it != m_statements.end()) {
        it->second->reset();
        return *it->second;
    }
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, "prepare");
    auto [inserted, ok] = m_statements.emplace(sql, std::make_unique<Statement>(m_db, stmt));
    return *inserted->second;
}

void Connection::resetAll()
{
    for (auto &[sql, statement] : m_statements)
        statement->reset();
}

void Connection::exec(const char *sql)
{
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, "exec");
}

qint64 Connection::changes() const { return sqlite3_changes64(m_db); }

void Connection::fail(int code, const char *context) const
{
    throw TranscriptStoreError(TranscriptStoreError::Kind::database,
                               QStringLiteral("%1: %2").arg(QLatin1String(context), QString::fromUtf8(sqlite3_errmsg(m_db))),
                               code);
}

Transaction::Transaction(Connection &connection, bool write)
    : m_connection(connection)
{
    // A write transaction takes the write lock at the start. A plain BEGIN would take it at the
    // first write, which can fail after reads if another connection has written meanwhile.
    m_connection.prepare(write ? "BEGIN IMMEDIATE" : "BEGIN").run();
}

Transaction::~Transaction()
{
    if (!m_done) {
        try {
            // Ends reads still open on the connection, so that none is left running across the
            // rollback. Errors must not leave a destructor, hence the catch.
            m_connection.resetAll();
            m_connection.prepare("ROLLBACK").run();
        } catch (...) {
            // A failed rollback leaves SQLite to roll back on its own; nothing else to do here.
        }
    }
}

void Transaction::commit()
{
    // A statement still being stepped could make COMMIT fail or keep its read lock afterwards, so
    // all are reset first. Text views taken from them end here.
    m_connection.resetAll();
    m_connection.prepare("COMMIT").run();
    // Set only after COMMIT has succeeded. If it throws, the flag stays false and the destructor
    // rolls back.
    m_done = true;
}

} // namespace vesko::sqlite
