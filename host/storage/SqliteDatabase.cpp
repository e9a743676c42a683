// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/storage/SqliteDatabase.h"

#include <sqlite3.h>

namespace host {

// Runs the storage's SQL on one SQLite connection. The connection keeps one prepared statement per
// SQL text, hands it out reset, and notes it so that idle() can reset what was used. Values go in
// through chained bind calls; rows come out through step() and the column readers, while run()
// executes a write and keeps its change count. The connection is opened without SQLite's own
// mutex, so it and its statements serve one thread at a time.
class SqliteDatabase::Statement final : public SqlStatement {
public:
    Statement(sqlite3* db, const std::string& sql) : db_(db)
    {
        if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) !=
            SQLITE_OK)
            throw StorageError(std::string("cannot prepare statement: ") + sqlite3_errmsg(db));
    }
    ~Statement() override { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void reset()
    {
        sqlite3_reset(stmt_);
        // A reset alone keeps the old values; cleared, a parameter left unbound reads as NULL, not
        // as the last caller's value.
        sqlite3_clear_bindings(stmt_);
    }

    SqlStatement& bind(int index, std::int64_t value) override
    {
        return check(sqlite3_bind_int64(stmt_, index, value));
    }
    SqlStatement& bindReal(int index, double value) override
    {
        return check(sqlite3_bind_double(stmt_, index, value));
    }
    SqlStatement& bindText(int index, std::string_view text) override
    {
        // SQLite copies the bytes during the call, so the view need not outlive it.
        return check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                       SQLITE_TRANSIENT));
    }
    SqlStatement& bindBlob(int index, std::string_view bytes) override
    {
        return check(
            sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    }

    bool step() override
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw StorageError(std::string("database error: ") + sqlite3_errmsg(db_));
    }
    bool run() override
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
            // SQLite keeps this count per connection and the next write replaces it, so the
            // statement holds its own copy.
            changes_ = sqlite3_changes(db_);
            return true;
        }
        changes_ = 0;
        // The low byte is the primary code: a unique violation may arrive as 2067, and 2067 & 0xFF
        // is 19, SQLITE_CONSTRAINT. Callers get false for a refused row and an exception for other
        // errors.
        if ((rc & 0xFF) == SQLITE_CONSTRAINT)
            return false;
        throw StorageError(std::string("database error: ") + sqlite3_errmsg(db_));
    }
    std::int64_t changes() const override { return changes_; }

    bool isNull(int column) const override
    {
        return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
    }
    std::int64_t integer(int column) const override { return sqlite3_column_int64(stmt_, column); }
    double real(int column) const override { return sqlite3_column_double(stmt_, column); }
    std::string text(int column) const override { return blob(column); }
    std::string blob(int column) const override
    {
        // NULL and a zero-length value both give a null pointer here and so an empty string;
        // isNull() tells them apart.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
        return data
            ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
            : std::string();
    }

private:
    SqlStatement& check(int rc)
    {
        if (rc != SQLITE_OK)
            throw StorageError(std::string("cannot bind value: ") + sqlite3_errmsg(db_));
        return *this;
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    std::int64_t changes_ = 0;
};

SqliteDatabase::SqliteDatabase(const std::filesystem::path& file, bool create)
{
    // SQLite's memory statistics take one lock for the whole process on every
    // allocation; nothing reads them, and with sessions on every core that lock
    // was the busiest in a storm of sign-ins. Only possible before SQLite's
    // first use; later it changes nothing.
    [[maybe_unused]] static const int kUnmetered = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    const int flags =
        SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and has to be
        // closed.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw StorageError("cannot open " + file.string() + ": " + message);
    }
    sqlite3_busy_timeout(db_, 10000);
    try {
        // Foreign key enforcement is a setting of the connection, not of the file; without it
        // here, deletes would not cascade.
        exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON");
    } catch (...) {
        // The destructor does not run when the constructor throws.
        sqlite3_close(db_);
        throw;
    }
}

void backupSqliteDatabase(const std::filesystem::path& file, const std::filesystem::path& target)
{
    const SqliteDatabase source(file, false);
    sqlite3* copy = nullptr;
    const auto failed = [&](const std::string& what) {
        const std::string message = copy ? sqlite3_errmsg(copy) : "out of memory";
        sqlite3_close(copy);
        return StorageError("cannot copy " + file.string() + " to " + target.string() + ": " +
                            (what.empty() ? message : what));
    };
    if (sqlite3_open_v2(target.c_str(), &copy,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE,
                        nullptr) != SQLITE_OK)
        throw failed({});
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", source.handle(), "main");
    if (!backup)
        throw failed({});
    // All pages in one step: one read transaction of the source, so one moment of it.
    int step = SQLITE_OK;
    for (int attempt = 0; attempt < 100; ++attempt) {
        step = sqlite3_backup_step(backup, -1);
        if (step != SQLITE_BUSY && step != SQLITE_LOCKED)
            break;
        sqlite3_sleep(100);
    }
    // Finishing releases the backup before either connection closes. It can report success after a
    // step that ended busy or locked, so the step's own result is checked too.
    const int finished = sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE || finished != SQLITE_OK)
        throw failed(sqlite3_errstr(step != SQLITE_DONE ? step : finished));
    sqlite3_close(copy);
}

SqliteDatabase::~SqliteDatabase()
{
    // SQLite refuses to close a connection that still has unfinalized statements.
    statements_.clear();
    sqlite3_close(db_);
}

// The same text gives the same statement, so preparing it again ends a read still stepping through
// it.
SqlStatement& SqliteDatabase::prepare(const std::string& sql)
{
    auto it = statements_.find(sql);
    if (it == statements_.end())
        it = statements_.emplace(sql, std::make_unique<Statement>(db_, sql)).first;
    it->second->reset();
    used_.push_back(it->second.get());
    return *it->second;
}

void SqliteDatabase::exec(const std::string& script)
{
    char* error = nullptr;
    if (sqlite3_exec(db_, script.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw StorageError("database error: " + message);
    }
}

void SqliteDatabase::begin()
{
    // Takes the write lock at once, so what the transaction reads cannot be changed by another
    // writer before it writes.
    exec("BEGIN IMMEDIATE");
}
void SqliteDatabase::beginSnapshot()
{
    // Takes no write lock; the snapshot begins with the first read.
    exec("BEGIN");
}
void SqliteDatabase::idle() noexcept
{
    // A statement left in mid-read would keep its read transaction open, and with it an old view
    // of the database.
    for (auto* statement : used_)
        statement->reset();
    used_.clear();
}
void SqliteDatabase::commit()
{
    exec("COMMIT");
}
void SqliteDatabase::rollback() noexcept
{
    // The result is ignored because SQLite may already have rolled back by itself after an error.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace host
