// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/storage/PgStorage.h"

#include "host/storage/PgDatabase.h"

#include <libpq-fe.h>
#include <poll.h>

#include <charconv>
#include <chrono>

namespace host {
namespace {

constexpr const char* kArticlesChannel = "quillpost_articles";
constexpr const char* kReadsChannel = "quillpost_reads";
constexpr const char* kAccountsChannel = "quillpost_accounts";
constexpr int kSchemaVersion = 5;
constexpr auto kReconnectDelay = std::chrono::milliseconds(500);

constexpr const char* kSchema = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE accounts(
  name TEXT PRIMARY KEY,
  password_hash TEXT NOT NULL DEFAULT '',
  editor INTEGER NOT NULL,
  sysop INTEGER NOT NULL,
  class TEXT NOT NULL,
  os_user TEXT NOT NULL);
CREATE UNIQUE INDEX accounts_lower_name ON accounts(lower(name));
CREATE UNIQUE INDEX accounts_os_user ON accounts(os_user) WHERE os_user <> '';
CREATE TABLE account_keys(
  account TEXT NOT NULL REFERENCES accounts(name) ON DELETE CASCADE,
  key TEXT NOT NULL,
  PRIMARY KEY(account, key));
CREATE TABLE classes(name TEXT NOT NULL);
CREATE UNIQUE INDEX classes_name ON classes(lower(name));
CREATE TABLE keys(name TEXT NOT NULL);
CREATE UNIQUE INDEX keys_name ON keys(lower(name));
CREATE TABLE articles(
  id BIGINT PRIMARY KEY,
  number INTEGER NOT NULL UNIQUE,
  owner TEXT NOT NULL,
  posted_at DOUBLE PRECISION NOT NULL,
  new_flag SMALLINT NOT NULL,
  restrict_by_class SMALLINT NOT NULL,
  permanent SMALLINT NOT NULL,
  show_to_cs SMALLINT NOT NULL,
  show_to_aa SMALLINT NOT NULL,
  has_text SMALLINT NOT NULL,
  days SMALLINT NOT NULL,
  back_color INTEGER NOT NULL,
  class_or_key BYTEA NOT NULL,
  topic BYTEA NOT NULL,
  author BYTEA NOT NULL,
  attached_file BYTEA NOT NULL,
  restriction TEXT NOT NULL,
  expires_at DOUBLE PRECISION NOT NULL,
  rtf BYTEA,
  plain BYTEA,
  attachment INTEGER NOT NULL DEFAULT 0,
  search TSVECTOR,
  search_topic TSVECTOR);
CREATE INDEX articles_owner ON articles(owner);
CREATE INDEX articles_search ON articles USING GIN(search);
CREATE INDEX articles_search_topic ON articles USING GIN(search_topic);
CREATE INDEX articles_list ON articles(number) INCLUDE (id, show_to_cs, permanent, expires_at,
  restrict_by_class, restriction, owner, topic);
CREATE TABLE free_numbers(number INTEGER PRIMARY KEY);
CREATE TABLE reads(
  account TEXT NOT NULL,
  article_id BIGINT NOT NULL REFERENCES articles(id) ON DELETE CASCADE,
  PRIMARY KEY(account, article_id));
CREATE INDEX reads_article ON reads(article_id);
CREATE TABLE settings(
  account TEXT NOT NULL,
  key BYTEA NOT NULL,
  value BYTEA NOT NULL,
  PRIMARY KEY(account, key));
CREATE TABLE attachment_chunks(
  article_id BIGINT NOT NULL REFERENCES articles(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  data BYTEA NOT NULL,
  PRIMARY KEY(article_id, seq));
CREATE FUNCTION quillpost_articles_changed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('quillpost_articles', '');
  RETURN NULL;
END $$;
CREATE TRIGGER articles_changed AFTER INSERT OR UPDATE OR DELETE ON articles
  FOR EACH STATEMENT EXECUTE FUNCTION quillpost_articles_changed();
INSERT INTO meta(key, value) VALUES('schema', '5'), ('last_number', '0'), ('last_id', '0');
)sql";

// Version 5: the full-text index, a tsvector per article with the topic's words
// weighted A, the author's B and the text's C, and the topic's alone, small, for
// the best matches.
constexpr const char* kMigrateFrom4 = R"sql(
ALTER TABLE articles ADD COLUMN search TSVECTOR, ADD COLUMN search_topic TSVECTOR;
CREATE INDEX articles_search ON articles USING GIN(search);
CREATE INDEX articles_search_topic ON articles USING GIN(search_topic);
UPDATE meta SET value = '5' WHERE key = 'schema';
)sql";

// How the index folds words beyond letter case, which the 'simple' configuration
// folds: without accents through the unaccent extension where the database has
// it (PostgreSQL's contrib, part of Debian's server package) or may have it made;
// elsewhere an accent counts, and "café" finds only "café".
void createFoldFunction(SqlDatabase& db)
{
    bool unaccent = true;
    db.exec("SAVEPOINT unaccent");
    try {
        db.exec("CREATE EXTENSION IF NOT EXISTS unaccent");
        db.exec("RELEASE SAVEPOINT unaccent");
    } catch (const StorageError&) {
        db.exec("ROLLBACK TO SAVEPOINT unaccent");
        unaccent = false;
    }
    db.exec(std::string("CREATE OR REPLACE FUNCTION quillpost_fold(t TEXT) RETURNS TEXT "
                        "LANGUAGE sql STABLE AS $$ SELECT ") +
            (unaccent ? "unaccent(t)" : "t") + " $$");
}

int schemaVersion(SqlDatabase& db)
{
    auto& table = db.prepare("SELECT 1 FROM pg_catalog.pg_tables "
                             "WHERE schemaname = current_schema() AND tablename = 'meta'");
    if (!table.step())
        return 0;
    auto& q = db.prepare("SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'schema'");
    return q.step() ? static_cast<int>(q.integer(0)) : 0;
}

}  // namespace

const SearchIndexDialect kPgSearchIndex = {
    "UPDATE articles SET search_topic = setweight(to_tsvector('simple', f.topic), 'A'), "
    "search = setweight(to_tsvector('simple', f.topic), 'A') || "
    "setweight(to_tsvector('simple', f.author), 'B') || "
    "setweight(to_tsvector('simple', f.text), 'C') "
    "FROM (SELECT quillpost_fold(?) AS topic, quillpost_fold(?) AS author, "
    "quillpost_fold(?) AS text) f WHERE id = ?",
    nullptr,
    nullptr,
    "SELECT a.id, a.number, a.topic FROM articles a, "
    "to_tsquery('simple', quillpost_fold(?)) query WHERE a.search @@ query AND",
    "SELECT a.id, a.number, a.topic FROM articles a, "
    "to_tsquery('simple', quillpost_fold(?)) query WHERE a.search_topic @@ query AND",
    "ORDER BY a.id DESC",
    tsqueryExpression,
};

std::unique_ptr<PgStorage> PgStorage::open(const std::string& connection, bool create)
{
    auto first = std::make_unique<PgDatabase>(connection);
    const std::string where = "the database " + redactedConnection(connection);
    const int version = schemaVersion(*first);
    if (create && version == 0) {
        SqlTransaction tx(*first);
        first->exec(kSchema);
        createFoldFunction(*first);
        tx.commit();
    } else if (version == 0) {
        throw StorageError(where + " holds no host (create one with: quillpost-host init)");
    } else if (version > kSchemaVersion) {
        throw StorageError(where + " was made by a newer quillpost-host");
    } else if (version < kSchemaVersion) {
        // A database of an earlier release: its index made and filled in one
        // transaction with the upgrade, which one front-end at a time makes.
        SqlTransaction tx(*first);
        first->exec("LOCK TABLE meta IN EXCLUSIVE MODE");
        if (schemaVersion(*first) < 5) {
            first->exec(kMigrateFrom4);
            createFoldFunction(*first);
            rebuildSearchIndex(*first, kPgSearchIndex);
        }
        tx.commit();
    }
    std::unique_ptr<PgStorage> storage(new PgStorage(connection));
    storage->adopt(std::move(first));
    return storage;
}

PgStorage::PgStorage(const std::string& connection)
    : SqlStorage([connection] { return std::make_unique<PgDatabase>(connection); },
                 // A deletion waits for the lock, or the mark finds no article;
                 // without it the mark's reference would fail once the
                 // deletion under way commits, and the whole batch with it.
                 Dialect{"strpos(CAST(? AS TEXT), chr(9) || restriction || chr(9)) > 0",
                         " FOR KEY SHARE", kPgSearchIndex}),
      connection_(connection),
      listener_([this] { listen(); })
{
}

PgStorage::~PgStorage()
{
    stopWriter();
    stop_ = true;
    if (listener_.joinable())
        listener_.join();
}

// While no notification can arrive, nothing cached can be trusted.
void PgStorage::noticeOutsideChanges(SqlDatabase&)
{
    noticeRecentOutsideChanges();
}

void PgStorage::noticeRecentOutsideChanges()
{
    if (!listening_)
        invalidateLists();
}

std::uint64_t PgStorage::accountsGeneration()
{
    if (!listening_)
        noticeAccountChange();
    return SqlStorage::accountsGeneration();
}

void PgStorage::announceAccountChange(SqlDatabase& db)
{
    db.prepare("SELECT pg_notify(?, '')").bindText(1, kAccountsChannel).step();
}

void PgStorage::announceArticleDeleted(SqlDatabase& db, std::int64_t id)
{
    db.prepare("SELECT pg_notify(?, CAST(? AS TEXT))")
        .bindText(1, kArticlesChannel)
        .bindText(2, std::to_string(id))
        .step();
}

void PgStorage::readsWritten(SqlDatabase& db, const std::vector<std::string>& accounts)
{
    for (const auto& account : accounts)
        db.prepare("SELECT pg_notify(?, CAST(? AS TEXT))")
            .bindText(1, kReadsChannel)
            .bindText(2, account)
            .step();
}

// Any change to the articles, and with an article's id, its deletion.
void PgStorage::articlesChanged(std::string_view payload)
{
    invalidateLists();
    std::int64_t id = 0;
    const auto end = payload.data() + payload.size();
    const auto [rest, error] = std::from_chars(payload.data(), end, id);
    if (!payload.empty() && error == std::errc() && rest == end)
        forgetArticle(id);
}

// The notifications of other front-ends (and this one's own, which are harmless).
void PgStorage::listen()
{
    while (!stop_) {
        std::unique_ptr<PgDatabase> db;
        try {
            db = std::make_unique<PgDatabase>(connection_);
            db->exec(std::string("LISTEN ") + kArticlesChannel + "; LISTEN " + kReadsChannel +
                     "; LISTEN " + kAccountsChannel);
        } catch (const StorageError&) {
            std::this_thread::sleep_for(kReconnectDelay);
            continue;
        }
        // Changes made while no one listened are unknown: start afresh.
        invalidateLists();
        noticeAccountChange();
        forgetAllReads();
        listening_ = true;
        PGconn* conn = db->handle();
        while (!stop_) {
            pollfd fd{PQsocket(conn), POLLIN, 0};
            if (::poll(&fd, 1, 200) < 0)
                continue;
            if (!PQconsumeInput(conn) || PQstatus(conn) != CONNECTION_OK)
                break;
            while (PGnotify* n = PQnotifies(conn)) {
                const std::string channel = n->relname;
                if (channel == kReadsChannel)
                    forgetReads(n->extra);
                else if (channel == kAccountsChannel)
                    noticeAccountChange();
                else
                    articlesChanged(n->extra);
                PQfreemem(n);
            }
        }
        listening_ = false;
        invalidateLists();
        noticeAccountChange();
    }
}

}  // namespace host
