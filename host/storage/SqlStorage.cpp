// SPDX-License-Identifier: GPL-3.0-or-later
//
// How the SQL storage works
// =========================
//
// The database is the truth; this file keeps, in memory, what the host reads far
// more often than anything changes: accounts, article lists, fetched articles and
// read marks. Everything kept is shared read-only (a shared_ptr to a const
// value), so a reader holds what it was given without a lock while a newer one
// replaces it for later readers, and every method may be called from any thread.
//
// Connections. Each caller leases a connection from a pool (lease()), with its
// statements prepared once and kept, and gives it back when the lease ends. A
// broken connection empties the pool, since the others were opened before the
// same outage. SQLite opens one connection per concurrent caller on the file
// (WAL: readers never wait for the writer); PostgreSQL one per caller on the
// server. A change is one transaction; writers serialise in the database
// (SQLite: BEGIN IMMEDIATE; PostgreSQL: row locks, the counters' rows first).
//
// Generations. What is kept is tagged with the generation it was read at, and
// used only while that generation is current:
//   * generation_ counts changes to the articles. A change in this process
//     steps it once its transaction has committed (articleChanged()); a change
//     by another process steps it when it is noticed. On SQLite, a list looks at
//     the articles_version row that triggers keep (in the query's own round
//     trip to the file), a fetch at a counter in a file every process on the
//     database maps (SharedCounter, "-articles"), which costs no system call.
//     On PostgreSQL, a listener thread LISTENs on quillpost_articles and steps
//     it on every notification and every reconnection (what was sent while it
//     was away is lost); while it is away, nothing kept about articles is used.
//   * accountsGeneration_ counts changes to accounts the same way (the
//     "-accounts" file, the quillpost_accounts channel). Sessions compare it
//     with the one their account was read at and read theirs again.
// A generation only grows. A value read from the database is kept with the
// generation taken before the read, never after it, so a change committed
// during the read (its step may come before or after the read ends) leaves no
// older value in use: the next caller finds the generation moved and reads
// again. The order is always: commit, then step; take the generation, then read.
//
// Caches, each bounded, each under its own mutex held only to look up or store:
//   * knownAccounts_: accounts by name and by OS user, so a sign-in costs no
//     round trip; only accounts that exist (a made-up name is never kept), at
//     most kMaxKnownAccounts, all dropped when the accounts generation moves.
//   * lists_: the list a viewer gets, per kind of viewer (sysop, class and keys
//     for browsing; sysop, editor or neither for changing), with every entry's
//     wire bytes, read and unread, encoded once; kept until the generation moves
//     or the next article among them expires, at most kMaxCachedLists.
//   * articles_: every article, for the newsreader front-end and the operator.
//   * fetched_: articles by number with their bodies up to kMaxFetchedBody, in
//     one query each; bounded in bytes (setArticleCacheBytes), dropped whole
//     when the generation moves.
//
// Read marks. Reading an article marks it read for the account, often many times
// a second across sessions, so marks are kept in memory and written in batches:
//   * reads_ holds, per account, the set of article ids it has read, loaded from
//     the database on first use. A reader of a list takes the set (a shared_ptr)
//     and looks its articles up without a lock; a new mark makes a new set for
//     later readers. A set is a large base shared by the sets made from it and
//     two short lists of what was added and removed since (ReadMarkSet), so a
//     mark copies those lists, not the account's every mark.
//   * markRead() adds the id to the account's set and, once per id, to
//     pending_, then wakes the writer. A mark the set already holds costs no
//     write.
//   * The writer thread (writerLoop()) waits for a first pending mark, then
//     kReadWriteDelay more, so that the marks of that moment go in one
//     transaction (flushReads()). A failed write puts its batch back in front
//     of what is pending (up to kMaxPendingReads, beyond which marks are lost,
//     as in a crash) and is tried again after the same delay. flushMutex_ is
//     held for a whole flush, so a flush that finds nothing pending returns only
//     after one under way has written: readArticles(), allReads() and
//     deleteAccount() flush first and see every mark made before them.
//   * A deleted article leaves every set and pending_ (forgetArticle()), here
//     once the deletion has committed, in the other front-ends on PostgreSQL
//     when its notification arrives (quillpost_articles, the id as payload). A
//     mark made meanwhile is checked against the latest deletions
//     (recentDeletions_), so it cannot bring the id back.
//   * A mark whose article is deleted before its batch is written is dropped:
//     the insert takes the id from the articles table, holding the row (on
//     PostgreSQL with FOR KEY SHARE; SQLite's writers take turns) so that a
//     deletion under way either waits for the batch or leaves no row to find.
//     Without the hold, the mark's reference would fail at the deletion's
//     commit, and the whole batch with it.
//   * On PostgreSQL, a front-end that wrote marks tells the others (channel
//     quillpost_reads, the account as payload), which drop that account's set
//     and load it again at its next use; a listener that (re)connects drops
//     every set, as it may have missed both kinds of news.
//   * Marks are the one thing a crash may lose: those of the last
//     kReadWriteDelay; the articles then show as unread again.
#include "host/storage/SqlStorage.h"

#include "host/storage/Restriction.h"
#include "protocol/Cp1252.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>

namespace host {

using protocol::ArticleRecord;

namespace {

constexpr auto kReadWriteDelay = std::chrono::milliseconds(200);
constexpr std::size_t kMaxPendingReads = 100000;
// Deletions remembered for the marks being made meanwhile; a mark that takes
// longer than this many deletions may keep a deleted article's id in memory.
constexpr std::size_t kRecentDeletions = 256;
constexpr std::size_t kMaxIdleConnections = 64;
constexpr std::size_t kMaxCachedLists = 1024;
constexpr std::size_t kAttachmentChunk = 256 * 1024;
// Fetched articles are kept in memory with their bodies up to this size.
constexpr std::size_t kMaxFetchedBody = 1024 * 1024;

const std::string kAccountColumns =
    "SELECT name, password_hash, editor, sysop, class, os_user FROM accounts ";

const std::string kArticleFields =
    "SELECT id, number, owner, posted_at, new_flag, restrict_by_class, permanent, show_to_cs, "
    "show_to_aa, has_text, days, back_color, class_or_key, topic, author, attached_file, "
    "rtf IS NOT NULL, plain IS NOT NULL, attachment";
const std::string kArticleColumns = kArticleFields + " FROM articles ";
// The article with the bodies that are small enough to be kept in memory, in
// one query: a fetch is one round trip to the database.
const std::string kFetchColumns = kArticleFields +
    ", CASE WHEN length(rtf) <= ? THEN rtf END, CASE WHEN length(plain) <= ? THEN plain END "
    "FROM articles WHERE number = ?";

// The record's fields as they are bound, in this order, by bindRecord.
const std::string kRecordColumns =
    "posted_at, new_flag, restrict_by_class, permanent, show_to_cs, show_to_aa, has_text, days, "
    "back_color, class_or_key, topic, author, attached_file, restriction, expires_at";
constexpr int kRecordColumnCount = 15;

std::string placeholders(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += i ? ", ?" : "?";
    return out;
}

// Binds the record's fields from index first on; returns the next index.
int bindRecord(SqlStatement& q, int first, const ArticleRecord& r)
{
    int i = first;
    q.bindReal(i++, r.PostedAt);
    for (const auto flag :
         {r.NewFlag, r.RestrictByClass, r.Permanent, r.ShowToCS, r.ShowToAA, r.HasText})
        q.bind(i++, std::int64_t{flag});
    q.bind(i++, std::int64_t{r.Days});
    q.bind(i++, std::int64_t{r.BackColor});
    q.bindBlob(i++, r.ClassOrKey.bytes());
    q.bindBlob(i++, r.Topic.bytes());
    q.bindBlob(i++, r.Author.bytes());
    q.bindBlob(i++, r.AttachedFile.bytes());
    q.bindText(i++, foldedName(protocol::fromCp1252(restrictionOf(r))));
    q.bindReal(i++, r.PostedAt + r.Days);
    return i;
}

StoredArticle articleAt(const SqlStatement& q)
{
    StoredArticle a;
    a.id = q.integer(0);
    auto& r = a.record;
    r.Number = static_cast<ArticleNumber>(q.integer(1));
    a.owner = q.text(2);
    r.PostedAt = q.real(3);
    r.NewFlag = static_cast<protocol::Flag>(q.integer(4));
    r.RestrictByClass = static_cast<protocol::Flag>(q.integer(5));
    r.Permanent = static_cast<protocol::Flag>(q.integer(6));
    r.ShowToCS = static_cast<protocol::Flag>(q.integer(7));
    r.ShowToAA = static_cast<protocol::Flag>(q.integer(8));
    r.HasText = static_cast<protocol::Flag>(q.integer(9));
    r.Days = static_cast<std::int16_t>(q.integer(10));
    r.BackColor = static_cast<std::int32_t>(q.integer(11));
    r.ClassOrKey.setBytes(q.blob(12));
    r.Topic.setBytes(q.blob(13));
    r.Author.setBytes(q.blob(14));
    r.AttachedFile.setBytes(q.blob(15));
    a.hasRichText = q.integer(16) != 0;
    a.hasPlainText = q.integer(17) != 0;
    a.hasAttachment = q.integer(18) != 0;
    return a;
}

// The entry as a list read sends it, unread and read.
void encodeWire(ListedArticle& entry)
{
    protocol::ArticleListEntry wire;
    wire.Number = entry.number;
    wire.Topic = entry.topic;
    wire.IsNew = -1;
    entry.unread = protocol::encode(wire);
    wire.IsNew = 0;
    entry.read = protocol::encode(wire);
}

// "\tA\tB\t": the viewer's keys as the list query looks them up.
std::string tabbedKeys(const std::vector<std::string>& keys)
{
    std::string out = "\t";
    for (const auto& key : keys)
        out += foldedName(key) + "\t";
    return out;
}

}  // namespace

SqlStorage::SqlStorage(Connect connect, Dialect dialect)
    : connect_(std::move(connect)), dialect_(dialect), writer_([this] { writerLoop(); })
{
}

SqlStorage::~SqlStorage()
{
    stopWriter();
}

void SqlStorage::stopWriter()
{
    {
        const std::lock_guard lock(readMutex_);
        if (stopping_)
            return;
        stopping_ = true;
    }
    writerWake_.notify_all();
    if (writer_.joinable())
        writer_.join();
    try {
        flushReads();  // marks made while the writer finished its last round
    } catch (const StorageError&) {
        // the database is gone: the marks of the last moments are lost
    }
}

// ---- Connections -------------------------------------------------------------

SqlStorage::Lease::~Lease()
{
    db_->idle();
    const std::lock_guard lock(storage_.poolMutex_);
    if (!db_->healthy()) {
        // The others were opened before the same outage: none is worth a failed request.
        storage_.idle_.clear();
        return;
    }
    if (storage_.idle_.size() < kMaxIdleConnections)
        storage_.idle_.push_back(std::move(db_));
}

void SqlStorage::adopt(std::unique_ptr<SqlDatabase> db)
{
    const std::lock_guard lock(poolMutex_);
    idle_.push_back(std::move(db));
}

SqlStorage::Lease SqlStorage::lease()
{
    {
        const std::lock_guard lock(poolMutex_);
        if (!idle_.empty()) {
            auto db = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(db));
        }
    }
    return Lease(*this, connect_());
}

// ---- Accounts ------------------------------------------------------------------

std::optional<Account> SqlStorage::accountWhere(SqlDatabase& db, const std::string& sql,
                                                std::string_view value)
{
    Account a;
    {
        auto& q = db.prepare(kAccountColumns + sql);
        q.bindText(1, value);
        if (sql.find("?", sql.find('?') + 1) != std::string::npos)
            q.bindText(2, value);
        if (!q.step())
            return std::nullopt;
        a.name = q.text(0);
        a.passwordHash = q.text(1);
        a.editor = q.integer(2) != 0;
        a.sysop = q.integer(3) != 0;
        a.className = q.text(4);
        a.osUser = q.text(5);
    }
    auto& keys = db.prepare("SELECT key FROM account_keys WHERE account = ? ORDER BY key");
    keys.bindText(1, a.name);
    while (keys.step())
        a.keys.push_back(keys.text(0));
    return a;
}

// The exact name first, should an older database hold names differing in case.
const std::string kByName =
    "WHERE lower(name) = lower(?) ORDER BY CASE WHEN name = ? THEN 0 ELSE 1 END LIMIT 1";

constexpr std::size_t kMaxKnownAccounts = 4096;

std::optional<Account> SqlStorage::knownAccount(AccountIndex& index, const std::string& sql,
                                                std::string_view value)
{
    const auto generation = accountsGeneration();
    const std::string key(value);
    {
        const std::lock_guard lock(knownAccountsMutex_);
        // Generations only grow: a caller that read an older one asks the database.
        if (knownAccounts_.generation < generation) {
            knownAccounts_.byName.clear();
            knownAccounts_.byOsUser.clear();
            knownAccounts_.generation = generation;
        }
        const auto found = index.find(key);
        if (knownAccounts_.generation == generation && found != index.end())
            return found->second;
    }
    auto account = [&] {
        auto db = lease();
        return accountWhere(*db, sql, value);
    }();
    const std::lock_guard lock(knownAccountsMutex_);
    // Read at generation: kept only if nothing has changed meanwhile.
    if (account && knownAccounts_.generation == generation && index.size() < kMaxKnownAccounts)
        index.emplace(key, *account);
    return account;
}

std::optional<Account> SqlStorage::account(std::string_view name)
{
    return knownAccount(knownAccounts_.byName, kByName, name);
}

std::optional<Account> SqlStorage::accountForOsUser(std::string_view osUser)
{
    if (osUser.empty())
        return std::nullopt;
    return knownAccount(knownAccounts_.byOsUser, "WHERE os_user = ?", osUser);
}

bool SqlStorage::nameInUse(SqlDatabase& db, const std::string& sql, std::string_view name)
{
    auto& q = db.prepare(sql);
    q.bindText(1, name);
    return q.step();
}

void SqlStorage::writeKeys(SqlDatabase& db, const Account& account)
{
    auto& clear = db.prepare("DELETE FROM account_keys WHERE account = ?");
    clear.bindText(1, account.name).run();
    for (const auto& key : account.keys) {
        auto& q = db.prepare(
            "INSERT INTO account_keys(account, key) VALUES(?, ?) ON CONFLICT DO NOTHING");
        q.bindText(1, account.name).bindText(2, key).run();
    }
}

bool SqlStorage::addAccount(const Account& account)
{
    auto db = lease();
    SqlTransaction tx(*db);
    if (nameInUse(*db, "SELECT 1 FROM accounts WHERE lower(name) = lower(?)", account.name))
        return false;
    auto& q = db->prepare("INSERT INTO accounts(name, password_hash, editor, sysop, class, "
                          "os_user) VALUES(?, ?, ?, ?, ?, ?)");
    q.bindText(1, account.name)
        .bindText(2, account.passwordHash)
        .bind(3, std::int64_t{account.editor})
        .bind(4, std::int64_t{account.sysop})
        .bindText(5, account.className)
        .bindText(6, account.osUser);
    if (!q.run())
        return false;
    writeKeys(*db, account);
    tx.commit();
    return true;
}

void SqlStorage::accountChanged(SqlDatabase& db)
{
    noticeAccountChange();
    announceAccountChange(db);
}

bool SqlStorage::setPasswordHash(std::string_view name, std::string_view hash)
{
    auto db = lease();
    auto& q = db->prepare("UPDATE accounts SET password_hash = ? WHERE name = ?");
    q.bindText(1, hash).bindText(2, name).run();
    if (q.changes() != 1)
        return false;
    accountChanged(*db);
    return true;
}

std::vector<Account> SqlStorage::accounts()
{
    auto db = lease();
    std::vector<std::string> names;
    {
        auto& q = db->prepare("SELECT name FROM accounts ORDER BY name");
        while (q.step())
            names.push_back(q.text(0));
    }
    std::vector<Account> out;
    for (const auto& name : names)
        if (auto a = accountWhere(*db, kByName, name))
            out.push_back(std::move(*a));
    return out;
}

bool SqlStorage::updateAccount(std::string_view name, const Account& account)
{
    auto db = lease();
    SqlTransaction tx(*db);
    auto& q = db->prepare(
        "UPDATE accounts SET editor = ?, sysop = ?, class = ?, os_user = ? WHERE name = ?");
    q.bind(1, std::int64_t{account.editor})
        .bind(2, std::int64_t{account.sysop})
        .bindText(3, account.className)
        .bindText(4, account.osUser)
        .bindText(5, name);
    if (!q.run() || q.changes() != 1)
        return false;
    Account named = account;
    named.name = std::string(name);
    writeKeys(*db, named);
    tx.commit();
    accountChanged(*db);
    return true;
}

bool SqlStorage::deleteAccount(std::string_view name)
{
    flushReads();
    auto db = lease();
    SqlTransaction tx(*db);
    for (const char* sql :
         {"DELETE FROM reads WHERE account = ?", "DELETE FROM settings WHERE account = ?",
          "DELETE FROM account_keys WHERE account = ?"})
        db->prepare(sql).bindText(1, name).run();
    auto& q = db->prepare("DELETE FROM accounts WHERE name = ?");
    q.bindText(1, name).run();
    if (q.changes() != 1)
        return false;
    tx.commit();
    forgetReads(std::string(name));
    accountChanged(*db);
    return true;
}

// ---- Classes and keys ------------------------------------------------------------

namespace {

bool addName(SqlDatabase& db, const std::string& table, std::string_view name)
{
    SqlTransaction tx(db);
    auto& exists = db.prepare("SELECT 1 FROM " + table + " WHERE lower(name) = lower(?)");
    exists.bindText(1, name);
    if (exists.step())
        return false;
    if (!db.prepare("INSERT INTO " + table + "(name) VALUES(?)").bindText(1, name).run())
        return false;
    tx.commit();
    return true;
}

std::vector<std::string> names(SqlDatabase& db, const std::string& table)
{
    std::vector<std::string> out;
    auto& q = db.prepare("SELECT name FROM " + table + " ORDER BY name");
    while (q.step())
        out.push_back(q.text(0));
    return out;
}

bool removeName(SqlDatabase& db, const std::string& table, std::string_view name)
{
    auto& q = db.prepare("DELETE FROM " + table + " WHERE lower(name) = lower(?)");
    q.bindText(1, name).run();
    return q.changes() > 0;
}

}  // namespace

bool SqlStorage::addClass(std::string_view name)
{
    auto db = lease();
    return addName(*db, "classes", name);
}
std::vector<std::string> SqlStorage::classes()
{
    auto db = lease();
    return names(*db, "classes");
}
bool SqlStorage::removeClass(std::string_view name)
{
    auto db = lease();
    return removeName(*db, "classes", name);
}
bool SqlStorage::addKey(std::string_view name)
{
    auto db = lease();
    return addName(*db, "keys", name);
}
std::vector<std::string> SqlStorage::keys()
{
    auto db = lease();
    return names(*db, "keys");
}
bool SqlStorage::removeKey(std::string_view name)
{
    auto db = lease();
    return removeName(*db, "keys", name);
}

// ---- Articles ----------------------------------------------------------------------

ArticleList SqlStorage::articles()
{
    auto db = lease();
    noticeOutsideChanges(*db);
    const auto generation = generation_.load();
    {
        const std::lock_guard lock(listMutex_);
        if (articles_ && articlesGeneration_ == generation)
            return articles_;
    }
    auto out = std::make_shared<std::vector<StoredArticle>>();
    auto& q = db->prepare(kArticleColumns + "ORDER BY number");
    while (q.step())
        out->push_back(articleAt(q));
    const std::lock_guard lock(listMutex_);
    articles_ = out;
    articlesGeneration_ = generation;
    return out;
}

namespace {

std::size_t bytesOf(const FetchedArticle& f)
{
    return sizeof f + f.article.owner.size() + (f.richText ? f.richText->size() : 0) +
        (f.plainText ? f.plainText->size() : 0);
}

Body bodyAt(const SqlStatement& q, int column)
{
    return q.isNull(column) ? nullptr : std::make_shared<const std::string>(q.blob(column));
}

}  // namespace

Fetched SqlStorage::fetch(ArticleNumber number)
{
    noticeRecentOutsideChanges();
    const auto generation = generation_.load();
    {
        const std::lock_guard lock(fetchMutex_);
        if (fetchedGeneration_ == generation) {
            const auto it = fetched_.find(number);
            if (it != fetched_.end())
                return it->second;
        }
    }
    auto fetched = std::make_shared<FetchedArticle>();
    {
        auto db = lease();
        auto& q = db->prepare(kFetchColumns);
        const auto limit = static_cast<std::int64_t>(kMaxFetchedBody);
        q.bind(1, limit).bind(2, limit).bind(3, std::int64_t{number});
        if (!q.step())
            return nullptr;
        fetched->article = articleAt(q);
        fetched->richText = bodyAt(q, 19);
        fetched->plainText = bodyAt(q, 20);
    }
    const std::size_t bytes = bytesOf(*fetched);
    const std::lock_guard lock(fetchMutex_);
    // Kept only if no change was confirmed since the generation was taken: what
    // was read may be older than that change.
    if (generation_.load() != generation)
        return fetched;
    if (fetchedGeneration_ != generation) {
        fetched_.clear();
        fetchedBytes_ = 0;
        fetchedGeneration_ = generation;
    }
    if (bytes > fetchCacheBytes_)
        return fetched;
    while (!fetched_.empty() && fetchedBytes_ + bytes > fetchCacheBytes_) {
        fetchedBytes_ -= bytesOf(*fetched_.begin()->second);
        fetched_.erase(fetched_.begin());
    }
    if (fetched_.try_emplace(number, fetched).second)
        fetchedBytes_ += bytes;
    return fetched;
}

void SqlStorage::setArticleCacheBytes(std::size_t bytes)
{
    const std::lock_guard lock(fetchMutex_);
    fetchCacheBytes_ = bytes;
    fetched_.clear();
    fetchedBytes_ = 0;
}

std::optional<StoredArticle> SqlStorage::article(ArticleNumber number)
{
    auto db = lease();
    auto& q = db->prepare(kArticleColumns + "WHERE number = ?");
    q.bind(1, std::int64_t{number});
    if (!q.step())
        return std::nullopt;
    return articleAt(q);
}

ListedArticles SqlStorage::list(const Account& caller, ListKind kind, double now)
{
    const bool browsing = kind == ListKind::Browse;
    const std::string keys = tabbedKeys(caller.keys);
    const std::string cacheKey = browsing
        ? "B" + std::to_string(caller.sysop) + foldedName(caller.className) + keys
        : "M" +
            (caller.sysop        ? std::string("*")
                 : caller.editor ? "=" + caller.name
                                 : "-");
    auto db = lease();
    noticeOutsideChanges(*db);
    const auto generation = generation_.load();
    {
        const std::lock_guard lock(listMutex_);
        const auto it = lists_.find(cacheKey);
        if (it != lists_.end() && it->second.generation == generation &&
            now < it->second.validUntil)
            return it->second.entries;
    }
    auto entries = std::make_shared<std::vector<ListedArticle>>();
    double validUntil = std::numeric_limits<double>::infinity();
    if (browsing) {
        auto& q = db->prepare(std::string("SELECT id, number, topic, CASE "
                                          "WHEN ? <> 0 OR restriction = '' THEN 0 "
                                          "WHEN restrict_by_class <> 0 THEN "
                                          "  CASE WHEN restriction = ? THEN 0 ELSE 1 END "
                                          "WHEN ") +
                              dialect_.tabbedListHasRestriction +
                              " THEN 0 ELSE 1 END "
                              "FROM articles "
                              "WHERE show_to_cs <> 0 AND (permanent <> 0 OR expires_at > ?) "
                              "ORDER BY number");
        q.bind(1, std::int64_t{caller.sysop})
            .bindText(2, foldedName(caller.className))
            .bindText(3, keys)
            .bindReal(4, now);
        while (q.step()) {
            ListedArticle& entry = entries->emplace_back();
            entry.id = q.integer(0);
            entry.number = static_cast<ArticleNumber>(q.integer(1));
            entry.topic.setBytes(q.blob(2));
            entry.denied = q.integer(3) != 0;
        }
        auto& next = db->prepare("SELECT MIN(expires_at) FROM articles "
                                 "WHERE show_to_cs <> 0 AND permanent = 0 AND expires_at > ?");
        next.bindReal(1, now);
        if (next.step() && !next.isNull(0))
            validUntil = next.real(0);
    } else {
        auto& q = db->prepare("SELECT id, number, topic FROM articles "
                              "WHERE ? <> 0 OR (? <> 0 AND owner = ?) ORDER BY number");
        q.bind(1, std::int64_t{caller.sysop})
            .bind(2, std::int64_t{caller.editor})
            .bindText(3, caller.name);
        while (q.step()) {
            ListedArticle& entry = entries->emplace_back();
            entry.id = q.integer(0);
            entry.number = static_cast<ArticleNumber>(q.integer(1));
            entry.topic.setBytes(q.blob(2));
        }
    }
    for (auto& entry : *entries)
        encodeWire(entry);
    const std::lock_guard lock(listMutex_);
    if (lists_.size() >= kMaxCachedLists)
        lists_.clear();
    lists_[cacheKey] = {generation, validUntil, entries};
    return entries;
}

ListedArticles SqlStorage::search(const Account& caller, const ArticleSearch& search, double now,
                                  std::size_t limit)
{
    auto entries = std::make_shared<std::vector<ListedArticle>>();
    if (search.words.empty() || !(search.topic || search.author || search.text))
        return entries;
    auto db = lease();
    std::unordered_set<std::int64_t> found;
    // What a Browse list shows as readable, exactly: the same flags, expiry and
    // restriction as list(), refusals left out.
    auto read = [&](const char* select, const ArticleSearch& words) {
        auto& q = db->prepare(std::string(select) +
                              " a.show_to_cs <> 0 AND (a.permanent <> 0 OR a.expires_at > ?) "
                              "AND (? <> 0 OR a.restriction = '' OR CASE "
                              "WHEN a.restrict_by_class <> 0 THEN a.restriction = ? "
                              "ELSE " +
                              dialect_.tabbedListHasRestriction + " END) " + dialect_.search.order +
                              " LIMIT ?");
        q.bindText(1, dialect_.search.expression(words))
            .bindReal(2, now)
            .bind(3, std::int64_t{caller.sysop})
            .bindText(4, foldedName(caller.className))
            .bindText(5, tabbedKeys(caller.keys))
            .bind(6, static_cast<std::int64_t>(limit + entries->size()));
        while (entries->size() < limit && q.step()) {
            if (!found.insert(q.integer(0)).second)
                continue;  // in the topic already
            ListedArticle& entry = entries->emplace_back();
            entry.id = q.integer(0);
            entry.number = static_cast<ArticleNumber>(q.integer(1));
            entry.topic.setBytes(q.blob(2));
            encodeWire(entry);
        }
    };
    // The best matches first: those with every word in the topic.
    if (search.topic && (search.author || search.text)) {
        ArticleSearch inTopic = search;
        inTopic.author = inTopic.text = false;
        const char* byTopic = dialect_.search.selectByTopic;
        read(byTopic ? byTopic : dialect_.search.select, inTopic);
    }
    read(dialect_.search.select, search);
    return entries;
}

// Runs change in a transaction; the lists are stale once it has committed.
bool SqlStorage::changeArticle(const std::function<bool(SqlDatabase&)>& change)
{
    bool changed = false;
    {
        auto db = lease();
        SqlTransaction tx(*db);
        changed = change(*db);
        if (changed)
            tx.commit();
    }
    if (changed)
        articleChanged();
    return changed;
}

void SqlStorage::articleChanged()
{
    announceArticleChange();
    invalidateLists();
}

namespace {

// UPDATE ... RETURNING: the counter after one more step.
std::int64_t nextCounter(SqlDatabase& db, const char* key)
{
    auto& q = db.prepare("UPDATE meta SET value = CAST(CAST(value AS BIGINT) + 1 AS TEXT) "
                         "WHERE key = ? RETURNING CAST(value AS BIGINT)");
    q.bindText(1, key);
    if (!q.step())
        throw StorageError(std::string("the database has no counter ") + key);
    const std::int64_t value = q.integer(0);
    q.step();  // to its end, so the change is complete
    return value;
}

}  // namespace

Creation SqlStorage::createArticle(ArticleRecord record, std::string_view owner,
                                   std::size_t ownerLimit)
{
    Creation created;
    changeArticle([&](SqlDatabase& db) {
        // Numbers count up, so a deleted article's number is not given again soon;
        // once the counter has passed the last number, the lowest free one is used.
        // The counter's row also serialises creators, across front-ends too.
        std::int64_t number = nextCounter(db, "last_number");
        if (ownerLimit > 0) {
            auto& count = db.prepare("SELECT COUNT(*) FROM articles WHERE owner = ?");
            count.bindText(1, owner).step();
            if (static_cast<std::uint64_t>(count.integer(0)) >= ownerLimit) {
                created.result = Creation::Result::OwnerLimit;
                return false;
            }
        }
        if (number > kMaxArticleNumber) {
            auto& lowest = db.prepare("DELETE FROM free_numbers WHERE number = "
                                      "(SELECT MIN(number) FROM free_numbers) RETURNING number");
            if (!lowest.step())
                return false;
            number = lowest.integer(0);
            lowest.step();
        }
        record.Number = static_cast<ArticleNumber>(number);
        const std::int64_t id = nextCounter(db, "last_id");
        if (!insertArticleRow(db, "articles", id, record.Number, owner, record))
            return false;
        indexArticle(db, dialect_.search, id);
        created.result = Creation::Result::Created;
        created.number = record.Number;
        created.id = id;
        return true;
    });
    return created;
}

bool SqlStorage::insertArticleRow(SqlDatabase& db, const std::string& table, std::int64_t id,
                                  ArticleNumber number, std::string_view owner,
                                  const ArticleRecord& record)
{
    auto& insert = db.prepare("INSERT INTO " + table + "(id, number, owner, " + kRecordColumns +
                              ") VALUES(?, ?, ?, " + placeholders(kRecordColumnCount) + ")");
    insert.bind(1, id).bind(2, std::int64_t{number}).bindText(3, owner);
    bindRecord(insert, 4, record);
    return insert.run();
}

bool SqlStorage::updateRecord(const ArticleRecord& record)
{
    return changeArticle([&](SqlDatabase& db) {
        std::string sql = "UPDATE articles SET ";
        std::string columns = kRecordColumns;
        for (std::size_t start = 0; start < columns.size();) {
            const auto comma = columns.find(", ", start);
            sql += columns.substr(start, comma - start) + " = ?";
            if (comma == std::string::npos)
                break;
            sql += ", ";
            start = comma + 2;
        }
        auto& q = db.prepare(sql + " WHERE number = ?");
        const int next = bindRecord(q, 1, record);
        q.bind(next, std::int64_t{record.Number}).run();
        if (q.changes() != 1)
            return false;
        indexNumber(db, record.Number);
        return true;
    });
}

bool SqlStorage::deleteArticle(ArticleNumber number)
{
    std::int64_t id = 0;
    const bool deleted = changeArticle([&](SqlDatabase& db) {
        auto& q = db.prepare("DELETE FROM articles WHERE number = ? RETURNING id");
        q.bind(1, std::int64_t{number});
        if (!q.step())
            return false;
        id = q.integer(0);
        q.step();  // to its end, so the change is complete
        removeFromIndex(db, dialect_.search, id);
        db.prepare("INSERT INTO free_numbers(number) VALUES(?) ON CONFLICT DO NOTHING")
            .bind(1, std::int64_t{number})
            .run();
        announceArticleDeleted(db, id);
        return true;
    });
    if (deleted)
        forgetArticle(id);
    return deleted;
}

bool SqlStorage::setColumn(const std::string& sql, ArticleNumber number, std::string_view value)
{
    return changeArticle([&](SqlDatabase& db) {
        auto& q = db.prepare(sql);
        q.bindBlob(1, value).bind(2, std::int64_t{number}).run();
        if (q.changes() != 1)
            return false;
        indexNumber(db, number);
        return true;
    });
}

void SqlStorage::indexNumber(SqlDatabase& db, ArticleNumber number)
{
    std::int64_t id = 0;
    {
        auto& q = db.prepare("SELECT id FROM articles WHERE number = ?");
        q.bind(1, std::int64_t{number});
        if (!q.step())
            return;
        id = q.integer(0);
    }
    indexArticle(db, dialect_.search, id);
}

std::optional<std::string> SqlStorage::blobColumn(const std::string& sql, ArticleNumber number)
{
    auto db = lease();
    auto& q = db->prepare(sql);
    q.bind(1, std::int64_t{number});
    if (!q.step() || q.isNull(0))
        return std::nullopt;
    return q.blob(0);
}

bool SqlStorage::setRichText(ArticleNumber number, std::string_view rtf)
{
    return setColumn("UPDATE articles SET rtf = ? WHERE number = ?", number, rtf);
}
std::optional<std::string> SqlStorage::richText(ArticleNumber number)
{
    const auto fetched = fetch(number);
    if (fetched && fetched->richText)
        return *fetched->richText;
    return blobColumn("SELECT rtf FROM articles WHERE number = ?", number);
}
bool SqlStorage::setPlainText(ArticleNumber number, std::string_view text)
{
    return setColumn("UPDATE articles SET plain = ? WHERE number = ?", number, text);
}
std::optional<std::string> SqlStorage::plainText(ArticleNumber number)
{
    const auto fetched = fetch(number);
    if (fetched && fetched->plainText)
        return *fetched->plainText;
    return blobColumn("SELECT plain FROM articles WHERE number = ?", number);
}

bool SqlStorage::setAttachmentStored(ArticleNumber number, bool stored)
{
    return changeArticle([&](SqlDatabase& db) {
        auto& q = db.prepare("UPDATE articles SET attachment = ? WHERE number = ?");
        q.bind(1, std::int64_t{stored}).bind(2, std::int64_t{number}).run();
        return q.changes() == 1;
    });
}

bool SqlStorage::storeAttachment(std::int64_t articleId, int fd)
{
    auto db = lease();
    SqlTransaction tx(*db);
    auto& exists = db->prepare("SELECT 1 FROM articles WHERE id = ?");
    exists.bind(1, articleId);
    if (!exists.step())
        return false;
    db->prepare("DELETE FROM attachment_chunks WHERE article_id = ?").bind(1, articleId).run();
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    std::string chunk(kAttachmentChunk, '\0');
    for (std::int64_t seq = 0;; ++seq) {
        std::size_t filled = 0;
        while (filled < chunk.size()) {
            const ssize_t n = ::read(fd, chunk.data() + filled, chunk.size() - filled);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                break;
            filled += static_cast<std::size_t>(n);
        }
        if (filled == 0)
            break;
        if (!db->prepare("INSERT INTO attachment_chunks(article_id, seq, data) VALUES(?, ?, ?)")
                 .bind(1, articleId)
                 .bind(2, seq)
                 .bindBlob(3, std::string_view(chunk).substr(0, filled))
                 .run())
            return false;  // the article went meanwhile
        if (filled < chunk.size())
            break;
    }
    tx.commit();
    return true;
}

bool SqlStorage::readAttachment(std::int64_t articleId,
                                const std::function<bool(std::string_view)>& sink)
{
    auto db = lease();
    SqlTransaction tx(*db, SqlTransaction::Kind::Snapshot);  // one upload's chunks throughout
    for (std::int64_t seq = 0;; ++seq) {
        auto& q =
            db->prepare("SELECT data FROM attachment_chunks WHERE article_id = ? AND seq = ?");
        q.bind(1, articleId).bind(2, seq);
        if (!q.step())
            break;
        if (!sink(q.blob(0)))
            return false;
    }
    tx.commit();
    return true;
}

void SqlStorage::removeAttachment(std::int64_t articleId)
{
    auto db = lease();
    db->prepare("DELETE FROM attachment_chunks WHERE article_id = ?").bind(1, articleId).run();
}

// ---- Values of the host ------------------------------------------------------------------

std::optional<std::string> SqlStorage::hostValue(std::string_view key)
{
    const std::string name = "host." + std::string(key);
    auto db = lease();
    auto& q = db->prepare("SELECT value FROM meta WHERE key = ?");
    q.bindText(1, name);
    if (!q.step())
        return std::nullopt;
    return q.text(0);
}

std::string SqlStorage::claimHostValue(std::string_view key, std::string_view proposed)
{
    {
        auto db = lease();
        db->prepare("INSERT INTO meta(key, value) VALUES(?, ?) ON CONFLICT DO NOTHING")
            .bindText(1, std::string("host.") + std::string(key))
            .bindText(2, std::string(proposed))
            .run();
    }
    return hostValue(key).value_or(std::string(proposed));
}

// ---- Copies into another database -----------------------------------------------------

SqlStorage::Numbering SqlStorage::numbering()
{
    auto db = lease();
    Numbering out;
    auto& counters = db->prepare("SELECT key, CAST(value AS BIGINT) FROM meta "
                                 "WHERE key IN ('last_number', 'last_id')");
    while (counters.step())
        (counters.text(0) == "last_id" ? out.lastId : out.lastNumber) = counters.integer(1);
    auto& free = db->prepare("SELECT number FROM free_numbers ORDER BY number");
    while (free.step())
        out.freeNumbers.push_back(static_cast<ArticleNumber>(free.integer(0)));
    return out;
}

void SqlStorage::restoreNumbering(const Numbering& numbering)
{
    auto db = lease();
    SqlTransaction tx(*db);
    for (const auto& [key, value] :
         {std::pair{"last_number", numbering.lastNumber}, std::pair{"last_id", numbering.lastId}})
        db->prepare("UPDATE meta SET value = ? WHERE key = ?")
            .bindText(1, std::to_string(value))
            .bindText(2, key)
            .run();
    for (const auto number : numbering.freeNumbers)
        db->prepare("INSERT INTO free_numbers(number) VALUES(?) ON CONFLICT DO NOTHING")
            .bind(1, std::int64_t{number})
            .run();
    tx.commit();
}

bool SqlStorage::importArticle(const StoredArticle& article, const std::optional<std::string>& rtf,
                               const std::optional<std::string>& plain)
{
    const bool stored = changeArticle([&](SqlDatabase& db) {
        if (!insertArticleRow(db, "articles", article.id, article.record.Number, article.owner,
                              article.record))
            return false;
        db.prepare("UPDATE articles SET attachment = ? WHERE id = ?")
            .bind(1, std::int64_t{article.hasAttachment})
            .bind(2, article.id)
            .run();
        indexArticle(db, dialect_.search, article.id);
        return true;
    });
    return stored && (!rtf || setRichText(article.record.Number, *rtf)) &&
        (!plain || setPlainText(article.record.Number, *plain));
}

std::vector<std::pair<std::string, std::int64_t>> SqlStorage::allReads()
{
    flushReads();
    auto db = lease();
    std::vector<std::pair<std::string, std::int64_t>> out;
    auto& q = db->prepare("SELECT account, article_id FROM reads ORDER BY account, article_id");
    while (q.step())
        out.emplace_back(q.text(0), q.integer(1));
    return out;
}

void SqlStorage::importReads(const std::vector<std::pair<std::string, std::int64_t>>& reads)
{
    {
        const std::lock_guard lock(readMutex_);
        pending_.insert(pending_.end(), reads.begin(), reads.end());
    }
    flushReads();
}

// ---- Read marks ------------------------------------------------------------------------

ReadMarkSet::Ids SqlStorage::loadReads(SqlDatabase& db, const std::string& account)
{
    ReadMarkSet::Ids ids;
    auto& q = db.prepare("SELECT article_id FROM reads WHERE account = ?");
    q.bindText(1, account);
    while (q.step())
        ids.insert(q.integer(0));
    return ids;
}

ReadMarks SqlStorage::readMarks(std::string_view account)
{
    const std::string name(account);
    {
        const std::lock_guard lock(readMutex_);
        const auto it = reads_.find(name);
        if (it != reads_.end())
            return it->second;
    }
    ReadMarkSet::Ids ids;
    {
        auto db = lease();
        ids = loadReads(*db, name);
    }
    const std::lock_guard lock(readMutex_);
    for (const auto& [who, id] : pending_)
        if (who == name)
            ids.insert(id);
    return reads_.try_emplace(name, std::make_shared<const ReadMarkSet>(std::move(ids)))
        .first->second;
}

void SqlStorage::markRead(std::string_view account, ArticleNumber number)
{
    // Taken before the article is read: a deletion counted after it may be of
    // this article, which must then not be marked.
    const std::uint64_t deletionsBefore = deletions_.load();
    std::int64_t id = 0;
    try {
        const auto fetched = fetch(number);
        if (!fetched)
            return;
        id = fetched->article.id;
        // The account's marks in memory, so that a mark made before is not
        // written again on every fetch.
        readMarks(account);
    } catch (const StorageError&) {
        return;  // the database is away: like a crash, this mark is lost, nothing else
    }
    const std::string name(account);
    {
        const std::lock_guard lock(readMutex_);
        if (deletions_.load() != deletionsBefore &&
            std::any_of(recentDeletions_.begin(), recentDeletions_.end(),
                        [&](const auto& d) { return d.first > deletionsBefore && d.second == id; }))
            return;
        const auto it = reads_.find(name);
        if (it != reads_.end()) {
            if (it->second->count(id))
                return;  // read before
            // Readers may hold the set, reading it without the lock: they keep
            // theirs, later ones get the new one, which shares most of it.
            it->second = it->second->with(id);
        }
        if (pending_.size() < kMaxPendingReads)
            pending_.emplace_back(name, id);
    }
    writerWake_.notify_all();
}

void SqlStorage::forgetReads(const std::string& account)
{
    const std::lock_guard lock(readMutex_);
    reads_.erase(account);
}

void SqlStorage::forgetAllReads()
{
    const std::lock_guard lock(readMutex_);
    reads_.clear();
}

void SqlStorage::forgetArticle(std::int64_t id)
{
    const std::lock_guard lock(readMutex_);
    for (auto& [account, marks] : reads_)
        if (marks->count(id))
            marks = marks->without(id);
    std::erase_if(pending_, [id](const auto& mark) { return mark.second == id; });
    recentDeletions_.emplace_back(deletions_.load() + 1, id);
    if (recentDeletions_.size() > kRecentDeletions)
        recentDeletions_.pop_front();
    ++deletions_;
}

std::set<ArticleNumber> SqlStorage::readArticles(std::string_view account)
{
    flushReads();
    std::set<ArticleNumber> out;
    auto db = lease();
    auto& q = db->prepare("SELECT a.number FROM reads r JOIN articles a ON a.id = r.article_id "
                          "WHERE r.account = ?");
    q.bindText(1, account);
    while (q.step())
        out.insert(static_cast<ArticleNumber>(q.integer(0)));
    return out;
}

void SqlStorage::flushReads()
{
    const std::lock_guard flushing(flushMutex_);
    std::vector<std::pair<std::string, std::int64_t>> batch;
    {
        const std::lock_guard lock(readMutex_);
        batch.swap(pending_);
    }
    if (batch.empty())
        return;
    try {
        auto db = lease();
        SqlTransaction tx(*db);
        std::vector<std::string> accounts;
        for (const auto& [account, id] : batch) {
            // The article may have gone meanwhile: then there is nothing to mark.
            db->prepare(std::string("INSERT INTO reads(account, article_id) SELECT ?, id "
                                    "FROM articles WHERE id = ?") +
                        dialect_.holdArticleForMark + " ON CONFLICT DO NOTHING")
                .bindText(1, account)
                .bind(2, id)
                .run();
            if (std::find(accounts.begin(), accounts.end(), account) == accounts.end())
                accounts.push_back(account);
        }
        readsWritten(*db, accounts);
        tx.commit();
    } catch (const StorageError&) {
        // The database is away: the marks wait for the next attempt.
        const std::lock_guard lock(readMutex_);
        if (pending_.size() + batch.size() <= kMaxPendingReads)
            pending_.insert(pending_.begin(), batch.begin(), batch.end());
        throw;
    }
}

void SqlStorage::writerLoop()
{
    std::unique_lock lock(readMutex_);
    while (!stopping_) {
        writerWake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (!stopping_)
            writerWake_.wait_for(lock, kReadWriteDelay, [this] { return stopping_; });
        lock.unlock();
        try {
            flushReads();
        } catch (const StorageError&) {
            std::this_thread::sleep_for(kReadWriteDelay);
        }
        lock.lock();
    }
}

// ---- Settings ------------------------------------------------------------------------

std::optional<std::string> SqlStorage::setting(std::string_view account, std::string_view key)
{
    auto db = lease();
    auto& q = db->prepare("SELECT value FROM settings WHERE account = ? AND key = ?");
    q.bindText(1, account).bindBlob(2, key);
    if (!q.step())
        return std::nullopt;
    return q.blob(0);
}

bool SqlStorage::setSetting(std::string_view account, std::string_view key, std::string_view value)
{
    auto db = lease();
    return db
        ->prepare("INSERT INTO settings(account, key, value) VALUES(?, ?, ?) "
                  "ON CONFLICT(account, key) DO UPDATE SET value = excluded.value")
        .bindText(1, account)
        .bindBlob(2, key)
        .bindBlob(3, value)
        .run();
}

SettingsUsage SqlStorage::settingsUsage(std::string_view account)
{
    auto db = lease();
    auto& q = db->prepare("SELECT COUNT(*), COALESCE(SUM(LENGTH(key) + LENGTH(value)), 0) "
                          "FROM settings WHERE account = ?");
    q.bindText(1, account);
    q.step();
    return {static_cast<std::size_t>(q.integer(0)), static_cast<std::uint64_t>(q.integer(1))};
}

std::vector<StoredSetting> SqlStorage::settings()
{
    auto db = lease();
    std::vector<StoredSetting> out;
    auto& q = db->prepare("SELECT account, key, value FROM settings ORDER BY account, key");
    while (q.step())
        out.push_back({q.text(0), q.blob(1), q.blob(2)});
    return out;
}

}  // namespace host
