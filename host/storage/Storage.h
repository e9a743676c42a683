// SPDX-License-Identifier: GPL-3.0-or-later
// What the host keeps: accounts, the host-wide class and key lists, articles with
// their bodies, per-user unread state and settings. SQLite (embedded) and
// PostgreSQL (several front-ends on one database) implement it; every method
// may be called from any thread.
//
// Errors. What the data itself decides is a value: a change that finds nothing
// to change, or that a rule of the data refuses (a name already in use), returns
// false; a read of what is not there returns std::nullopt, a null pointer or an
// empty list; a creation that finds no free number, or meets the owner's limit,
// says so in its Creation. When the database itself fails (it cannot be opened
// or reached, its connection is lost, a statement or a transaction fails, a
// stored value is damaged) a method throws StorageError, with a sentence for
// the log; whoever answers a request catches it and answers that the host's
// storage failed. markRead alone never throws.
#pragma once

#include "host/storage/ArticleSearch.h"
#include "host/storage/ReadMarks.h"
#include "protocol/Records.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The database failed; what() says how, for the log.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using ArticleNumber = std::int16_t;
inline constexpr ArticleNumber kMaxArticleNumber = 32767;

struct Account {
    std::string name;
    std::string passwordHash;  // Argon2id string; empty: no TCP login
    bool editor = false;
    bool sysop = false;
    std::string className;  // empty: no class
    std::vector<std::string> keys;
    std::string osUser;  // empty: not mapped to an OS user
};

struct StoredArticle {
    // Never given to another article, unlike the number, which is reused after
    // the range has wrapped: a transfer is tied to the article it began on.
    std::int64_t id = 0;
    protocol::ArticleRecord record;  // Number, PostedAt and Author set by the host
    std::string owner;  // the account that created it
    bool hasRichText = false;
    bool hasPlainText = false;
    bool hasAttachment = false;  // a stored attachment file exists
};

// A body as stored, shared read-only by every request that sends it.
using Body = std::shared_ptr<const std::string>;

// An article as a fetch reads it, with its bodies, in one read of the database;
// kept in memory and shared while nothing changes it. A body too large to be
// kept is null although the article has one: richText()/plainText() read it.
struct FetchedArticle {
    StoredArticle article;
    Body richText;  // null: none stored (or too large, see above)
    Body plainText;
};
using Fetched = std::shared_ptr<const FetchedArticle>;

// A snapshot of the articles: later changes make a new one, so a reader may keep
// it without a copy or a lock.
using ArticleList = std::shared_ptr<const std::vector<StoredArticle>>;

// What an account keeps in per-user settings, for the caps on them.
struct SettingsUsage {
    std::size_t count = 0;
    std::uint64_t bytes = 0;  // keys and values
};

// One entry of a list read: the article, or a refusal for one the viewer may
// not open.
struct ListedArticle {
    std::int64_t id = 0;
    ArticleNumber number = 0;
    protocol::FixedText<40> topic;
    bool denied = false;
    // The entry as a list read sends it, unread and read: encoded once for every
    // read of the cached list.
    using Wire = std::array<std::uint8_t, protocol::ArticleListEntry::kSize>;
    Wire unread{};
    Wire read{};
};
using ListedArticles = std::shared_ptr<const std::vector<ListedArticle>>;
enum class ListKind {
    Browse,  // what the viewer may read: not expired, shown, admitted (else denied)
    Modifiable,  // what the viewer may change, hidden and expired ones too
};

struct StoredSetting {
    std::string account;
    std::string key;
    std::string value;
};

struct Creation {
    enum class Result { Created, NoFreeNumber, OwnerLimit };
    Result result = Result::NoFreeNumber;
    ArticleNumber number = 0;
    std::int64_t id = 0;
    explicit operator bool() const { return result == Result::Created; }
};

class Storage {
public:
    virtual ~Storage() = default;

    // Accounts. Names are unique without regard to letter case; addAccount fails
    // (false) when the name exists.
    virtual bool addAccount(const Account& account) = 0;
    virtual std::optional<Account> account(std::string_view name) = 0;
    virtual std::optional<Account> accountForOsUser(std::string_view osUser) = 0;
    virtual bool setPasswordHash(std::string_view name, std::string_view hash) = 0;
    virtual std::vector<Account> accounts() = 0;  // by name
    // Replaces name's roles, class, keys and OS user (not its name or password).
    virtual bool updateAccount(std::string_view name, const Account& account) = 0;
    // Removes the account with its read marks and settings; its articles stay.
    virtual bool deleteAccount(std::string_view name) = 0;
    // Moves on after any change to an account (its roles, class, keys, OS user or
    // password, or its deletion), made here or by another process on the same
    // database: a session then reads its account again. Cheap enough for every request.
    virtual std::uint64_t accountsGeneration() = 0;

    // Host-wide lists; adding an existing name fails (false).
    virtual bool addClass(std::string_view name) = 0;
    virtual std::vector<std::string> classes() = 0;
    virtual bool addKey(std::string_view name) = 0;
    virtual std::vector<std::string> keys() = 0;
    virtual bool removeClass(std::string_view name) = 0;
    virtual bool removeKey(std::string_view name) = 0;

    // Articles, ordered by number.
    virtual ArticleList articles() = 0;
    virtual std::optional<StoredArticle> article(ArticleNumber number) = 0;
    // The article with its bodies; null when there is none. Never older than a
    // change this process has confirmed.
    virtual Fetched fetch(ArticleNumber number) = 0;
    // A list read for caller at time now, ordered by number, visibility decided
    // by the database.
    virtual ListedArticles list(const Account& caller, ListKind kind, double now) = 0;
    // The articles a Browse list at now shows caller as readable (never a refusal)
    // that the search finds, at most limit: first those whose topic holds every
    // word, then the others, each newest first; from a full-text index that every
    // change to an article keeps current.
    virtual ListedArticles search(const Account& caller, const ArticleSearch& search, double now,
                                  std::size_t limit) = 0;
    // Stores the record under a free number (which it writes into the record).
    // ownerLimit > 0: refused while the owner has that many articles.
    virtual Creation createArticle(protocol::ArticleRecord record, std::string_view owner,
                                   std::size_t ownerLimit) = 0;
    virtual bool updateRecord(const protocol::ArticleRecord& record) = 0;
    virtual bool deleteArticle(ArticleNumber number) = 0;
    virtual bool setRichText(ArticleNumber number, std::string_view rtf) = 0;
    virtual std::optional<std::string> richText(ArticleNumber number) = 0;
    virtual bool setPlainText(ArticleNumber number, std::string_view text) = 0;
    virtual std::optional<std::string> plainText(ArticleNumber number) = 0;
    virtual bool setAttachmentStored(ArticleNumber number, bool stored) = 0;

    // Unread state: the articles the account has read. Marks are kept in memory
    // and written in batches a fraction of a second later (flushReads: now);
    // markRead never throws: with the database away, that mark is lost. A mark
    // of an article deleted before it is written is dropped.
    virtual void markRead(std::string_view account, ArticleNumber number) = 0;
    virtual ReadMarks readMarks(std::string_view account) = 0;
    virtual std::set<ArticleNumber> readArticles(std::string_view account) = 0;
    virtual void flushReads() = 0;

    // Per-user named values (placements, file-dialog directories).
    virtual std::optional<std::string> setting(std::string_view account, std::string_view key) = 0;
    virtual bool setSetting(std::string_view account, std::string_view key,
                            std::string_view value) = 0;
    virtual SettingsUsage settingsUsage(std::string_view account) = 0;
    virtual std::vector<StoredSetting> settings() = 0;  // every account's
};

}  // namespace host
