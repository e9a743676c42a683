// The storage behind the host: what it keeps, the numbers it gives, and databases
// made by earlier releases opened and upgraded in place.
#include "host/SqliteStorage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using protocol::ArticleRecord;

class ScratchDirectory {
public:
    ScratchDirectory()
    {
        std::string pattern = (fs::temp_directory_path() / "qp-storage-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchDirectory() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A database as the first release of the host wrote it.
void writeFirstReleaseDatabase(const fs::path& file, const std::vector<int>& numbers,
                               int lastNumber)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const char* schema = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE accounts(name TEXT PRIMARY KEY, password_hash TEXT NOT NULL DEFAULT '',
  editor INTEGER NOT NULL, sysop INTEGER NOT NULL, class TEXT NOT NULL, os_user TEXT NOT NULL);
CREATE UNIQUE INDEX accounts_os_user ON accounts(os_user) WHERE os_user <> '';
CREATE TABLE account_keys(account TEXT NOT NULL REFERENCES accounts(name) ON DELETE CASCADE,
  key TEXT NOT NULL, PRIMARY KEY(account, key)) WITHOUT ROWID;
CREATE TABLE classes(name TEXT PRIMARY KEY COLLATE NOCASE);
CREATE TABLE keys(name TEXT PRIMARY KEY COLLATE NOCASE);
CREATE TABLE articles(number INTEGER PRIMARY KEY, record BLOB NOT NULL, owner TEXT NOT NULL,
  rtf BLOB, plain BLOB, attachment INTEGER NOT NULL DEFAULT 0);
CREATE TABLE reads(account TEXT NOT NULL,
  number INTEGER NOT NULL REFERENCES articles(number) ON DELETE CASCADE,
  PRIMARY KEY(account, number)) WITHOUT ROWID;
CREATE TABLE settings(account TEXT NOT NULL, key TEXT NOT NULL, value BLOB NOT NULL,
  PRIMARY KEY(account, key)) WITHOUT ROWID;
INSERT INTO meta VALUES('schema', '1');
INSERT INTO accounts VALUES('editor', 'hash', 1, 0, 'MEMBERS', '');
INSERT INTO account_keys VALUES('editor', 'NEWS');
INSERT INTO classes VALUES('MEMBERS');
INSERT INTO keys VALUES('NEWS');
INSERT INTO settings VALUES('editor', 'HOSTCLI.R;Main', x'0102');
)sql";
    ASSERT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    for (int number : numbers) {
        ArticleRecord r;
        r.Number = static_cast<std::int16_t>(number);
        r.Topic = "Article " + std::to_string(number);
        r.Author = "editor";
        r.ShowToCS = protocol::kTrue;
        const auto bytes = protocol::encode(r);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO articles(number, record, owner, plain) "
                           "VALUES(?, ?, 'editor', 'text')",
                           -1, &insert, nullptr);
        sqlite3_bind_int(insert, 1, number);
        sqlite3_bind_blob(insert, 2, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
    }
    const std::string rest = "INSERT INTO reads VALUES('editor', " + std::to_string(numbers[0]) +
        "); INSERT INTO meta VALUES('last_number', '" + std::to_string(lastNumber) + "');";
    ASSERT_EQ(sqlite3_exec(db, rest.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

ArticleRecord visible(const std::string& topic)
{
    ArticleRecord r;
    r.Topic = topic;
    r.ShowToCS = protocol::kTrue;
    return r;
}

TEST(HostStorageUpgrade, AFirstReleaseDatabaseOpensWithEverythingKept)
{
    ScratchDirectory dir;
    const auto file = dir.path() / "quillpost.db";
    writeFirstReleaseDatabase(file, {1, 5, 32767}, 32767);
    auto storage = host::SqliteStorage::open(file, false);

    const auto articles = storage->articles();
    ASSERT_EQ(articles->size(), 3u);
    EXPECT_EQ((*articles)[1].record.Number, 5);
    EXPECT_EQ((*articles)[1].record.Topic.trimmed(), "Article 5");
    EXPECT_EQ((*articles)[1].owner, "editor");
    EXPECT_EQ(storage->plainText(5), "text");
    EXPECT_EQ(storage->readArticles("editor"), (std::set<host::ArticleNumber>{1}));
    EXPECT_EQ(storage->setting("editor", "HOSTCLI.R;Main"), "\x01\x02");
    const auto editor = storage->account("editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->className, "MEMBERS");
    EXPECT_EQ(editor->keys, std::vector<std::string>{"NEWS"});
    EXPECT_EQ(storage->keys(), std::vector<std::string>{"NEWS"});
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
    EXPECT_EQ(given, (std::vector<int>{2, 3, 4, 6}));
    ASSERT_TRUE(storage->deleteArticle(3));
    EXPECT_EQ(storage->createArticle(visible("Again"), "editor", 0).number, 3);
}

TEST(HostStorageNumbers, NumbersCountUpPastDeletedOnesAndTheOwnerLimitHolds)
{
    ScratchDirectory dir;
    auto storage = host::SqliteStorage::open(dir.path() / "quillpost.db", true);
    EXPECT_EQ(storage->createArticle(visible("One"), "anna", 2).number, 1);
    EXPECT_EQ(storage->createArticle(visible("Two"), "anna", 2).number, 2);
    EXPECT_EQ(storage->createArticle(visible("Three"), "anna", 2).result,
              host::Creation::Result::OwnerLimit);
    ASSERT_TRUE(storage->deleteArticle(2));
    EXPECT_EQ(storage->createArticle(visible("Three"), "anna", 2).number, 3);
    EXPECT_EQ(storage->createArticle(visible("Other"), "bert", 2).number, 4);
}

TEST(HostStorageAccounts, NamesAreUniqueWithoutRegardToCase)
{
    ScratchDirectory dir;
    auto storage = host::SqliteStorage::open(dir.path() / "quillpost.db", true);
    host::Account account;
    account.name = "edA";
    ASSERT_TRUE(storage->addAccount(account));
    account.name = "EDA";
    EXPECT_FALSE(storage->addAccount(account));
    const auto found = storage->account("Eda");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "edA");
}

}  // namespace
