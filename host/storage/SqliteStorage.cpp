// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/storage/SqliteStorage.h"

#include "host/storage/SqliteDatabase.h"

#include <sqlite3.h>

#include <string>
#include <tuple>
#include <vector>

namespace host {

using protocol::ArticleRecord;

namespace {

// The schema a new database is made with, whole. Earlier versions are upgraded
// to it by the steps below, so this and an upgraded database have one shape (the
// storage suite compares them). Setting keys are kept as blobs, the bytes they
// arrive as, although the column was declared TEXT before they were.
constexpr int kSchemaVersion = 5;
constexpr const char* kSchema = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE accounts(
  name TEXT PRIMARY KEY,
  password_hash TEXT NOT NULL DEFAULT '',
  editor INTEGER NOT NULL,
  sysop INTEGER NOT NULL,
  class TEXT NOT NULL,
  os_user TEXT NOT NULL);
CREATE UNIQUE INDEX accounts_name_nocase ON accounts(name COLLATE NOCASE);
CREATE INDEX accounts_lower_name ON accounts(lower(name));
CREATE UNIQUE INDEX accounts_os_user ON accounts(os_user) WHERE os_user <> '';
CREATE TABLE account_keys(
  account TEXT NOT NULL REFERENCES accounts(name) ON DELETE CASCADE,
  key TEXT NOT NULL,
  PRIMARY KEY(account, key)) WITHOUT ROWID;
CREATE TABLE classes(name TEXT PRIMARY KEY COLLATE NOCASE);
CREATE TABLE keys(name TEXT PRIMARY KEY COLLATE NOCASE);
CREATE TABLE articles(
  id INTEGER PRIMARY KEY,
  number INTEGER NOT NULL UNIQUE,
  owner TEXT NOT NULL,
  posted_at REAL NOT NULL,
  new_flag INTEGER NOT NULL,
  restrict_by_class INTEGER NOT NULL,
  permanent INTEGER NOT NULL,
  show_to_cs INTEGER NOT NULL,
  show_to_aa INTEGER NOT NULL,
  has_text INTEGER NOT NULL,
  days INTEGER NOT NULL,
  back_color INTEGER NOT NULL,
  class_or_key BLOB NOT NULL,
  topic BLOB NOT NULL,
  author BLOB NOT NULL,
  attached_file BLOB NOT NULL,
  restriction TEXT NOT NULL,
  expires_at REAL NOT NULL,
  rtf BLOB,
  plain BLOB,
  attachment INTEGER NOT NULL DEFAULT 0);
CREATE INDEX articles_owner ON articles(owner);
CREATE INDEX articles_list ON articles(number, show_to_cs, permanent, expires_at,
  restrict_by_class, restriction, owner, topic);
CREATE TABLE free_numbers(number INTEGER PRIMARY KEY);
CREATE TABLE reads(
  account TEXT NOT NULL,
  article_id INTEGER NOT NULL REFERENCES articles(id) ON DELETE CASCADE,
  PRIMARY KEY(account, article_id)) WITHOUT ROWID;
CREATE INDEX reads_article ON reads(article_id);
CREATE TABLE settings(
  account TEXT NOT NULL,
  key TEXT NOT NULL,
  value BLOB NOT NULL,
  PRIMARY KEY(account, key)) WITHOUT ROWID;
CREATE TRIGGER articles_inserted AFTER INSERT ON articles BEGIN
  UPDATE meta SET value = CAST(value AS INTEGER) + 1 WHERE key = 'articles_version'; END;
CREATE TRIGGER articles_updated AFTER UPDATE ON articles BEGIN
  UPDATE meta SET value = CAST(value AS INTEGER) + 1 WHERE key = 'articles_version'; END;
CREATE TRIGGER articles_deleted AFTER DELETE ON articles BEGIN
  UPDATE meta SET value = CAST(value AS INTEGER) + 1 WHERE key = 'articles_version'; END;
CREATE VIRTUAL TABLE article_search USING fts5(topic, author, body,
  tokenize = 'unicode61 remove_diacritics 2');
CREATE INDEX articles_visibility ON articles(id, show_to_cs, permanent, expires_at,
  restrict_by_class, restriction, number, topic);
INSERT INTO meta(key, value) VALUES('schema', '5'), ('last_number', '0'), ('last_id', '0'),
  ('articles_version', '0');
)sql";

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
// counted per owner. The second release wrote its counters with its first
// article, so a database it made holds none before that.
constexpr const char* kMigrateFrom2 = R"sql(
CREATE TABLE free_numbers(number INTEGER PRIMARY KEY);
INSERT OR IGNORE INTO meta(key, value) VALUES('last_number', '0');
INSERT OR IGNORE INTO meta(key, value) SELECT 'last_id', COALESCE(MAX(id), 0) FROM articles;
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

// Version 4: the record's fields as columns, so the list query decides who sees
// what, with an index that serves it; read marks by article id; setting keys as
// the bytes they arrive as; a counter of article changes for other processes.
constexpr const char* kArticleTable = R"sql(
CREATE TABLE articles_v4(
  id INTEGER PRIMARY KEY,
  number INTEGER NOT NULL UNIQUE,
  owner TEXT NOT NULL,
  posted_at REAL NOT NULL,
  new_flag INTEGER NOT NULL,
  restrict_by_class INTEGER NOT NULL,
  permanent INTEGER NOT NULL,
  show_to_cs INTEGER NOT NULL,
  show_to_aa INTEGER NOT NULL,
  has_text INTEGER NOT NULL,
  days INTEGER NOT NULL,
  back_color INTEGER NOT NULL,
  class_or_key BLOB NOT NULL,
  topic BLOB NOT NULL,
  author BLOB NOT NULL,
  attached_file BLOB NOT NULL,
  restriction TEXT NOT NULL,
  expires_at REAL NOT NULL,
  rtf BLOB,
  plain BLOB,
  attachment INTEGER NOT NULL DEFAULT 0);
)sql";

constexpr const char* kMigrateFrom3 = R"sql(
UPDATE articles_v4 SET
  rtf = (SELECT o.rtf FROM articles o WHERE o.id = articles_v4.id),
  plain = (SELECT o.plain FROM articles o WHERE o.id = articles_v4.id),
  attachment = (SELECT o.attachment FROM articles o WHERE o.id = articles_v4.id);
CREATE TABLE reads_v4(
  account TEXT NOT NULL,
  article_id INTEGER NOT NULL REFERENCES articles_v4(id) ON DELETE CASCADE,
  PRIMARY KEY(account, article_id)) WITHOUT ROWID;
INSERT INTO reads_v4(account, article_id)
  SELECT r.account, a.id FROM reads r JOIN articles a ON a.number = r.number;
DROP TABLE reads;
DROP TABLE articles;
ALTER TABLE articles_v4 RENAME TO articles;
ALTER TABLE reads_v4 RENAME TO reads;
CREATE INDEX reads_article ON reads(article_id);
CREATE INDEX articles_owner ON articles(owner);
CREATE INDEX articles_list ON articles(number, show_to_cs, permanent, expires_at,
  restrict_by_class, restriction, owner, topic);
CREATE INDEX accounts_lower_name ON accounts(lower(name));
UPDATE settings SET key = CAST(key AS BLOB);
INSERT INTO meta(key, value) VALUES('articles_version', '0') ON CONFLICT DO NOTHING;
CREATE TRIGGER articles_inserted AFTER INSERT ON articles BEGIN
  UPDATE meta SET value = CAST(value AS INTEGER) + 1 WHERE key = 'articles_version'; END;
CREATE TRIGGER articles_updated AFTER UPDATE ON articles BEGIN
  UPDATE meta SET value = CAST(value AS INTEGER) + 1 WHERE key = 'articles_version'; END;
CREATE TRIGGER articles_deleted AFTER DELETE ON articles BEGIN
  UPDATE meta SET value = CAST(value AS INTEGER) + 1 WHERE key = 'articles_version'; END;
)sql";

// Version 5: the full-text index of the articles' topics, authors and texts,
// filled by the storage (a rich text's words are read out of its RTF).
constexpr const char* kMigrateFrom4 = R"sql(
CREATE VIRTUAL TABLE article_search USING fts5(topic, author, body,
  tokenize = 'unicode61 remove_diacritics 2');
CREATE INDEX articles_visibility ON articles(id, show_to_cs, permanent, expires_at,
  restrict_by_class, restriction, number, topic);
)sql";

int schemaVersion(SqlDatabase& db)
{
    auto& table = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
    if (!table.step())
        return 0;
    auto& q = db.prepare("SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'schema'");
    const int version = q.step() ? static_cast<int>(q.integer(0)) : 0;
    db.idle();  // no statement may hold the schema while it changes
    return version;
}

// Version 3 kept each record as its wire bytes; they become columns.
void recordsToColumns(SqlDatabase& db)
{
    db.exec(kArticleTable);
    std::vector<std::tuple<std::int64_t, std::int64_t, std::string, std::string>> rows;
    {
        auto& q = db.prepare("SELECT id, number, owner, record FROM articles");
        while (q.step())
            rows.emplace_back(q.integer(0), q.integer(1), q.text(2), q.blob(3));
    }
    for (const auto& [id, number, owner, bytes] : rows) {
        const auto record = protocol::decodeArticleRecord(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        if (!record)
            throw StorageError("damaged article record " + std::to_string(number) +
                               " in the database");
        SqlStorage::insertArticleRow(db, "articles_v4", id, static_cast<ArticleNumber>(number),
                                     owner, *record);
    }
    db.idle();
    db.exec(kMigrateFrom3);
}

// Makes a new database (with create, where the file holds none) or brings one
// made by an earlier release up to the current schema, in one transaction, so a
// failed upgrade leaves it as it was.
void prepareSchema(SqliteDatabase& db, const std::filesystem::path& file, bool create)
{
    if (schemaVersion(db) == kSchemaVersion)
        return;
    SqlTransaction tx(db);
    const int version = schemaVersion(db);  // again: another process may have made it
    if (version == 0 && create) {
        db.exec(kSchema);
        tx.commit();
        return;
    }
    if (version < 1)
        throw StorageError(file.string() + " is not a Quillpost host database");
    if (version > kSchemaVersion)
        throw StorageError(file.string() + " was made by a newer quillpost-host");
    if (version < 2)
        db.exec(kMigrateFrom1);
    if (version < 3) {
        db.exec(kMigrateFrom2);
        // Names differing only in letter case are refused from now on; a database
        // that already holds such a pair keeps working without the index.
        sqlite3_exec(db.handle(),
                     "CREATE UNIQUE INDEX accounts_name_nocase ON accounts(name COLLATE NOCASE)",
                     nullptr, nullptr, nullptr);
    }
    if (version < 4)
        recordsToColumns(db);
    if (version < 5) {
        db.exec(kMigrateFrom4);
        rebuildSearchIndex(db, kSqliteSearchIndex);
        db.idle();
    }
    db.prepare("UPDATE meta SET value = ? WHERE key = 'schema'")
        .bindText(1, std::to_string(kSchemaVersion))
        .run();
    tx.commit();
}

}  // namespace

const SearchIndexDialect kSqliteSearchIndex = {
    "INSERT OR REPLACE INTO article_search(topic, author, body, rowid) VALUES(?, ?, ?, ?)",
    "DELETE FROM article_search WHERE rowid = ?",
    "DELETE FROM article_search",
    // Whether a match may be seen is read from a narrow index, not from the rows
    // with their bodies.
    "SELECT a.id, a.number, a.topic FROM article_search JOIN articles a INDEXED BY "
    "articles_visibility ON a.id = article_search.rowid WHERE article_search MATCH ? AND",
    nullptr,
    "ORDER BY article_search.rowid DESC",
    fts5Expression,
};

std::unique_ptr<SqliteStorage> SqliteStorage::open(const std::filesystem::path& file, bool create)
{
    auto first = std::make_unique<SqliteDatabase>(file, create);
    prepareSchema(*first, file, create);
    std::unique_ptr<SqliteStorage> storage(new SqliteStorage(file));
    storage->adopt(std::move(first));
    return storage;
}

SqliteStorage::SqliteStorage(const std::filesystem::path& file)
    : SqlStorage(
          [file] { return std::make_unique<SqliteDatabase>(file, false); },
          // Writers take the whole database in turn: no article goes
          // while a mark's transaction runs.
          Dialect{"instr(?, char(9) || restriction || char(9)) > 0", "", kSqliteSearchIndex}),
      accountChanges_(SharedCounter::open(file.string() + "-accounts", file)),
      articleChanges_(SharedCounter::open(file.string() + "-articles", file))
{
}

void SqliteStorage::announceArticleChange()
{
    if (articleChanges_)
        articleChanges_->step();
}

std::uint64_t SqliteStorage::accountsGeneration()
{
    return accountChanges_ ? accountChanges_->value() : SqlStorage::accountsGeneration();
}

void SqliteStorage::announceAccountChange(SqlDatabase&)
{
    if (accountChanges_)
        accountChanges_->step();
}

SqliteStorage::~SqliteStorage()
{
    stopWriter();
}

// Another process (an operator's command, another host on the directory) may
// have changed the articles: the counter the triggers keep tells.
void SqliteStorage::noticeOutsideChanges(SqlDatabase& db)
{
    auto& q = db.prepare("SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'articles_version'");
    if (!q.step())
        return;
    const std::int64_t version = q.integer(0);
    if (seenVersion_.exchange(version) != version)
        invalidateLists();
}

// Every process on the file steps the shared counter after a change to the
// articles, so a look at it takes no system call; without it, the database is asked.
void SqliteStorage::noticeRecentOutsideChanges()
{
    if (!articleChanges_) {
        auto db = lease();
        noticeOutsideChanges(*db);
        return;
    }
    const std::uint64_t steps = articleChanges_->value();
    // Marked as seen only once the caches are dropped, so no thread that finds
    // it seen can use what was kept before.
    if (seenArticleChanges_.load() != steps) {
        invalidateLists();
        seenArticleChanges_.store(steps);
    }
}

}  // namespace host
