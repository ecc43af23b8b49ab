#pragma once
// A thin layer over libsqlite3 for the transcript store: prepared statements cached per
// connection, every value bound (never joined into SQL), one transaction per operation that
// rolls back unless committed, and the "localized standard" collation.
//
//   sqlite::Statement &st = db.prepare("SELECT id FROM LocalTranscript WHERE id = ?1");
//   st.bind(1, id);
//   while (st.step()) ... st.text(0) ...

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace vesko {

/// An error of the transcript store: the SQLite result code (0 when the error is not SQLite's)
/// and the text that goes with it.
class TranscriptStoreError : public std::runtime_error {
public:
    enum class Kind { invalidFileName, fileSystem, container, database, audioRemoval };
    TranscriptStoreError(Kind kind, const QString &message, int code = 0)
        : std::runtime_error(message.toStdString())
        , m_kind(kind)
        , m_code(code)
    {
    }
    Kind kind() const { return m_kind; }
    int code() const { return m_code; }

private:
    Kind m_kind;
    int m_code;
};

namespace sqlite {

/// Name of the collation that implements standardCompare().
inline constexpr const char *standardCollation = "VESKO_STANDARD";

/// Registers the collation on a connection (every connection that touches the store's
/// indexes needs it, also tools and tests that write fixtures).
int registerCollation(sqlite3 *db);

class Statement {
public:
    Statement(sqlite3 *db, sqlite3_stmt *stmt)
        : m_db(db)
        , m_stmt(stmt)
    {
    }
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    /// Resets the statement and clears its bindings; prepare() does this for you.
    void reset();
    void bind(int index, const QString &value);
    void bind(int index, const std::optional<QString> &value);
    void bind(int index, qint64 value);
    void bind(int index, const std::optional<qint64> &value);
    void bind(int index, bool value) { bind(index, qint64(value ? 1 : 0)); }
    void bindNull(int index);
    /// True while a row is available; false when done. Throws on error.
    bool step();
    /// Runs the statement to its end.
    void run();

    QString text(int column) const;
    /// The column's text without a copy; valid until the next step() or reset().
    QStringView textView(int column) const;
    std::optional<QString> optionalText(int column) const;
    qint64 integer(int column) const;
    std::optional<qint64> optionalInteger(int column) const;
    bool flag(int column) const { return integer(column) != 0; }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt;
};

class Connection {
public:
    /// Opens `path` read-write (created when missing), never following a symbolic link.
    explicit Connection(const QString &path);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    /// A cached statement for `sql`, reset and unbound.
    Statement &prepare(const char *sql);
    /// Resets every cached statement, so that none holds a read open.
    void resetAll();
    /// Runs SQL text without parameters (schema and pragmas only).
    void exec(const char *sql);
    qint64 changes() const;
    sqlite3 *handle() const { return m_db; }
    [[noreturn]] void fail(int code, const char *context) const;

private:
    sqlite3 *m_db = nullptr;
    std::map<std::string, std::unique_ptr<Statement>> m_statements;
};

/// BEGIN IMMEDIATE (a write: the lock is taken up front) or BEGIN (a read: one consistent view
/// across statements) on construction; ROLLBACK in the destructor unless commit() ran.
class Transaction {
public:
    Transaction(Connection &connection, bool write);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Connection &m_connection;
    bool m_done = false;
};

} // namespace sqlite
} // namespace vesko
