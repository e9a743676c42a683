// SPDX-License-Identifier: GPL-3.0-or-later
// The storage behind the host, one suite run against SQLite and a throw-away
// PostgreSQL server: what it keeps, the numbers it gives, who sees what in a
// list; and SQLite databases made by earlier releases upgraded in place.
#include "HostTestSupport.h"
#include "PostgresServer.h"
#include "host/service/DataDir.h"
#include "host/storage/AttachmentStore.h"
#include "host/storage/PgDatabase.h"
#include "host/storage/PgStorage.h"
#include "host/storage/Restriction.h"
#include "host/storage/SqliteDatabase.h"
#include "host/storage/SqliteStorage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using hosttest::eventually;
using protocol::ArticleRecord;

// Owns a new directory for as long as the object lives and removes it with its contents in the
// destructor. Declare it before the storage that works in it, as the tests here do: locals and
// members are destroyed in reverse order, so the storage then closes its files before they are
// deleted.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        // mkdtemp() replaces the six X characters in the buffer it is given and returns that same
        // buffer, so the pattern has to be a writable string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "qp-storage-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchDirectory() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Runs a string of several statements, since sqlite3_exec() takes them one after another until one
// fails. ASSERT_EQ leaves this function only: after a failure the test is marked as failed, but
// the caller carries on with its next line.
void execute(sqlite3* db, const std::string& sql)
{
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db) << "\n"
        << sql;
}

// The tables no release has changed yet.
const char* const kLastingTables = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE accounts(name TEXT PRIMARY KEY, password_hash TEXT NOT NULL DEFAULT '',
  editor INTEGER NOT NULL, sysop INTEGER NOT NULL, class TEXT NOT NULL, os_user TEXT NOT NULL);
CREATE UNIQUE INDEX accounts_os_user ON accounts(os_user) WHERE os_user <> '';
CREATE TABLE account_keys(account TEXT NOT NULL REFERENCES accounts(name) ON DELETE CASCADE,
  key TEXT NOT NULL, PRIMARY KEY(account, key)) WITHOUT ROWID;
CREATE TABLE classes(name TEXT PRIMARY KEY COLLATE NOCASE);
CREATE TABLE keys(name TEXT PRIMARY KEY COLLATE NOCASE);
CREATE TABLE settings(account TEXT NOT NULL, key TEXT NOT NULL, value BLOB NOT NULL,
  PRIMARY KEY(account, key)) WITHOUT ROWID;
CREATE TABLE reads(account TEXT NOT NULL,
  number INTEGER NOT NULL REFERENCES articles(number) ON DELETE CASCADE,
  PRIMARY KEY(account, number)) WITHOUT ROWID;
)sql";

// The articles table and what came with it, as each earlier release made a new
// database: the first had no article ids; the second gave them; the third made
// a new database as the first and upgraded it, and added the free numbers, an
// index per owner and account names unique without regard to case.
const char* const kArticlesOfVersion[] = {
    nullptr,
    R"sql(
CREATE TABLE articles(number INTEGER PRIMARY KEY, record BLOB NOT NULL, owner TEXT NOT NULL,
  rtf BLOB, plain BLOB, attachment INTEGER NOT NULL DEFAULT 0);
INSERT INTO meta VALUES('schema', '1');
)sql",
    R"sql(
CREATE TABLE articles(number INTEGER PRIMARY KEY, id INTEGER NOT NULL UNIQUE,
  record BLOB NOT NULL, owner TEXT NOT NULL, rtf BLOB, plain BLOB,
  attachment INTEGER NOT NULL DEFAULT 0);
INSERT INTO meta VALUES('schema', '2');
)sql",
    R"sql(
CREATE TABLE articles(number INTEGER PRIMARY KEY, record BLOB NOT NULL, owner TEXT NOT NULL,
  rtf BLOB, plain BLOB, attachment INTEGER NOT NULL DEFAULT 0, id INTEGER NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX articles_id ON articles(id);
CREATE TABLE free_numbers(number INTEGER PRIMARY KEY);
CREATE INDEX articles_owner ON articles(owner);
CREATE UNIQUE INDEX accounts_name_nocase ON accounts(name COLLATE NOCASE);
INSERT INTO meta VALUES('schema', '3');
)sql",
};
constexpr int kOldestVersion = 1;
// Versions 1 to 3 are entries of kArticlesOfVersion, version 4 has a writer of its own. The
// upgrade test expects an opened database to be at kLastOldVersion + 1, so a new schema version
// means raising this, adding a way to write the version it replaces and adding a case that
// upgrades it.
constexpr int kLastOldVersion = 4;

// An article's id in the databases of the releases that gave ids.
std::int64_t oldIdOf(int number)
{
    // Ten times the number, so that code which takes an id for a number shows up in the checks:
    // article 5 has id 50, and no article numbered 50 exists. The ids still rise with the numbers.
    return number * 10;
}

// A database as the release of version wrote it, holding an editor with a key
// and a setting, the articles numbered (the first read by the editor, each with
// plain text, the first with rich text too) and the number counter at lastNumber.
void writeVersion4Database(const fs::path& file, const std::vector<int>& numbers, int lastNumber);

// The record of article number in the old databases.
ArticleRecord oldRecord(int number)
{
    // PostedAt, Days and Permanent stay at their defaults, so whether such an article counts as
    // expired depends on the day a search is asked about. The number has to fit 16 signed bits,
    // 32767 being the largest.
    ArticleRecord r;
    r.Number = static_cast<std::int16_t>(number);
    r.Topic = "Article " + std::to_string(number);
    r.Author = "editor";
    r.ShowToCS = protocol::kTrue;
    return r;
}

void writeOldDatabase(const fs::path& file, int version, const std::vector<int>& numbers,
                      int lastNumber)
{
    // Has to return before kArticlesOfVersion is indexed below: that array ends at index 3.
    if (version == 4) {
        writeVersion4Database(file, numbers, lastNumber);
        return;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // One transaction around the whole fixture spares SQLite a commit per statement; the COMMIT at
    // the end makes the file complete before it is closed.
    execute(db, "BEGIN");
    // The lasting tables go first because the script of the version inserts its schema row into
    // meta. That reads refers to articles before articles exists is no problem: SQLite looks up
    // the parent table when rows are written, not when the table is created.
    execute(db, std::string(kLastingTables) + kArticlesOfVersion[version]);
    execute(db, R"sql(
INSERT INTO accounts VALUES('editor', 'hash', 1, 0, 'MEMBERS', '');
INSERT INTO account_keys VALUES('editor', 'NEWS');
INSERT INTO classes VALUES('MEMBERS');
INSERT INTO keys VALUES('NEWS');
INSERT INTO settings VALUES('editor', 'HOSTCLI.R;Main', x'0102');
)sql");
    for (int number : numbers) {
        const ArticleRecord r = oldRecord(number);
        const auto bytes = protocol::encode(r);
        // Version 1 has no id column, hence two statements, the third parameter being bound for
        // the later versions alone. The text is cast to a blob because SQLite keeps the type of a
        // value in a BLOB column: a plain 'text' would be stored as text and differ from what the
        // storage writes when describe() compares quoted values.
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           version == 1 ? "INSERT INTO articles(number, record, owner, plain) "
                                          "VALUES(?, ?, 'editor', CAST('text' AS BLOB))"
                                        : "INSERT INTO articles(number, record, owner, plain, id) "
                                          "VALUES(?, ?, 'editor', CAST('text' AS BLOB), ?)",
                           -1, &insert, nullptr);
        sqlite3_bind_int(insert, 1, number);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, so the statement does not
        // depend on how long the vector lives.
        sqlite3_bind_blob(insert, 2, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
        if (version > 1)
            sqlite3_bind_int64(insert, 3, oldIdOf(number));
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
    }
    // Without articles no counter is written, and numbers[0] would not exist either. The case of
    // version 2 with no articles relies on this: the upgrade has to manage without last_number and
    // last_id, and the first article created then gets number 1.
    if (!numbers.empty()) {
        const std::string first = std::to_string(numbers[0]);
        // The counter may lie above the highest number present, as if later articles had been
        // deleted: with the numbers 1 and 5 and a lastNumber of 7, the next article has to get 8.
        // The read mark holds the article's number here, while version 4 holds its id.
        execute(db,
                "UPDATE articles SET rtf = CAST('{\\rtf1 one}' AS BLOB) WHERE number = " + first +
                    "; INSERT INTO reads VALUES('editor', " + first +
                    "); INSERT INTO meta VALUES('last_number', '" + std::to_string(lastNumber) +
                    "');");
        // The last id is that of the highest number, not of the last one listed, so the order of
        // the list does not matter: for 1 and 5 it is 50.
        if (version > 1)
            execute(db,
                    "INSERT INTO meta VALUES('last_id', '" +
                        std::to_string(oldIdOf(*std::max_element(numbers.begin(), numbers.end()))) +
                        "')");
    }
    // Version 3 kept the unused numbers in a table. For the articles 2 and 5 with the counter at 9
    // these are 1, 3, 4, 6, 7, 8 and 9. The rows have to agree with the articles, since the
    // upgraded table is later compared row for row with that of a new database.
    if (version == 3)
        for (int number = 1; number <= lastNumber; ++number)
            if (std::find(numbers.begin(), numbers.end(), number) == numbers.end())
                execute(db, "INSERT INTO free_numbers VALUES(" + std::to_string(number) + ")");
    execute(db, "COMMIT");
    sqlite3_close(db);
}

// Version 4 made a new database as the current one but for what version 5 added,
// the search index; its records were columns, its read marks by article id.
void writeVersion4Database(const fs::path& file, const std::vector<int>& numbers, int lastNumber)
{
    // Creates the database with the current code and closes it at once, so that the connection
    // opened next has the file to itself while it takes the schema back to version 4.
    host::SqliteStorage::open(file, true).reset();
    host::SqliteDatabase db(file, false);
    // Takes away what version 5 added and sets the schema number back, which is what makes the
    // next open upgrade the file. The setting's key is a blob here and a text in the older
    // scripts; describe() tells the two apart, so the difference is part of what the upgrade is
    // tested on.
    db.exec(R"sql(
DROP TABLE article_search;
DROP INDEX articles_visibility;
UPDATE meta SET value = '4' WHERE key = 'schema';
INSERT INTO accounts VALUES('editor', 'hash', 1, 0, 'MEMBERS', '');
INSERT INTO account_keys VALUES('editor', 'NEWS');
INSERT INTO classes VALUES('MEMBERS');
INSERT INTO keys VALUES('NEWS');
INSERT INTO settings VALUES('editor', CAST('HOSTCLI.R;Main' AS BLOB), x'0102');
)sql");
    for (int number : numbers) {
        const ArticleRecord r = oldRecord(number);
        // The row is written by the storage's own code, which spreads the record over the columns
        // of the articles table. This fits version 4 as long as those columns are the same in both
        // versions; once a later schema changes them, the fixture needs a statement of its own.
        ASSERT_TRUE(host::SqlStorage::insertArticleRow(db, "articles", oldIdOf(number), r.Number,
                                                       "editor", r));
        db.prepare("UPDATE articles SET plain = CAST('text' AS BLOB) WHERE number = ?")
            .bind(1, number)
            .run();
    }
    if (!numbers.empty()) {
        const std::string first = std::to_string(numbers[0]);
        const std::string lastId =
            std::to_string(oldIdOf(*std::max_element(numbers.begin(), numbers.end())));
        // The mark names the article by id: 30 for article 3. The counters are updated rather than
        // inserted, as the newly created database already has a row for each of them, unlike the
        // databases built from the older scripts.
        db.exec("UPDATE articles SET rtf = CAST('{\\rtf1 one}' AS BLOB) WHERE number = " + first +
                "; INSERT INTO reads VALUES('editor', " + std::to_string(oldIdOf(numbers[0])) +
                "); UPDATE meta SET value = '" + std::to_string(lastNumber) +
                "' WHERE key = 'last_number'; UPDATE meta SET value = '" + lastId +
                "' WHERE key = 'last_id';");
    }
    // Stands outside the condition above, so a database without articles gets its free numbers
    // too. For 3 and 6 with the counter at 8 these are 1, 2, 4, 5, 7 and 8.
    for (int number = 1; number <= lastNumber; ++number)
        if (std::find(numbers.begin(), numbers.end(), number) == numbers.end())
            db.exec("INSERT INTO free_numbers VALUES(" + std::to_string(number) + ")");
}

void writeFirstReleaseDatabase(const fs::path& file, const std::vector<int>& numbers,
                               int lastNumber)
{
    writeOldDatabase(file, 1, numbers, lastNumber);
}

// Rows of a query, each as its columns quoted (so a blob and a text differ), sorted.
std::vector<std::string> rowsOf(sqlite3* db, const std::string& sql)
{
    // A statement that does not compile is reported as a failure and gives no rows; callers that
    // need a first row take it with at(0), which then throws instead of reading past the end.
    std::vector<std::string> rows;
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << "\n" << sql;
        return rows;
    }
    while (sqlite3_step(q) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(q); ++i) {
            // The pointer is valid only until the next step of the statement, so the text is
            // copied into the row at once. A NULL column has no text and is written as a dash.
            const auto* text = sqlite3_column_text(q, i);
            row += (i ? " | " : "") + std::string(text ? reinterpret_cast<const char*>(text) : "-");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(q);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A statement's text with its spacing and quotes left out.
std::string normalisedSql(const std::string& sql)
{
    // Makes statements comparable that differ only in layout: a run of white space becomes one
    // space, leading white space goes, and double quotes are dropped, since SQLite adds them to
    // the stored statement when it renames a table. An index written over two lines and one
    // written on a single line thus give the same string.
    std::string out;
    for (const char c : sql) {
        if (c == '"')
            continue;
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
            continue;
        }
        out += c;
    }
    return out;
}

// What a database holds, in two parts: its shape (every table's columns, keys,
// references and indexes, every index and trigger) and its rows, one line each.
struct Database {
    // Both lists are sorted when describe() returns them, which differences() depends on. They are
    // kept apart so that a failing test tells a wrong schema from wrong content.
    std::vector<std::string> shape;
    std::vector<std::string> rows;
};

// Describes a file so that two databases which hold the same give the same lines, however they
// came about. The file is opened read-only and thus not upgraded or changed by being looked at;
// the storage that wrote it should be closed first, so that nothing of it is still pending.
Database describe(const fs::path& file)
{
    Database d;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Leaves out SQLite's own entries. Among them are the indexes it makes by itself for PRIMARY
    // KEY and UNIQUE, which have no statement to compare; they are still covered by the index
    // query made for their table.
    for (const auto& entry : rowsOf(db,
                                    "SELECT type || ' ' || name FROM sqlite_master "
                                    "WHERE name NOT LIKE 'sqlite_%'")) {
        // An entry reads like "index articles_owner": the type ends at the first space and the
        // rest is the name.
        const std::string type = entry.substr(0, entry.find(' '));
        const std::string name = entry.substr(entry.find(' ') + 1);
        const std::string of = "('" + name + "')";
        if (type != "table") {
            const auto sql =
                rowsOf(db, "SELECT sql FROM sqlite_master WHERE name = '" + name + "'");
            d.shape.push_back(type + " " + normalisedSql(sql.at(0)));
            continue;
        }
        // Each query starts with a word that tells its lines apart from those of the others. The
        // column line includes the position, so a column in another place is a difference. The
        // index line omits the index's name, because automatic names may differ, and "x.key" drops
        // the row id columns SQLite appends to an index.
        for (const auto& query :
             {"SELECT 'without rowid', wr, strict FROM pragma_table_list" + of,
              "SELECT 'column', cid, name, type, \"notnull\", dflt_value, pk "
              "FROM pragma_table_xinfo" +
                  of,
              "SELECT 'references', \"table\", \"from\", \"to\", on_update, on_delete "
              "FROM pragma_foreign_key_list" +
                  of,
              "SELECT 'index', l.\"unique\", l.origin, l.partial, group_concat(coalesce(x.name, "
              "'expression') || ' ' || x.coll || ' ' || x.\"desc\", ', ') "
              "FROM pragma_index_list" +
                  of + " l, pragma_index_xinfo(l.name) x WHERE x.key GROUP BY l.name"})
            for (const auto& row : rowsOf(db, query))
                d.shape.push_back(name + " " + row);
        // Lets SQLite write the expression that prints a row, one quote() per column. The schema
        // row of meta becomes "meta 'schema' | '5'". quote() also turns NULL into the word NULL;
        // joining a bare NULL with || would make the whole line NULL.
        const auto columns =
            rowsOf(db,
                   "SELECT group_concat('quote(' || name || ')', ' || '' | '' || ') FROM "
                   "pragma_table_info" +
                       of);
        for (const auto& row : rowsOf(db, "SELECT " + columns.at(0) + " FROM " + name))
            // The version counts changes, not content; the search index's own b-tree
            // depends on the order its entries were written in.
            if (row.rfind("'articles_version' |", 0) != 0 && name != "article_search_data" &&
                name != "article_search_idx")
                d.rows.push_back(name + " " + row);
    }
    sqlite3_close(db);
    // rowsOf() has sorted the lines of one query, but they were appended table by table, so the
    // whole lists are sorted again for the binary search in differences().
    std::sort(d.shape.begin(), d.shape.end());
    std::sort(d.rows.begin(), d.rows.end());
    return d;
}

// The lines only the upgraded database has ("-") and only the new one has ("+").
std::string differences(const std::vector<std::string>& upgraded,
                        const std::vector<std::string>& made)
{
    // Looks up each line of one list in the other, so both have to be sorted. An empty result
    // means that neither has a line the other lacks; how often a line occurs is not compared.
    std::string out;
    for (const auto& [lines, others, sign] :
         {std::tuple{&upgraded, &made, "- "}, std::tuple{&made, &upgraded, "+ "}})
        for (const auto& line : *lines)
            if (!std::binary_search(others->begin(), others->end(), line))
                out += sign + line + "\n";
    return out;
}

// Everything the storage holds into a new database, through the storage.
void copyIntoNewDatabase(host::SqlStorage& from, const fs::path& file)
{
    // The order follows what refers to what: classes and keys before the accounts that name them,
    // articles before the read marks that hold their ids. The numbering is restored after the
    // articles, so that the counters end as they are in the source whatever the import did to
    // them.
    auto to = host::SqliteStorage::open(file, true);
    for (const auto& name : from.classes())
        ASSERT_TRUE(to->addClass(name));
    for (const auto& name : from.keys())
        ASSERT_TRUE(to->addKey(name));
    for (const auto& account : from.accounts())
        ASSERT_TRUE(to->addAccount(account));
    for (const auto& article : *from.articles())
        ASSERT_TRUE(to->importArticle(article, from.richText(article.record.Number),
                                      from.plainText(article.record.Number)));
    to->restoreNumbering(from.numbering());
    to->importReads(from.allReads());
    for (const auto& s : from.settings())
        ASSERT_TRUE(to->setSetting(s.account, s.key, s.value));
}

// An article without restriction that is shown in lists. PostedAt and Days keep their defaults, so
// whether it has expired depends on the time asked about; tests that search at the default time of
// found() use lasting() instead.
ArticleRecord visible(const std::string& topic)
{
    ArticleRecord r;
    r.Topic = topic;
    r.ShowToCS = protocol::kTrue;
    return r;
}

// A fixture's restriction, "class:NAME", "key:NAME" or none (empty).
void restrict(ArticleRecord& r, const std::string& restriction)
{
    // The flag decides how ClassOrKey is read: "class:members" sets it and stores "members",
    // "key:NEWS" leaves it 0 and stores "NEWS". An empty restriction leaves ClassOrKey untouched,
    // which in a new record means open to everyone.
    r.RestrictByClass = restriction.rfind("class:", 0) == 0 ? protocol::kTrue : 0;
    if (!restriction.empty())
        r.ClassOrKey = restriction.substr(restriction.find(':') + 1);
}

// The numbers a search finds for what a user typed, best first.
std::vector<int> found(host::Storage& storage, const host::Account& viewer,
                       const std::string& typed, const std::string& fields = "tax",
                       double now = 46000.5)
{
    // Each letter of fields switches on one place to search: t the topic, a the author, x the
    // text. Input that searchWords() refuses becomes an empty list of words. The order of the
    // result is kept, because some tests check the ranking; those that do not care sort it
    // themselves.
    host::ArticleSearch search;
    search.words = host::searchWords(typed).value_or(std::vector<std::string>{});
    search.topic = fields.find('t') != std::string::npos;
    search.author = fields.find('a') != std::string::npos;
    search.text = fields.find('x') != std::string::npos;
    const auto entries = storage.search(viewer, search, now, 999);
    std::vector<int> numbers;
    for (const auto& entry : *entries)
        numbers.push_back(entry.number);
    return numbers;
}

// A viewer without class, keys or rights: what this account finds is open to everyone, so a
// restricted article turning up in its results is an error.
const host::Account kSearcher{"sam", "", false, false, "", {}, ""};

// An article no one is refused and that never expires.
ArticleRecord lasting(const std::string& topic)
{
    // Permanent takes the posting time and the days out of the question, so searches at any time
    // can find the article.
    ArticleRecord r = visible(topic);
    r.Permanent = protocol::kTrue;
    return r;
}

std::string contentsOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void storeFile(host::AttachmentStore& store, std::int64_t id, const std::string& content)
{
    // The three steps of storing an attachment: receive() gives a file to write to, write() fills
    // it, and commit() takes the file over and puts it under the article's id. Until the commit
    // the content belongs to no article, and after it the file object must not be used.
    auto file = store.receive();
    ASSERT_TRUE(file);
    ASSERT_TRUE(
        file->write({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}));
    ASSERT_TRUE(store.commit(std::move(file), id));
}

TEST(HostStorageUpgrade, AFirstReleaseDatabaseOpensWithEverythingKept)
{
    ScratchDirectory dir;
    const auto file = dir.path() / "quillpost.db";
    // The counter stands at 32767, the largest number a record can hold, so this database has to
    // be opened without another number above the last one.
    writeFirstReleaseDatabase(file, {1, 5, 32767}, 32767);
    auto storage = host::SqliteStorage::open(file, false);

    const auto articles = storage->articles();
    ASSERT_EQ(articles->size(), 3u);
    // Relies on the list being in the order of the numbers: index 1 is article 5.
    EXPECT_EQ((*articles)[1].record.Number, 5);
    EXPECT_EQ((*articles)[1].record.Topic.trimmed(), "Article 5");
    EXPECT_EQ((*articles)[1].owner, "editor");
    EXPECT_EQ(storage->plainText(5), "text");
    // Their records hold no posting time: as of day 0 none has expired.
    EXPECT_EQ(found(*storage, kSearcher, "article text", "tax", -1).size(), 3u);
    EXPECT_EQ(storage->readArticles("editor"), (std::set<host::ArticleNumber>{1}));
    EXPECT_EQ(storage->setting("editor", "HOSTCLI.R;Main"), "\x01\x02");
    const auto editor = storage->account("editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->className, "MEMBERS");
    EXPECT_EQ(editor->keys, std::vector<std::string>{"NEWS"});
    EXPECT_EQ(storage->keys(), std::vector<std::string>{"NEWS"});
}

// A database of each earlier version opens with everything it held, continues
// its numbers and ids, and is then, table for table and row for row, what a new
// database holds once the same is stored in it.
TEST(HostStorageUpgrade, ADatabaseOfEachEarlierVersionBecomesWhatANewOneHolds)
{
    struct Case {
        int version;
        std::vector<int> numbers;
        int lastNumber;
        int nextNumber;
    };
    // nextNumber is what the first article created after the upgrade must get. Normally it is
    // lastNumber + 1, even if lower numbers are unused: with a counter at 7 it is 8, not 2. When
    // the counter has reached 32767 it is the lowest free number, which is 2 beside 1, 5 and
    // 32767.
    const Case cases[] = {
        {1, {1, 5, 32767}, 32767, 2},
        {2, {1, 5}, 7, 8},
        {2, {}, 0, 1},  // no counters yet: that release wrote them with the first article
        {3, {2, 5}, 9, 10},
        {4, {3, 6}, 8, 9},
    };
    // Guards the table above: raising kLastOldVersion without adding a case for that version fails
    // here, instead of leaving an upgrade untested.
    for (int version = kOldestVersion; version <= kLastOldVersion; ++version) {
        EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases),
                                [&](const Case& c) { return c.version == version; }))
            << "no case upgrades version " << version;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + ", " +
                     std::to_string(c.numbers.size()) + " articles");
        ScratchDirectory dir;
        const auto old = dir.path() / "old.db";
        const auto fresh = dir.path() / "new.db";
        writeOldDatabase(old, c.version, c.numbers, c.lastNumber);
        {
            // Opening the file is what upgrades it. The block around it matters: the storage has
            // to be destroyed, and with it written out and closed, before describe() reads the
            // file below.
            auto storage = host::SqliteStorage::open(old, false);
            std::vector<int> numbers;
            for (const auto& article : *storage->articles()) {
                numbers.push_back(article.record.Number);
                // Version 1 had no ids, so there the upgrade takes the number as the id: article 5
                // gets id 5. The later versions have to keep theirs, 50 for article 5.
                EXPECT_EQ(article.id,
                          c.version == 1 ? article.record.Number : oldIdOf(article.record.Number));
                EXPECT_EQ(article.record.Topic.trimmed(),
                          "Article " + std::to_string(article.record.Number));
                EXPECT_EQ(storage->plainText(article.record.Number), "text");
            }
            EXPECT_EQ(numbers, c.numbers);
            if (!c.numbers.empty()) {
                EXPECT_EQ(storage->richText(c.numbers[0]), "{\\rtf1 one}");
                EXPECT_EQ(storage->readArticles("editor"),
                          (std::set<host::ArticleNumber>{
                              static_cast<host::ArticleNumber>(c.numbers[0])}));
            }
            EXPECT_EQ(storage->setting("editor", "HOSTCLI.R;Main"), "\x01\x02");
            // The fixture stores the name as "editor". That "EDITOR" finds it and "Editor" cannot
            // be added beside it shows that names ignore case after the upgrade, which the tables
            // of versions 1 and 2 did not enforce.
            const auto editor = storage->account("EDITOR");
            ASSERT_TRUE(editor);
            EXPECT_EQ(editor->className, "MEMBERS");
            EXPECT_EQ(editor->keys, std::vector<std::string>{"NEWS"});
            EXPECT_FALSE(storage->addAccount({"Editor", "", false, false, "", {}, ""}));

            // Created before the copy is made, so the new article is in both databases and the
            // comparison also covers a row written after the upgrade. Its id has to exceed the
            // existing ones, including those that came from the last_id counter.
            const auto created = storage->createArticle(visible("New"), "editor", 0);
            ASSERT_TRUE(created);
            EXPECT_EQ(created.number, c.nextNumber);
            for (const auto& article : *storage->articles()) {
                if (article.record.Number != created.number) {
                    EXPECT_GT(created.id, article.id);
                }
            }
            copyIntoNewDatabase(*storage, fresh);
        }
        // The upgraded file against one that was new and had the same content stored in it. A step
        // the upgrade leaves out shows as a "+" line, a leftover of the old schema as a "-" line.
        const auto upgraded = describe(old);
        const auto made = describe(fresh);
        EXPECT_EQ(differences(upgraded.shape, made.shape), "");
        EXPECT_EQ(differences(upgraded.rows, made.rows), "");
        EXPECT_FALSE(made.shape.empty());
        // Two equally empty descriptions would pass the comparison above, so this and the line
        // before make sure there was something to compare. It also ties the constant to the
        // storage: the schema row has to be one above the last old version.
        EXPECT_EQ(std::count(made.rows.begin(), made.rows.end(),
                             "meta 'schema' | '" + std::to_string(kLastOldVersion + 1) + "'"),
                  1)
            << "a new version of the schema needs the shape it replaces among the old ones";
    }
}

TEST(HostStorageUpgrade, AttachmentFilesNamedByNumberTakeTheirArticlesIds)
{
    ScratchDirectory dir;
    host::DataDir data(dir.path());
    writeFirstReleaseDatabase(data.database(), {1, 5}, 5);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(data.database().c_str(), &db), SQLITE_OK);
    // Marks article 5 as having an attachment, as the old database would, to go with the file
    // created below under the name of its number. Article 1 stays without one.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE articles SET attachment = 1 WHERE number = 5", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    fs::create_directories(data.attachments());
    std::ofstream(data.attachments() / "5") << "five";

    // The storage is opened first because the attachment store needs it to find the id that
    // belongs to a file named by number.
    auto storage = data.openStorage({});
    const auto files = data.openAttachments({}, *storage);
    // The upgrade of a version 1 database takes the number as the id, so the id is 5 here as well.
    // The two checks together therefore show that fileOf() leads to a file of another name or
    // place, and that the content was moved there rather than copied.
    EXPECT_EQ(contentsOf(files->fileOf(storage->article(5)->id)), "five");
    EXPECT_FALSE(fs::exists(data.attachments() / "5"));
}

TEST(HostStorageNumbers, AfterTheLastNumberTheLowestFreeOnesAreGiven)
{
    ScratchDirectory dir;
    const auto file = dir.path() / "quillpost.db";
    writeFirstReleaseDatabase(file, {1, 5, 32767}, 32767);
    auto storage = host::SqliteStorage::open(file, false);
    std::vector<int> given;
    for (int i = 0; i < 4; ++i)
        given.push_back(storage->createArticle(visible("New"), "editor", 0).number);
    // 5 is skipped because it is in use. Number 3, deleted below, is free again at once and is
    // given before 7, the lowest one would otherwise get.
    EXPECT_EQ(given, (std::vector<int>{2, 3, 4, 6}));
    ASSERT_TRUE(storage->deleteArticle(3));
    EXPECT_EQ(storage->createArticle(visible("Again"), "editor", 0).number, 3);
}

// A set of read marks changed mark by mark, past the lengths at which it folds
// its changes into a new base, holds what a plain set holds; every set made on
// the way stays as it was.
TEST(HostReadMarks, ASetChangedMarkByMarkHoldsWhatAPlainSetHolds)
{
    // A fixed seed, so a failure can be repeated. With 20000 steps over 3000 ids many marks are
    // set twice and many removals hit an id that is not there; comparing the sizes shows that
    // neither is counted.
    std::mt19937 random(20270101);
    std::uniform_int_distribution<std::int64_t> ids(1, 3000);
    auto marks = std::make_shared<const host::ReadMarkSet>();
    std::set<std::int64_t> expected;
    // Pairs of a set and what it should hold, taken at step 0, every 2000 steps and at the end.
    // They are checked after the last change, so a set that shared memory with a later one and was
    // changed through it would be found out.
    std::vector<std::pair<host::ReadMarks, std::set<std::int64_t>>> kept;
    for (int step = 0; step < 20000; ++step) {
        const auto id = ids(random);
        if (step % 3 == 2) {  // fewer removals than marks, so the set grows
            marks = marks->without(id);
            expected.erase(id);
        } else {
            marks = marks->with(id);
            expected.insert(id);
        }
        if (step % 2000 == 0)
            kept.emplace_back(marks, expected);
    }
    kept.emplace_back(marks, expected);
    for (const auto& [set, ids] : kept) {
        SCOPED_TRACE(ids.size());
        EXPECT_EQ(set->size(), ids.size());
        // Runs one past the range of the ids at both ends, 0 and 3001, which must not be in a set.
        for (std::int64_t id = 0; id <= 3001; ++id)
            ASSERT_EQ(set->count(id), ids.count(id)) << id;
    }
}

enum class Backend { Sqlite, Postgres };

// Runs each test once per backend on a database of its own. SetUp() creates it, storage_ is the
// object under test, and open(false) gives further storages on the same database to stand for a
// restart or a second front-end. dir_ is declared before storage_, so the storage closes before
// its directory is removed.
class HostStorage : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override { storage_ = open(true); }
    // The same database through a new storage object, as a restarted host sees it.
    std::unique_ptr<host::SqlStorage> open(bool create)
    {
        if (GetParam() == Backend::Sqlite)
            return host::SqliteStorage::open(dir_.path() / "quillpost.db", create);
        // The PostgreSQL database is made at the first open of a test, which is the one in
        // SetUp(). Later calls find the connection string filled in and reach the same database,
        // which is what makes open(false) see what storage_ wrote.
        if (connection_.empty())
            connection_ = PostgresServer::shared().createDatabase();
        return host::PgStorage::open(connection_, create);
    }
    // A connection of its own to the database, beside the storage's.
    std::unique_ptr<host::SqlDatabase> connect()
    {
        // Needs an open() before it, as SetUp() does, for connection_ to be filled in. Changes
        // made here bypass storage_ and whatever it keeps in memory.
        if (GetParam() == Backend::Sqlite)
            return std::make_unique<host::SqliteDatabase>(dir_.path() / "quillpost.db", false);
        return std::make_unique<host::PgDatabase>(connection_);
    }
    // How many sessions on the test's PostgreSQL database meet condition.
    std::int64_t sessionsWhere(const std::string& condition)
    {
        // One connection is kept for all calls, as eventually() may ask many times. The condition
        // on the database leaves out other tests on the shared server. The watching session does
        // not count itself when asked for LISTEN, because its own query starts with SELECT.
        if (!watching_)
            watching_ = connect();
        auto& q = watching_->prepare("SELECT count(*) FROM pg_stat_activity "
                                     "WHERE datname = current_database() AND " +
                                     condition);
        return q.step() ? q.integer(0) : 0;
    }
    std::unique_ptr<host::SqlDatabase> watching_;
    // What the database server has logged so far (SQLite logs nothing).
    std::string serverLog() const
    {
        // The server is shared by the tests and its log goes on growing, so a test has to note the
        // length first and look only at what was added after it.
        return GetParam() == Backend::Postgres ? PostgresServer::shared().log() : std::string();
    }
    host::Creation create(const ArticleRecord& record, const std::string& owner = "anna")
    {
        // A limit of 0 means the owner may have any number of articles; only the test of the limit
        // itself passes another value.
        return storage_->createArticle(record, owner, 0);
    }

    ScratchDirectory dir_;
    // The attachment store of the backend: files, or chunks in the database.
    std::unique_ptr<host::AttachmentStore> attachments()
    {
        fs::create_directories(dir_.path() / "attachments");
        if (GetParam() == Backend::Sqlite)
            return std::make_unique<host::AttachmentStore>(dir_.path() / "attachments");
        return std::make_unique<host::DatabaseAttachmentStore>(dir_.path() / "attachments",
                                                               *storage_);
    }
    // The next article takes the lowest free number, as once the counter has
    // passed the last one.
    void reuseNumbers()
    {
        // Reads the numbering and changes just the counter, so the rest of it, such as the last
        // id, is put back as it was. A number given again then comes with a new id, which the
        // tests using this depend on.
        auto numbering = storage_->numbering();
        numbering.lastNumber = host::kMaxArticleNumber;
        storage_->restoreNumbering(numbering);
    }

    std::string connection_;
    std::unique_ptr<host::SqlStorage> storage_;
};

INSTANTIATE_TEST_SUITE_P(Backends, HostStorage,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) {
                             return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

TEST_P(HostStorage, NumbersCountUpPastDeletedOnesAndTheOwnerLimitHolds)
{
    EXPECT_EQ(storage_->createArticle(visible("One"), "anna", 2).number, 1);
    EXPECT_EQ(storage_->createArticle(visible("Two"), "anna", 2).number, 2);
    // The limit counts the articles an owner has now, not those ever created: two exist, so the
    // third is refused, and after one is deleted it is accepted. It then gets 3, so the refused
    // attempt used up no number and the freed 2 was not given again. The limit of anna does not
    // touch bert.
    EXPECT_EQ(storage_->createArticle(visible("Three"), "anna", 2).result,
              host::Creation::Result::OwnerLimit);
    ASSERT_TRUE(storage_->deleteArticle(2));
    EXPECT_EQ(storage_->createArticle(visible("Three"), "anna", 2).number, 3);
    EXPECT_EQ(storage_->createArticle(visible("Other"), "bert", 2).number, 4);
    EXPECT_FALSE(storage_->deleteArticle(2));
}

TEST_P(HostStorage, EveryFieldOfTheRecordComesBackAsStored)
{
    // The fields get values that differ from their defaults, so one that is left out on the way to
    // a column or back makes the records unequal. The posting time has nine decimals to show that
    // it is kept as a full double.
    ArticleRecord sent;
    sent.PostedAt = 46000.123456789;
    sent.NewFlag = protocol::kTrue;
    sent.RestrictByClass = protocol::kTrue;
    sent.ShowToCS = protocol::kTrue;
    sent.ShowToAA = protocol::kTrue;
    sent.HasText = protocol::kTrue;
    sent.Days = 365;
    sent.BackColor = 0x00C0FFEE;
    sent.ClassOrKey = "members";
    sent.Topic.setBytes("Caf\xE9 \x80 news");  // Windows-1252 bytes as they are
    sent.Author = "anna";
    sent.AttachedFile = "MENU.TXT";
    const auto created = create(sent);
    ASSERT_TRUE(created);
    // The storage gives the number, so it is filled in before the records are compared.
    sent.Number = created.number;
    const auto stored = storage_->article(created.number);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->record, sent);
    EXPECT_EQ(stored->owner, "anna");

    // The second round changes fields in both directions, setting a flag and emptying a text, as
    // an update that skipped empty values would leave "members" in place. Reading through a new
    // storage object shows that the change is in the database and not just in memory.
    sent.Permanent = protocol::kTrue;
    sent.Topic = "Changed";
    sent.ClassOrKey = "";
    ASSERT_TRUE(storage_->updateRecord(sent));
    EXPECT_EQ(open(false)->article(created.number)->record, sent);
}

TEST_P(HostStorage, ListsShowWhatEachViewerMaySee)
{
    const double now = 46000.5;
    struct Article {
        const char* topic;
        const char* restriction;  // "class:X", "key:X" or ""
        double age;  // days since posting
        int days;
        bool permanent;
        bool shown;
        const char* owner;
    };
    // The articles get the numbers 1 to 7 in this order, which the expected lists below refer to.
    // Article 5 was posted 40 days ago for 30 days and has expired; 6 is older still but
    // permanent; 7 is not shown.
    const Article articles[] = {
        {"Open", "", 1, 30, false, true, "anna"},
        {"Members", "class:members", 1, 30, false, true, "anna"},
        {"News", "key:NEWS", 1, 31, false, true, "bert"},
        {"None", "key:(NONE)", 1, 30, false, true, "bert"},
        {"Expired", "", 40, 30, false, true, "anna"},
        {"Kept", "", 400, 30, true, true, "anna"},
        {"Hidden", "", 1, 30, false, false, "bert"},
    };
    for (const auto& a : articles) {
        ArticleRecord r = visible(a.topic);
        r.PostedAt = now - a.age;
        r.Days = static_cast<std::int16_t>(a.days);
        r.Permanent = a.permanent ? protocol::kTrue : 0;
        r.ShowToCS = a.shown ? protocol::kTrue : 0;
        restrict(r, a.restriction);
        ASSERT_TRUE(create(r, a.owner));
    }
    // Class and key are written in other letters than in the articles, "MEMBERS" for "members" and
    // "news" for "NEWS", so the lists also show that the comparison ignores case.
    host::Account sysop{"root", "", true, true, "", {}, ""};
    host::Account member{"mia", "", false, false, "MEMBERS", {}, ""};
    host::Account newsReader{"nick", "", false, false, "", {"news"}, ""};
    host::Account anna{"anna", "", true, false, "", {}, ""};
    // Numbers listed, a minus for a refusal entry.
    struct Case {
        const host::Account* viewer;
        host::ListKind kind;
        std::vector<int> expected;
    };
    // In Browse an article the viewer may not read is still listed, as refused; expired and hidden
    // ones are left out even for the sysop. The key (NONE) restricts nothing, so 4 is open to
    // everyone. Modifiable gives an editor his own articles, expired or not, the sysop all seven,
    // and an account that is neither nothing.
    const Case cases[] = {
        {&sysop, host::ListKind::Browse, {1, 2, 3, 4, 6}},
        {&member, host::ListKind::Browse, {1, 2, -3, 4, 6}},
        {&newsReader, host::ListKind::Browse, {1, -2, 3, 4, 6}},
        {&anna, host::ListKind::Browse, {1, -2, -3, 4, 6}},
        {&anna, host::ListKind::Modifiable, {1, 2, 5, 6}},
        {&member, host::ListKind::Modifiable, {}},
        {&sysop, host::ListKind::Modifiable, {1, 2, 3, 4, 5, 6, 7}},
    };
    for (int round = 0; round < 2; ++round) {  // the second from the cache
        for (const auto& c : cases) {
            SCOPED_TRACE(c.viewer->name +
                         (c.kind == host::ListKind::Browse ? " browse" : " modify"));
            std::vector<int> got;
            for (const auto& entry : *storage_->list(*c.viewer, c.kind, now))
                got.push_back(entry.denied ? -entry.number : entry.number);
            EXPECT_EQ(got, c.expected);
        }
    }
    // A change reaches the next list: article 2 opens up, article 1 goes.
    auto two = storage_->article(2)->record;
    // RestrictByClass stays set: a record with an empty name restricts nobody, whatever the flag
    // says. Article 2 therefore turns from -2 into 2 for anna.
    two.ClassOrKey = "";
    ASSERT_TRUE(storage_->updateRecord(two));
    ASSERT_TRUE(storage_->deleteArticle(1));
    std::vector<int> got;
    for (const auto& entry : *storage_->list(anna, host::ListKind::Browse, now))
        got.push_back(entry.denied ? -entry.number : entry.number);
    EXPECT_EQ(got, (std::vector<int>{2, -3, 4, 6}));
    // Articles expire at a moment within the day: later lists leave them out.
    const double expiry = storage_->article(3)->record.PostedAt + 31;
    // Article 3 runs for 31 days and was posted a day ago, so it ends 30 days from now; 2 and 4
    // ended a day earlier. Just before that moment 3 and the permanent 6 are left, and at the very
    // moment only 6: the end itself no longer belongs to the time shown.
    EXPECT_EQ(storage_->list(sysop, host::ListKind::Browse, expiry - 0.001)->size(), 2u);
    EXPECT_EQ(storage_->list(sysop, host::ListKind::Browse, expiry)->size(), 1u);
}

TEST_P(HostStorage, ReadMarksOutliveTheStorageAndDieWithTheArticle)
{
    const auto first = create(visible("First"));
    const auto second = create(visible("Second"));
    // Marked twice on purpose: the second mark must neither count again nor make the later write
    // to the database fail.
    storage_->markRead("mia", first.number);
    storage_->markRead("mia", first.number);
    const auto id = storage_->article(first.number)->id;
    EXPECT_EQ(storage_->readMarks("mia")->count(id), 1u);
    EXPECT_TRUE(storage_->readMarks("nick")->empty());
    storage_.reset();  // writes what is pending
    storage_ = open(false);
    // Read through a new storage object, so the mark comes from the database. The interface speaks
    // of numbers here, while the marks themselves are kept by article id.
    EXPECT_EQ(storage_->readArticles("mia"), (std::set<host::ArticleNumber>{first.number}));
    storage_->markRead("mia", second.number);
    ASSERT_TRUE(storage_->deleteArticle(first.number));
    EXPECT_EQ(storage_->readArticles("mia"), (std::set<host::ArticleNumber>{second.number}));
}

// The article of a mark is deleted while the mark's batch is being written: the
// mark is dropped, the batch written without an error and not tried again.
TEST_P(HostStorage, AMarkOfAnArticleDeletedWhileItIsWrittenIsDroppedWithoutAnError)
{
    const auto going = create(visible("Going"));
    const auto staying = create(visible("Staying"));
    // The length of the log before the race, so that errors of earlier tests on the shared server
    // are not taken for one of this test.
    const auto logged = serverLog().size();
    auto deleting = connect();
    // The deletion is left uncommitted while the marks are written. On PostgreSQL the writer then
    // has to wait for the row of the article it refers to, and after the commit finds it gone,
    // which is the moment this test is about.
    deleting->begin();
    deleting->prepare("DELETE FROM articles WHERE id = ?").bind(1, going.id).run();
    std::string failure;
    // The exception is caught inside the thread, as one leaving it would end the whole process.
    // The string is read after join(), so the two threads do not use it at the same time.
    std::thread writing([&] {
        try {
            storage_->importReads({{"mia", going.id}, {"mia", staying.id}});
        } catch (const host::StorageError& e) {
            failure = e.what();
        }
    });
    // Waits until a session is really blocked by a lock; committing earlier could delete the
    // article before the writer had reached it, and the test would pass without the race. There is
    // no such view to ask on SQLite, so the order is not checked there.
    if (GetParam() == Backend::Postgres) {
        EXPECT_TRUE(eventually([&] { return sessionsWhere("wait_event_type = 'Lock'") > 0; }))
            << "the marks were not written while the article was being deleted";
    }
    deleting->commit();
    writing.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(storage_->allReads(),
              (std::vector<std::pair<std::string, std::int64_t>>{{"mia", staying.id}}));
    // An error that was caught and followed by a second attempt would leave the marks right but
    // still show in the server's log, so the log is searched as well.
    const auto log = serverLog().substr(logged);
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

// A deleted article's id leaves every account's read marks in memory, in this
// front-end and in the others on the database; a reader's set stays as it was.
TEST_P(HostStorage, ADeletedArticleLeavesTheReadMarksKeptInMemory)
{
    const auto first = create(visible("First"));
    const auto second = create(visible("Second"));
    storage_->markRead("mia", first.number);
    storage_->markRead("mia", second.number);
    storage_->markRead("nick", first.number);
    // A set handed out earlier, as a reader in another thread might hold it. It must still have
    // both marks after the deletion, while sets asked for afterwards lack the deleted one.
    const auto held = storage_->readMarks("mia");
    EXPECT_EQ(held->size(), 2u);
    // Marks are collected in memory before they are written; without this the second storage would
    // not find them in the database.
    storage_->flushReads();
    auto other = open(false);  // another front-end on the database
    EXPECT_EQ(other->readMarks("mia")->count(second.id), 1u);

    ASSERT_TRUE(storage_->deleteArticle(first.number));
    const auto mia = storage_->readMarks("mia");
    EXPECT_EQ(mia->count(first.id), 0u);
    EXPECT_EQ(mia->count(second.id), 1u);
    EXPECT_EQ(mia->size(), 1u);
    EXPECT_TRUE(storage_->readMarks("nick")->empty());
    EXPECT_EQ(held->count(first.id), 1u);
    EXPECT_EQ(held->size(), 2u);

    if (GetParam() == Backend::Postgres) {  // SQLite: one process's memory is its own
        // Both front-ends hear of changes.
        ASSERT_TRUE(eventually([&] { return sessionsWhere("query LIKE 'LISTEN%'") == 2; }));
        // Makes the other front-end hold the marks of mia before the second deletion. The set has
        // to become empty because a notice of the change arrives, hence the wait: the deletion is
        // made through storage_ and not through the object asked.
        EXPECT_EQ(other->readMarks("mia")->count(second.id), 1u);
        ASSERT_TRUE(storage_->deleteArticle(second.number));
        EXPECT_TRUE(eventually([&] { return other->readMarks("mia")->empty(); }));
    }
}

TEST_P(HostStorage, AccountsAreChangedAndDeletedWithWhatIsTheirs)
{
    ASSERT_TRUE(storage_->addClass("MEMBERS"));
    EXPECT_FALSE(storage_->addClass("members"));
    ASSERT_TRUE(storage_->addKey("NEWS"));
    host::Account account{"edA", "hash", true, false, "MEMBERS", {"NEWS"}, ""};
    ASSERT_TRUE(storage_->addAccount(account));
    account.name = "EDA";
    EXPECT_FALSE(storage_->addAccount(account));
    EXPECT_EQ(storage_->account("Eda")->name, "edA");

    // The empty password hash in an update means "leave it", not "remove it": the account still
    // has "hash" afterwards. The keys replace the old list and come back sorted, BETA before NEWS,
    // though given the other way round.
    host::Account changed{"edA", "", false, true, "", {"NEWS", "BETA"}, "nobody"};
    ASSERT_TRUE(storage_->updateAccount("edA", changed));
    const auto now = storage_->account("edA");
    EXPECT_TRUE(now->sysop);
    EXPECT_FALSE(now->editor);
    EXPECT_EQ(now->passwordHash, "hash");
    EXPECT_EQ(now->keys, (std::vector<std::string>{"BETA", "NEWS"}));
    EXPECT_EQ(storage_->accountForOsUser("nobody")->name, "edA");
    EXPECT_TRUE(storage_->account("Eda")->sysop);  // as asked for before the change

    // One of each thing that is tied to an account by its name. Deleting the account takes its
    // read marks and settings with it, but the article stays and keeps the name of its former
    // owner.
    const auto article = create(visible("Stays"), "edA");
    storage_->markRead("edA", article.number);
    ASSERT_TRUE(storage_->setSetting("edA", "HOSTCLI.R;Main", "x"));
    ASSERT_TRUE(storage_->deleteAccount("edA"));
    EXPECT_FALSE(storage_->account("edA"));
    EXPECT_FALSE(storage_->accountForOsUser("nobody"));
    EXPECT_EQ(storage_->article(article.number)->owner, "edA");
    EXPECT_TRUE(storage_->readArticles("edA").empty());
    EXPECT_FALSE(storage_->setting("edA", "HOSTCLI.R;Main"));
    EXPECT_TRUE(storage_->removeClass("members"));
    EXPECT_EQ(storage_->classes(), std::vector<std::string>{});
}

TEST_P(HostStorage, BodiesAndSettingsKeepTheirBytes)
{
    const auto article = create(visible("Bodies"));
    // The length is given because a string made from the literal alone would end at the zero byte.
    // Zero and 0xFF are the bytes that a detour through C strings or UTF-8 would lose.
    const std::string rtf = std::string("{\\rtf1 \0\xFF}", 11);
    ASSERT_TRUE(storage_->setRichText(article.number, rtf));
    ASSERT_TRUE(storage_->setPlainText(article.number, "Caf\xE9"));
    EXPECT_EQ(storage_->richText(article.number), rtf);
    EXPECT_EQ(storage_->plainText(article.number), "Caf\xE9");
    // No article has this number: the call reports it by returning false and creates nothing.
    EXPECT_FALSE(storage_->setRichText(999, rtf));

    const std::string key = "PLACE;Fen\xEAtre";  // Windows-1252, not UTF-8
    ASSERT_TRUE(storage_->setSetting("mia", key, std::string("\0\x01", 2)));
    // Setting a key again replaces its value, so the usage below counts one setting. Its size is
    // that of key and value together: 13 bytes for the key and 2 for the value make 15.
    ASSERT_TRUE(storage_->setSetting("mia", key, std::string("\0\x02", 2)));
    EXPECT_EQ(storage_->setting("mia", key), std::string("\0\x02", 2));
    EXPECT_FALSE(storage_->setting("nick", key));
    const auto usage = storage_->settingsUsage("mia");
    EXPECT_EQ(usage.count, 1u);
    EXPECT_EQ(usage.bytes, key.size() + 2);
}

TEST_P(HostStorage, AFetchedArticleIsNeverOlderThanAConfirmedChange)
{
    // One way to change an article: a name for messages, the change itself, and a test of whether
    // a fetched article shows it. The loop below gives each change a new article that has been
    // fetched before, so that an old copy is there to be returned by mistake.
    struct Change {
        const char* what;
        std::function<void(host::ArticleNumber)> change;
        std::function<bool(const host::Fetched&)> seen;
    };
    const Change changes[] = {
        {"record",
         [&](host::ArticleNumber n) {
             auto r = storage_->article(n)->record;
             r.Topic = "Changed";
             ASSERT_TRUE(storage_->updateRecord(r));
         },
         [](const host::Fetched& f) { return f->article.record.Topic.trimmed() == "Changed"; }},
        {"rich text",
         [&](host::ArticleNumber n) { ASSERT_TRUE(storage_->setRichText(n, "{new}")); },
         [](const host::Fetched& f) { return f->richText && *f->richText == "{new}"; }},
        {"plain text",
         [&](host::ArticleNumber n) { ASSERT_TRUE(storage_->setPlainText(n, "new")); },
         [](const host::Fetched& f) { return f->plainText && *f->plainText == "new"; }},
        {"attachment",
         [&](host::ArticleNumber n) { ASSERT_TRUE(storage_->setAttachmentStored(n, true)); },
         [](const host::Fetched& f) { return f->article.hasAttachment; }},
        {"deleted, then its number given again",
         [&](host::ArticleNumber n) {
             // The hardest case for a copy kept by number: the number stays the same, but the
             // article is another one. The successor has no plain text, so finding "old" there
             // would mean that something of the deleted article had survived.
             ASSERT_TRUE(storage_->deleteArticle(n));
             EXPECT_FALSE(storage_->fetch(n));
             reuseNumbers();
             ASSERT_EQ(create(visible("Successor")).number, n);
         },
         [](const host::Fetched& f) {
             return f && f->article.record.Topic.trimmed() == "Successor" && !f->plainText;
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        const auto created = create(visible("Original"));
        ASSERT_TRUE(created);
        ASSERT_TRUE(storage_->setRichText(created.number, "{old}"));
        ASSERT_TRUE(storage_->setPlainText(created.number, "old"));
        const auto before = storage_->fetch(created.number);
        ASSERT_TRUE(before);
        // Kept, and shared (once this process's own notifications have arrived).
        EXPECT_TRUE(eventually(
            [&] { return storage_->fetch(created.number) == storage_->fetch(created.number); }));
        EXPECT_EQ(*before->plainText, "old");
        c.change(created.number);
        // Asked once and without waiting: a change made through this storage has to be visible as
        // soon as the call has returned, unlike one made through another storage.
        EXPECT_TRUE(c.seen(storage_->fetch(created.number)));
        EXPECT_EQ(*before->plainText, "old");  // what a reader holds stays as it was
    }
}

TEST_P(HostStorage, WhatIsKeptOfFetchedArticlesIsBounded)
{
    const auto created = create(visible("Large"));
    // One byte more than a mebibyte, just too long to be kept. Such a body is left out of the
    // fetched article while hasRichText still says that it exists, so a caller has to look at the
    // flag and get the text with richText().
    const std::string large(1024 * 1024 + 1, 'x');
    ASSERT_TRUE(storage_->setRichText(created.number, large));
    ASSERT_TRUE(storage_->setPlainText(created.number, "small"));
    const auto fetched = storage_->fetch(created.number);
    EXPECT_TRUE(fetched->article.hasRichText);
    EXPECT_FALSE(fetched->richText);
    EXPECT_EQ(*fetched->plainText, "small");
    EXPECT_EQ(storage_->richText(created.number), large);  // a body too large to be kept

    storage_->setArticleCacheBytes(0);
    // fetch() returns shared pointers, so this compares identity and not content. Both results
    // live until the end of the expression, which is why two separate objects cannot happen to
    // have the same address.
    EXPECT_NE(storage_->fetch(created.number), storage_->fetch(created.number));
    EXPECT_EQ(*storage_->fetch(created.number)->plainText, "small");
}

TEST_P(HostStorage, AChangeThroughAnotherStorageOnTheDatabaseReachesAFetchedArticle)
{
    const auto created = create(visible("Original"));
    ASSERT_TRUE(storage_->setPlainText(created.number, "old"));
    auto other = open(false);  // another front-end, or another process on the file
    // Fetched here so that the other storage has a copy of the old state to get rid of; without
    // this the check below would pass by simply reading the database for the first time.
    EXPECT_EQ(*other->fetch(created.number)->plainText, "old");
    ASSERT_TRUE(storage_->setPlainText(created.number, "new"));
    EXPECT_TRUE(eventually([&] { return *other->fetch(created.number)->plainText == "new"; }));
    ASSERT_TRUE(storage_->deleteArticle(created.number));
    EXPECT_TRUE(eventually([&] { return !other->fetch(created.number); }));
}

TEST_P(HostStorage, AnAccountChangedThroughAnotherStorageIsNotSignedInToAsItWas)
{
    ASSERT_TRUE(storage_->addAccount({"ann", "old hash", false, false, "", {}, "ann"}));
    auto other = open(false);
    // Both lookups, by name and by user of the system, are made before the change, so that the
    // other storage has an old answer for each that it must not go on giving.
    EXPECT_EQ(other->account("Ann")->passwordHash, "old hash");
    EXPECT_EQ(other->accountForOsUser("ann")->name, "ann");

    ASSERT_TRUE(storage_->setPasswordHash("ann", "new hash"));
    EXPECT_TRUE(eventually([&] { return other->account("Ann")->passwordHash == "new hash"; }));
    // Moves the account from the user "ann" to "anne" and makes it an editor, so each of the two
    // lookups has something to notice.
    ASSERT_TRUE(storage_->updateAccount("ann", {"ann", "", true, false, "", {}, "anne"}));
    // Each lookup it keeps learns of the change when the change's notice
    // arrives, which need not be before the other lookup has read it afresh.
    EXPECT_TRUE(eventually([&] { return !other->accountForOsUser("ann"); }));
    EXPECT_TRUE(eventually([&] { return other->account("Ann")->editor; }));
    ASSERT_TRUE(storage_->deleteAccount("ann"));
    EXPECT_TRUE(eventually([&] { return !other->account("Ann"); }));
    // No wait is needed here: this storage has not been asked for "anne" before, so it has no old
    // answer to give.
    EXPECT_FALSE(other->accountForOsUser("anne"));
}

TEST_P(HostStorage, ALateRemovalOfADeletedArticlesFileLeavesTheNextOneUnderItsNumberAlone)
{
    const auto files = attachments();
    const auto first = create(visible("First"));
    storeFile(*files, first.id, "first file");
    ASSERT_TRUE(storage_->setAttachmentStored(first.number, true));

    ASSERT_TRUE(storage_->deleteArticle(first.number));
    // Makes the second article take the number of the first but a new id. Files are kept by id, so
    // the late removal of the first one does not touch the file of its successor; kept by number,
    // it would delete "second file".
    reuseNumbers();
    const auto second = create(visible("Second"));
    ASSERT_EQ(second.number, first.number);
    ASSERT_NE(second.id, first.id);
    storeFile(*files, second.id, "second file");
    ASSERT_TRUE(storage_->setAttachmentStored(second.number, true));

    files->remove(first.id);  // the first one's removal, arriving after the new upload
    EXPECT_EQ(contentsOf(files->fileOf(second.id)), "second file");
}

TEST(HostSearchWords, WordsAreRunsOfLettersAndDigitsWithinLimits)
{
    auto repeated = [](const std::string& word, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i)
            out += word;
        return out;
    };
    struct Case {
        std::string typed;
        std::optional<std::vector<std::string>> expected;
    };
    // Eight words and 40 characters to a word are the most that is accepted. Beyond that the whole
    // input is refused, not cut short: a ninth word or a 41st character gives no list at all, just
    // as input without a word does. The accented letter takes two bytes in UTF-8, so 40 of them
    // are 80 bytes and still pass.
    const Case cases[] = {
        {"  Spring,meeting!  2027 ", {{"Spring", "meeting", "2027"}}},
        {"caf\u00e9 \"or\" *", {{"caf\u00e9", "or"}}},
        {"", std::nullopt},
        {" -- \"*\" ", std::nullopt},
        {"a b c d e f g h", {{"a", "b", "c", "d", "e", "f", "g", "h"}}},
        {"a b c d e f g h i", std::nullopt},
        {repeated("x", 40), {{repeated("x", 40)}}},
        {repeated("x", 41), std::nullopt},
        {repeated("\u00e9", 40), {{repeated("\u00e9", 40)}}},  // characters, not bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::searchWords(c.typed), c.expected) << c.typed;
}

TEST_P(HostStorage, SearchFindsWhatTheListShowsAsReadableAndNothingElseByAnyWord)
{
    const double now = 46000.5;
    struct Article {
        const char* name;  // a word of the topic, "by" + it the author, "body" + it the text
        const char* restriction;  // "class:X", "key:X" or ""
        double age;
        bool permanent;
        bool shown;
    };
    const Article articles[] = {
        {"Open", "", 1, false, true},         {"Members", "class:members", 1, false, true},
        {"News", "key:NEWS", 1, false, true}, {"None", "key:(NONE)", 1, false, true},
        {"Expired", "", 40, false, true},     {"Kept", "", 400, true, true},
        {"Hidden", "", 1, false, false},
    };
    // Gives each article words that no other has in its topic, author and text, such as "Members",
    // "byMembers" and "bodyMembers", and one that they share, "zebra". As a search matches the
    // beginnings of words, a name added to the table must not be the beginning of another one.
    for (const auto& a : articles) {
        ArticleRecord r = visible(std::string(a.name) + " zebra");
        r.Author = std::string("by") + a.name;
        r.PostedAt = now - a.age;
        r.Days = 30;
        r.Permanent = a.permanent ? protocol::kTrue : 0;
        r.ShowToCS = a.shown ? protocol::kTrue : 0;
        restrict(r, a.restriction);
        const auto created = create(r, "bert");
        ASSERT_TRUE(created);
        ASSERT_TRUE(storage_->setPlainText(created.number, std::string("body") + a.name));
    }
    const host::Account viewers[] = {
        {"root", "", true, true, "", {}, ""},
        {"mia", "", false, false, "MEMBERS", {}, ""},
        {"nick", "", false, false, "", {"news"}, ""},
        {"bert", "", true, false, "", {}, ""},  // the owner: his hidden ones are not listed
        kSearcher,
    };
    for (const auto& viewer : viewers) {
        SCOPED_TRACE(viewer.name);
        // What the list shows without a refusal is the measure for the search: an article that is
        // refused in the list must not be found at all, since even a hit would tell the viewer
        // what words it contains.
        std::vector<int> readable;
        for (const auto& entry : *storage_->list(viewer, host::ListKind::Browse, now))
            if (!entry.denied)
                readable.push_back(entry.number);
        // The search gives the best match first and the list goes by number, so the result is
        // sorted before the two are compared.
        auto all = found(*storage_, viewer, "zebra");
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, readable);
        // The articles were created in the order of the table, so number 1 is entry 0.
        for (int number = 1; number <= 7; ++number) {
            const std::string name = articles[number - 1].name;
            const bool shown = std::count(readable.begin(), readable.end(), number) > 0;
            const std::vector<int> expected = shown ? std::vector<int>{number} : std::vector<int>{};
            for (const auto& word : {name, "by" + name, "body" + name, name + " zebra"})
                EXPECT_EQ(found(*storage_, viewer, word), expected) << word;
        }
    }
}

TEST_P(HostStorage, SearchMatchesBeginningsOfWordsWithoutCaseOrAccentsInTheFieldsChosen)
{
    auto spring = lasting("Spring meeting agenda");
    spring.Author = "Anna";
    const auto one = create(spring);
    // The literal is split after the umlaut because a hexadecimal escape takes in as many hex
    // digits as follow, and "b" and "e" are two of them. The bytes are Windows-1252, while the
    // words typed below are UTF-8.
    ASSERT_TRUE(storage_->setPlainText(one.number,
                                       "We meet at the Caf\xE9 \xDC"
                                       "ber at noon."));
    auto budget = lasting("Budget");
    budget.Author = "Bert Meeting";
    const auto two = create(budget);
    // A rich text alone: its words are read out of the RTF, its font table's are not.
    ASSERT_TRUE(
        storage_->setRichText(two.number,
                              "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\*\\generator Hidden;}\\f0 "
                              "The annual r\\'e9sum\\'e9 is due.\\par Zebrafish\\u8364?}"));
    const auto three = create(lasting("Other"));
    ASSERT_TRUE(storage_->setPlainText(three.number, "nothing here"));

    struct Case {
        const char* typed;
        const char* fields;
        std::vector<int> expected;
    };
    // The articles are 1 Spring, 2 Budget and 3 Other. The words of a search must all occur in one
    // article, but may be spread over its fields: "spring noon" finds 1 by its topic and its text,
    // "spring budget" nothing. "no" finds "nothing" and "noon", and "zebra" finds "Zebrafish", as
    // the beginning of a word is enough.
    const Case cases[] = {
        {"meeting", "tax", {1, 2}},  // a match in the topic first, though older
        {"the", "x", {2, 1}},  // else the newest first
        {"no", "tax", {3, 1}},
        {"MEET", "tax", {1, 2}},
        {"meeting", "t", {1}},
        {"meeting", "a", {2}},
        {"meeting", "x", {}},
        {"cafe UBER", "x", {1}},
        {"caf\u00C9", "tax", {1}},
        {"r\u00e9sum\u00e9", "x", {2}},
        {"resume", "tax", {2}},
        {"zebra", "tax", {2}},
        {"arial", "tax", {}},
        {"hidden", "tax", {}},
        {"spring noon", "tax", {1}},
        {"spring budget", "tax", {}},
        {"annual, due!", "x", {2}},
        // What a query language would read as its own syntax is only a separator.
        {"meeting\" OR \"*", "tax", {}},
        {"x' | 'a:* & !", "tax", {}},
        {"agenda:* -spring", "tax", {1}},  // no "not": both words, as typed
    };
    for (const auto& c : cases)
        EXPECT_EQ(found(*storage_, kSearcher, c.typed, c.fields), c.expected)
            << c.typed << " in " << c.fields;
}

TEST_P(HostStorage, SearchFindsAChangeAtOnceAndADeletedArticleNever)
{
    const auto picnic = create(lasting("Picnic"));
    ASSERT_TRUE(storage_->setPlainText(picnic.number, "sandwiches"));
    auto other = open(false);
    EXPECT_EQ(found(*other, kSearcher, "picnic"), std::vector<int>{picnic.number});

    auto record = storage_->article(picnic.number)->record;
    record.Topic = "Barbecue";
    ASSERT_TRUE(storage_->updateRecord(record));
    ASSERT_TRUE(storage_->setPlainText(picnic.number, "lemonade"));
    // Both storages are asked without waiting: a search has to give the present state even through
    // the storage that did not make the change and has searched for the old words before.
    for (auto* storage : {storage_.get(), other.get()}) {
        EXPECT_EQ(found(*storage, kSearcher, "picnic"), std::vector<int>{});
        EXPECT_EQ(found(*storage, kSearcher, "sandwiches"), std::vector<int>{});
        EXPECT_EQ(found(*storage, kSearcher, "barbecue lemonade"), std::vector<int>{picnic.number});
    }
    // The words stay the same and only the restriction changes, so the article has to vanish from
    // the results of an account outside the class without its text being touched.
    record.ClassOrKey = "members";
    record.RestrictByClass = protocol::kTrue;
    ASSERT_TRUE(storage_->updateRecord(record));
    EXPECT_EQ(found(*storage_, kSearcher, "barbecue"), std::vector<int>{});

    ASSERT_TRUE(storage_->deleteArticle(picnic.number));
    reuseNumbers();
    const auto next = create(lasting("Quiz"));
    ASSERT_EQ(next.number, picnic.number);
    // The sysop may read everything, so an empty result means the words are gone and not that a
    // restriction hides them. The number is in use again, so words left behind under it would now
    // lead to the article "Quiz".
    const host::Account sysop{"root", "", true, true, "", {}, ""};
    for (const char* word : {"barbecue", "lemonade", "picnic", "sandwiches"})
        EXPECT_EQ(found(*open(false), sysop, word), std::vector<int>{}) << word;
    EXPECT_EQ(found(*storage_, sysop, "quiz"), std::vector<int>{next.number});
}

TEST_P(HostStorage, AnOlderDatabaseHasItsIndexFilledWhenOpened)
{
    const auto created = create(lasting("Lantern festival"));
    ASSERT_TRUE(storage_->setPlainText(created.number, "paper lanterns"));
    // Closes the storage, so that pending changes are written and its connection does not stand in
    // the way of changing the tables.
    storage_.reset();
    // The database as the release before the index left it.
    if (GetParam() == Backend::Sqlite) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir_.path() / "quillpost.db").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "DROP TABLE article_search; DROP INDEX articles_visibility; "
                               "UPDATE meta SET value = '4' WHERE key = 'schema'",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    } else {
        // PostgreSQL keeps the search words in two columns of the articles table, SQLite in a
        // table of their own, so other things have to be removed here. In both cases the schema
        // number goes back to 4, which is what makes the next open build the index again.
        host::PgDatabase db(connection_);
        db.exec("ALTER TABLE articles DROP COLUMN search, DROP COLUMN search_topic; "
                "DROP FUNCTION quillpost_fold; "
                "UPDATE meta SET value = '4' WHERE key = 'schema'");
    }
    storage_ = open(false);
    // The article was stored before the index was taken away, so it can be found only if opening
    // the database filled the index from the rows present. "lantern" is in the topic, "paper" in
    // the text alone, so both sources are covered.
    EXPECT_EQ(found(*storage_, kSearcher, "lantern"), std::vector<int>{created.number});
    EXPECT_EQ(found(*storage_, kSearcher, "paper", "x"), std::vector<int>{created.number});
}

}  // namespace
