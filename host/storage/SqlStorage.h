// SPDX-License-Identifier: GPL-3.0-or-later
// The storage on an SQL database, shared by SQLite and PostgreSQL: the record's
// fields as columns, visibility decided in the list query, statements prepared
// once per connection (a pool, one connection per concurrent caller), and read
// marks kept in memory and written in batches.
#pragma once

#include "host/storage/SearchIndex.h"
#include "host/storage/SqlDatabase.h"
#include "host/storage/Storage.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace host {

class SqlStorage : public Storage {
public:
    ~SqlStorage() override;

    bool addAccount(const Account& account) override;
    std::optional<Account> account(std::string_view name) override;
    std::optional<Account> accountForOsUser(std::string_view osUser) override;
    bool setPasswordHash(std::string_view name, std::string_view hash) override;
    std::vector<Account> accounts() override;
    bool updateAccount(std::string_view name, const Account& account) override;
    bool deleteAccount(std::string_view name) override;
    std::uint64_t accountsGeneration() override { return accountsGeneration_.load(); }

    bool addClass(std::string_view name) override;
    std::vector<std::string> classes() override;
    bool removeClass(std::string_view name) override;
    bool addKey(std::string_view name) override;
    std::vector<std::string> keys() override;
    bool removeKey(std::string_view name) override;

    ArticleList articles() override;
    std::optional<StoredArticle> article(ArticleNumber number) override;
    Fetched fetch(ArticleNumber number) override;
    // How much memory fetched articles may keep (0: none); 64 MiB unless set.
    void setArticleCacheBytes(std::size_t bytes);
    ListedArticles list(const Account& caller, ListKind kind, double now) override;
    ListedArticles search(const Account& caller, const ArticleSearch& search, double now,
                          std::size_t limit) override;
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
    ReadMarks readMarks(std::string_view account) override;
    std::set<ArticleNumber> readArticles(std::string_view account) override;
    void flushReads() override;

    std::optional<std::string> setting(std::string_view account, std::string_view key) override;
    bool setSetting(std::string_view account, std::string_view key,
                    std::string_view value) override;
    SettingsUsage settingsUsage(std::string_view account) override;
    std::vector<StoredSetting> settings() override;

    // Attachments kept in the database in chunks (the PostgreSQL layout), by
    // article id: stored from an open file and read chunk by chunk, never whole
    // in memory.
    bool storeAttachment(std::int64_t articleId, int fd);
    bool readAttachment(std::int64_t articleId,
                        const std::function<bool(std::string_view chunk)>& sink);
    void removeAttachment(std::int64_t articleId);

    // Values of the host itself that every front-end on the database shares. claim
    // stores proposed unless the key has a value already, and gives the value kept.
    std::optional<std::string> hostValue(std::string_view key);
    std::string claimHostValue(std::string_view key, std::string_view proposed);

    // What a copy into another database needs beyond the Storage interface: the
    // articles with their ids and numbers, the numbering, every read mark.
    struct Numbering {
        std::int64_t lastNumber = 0;
        std::int64_t lastId = 0;
        std::vector<ArticleNumber> freeNumbers;
    };
    Numbering numbering();
    void restoreNumbering(const Numbering& numbering);
    bool importArticle(const StoredArticle& article, const std::optional<std::string>& rtf,
                       const std::optional<std::string>& plain);
    std::vector<std::pair<std::string, std::int64_t>> allReads();  // account, article id
    void importReads(const std::vector<std::pair<std::string, std::int64_t>>& reads);

    // Inserts an article's row (without bodies) into table.
    static bool insertArticleRow(SqlDatabase& db, const std::string& table, std::int64_t id,
                                 ArticleNumber number, std::string_view owner,
                                 const protocol::ArticleRecord& record);

protected:
    struct Dialect {
        // True when the tab-framed list bound first holds "restriction".
        const char* tabbedListHasRestriction;
        // Appended to the query of the article a read mark is written for: what
        // keeps the article from being deleted before the mark's transaction ends.
        const char* holdArticleForMark;
        // The search index's SQL and its query language.
        SearchIndexDialect search;
    };
    using Connect = std::function<std::unique_ptr<SqlDatabase>()>;
    SqlStorage(Connect connect, Dialect dialect);

    // A pooled connection, given back when the lease ends (dropped if broken).
    class Lease {
    public:
        Lease(SqlStorage& storage, std::unique_ptr<SqlDatabase> db)
            : storage_(storage), db_(std::move(db))
        {
        }
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        SqlDatabase& operator*() const { return *db_; }
        SqlDatabase* operator->() const { return db_.get(); }

    private:
        SqlStorage& storage_;
        std::unique_ptr<SqlDatabase> db_;
    };
    Lease lease();
    // Puts an open connection (the one a backend has just set up) into the pool.
    void adopt(std::unique_ptr<SqlDatabase> db);

    // Something changed the articles: every cached list and fetched article is stale.
    void invalidateLists() { ++generation_; }
    // An account may have changed: sessions read theirs again.
    void noticeAccountChange() { ++accountsGeneration_; }
    // Called after a change to an account is committed, to tell other processes.
    virtual void announceAccountChange(SqlDatabase&) { }
    // Called after a change to an article is committed, to tell other processes.
    virtual void announceArticleChange() { }
    // Another front-end wrote read marks of account: they are read again.
    void forgetReads(const std::string& account);
    // Marks may have been written and articles deleted unseen: all are read again.
    void forgetAllReads();
    // The article of this id is gone: no set of read marks holds it any more.
    void forgetArticle(std::int64_t id);
    // Called in the transaction that deletes the article of this id, to tell
    // other processes.
    virtual void announceArticleDeleted(SqlDatabase&, std::int64_t) { }
    // Called before a cached list is used, to notice changes by other processes.
    virtual void noticeOutsideChanges(SqlDatabase&) { }
    // Called before a fetched article is used from memory: the same, without a
    // round trip to the database where the backend can (or within a moment).
    virtual void noticeRecentOutsideChanges() { }
    // Called after read marks of these accounts are written.
    virtual void readsWritten(SqlDatabase&, const std::vector<std::string>&) { }
    // Stops the background writer after a last write; derived destructors call it.
    void stopWriter();

private:
    using AccountIndex = std::unordered_map<std::string, Account>;
    // The account sql finds for value, from index (one of knownAccounts_'s) while
    // no account has changed since it was read.
    std::optional<Account> knownAccount(AccountIndex& index, const std::string& sql,
                                        std::string_view value);
    std::optional<Account> accountWhere(SqlDatabase& db, const std::string& sql,
                                        std::string_view value);
    void accountChanged(SqlDatabase& db);
    void writeKeys(SqlDatabase& db, const Account& account);
    bool nameInUse(SqlDatabase& db, const std::string& sql, std::string_view name);
    std::optional<std::string> blobColumn(const std::string& sql, ArticleNumber number);
    bool setColumn(const std::string& sql, ArticleNumber number, std::string_view value);
    // The article's entry in the search index, from what is stored of it now.
    void indexNumber(SqlDatabase& db, ArticleNumber number);
    bool changeArticle(const std::function<bool(SqlDatabase&)>& change);
    // After a change to an article is durable: what is kept of it goes.
    void articleChanged();
    ReadMarkSet::Ids loadReads(SqlDatabase& db, const std::string& account);
    void writerLoop();

    Connect connect_;
    Dialect dialect_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<SqlDatabase>> idle_;

    std::atomic<std::uint64_t> accountsGeneration_{1};
    // Accounts as read at one accounts generation, by the name or the OS user
    // asked for, so a sign-in costs no database round trip. Only accounts that
    // exist are kept, and only so many: names made up by an attacker are not.
    struct KnownAccounts {
        std::uint64_t generation = 0;
        AccountIndex byName;
        AccountIndex byOsUser;
    };
    std::mutex knownAccountsMutex_;
    KnownAccounts knownAccounts_;

    // Lists, cached per viewer while no article has changed.
    std::atomic<std::uint64_t> generation_{1};
    struct CachedList {
        std::uint64_t generation = 0;
        double validUntil = 0;  // the next expiry among the listed articles
        ListedArticles entries;
    };
    std::mutex listMutex_;
    std::map<std::string, CachedList> lists_;
    std::uint64_t articlesGeneration_ = 0;
    ArticleList articles_;

    // Fetched articles by number while no article has changed, bounded in bytes.
    std::mutex fetchMutex_;
    std::uint64_t fetchedGeneration_ = 0;
    std::unordered_map<ArticleNumber, Fetched> fetched_;
    std::size_t fetchedBytes_ = 0;
    std::size_t fetchCacheBytes_ = 64 * 1024 * 1024;

    // Read marks: per account the article ids read; marks not yet written wait
    // in pending_.
    std::mutex readMutex_;
    std::unordered_map<std::string, ReadMarks> reads_;
    std::vector<std::pair<std::string, std::int64_t>> pending_;
    // Articles deleted: how many so far, and the latest of them with their
    // count, so a mark made while its article was deleted is not kept.
    std::atomic<std::uint64_t> deletions_{0};
    std::deque<std::pair<std::uint64_t, std::int64_t>> recentDeletions_;
    std::condition_variable writerWake_;
    // Held for a whole flush, so a flush that finds nothing pending returns only
    // once marks taken by a flush already under way are written.
    std::mutex flushMutex_;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace host
