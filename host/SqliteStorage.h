// Storage in one SQLite database in WAL mode; every change is one transaction, so
// a killed host loses no confirmed write.
#pragma once

#include "host/Storage.h"

#include <filesystem>
#include <memory>
#include <stdexcept>

struct sqlite3;

namespace host {

class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SqliteStorage final : public Storage {
public:
    // Opens (and with create, makes) the database; throws StorageError when the
    // file cannot be opened or is not a host database.
    static std::unique_ptr<SqliteStorage> open(const std::filesystem::path& file, bool create);
    ~SqliteStorage() override;

    bool addAccount(const Account& account) override;
    std::optional<Account> account(std::string_view name) override;
    std::optional<Account> accountForOsUser(std::string_view osUser) override;
    bool setPasswordHash(std::string_view name, std::string_view hash) override;

    bool addClass(std::string_view name) override;
    std::vector<std::string> classes() override;
    bool addKey(std::string_view name) override;
    std::vector<std::string> keys() override;

    ArticleList articles() override;
    std::optional<StoredArticle> article(ArticleNumber number) override;
    Creation createArticle(protocol::ArticleRecord record, std::string_view owner,
                           std::size_t ownerLimit) override;
    bool updateRecord(const protocol::ArticleRecord& record) override;
    bool deleteArticle(ArticleNumber number) override;
    bool setRichText(ArticleNumber number, std::string_view rtf) override;
    std::optional<std::string> richText(ArticleNumber number) override;
    bool setPlainText(ArticleNumber number, std::string_view text) override;
    std::optional<std::string> plainText(ArticleNumber number) override;
    bool setAttachmentStored(ArticleNumber number, bool stored) override;

    void markRead(std::string_view account, ArticleNumber number) override;
    std::set<ArticleNumber> readArticles(std::string_view account) override;

    std::optional<std::string> setting(std::string_view account, std::string_view key) override;
    bool setSetting(std::string_view account, std::string_view key,
                    std::string_view value) override;
    SettingsUsage settingsUsage(std::string_view account) override;

private:
    explicit SqliteStorage(sqlite3* db);
    class Statement;
    class Transaction;
    Statement prepare(const char* sql);
    void exec(const char* sql);
    int schemaVersion();
    void migrate(const std::filesystem::path& file);
    std::optional<Account> accountWhere(const char* column, std::string_view value);
    std::optional<std::string> blobColumn(const char* sql, ArticleNumber number);
    bool setColumn(const char* sql, ArticleNumber number, std::string_view value);
    bool addName(const char* sql, std::string_view name);
    std::vector<std::string> names(const char* sql);
    static StoredArticle articleAt(const Statement& q);

    // The article list, kept while neither this connection nor another one has
    // changed the database (sqlite3_total_changes64, PRAGMA data_version).
    std::int64_t changeStamp();
    ArticleList articlesCache_;
    std::optional<std::int64_t> articlesStamp_;

    sqlite3* db_;
};

}  // namespace host
