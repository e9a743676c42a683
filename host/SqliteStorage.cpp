/*
 * Keeps accounts, articles, read marks and settings in one SQLite database, through a connection
 * that the SqliteStorage object owns until its destructor closes it. open() sets the connection up
 * and then brings the schema to the current version, so the other methods can count on the newest
 * tables. They compile their SQL into a local Statement, which is finalized when it goes out of
 * scope. addAccount, createArticle and deleteArticle wrap their several statements in a
 * Transaction, where leaving before commit() undoes everything. Database failures become
 * StorageError; duplicates and missing rows come back as false or an empty optional.
 */
#include "host/SqliteStorage.h"

#include <sqlite3.h>

#include <string>

namespace host {

using protocol::ArticleRecord;

// Owns one compiled statement and finalizes it on destruction. Parameters are bound from index 1,
// while result columns are read from index 0. There is no reset, so a statement serves one
// execution and a new one is prepared for the next.
class SqliteStorage::Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw StorageError(std::string("cannot prepare statement: ") + sqlite3_errmsg(db));
    }
    Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_)
    {
        // The source must let go of the handle, or both destructors would finalize the same
        // statement; finalizing null is a harmless no-op.
        other.stmt_ = nullptr;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }

    Statement& bind(int index, std::string_view text)
    {
        // SQLite copies the text during the call, so a temporary such as the result of
        // std::to_string may be bound. The length is given because a string_view need not end in a
        // zero byte.
        check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bindBlob(int index, const void* data, std::size_t size)
    {
        check(sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, std::int64_t value)
    {
        check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }

    // True while a row is available.
    bool step()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw StorageError(std::string("database error: ") + sqlite3_errmsg(db_));
    }
    // Runs a change; false when it violated a constraint (e.g. a duplicate name).
    bool run()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE)
            return true;
        // The low byte is the primary result code, so extended codes count too: a unique
        // violation, 2067, gives 2067 & 0xFF = 19, which is SQLITE_CONSTRAINT.
        if ((rc & 0xFF) == SQLITE_CONSTRAINT)
            return false;
        throw StorageError(std::string("database error: ") + sqlite3_errmsg(db_));
    }
    // Rows touched by the latest completed change on the whole connection, not by this statement
    // in particular, so it must be read before another change runs. Rows removed by a foreign key
    // cascade are not counted.
    int changes() const { return sqlite3_changes(db_); }
    sqlite3_stmt* handle() const { return stmt_; }

    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string blob(int column) const
    {
        // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come
        // back as an empty string; isNull tells them apart. The bytes are copied because the
        // pointer is valid only until the next step or finalize.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
        return data
            ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
            : std::string();
    }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            throw StorageError(std::string("cannot bind value: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Commits on commit(), rolls back when left early (an exception or a refusal).
class SqliteStorage::Transaction {
public:
    // IMMEDIATE takes the write lock at the start, so what is read inside the transaction cannot
    // be changed by another process before the commit. If BEGIN throws, the destructor does not
    // run and nothing is rolled back.
    explicit Transaction(SqliteStorage& s) : s_(s) { s_.exec("BEGIN IMMEDIATE"); }
    ~Transaction()
    {
        if (!done_)
            sqlite3_exec(s_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit()
    {
        s_.exec("COMMIT");
        done_ = true;
    }

private:
    SqliteStorage& s_;
    bool done_ = false;
};

namespace {

// The schema as the first release made it; later versions are reached by the
// migrations below, so a new database and an upgraded one end up alike.
constexpr const char* kFirstSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS accounts(
  name TEXT PRIMARY KEY,
  password_hash TEXT NOT NULL DEFAULT '',
  editor INTEGER NOT NULL,
  sysop INTEGER NOT NULL,
  class TEXT NOT NULL,
  os_user TEXT NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS accounts_os_user ON accounts(os_user) WHERE os_user <> '';
CREATE TABLE IF NOT EXISTS account_keys(
  account TEXT NOT NULL REFERENCES accounts(name) ON DELETE CASCADE,
  key TEXT NOT NULL,
  PRIMARY KEY(account, key)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS classes(name TEXT PRIMARY KEY COLLATE NOCASE);
CREATE TABLE IF NOT EXISTS keys(name TEXT PRIMARY KEY COLLATE NOCASE);
CREATE TABLE IF NOT EXISTS articles(
  number INTEGER PRIMARY KEY,
  record BLOB NOT NULL,
  owner TEXT NOT NULL,
  rtf BLOB,
  plain BLOB,
  attachment INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS reads(
  account TEXT NOT NULL,
  number INTEGER NOT NULL REFERENCES articles(number) ON DELETE CASCADE,
  PRIMARY KEY(account, number)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS settings(
  account TEXT NOT NULL,
  key TEXT NOT NULL,
  value BLOB NOT NULL,
  PRIMARY KEY(account, key)) WITHOUT ROWID;
INSERT OR IGNORE INTO meta(key, value) VALUES('schema', '1');
)sql";

// Version 1 had no article ids: the present articles take their numbers, and new
// ones count on from the highest number ever given.
constexpr const char* kMigrateFrom1 = R"sql(
ALTER TABLE articles ADD COLUMN id INTEGER NOT NULL DEFAULT 0;
UPDATE articles SET id = number;
CREATE UNIQUE INDEX articles_id ON articles(id);
INSERT INTO meta(key, value) SELECT 'last_id', MAX(
  COALESCE((SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'last_number'), 0),
  COALESCE((SELECT MAX(number) FROM articles), 0));
UPDATE meta SET value = '2' WHERE key = 'schema';
)sql";

// Version 3: the numbers freed below the counter, so that the lowest free one
// is found at once after the counter has reached the last number; live articles
// counted per owner.
constexpr const char* kMigrateFrom2 = R"sql(
CREATE TABLE free_numbers(number INTEGER PRIMARY KEY);
INSERT OR IGNORE INTO meta(key, value) VALUES('last_number', '0');
UPDATE meta SET value = CAST(MAX(CAST(value AS INTEGER),
                                 (SELECT COALESCE(MAX(number), 0) FROM articles)) AS TEXT)
  WHERE key = 'last_number';
WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 32767)
INSERT INTO free_numbers(number)
  SELECT x FROM n
  WHERE x <= (SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'last_number')
    AND x NOT IN (SELECT number FROM articles);
CREATE INDEX articles_owner ON articles(owner);
)sql";

// A new schema version needs this number raised together with a new step in migrate().
constexpr int kSchemaVersion = 3;

std::string recordBlob(const ArticleRecord& record)
{
    const auto bytes = protocol::encode(record);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

ArticleRecord recordFromBlob(const std::string& blob)
{
    auto decoded = protocol::decodeArticleRecord(
        {reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()});
    if (!decoded)
        throw StorageError("damaged article record in the database");
    return *decoded;
}

}  // namespace

std::unique_ptr<SqliteStorage> SqliteStorage::open(const std::filesystem::path& file, bool create)
{
    sqlite3* db = nullptr;
    // Without create a missing file is an error instead of a new empty database. NOMUTEX leaves
    // out SQLite's locking of the connection, so two threads must not use one storage at the same
    // time.
    const int flags =
        SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw StorageError("cannot open " + file.string() + ": " + message);
    }
    std::unique_ptr<SqliteStorage> storage(new SqliteStorage(db));
    // Set first, so that the statements below already wait up to 10 seconds for another process's
    // lock instead of failing at once.
    sqlite3_busy_timeout(db, 10000);
    storage->exec("PRAGMA journal_mode=WAL");
    storage->exec("PRAGMA synchronous=FULL");
    // Off by default and set per connection; the ON DELETE CASCADE clauses depend on it. It has no
    // effect inside a transaction, so it stands before migrate().
    storage->exec("PRAGMA foreign_keys=ON");
    if (create)
        storage->exec(kFirstSchema);
    storage->migrate(file);
    return storage;
}

// Gives 0 for a file without a meta table or version row, which migrate() refuses as not a host
// database.
int SqliteStorage::schemaVersion()
{
    auto table = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
    if (!table.step())
        return 0;
    auto q = prepare("SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'schema'");
    return q.step() ? static_cast<int>(q.integer(0)) : 0;
}

// Brings a database made by an earlier release up to the current schema, in one
// transaction, so a failed upgrade leaves it as it was.
void SqliteStorage::migrate(const std::filesystem::path& file)
{
    if (schemaVersion() == kSchemaVersion)
        return;
    Transaction tx(*this);
    const int version = schemaVersion();  // again: another process may have upgraded it
    if (version < 1)
        throw StorageError(file.string() + " is not a Quillpost host database");
    if (version > kSchemaVersion)
        throw StorageError(file.string() + " was made by a newer quillpost-host");
    // The steps build on each other: version 1 runs both blocks, version 2 only the second.
    if (version < 2)
        exec(kMigrateFrom1);
    if (version < 3) {
        // With the counter at 5 and articles 1 and 3, the numbers 2, 4 and 5 become free; higher
        // ones are left for the counter to give out.
        exec(kMigrateFrom2);
        // Names differing only in letter case are refused from now on; a database
        // that already holds such a pair keeps working without the index.
        sqlite3_exec(db_,
                     "CREATE UNIQUE INDEX accounts_name_nocase ON accounts(name COLLATE NOCASE)",
                     nullptr, nullptr, nullptr);
    }
    prepare("UPDATE meta SET value = ? WHERE key = 'schema'")
        .bind(1, std::to_string(kSchemaVersion))
        .run();
    tx.commit();
}

SqliteStorage::SqliteStorage(sqlite3* db) : db_(db)
{
}
SqliteStorage::~SqliteStorage()
{
    sqlite3_close(db_);
}

SqliteStorage::Statement SqliteStorage::prepare(const char* sql)
{
    return Statement(db_, sql);
}

void SqliteStorage::exec(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw StorageError("database error: " + message);
    }
}

bool SqliteStorage::addAccount(const Account& account)
{
    Transaction tx(*this);
    // Checked here because a database that already holds names differing only in case lacks the
    // unique index that would refuse another.
    if (prepare("SELECT 1 FROM accounts WHERE name = ? COLLATE NOCASE")
            .bind(1, account.name)
            .step())
        return false;
    if (!prepare("INSERT INTO accounts(name, password_hash, editor, sysop, class, os_user) "
                 "VALUES(?, ?, ?, ?, ?, ?)")
             .bind(1, account.name)
             .bind(2, account.passwordHash)
             .bind(3, std::int64_t{account.editor})
             .bind(4, std::int64_t{account.sysop})
             .bind(5, account.className)
             .bind(6, account.osUser)
             .run())
        return false;
    for (const auto& key : account.keys)
        prepare("INSERT OR IGNORE INTO account_keys(account, key) VALUES(?, ?)")
            .bind(1, account.name)
            .bind(2, key)
            .run();
    tx.commit();
    return true;
}

std::optional<Account> SqliteStorage::accountWhere(const char* sql, std::string_view value)
{
    auto q = prepare(sql);
    q.bind(1, value);
    // account() uses the value twice, accountForOsUser() once; binding a parameter the SQL does
    // not have would throw.
    if (sqlite3_bind_parameter_count(q.handle()) > 1)
        q.bind(2, value);
    if (!q.step())
        return std::nullopt;
    Account a;
    a.name = q.blob(0);
    a.passwordHash = q.blob(1);
    a.editor = q.integer(2) != 0;
    a.sysop = q.integer(3) != 0;
    a.className = q.blob(4);
    a.osUser = q.blob(5);
    auto keys = prepare("SELECT key FROM account_keys WHERE account = ? ORDER BY key");
    // Uses the stored name, not the caller's spelling, because account_keys compares names by
    // exact case.
    keys.bind(1, a.name);
    while (keys.step())
        a.keys.push_back(keys.blob(0));
    return a;
}

std::optional<Account> SqliteStorage::account(std::string_view name)
{
    // An exact match sorts first: with both Ann and ann stored, asking for ann gives ann 1 and Ann
    // 0, so LIMIT 1 keeps ann.
    return accountWhere("SELECT name, password_hash, editor, sysop, class, os_user FROM accounts "
                        "WHERE name = ? COLLATE NOCASE ORDER BY name = ? DESC LIMIT 1",
                        name);
}

std::optional<Account> SqliteStorage::accountForOsUser(std::string_view osUser)
{
    // An empty os_user marks an account without one, and many accounts may have it, so it must not
    // match.
    if (osUser.empty())
        return std::nullopt;
    return accountWhere("SELECT name, password_hash, editor, sysop, class, os_user FROM accounts "
                        "WHERE os_user = ?",
                        osUser);
}

bool SqliteStorage::setPasswordHash(std::string_view name, std::string_view hash)
{
    auto q = prepare("UPDATE accounts SET password_hash = ? WHERE name = ? COLLATE NOCASE");
    q.bind(1, hash).bind(2, name).run();
    return q.changes() == 1;
}

// False for a duplicate; classes and keys ignore ASCII case, so news is refused once News is
// there.
bool SqliteStorage::addName(const char* sql, std::string_view name)
{
    return prepare(sql).bind(1, name).run();
}

std::vector<std::string> SqliteStorage::names(const char* sql)
{
    std::vector<std::string> out;
    auto q = prepare(sql);
    while (q.step())
        out.push_back(q.blob(0));
    return out;
}

bool SqliteStorage::addClass(std::string_view name)
{
    return addName("INSERT INTO classes(name) VALUES(?)", name);
}
std::vector<std::string> SqliteStorage::classes()
{
    return names("SELECT name FROM classes ORDER BY name");
}
bool SqliteStorage::addKey(std::string_view name)
{
    return addName("INSERT INTO keys(name) VALUES(?)", name);
}
std::vector<std::string> SqliteStorage::keys()
{
    return names("SELECT name FROM keys ORDER BY name");
}

namespace {
// articleAt() reads these columns by position, so both must change together. The texts are only
// tested for NULL, which keeps them out of the list.
constexpr const char* kArticleColumns =
    "SELECT id, record, owner, rtf IS NOT NULL, plain IS NOT NULL, attachment FROM articles ";
}

StoredArticle SqliteStorage::articleAt(const Statement& q)
{
    StoredArticle a;
    a.id = q.integer(0);
    a.record = recordFromBlob(q.blob(1));
    a.owner = q.blob(2);
    a.hasRichText = q.integer(3) != 0;
    a.hasPlainText = q.integer(4) != 0;
    a.hasAttachment = q.integer(5) != 0;
    return a;
}

std::int64_t SqliteStorage::changeStamp()
{
    // data_version moves when another connection commits but not for this one's own changes, which
    // total_changes64 covers.
    auto q = prepare("PRAGMA data_version");
    q.step();
    // Both counters only grow; their sum changes whenever either does.
    return q.integer(0) + static_cast<std::int64_t>(sqlite3_total_changes64(db_));
}

ArticleList SqliteStorage::articles()
{
    // Taken before the query: a change arriving in between leaves an old stamp on a newer list,
    // which costs one more reload instead of serving a stale list.
    const auto stamp = changeStamp();
    if (articlesStamp_ == stamp)
        return articlesCache_;
    auto out = std::make_shared<std::vector<StoredArticle>>();
    auto q = prepare((std::string(kArticleColumns) + "ORDER BY number").c_str());
    while (q.step())
        out->push_back(articleAt(q));
    articlesCache_ = std::move(out);
    articlesStamp_ = stamp;
    return articlesCache_;
}

std::optional<StoredArticle> SqliteStorage::article(ArticleNumber number)
{
    auto q = prepare((std::string(kArticleColumns) + "WHERE number = ?").c_str());
    q.bind(1, std::int64_t{number});
    if (!q.step())
        return std::nullopt;
    return articleAt(q);
}

Creation SqliteStorage::createArticle(ArticleRecord record, std::string_view owner,
                                      std::size_t ownerLimit)
{
    // All reads and writes below share one transaction, so two processes cannot take the same
    // number, and a refusal also undoes the counter.
    Transaction tx(*this);
    Creation created;
    // A limit of 0 means no limit; with a limit of 3, an owner with 3 articles present is refused.
    if (ownerLimit > 0) {
        auto count = prepare("SELECT COUNT(*) FROM articles WHERE owner = ?");
        count.bind(1, owner).step();
        if (static_cast<std::uint64_t>(count.integer(0)) >= ownerLimit) {
            created.result = Creation::Result::OwnerLimit;
            return created;
        }
    }
    // Numbers count up, so a deleted article's number is not given again soon;
    // once the counter has reached the last number, the lowest free one is used.
    auto counter = prepare("SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'last_number'");
    counter.step();
    std::int64_t number = counter.integer(0) + 1;
    if (number <= kMaxArticleNumber) {
        prepare("UPDATE meta SET value = ? WHERE key = 'last_number'")
            .bind(1, std::to_string(number))
            .run();
    } else {
        auto lowest = prepare("SELECT MIN(number) FROM free_numbers");
        lowest.step();
        // MIN over an empty table still yields one row, holding NULL, so the row itself proves
        // nothing.
        if (lowest.isNull(0))
            return created;
        number = lowest.integer(0);
        prepare("DELETE FROM free_numbers WHERE number = ?").bind(1, number).run();
    }
    // The encoded record carries its number too, so it is set before recordBlob runs.
    record.Number = static_cast<ArticleNumber>(number);
    std::int64_t id = 0;
    {
        // Ids are not reused, unlike numbers: with last_id 12 and 9 as the highest id present, the
        // new one is 13.
        auto q = prepare("SELECT MAX(COALESCE((SELECT CAST(value AS INTEGER) FROM meta WHERE key = "
                         "'last_id'), 0), COALESCE((SELECT MAX(id) FROM articles), 0)) + 1");
        q.step();
        id = q.integer(0);
    }
    if (!prepare("INSERT INTO articles(number, id, record, owner) VALUES(?, ?, ?, ?)")
             .bind(1, number)
             .bind(2, id)
             .bind(3, recordBlob(record))
             .bind(4, owner)
             .run())
        return created;
    prepare("INSERT INTO meta(key, value) VALUES('last_id', ?) "
            "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
        .bind(1, std::to_string(id))
        .run();
    tx.commit();
    created.result = Creation::Result::Created;
    created.number = record.Number;
    return created;
}

// SQLite counts matched rows even when the content is the same, so false means there is no such
// article.
bool SqliteStorage::updateRecord(const ArticleRecord& record)
{
    auto q = prepare("UPDATE articles SET record = ? WHERE number = ?");
    q.bind(1, recordBlob(record)).bind(2, std::int64_t{record.Number}).run();
    return q.changes() == 1;
}

bool SqliteStorage::deleteArticle(ArticleNumber number)
{
    Transaction tx(*this);
    // The cascade also drops the read marks, so a later article given the same number starts
    // unread.
    auto q = prepare("DELETE FROM articles WHERE number = ?");
    q.bind(1, std::int64_t{number}).run();
    if (q.changes() != 1)
        return false;
    prepare("INSERT OR IGNORE INTO free_numbers(number) VALUES(?)")
        .bind(1, std::int64_t{number})
        .run();
    tx.commit();
    return true;
}

bool SqliteStorage::setColumn(const char* sql, ArticleNumber number, std::string_view value)
{
    auto q = prepare(sql);
    q.bindBlob(1, value.data(), value.size()).bind(2, std::int64_t{number}).run();
    return q.changes() == 1;
}

std::optional<std::string> SqliteStorage::blobColumn(const char* sql, ArticleNumber number)
{
    auto q = prepare(sql);
    q.bind(1, std::int64_t{number});
    // A missing article and a column never set both give an empty optional; a stored empty text
    // gives an empty string.
    if (!q.step() || q.isNull(0))
        return std::nullopt;
    return q.blob(0);
}

bool SqliteStorage::setRichText(ArticleNumber number, std::string_view rtf)
{
    return setColumn("UPDATE articles SET rtf = ? WHERE number = ?", number, rtf);
}
std::optional<std::string> SqliteStorage::richText(ArticleNumber number)
{
    return blobColumn("SELECT rtf FROM articles WHERE number = ?", number);
}
bool SqliteStorage::setPlainText(ArticleNumber number, std::string_view text)
{
    return setColumn("UPDATE articles SET plain = ? WHERE number = ?", number, text);
}
std::optional<std::string> SqliteStorage::plainText(ArticleNumber number)
{
    return blobColumn("SELECT plain FROM articles WHERE number = ?", number);
}

// Records only the flag; the attachment's bytes are not kept in the database.
bool SqliteStorage::setAttachmentStored(ArticleNumber number, bool stored)
{
    auto q = prepare("UPDATE articles SET attachment = ? WHERE number = ?");
    q.bind(1, std::int64_t{stored}).bind(2, std::int64_t{number}).run();
    return q.changes() == 1;
}

void SqliteStorage::markRead(std::string_view account, ArticleNumber number)
{
    // A repeated mark is ignored, and one for a missing article fails the foreign key, which run()
    // reports as false and is dropped here.
    prepare("INSERT OR IGNORE INTO reads(account, number) VALUES(?, ?)")
        .bind(1, account)
        .bind(2, std::int64_t{number})
        .run();
}

std::set<ArticleNumber> SqliteStorage::readArticles(std::string_view account)
{
    std::set<ArticleNumber> out;
    auto q = prepare("SELECT number FROM reads WHERE account = ?");
    q.bind(1, account);
    while (q.step())
        out.insert(static_cast<ArticleNumber>(q.integer(0)));
    return out;
}

std::optional<std::string> SqliteStorage::setting(std::string_view account, std::string_view key)
{
    auto q = prepare("SELECT value FROM settings WHERE account = ? AND key = ?");
    q.bind(1, account).bind(2, key);
    if (!q.step())
        return std::nullopt;
    return q.blob(0);
}

SettingsUsage SqliteStorage::settingsUsage(std::string_view account)
{
    // LENGTH counts characters in text but bytes in a blob, hence the cast: key café with a
    // 10-byte value counts 5 + 10 = 15. Without settings SUM is NULL and becomes 0.
    auto q = prepare("SELECT COUNT(*), COALESCE(SUM(LENGTH(CAST(key AS BLOB)) + LENGTH(value)), 0) "
                     "FROM settings "
                     "WHERE account = ?");
    q.bind(1, account);
    q.step();
    return {static_cast<std::size_t>(q.integer(0)), static_cast<std::uint64_t>(q.integer(1))};
}

bool SqliteStorage::setSetting(std::string_view account, std::string_view key,
                               std::string_view value)
{
    // The value is bound as a blob so that settingsUsage() counts its bytes.
    return prepare("INSERT INTO settings(account, key, value) VALUES(?, ?, ?) "
                   "ON CONFLICT(account, key) DO UPDATE SET value = excluded.value")
        .bind(1, account)
        .bind(2, key)
        .bindBlob(3, value.data(), value.size())
        .run();
}

}  // namespace host
