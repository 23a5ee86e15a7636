/*
 * Implements the SQLite wrapper: Db owns one connection forced into WAL mode, Stmt owns one
 * prepared statement that is bound by 1-based parameter index and read by 0-based column index,
 * and Transaction brackets work between BEGIN IMMEDIATE and COMMIT, rolling back when destroyed
 * uncommitted. Every failing SQLite call is turned into a DbError that carries the connection's
 * message, so callers never inspect return codes.
 */
#include "db.h"

namespace velunaris::server {

namespace {

[[noreturn]] void fail(sqlite3 *db, const char *what)
{
    // A null connection falls back to the word sqlite instead of asking sqlite3_errmsg for a
    // message.
    throw DbError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "sqlite"));
}

} // namespace

Stmt::Stmt(sqlite3 *db, std::string_view sql) : db_(db)
{
    // Passing the view's size means the SQL text need not be NUL-terminated; only its first
    // statement is compiled, since the tail pointer is not requested.
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
        fail(db_, "préparation SQL");
}

Stmt::~Stmt()
{
    if (stmt_)
        sqlite3_finalize(stmt_);
}

Stmt::Stmt(Stmt &&other) noexcept : db_(other.db_), stmt_(other.stmt_)
{
    // Nulling the source's handle keeps its destructor from finalizing the statement now owned
    // here.
    other.stmt_ = nullptr;
}

Stmt &Stmt::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the bound view may end before the statement
    // runs.
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail(db_, "liaison SQL");
    return *this;
}

Stmt &Stmt::bind(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
        fail(db_, "liaison SQL");
    return *this;
}

Stmt &Stmt::bind(int index, double value)
{
    if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK)
        fail(db_, "liaison SQL");
    return *this;
}

Stmt &Stmt::bindNull(int index)
{
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK)
        fail(db_, "liaison SQL");
    return *this;
}

Stmt &Stmt::bind(int index, const std::optional<std::string> &text)
{
    // An empty optional binds SQL NULL, so a missing value is stored as NULL rather than as empty
    // text or zero.
    return text ? bind(index, std::string_view(*text)) : bindNull(index);
}

Stmt &Stmt::bind(int index, const std::optional<std::int64_t> &value)
{
    return value ? bind(index, *value) : bindNull(index);
}

bool Stmt::step()
{
    const int rc = sqlite3_step(stmt_);
    // SQLITE_ROW and SQLITE_DONE are the only non-error results; anything else, including busy
    // after the timeout, throws.
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(db_, "exécution SQL");
}

void Stmt::run()
{
    while (step()) {
    }
}

bool Stmt::isNull(int column) const
{
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::string Stmt::text(int column) const
{
    const auto *data = sqlite3_column_text(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    // A NULL column gives a null pointer and reads as an empty string; the byte count is taken
    // after the text call so it matches the converted value.
    return data ? std::string(reinterpret_cast<const char *>(data), static_cast<std::size_t>(size)) : std::string();
}

std::optional<std::string> Stmt::optText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

std::int64_t Stmt::integer(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

std::optional<std::int64_t> Stmt::optInteger(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return integer(column);
}

double Stmt::real(int column) const
{
    return sqlite3_column_double(stmt_, column);
}

Db::Db(const std::string &path)
{
    // FULLMUTEX serialises calls on this one connection when several threads share it.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "sqlite";
        // The open call can leave a handle even on failure; it is closed here, and closing a null
        // pointer does nothing.
        sqlite3_close(db_);
        db_ = nullptr;
        throw DbError("ouverture de la base : " + message);
    }
    // A locked database is retried for up to five seconds before a call fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_extended_result_codes(db_, 1);
    execScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
    // The journal mode is read back because setting it does not fail when WAL is unavailable; it
    // just reports another mode, which this check turns into an error.
    auto check = prepare("PRAGMA journal_mode");
    if (!check.step() || check.text(0) != "wal")
        throw DbError("la base ne passe pas en mode WAL");
}

Db::~Db()
{
    // close_v2 defers the actual close until statements still alive are finalized, instead of
    // failing.
    if (db_)
        sqlite3_close_v2(db_);
}

void Db::execScript(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "sqlite";
        sqlite3_free(error);
        throw DbError("SQL : " + message);
    }
}

std::int64_t Db::lastInsertId() const
{
    return sqlite3_last_insert_rowid(db_);
}

int Db::changes() const
{
    return sqlite3_changes(db_);
}

int Db::userVersion()
{
    auto stmt = prepare("PRAGMA user_version");
    return stmt.step() ? static_cast<int>(stmt.integer(0)) : 0;
}

void Db::setUserVersion(int version)
{
    // PRAGMA does not take parameters; the value is an integer of ours.
    const std::string sql = "PRAGMA user_version=" + std::to_string(version);
    execScript(sql.c_str());
}

Transaction::Transaction(Db &db) : db_(db)
{
    // IMMEDIATE takes the write lock at once, so a competing writer waits on the busy timeout here
    // rather than failing part-way through its writes.
    db_.execScript("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    // Errors are swallowed because this destructor may run while another exception is unwinding
    // the stack.
    if (!done_) {
        try {
            db_.execScript("ROLLBACK");
        } catch (...) {
        }
    }
}

void Transaction::commit()
{
    // done_ is set only after COMMIT succeeds; if COMMIT throws, the destructor still attempts a
    // rollback.
    db_.execScript("COMMIT");
    done_ = true;
}

} // namespace velunaris::server
