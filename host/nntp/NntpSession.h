// SPDX-License-Identifier: GPL-3.0-or-later
// One newsreader's conversation (RFC 3977 reader commands, AUTHINFO USER/PASS,
// STARTTLS) as a state machine without sockets: lines in, whole replies out.
// The articles and the rights are the article service's; a session sees what the
// host lists for its account, limited to articles shown to A/A users.
#pragma once

#include "host/base/Trace.h"
#include "host/net/LoginGuard.h"
#include "host/net/SessionAccount.h"
#include "host/nntp/NntpArticle.h"
#include "host/service/ArticleService.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace host::nntp {

inline constexpr std::size_t kMaxCommandLine = 512;  // octets, CRLF included
inline constexpr std::size_t kMaxArticleLine = 64 * 1024;
inline constexpr int kMaxFailedLoginsPerConnection = 3;
inline constexpr std::size_t kMaxWildmat = 256;  // octets of a LIST or NEWNEWS wildmat

// RFC 3977 wildmat: comma-separated patterns with * and ?, "!" negating; the last
// matching pattern decides. Takes at most the wildmat's length times the text's.
bool wildmatMatches(std::string_view wildmat, std::string_view text);

// The headers and overview line of each article of the host's current article
// list, shared by every session (they are the same for every reader) on every I/O
// thread, for OVER and HDR alike. The list is a new snapshot after any write, and
// a new table of entries is made for it.
class OverviewCache {
public:
    struct Entry {
        FormattedArticle head;  // the headers, the body's size; no body
        std::string overview;
    };
    // The entries of one snapshot, each made when it is first asked for and never
    // changed after: taken without a lock, so that readers of a range on many
    // threads at once do not wait for each other.
    class Table {
    public:
        explicit Table(ArticleList snapshot);
        ~Table();
        Table(const Table&) = delete;
        Table& operator=(const Table&) = delete;
        const ArticleList& snapshot() const { return snapshot_; }
        // The entry of article, which is one of the snapshot's (not a copy), made
        // from its formatting when there is none.
        const Entry& entry(const StoredArticle& article,
                           const std::function<FormattedArticle()>& format) const;

    private:
        ArticleList snapshot_;
        std::unique_ptr<std::atomic<const Entry*>[]> entries_;  // by index in the snapshot
    };

    OverviewCache() = default;
    // Moved only while no session uses it, as the context is made.
    OverviewCache(OverviewCache&& other) noexcept : table_(std::move(other.table_)) { }
    // The table of snapshot: one lock a command, not one an entry.
    std::shared_ptr<const Table> table(const ArticleList& snapshot);

private:
    std::mutex mutex_;
    std::shared_ptr<const Table> table_;
};

// The articles one reader sees in one snapshot of the host's articles (shown to
// A/A users and readable to him), ordered by number: pointers into the snapshot,
// which it holds. Holds for the day numbers [from, until), between the expiries
// of the snapshot's articles.
struct VisibleSet {
    ArticleList snapshot;
    std::vector<const StoredArticle*> articles;
    double from = 0;
    double until = 0;

    bool holds(const ArticleList& current, double now) const
    {
        return snapshot == current && from <= now && now < until;
    }
    // The visible article of that number, or null.
    const StoredArticle* find(long number) const;
    // The index of the first visible article numbered number or more.
    std::size_t lowerBound(long number) const;
};
using Visible = std::shared_ptr<const VisibleSet>;

// The visible sets of the current snapshot, one per set of reading rights (sysop,
// class, keys), shared by every session with those rights: a command neither
// copies nor checks every article.
class VisibleSets {
public:
    VisibleSets() = default;
    // Moved only while no session uses it, as the context is made.
    VisibleSets(VisibleSets&& other) noexcept : sets_(std::move(other.sets_)) { }
    // What reader sees in snapshot at the day number now.
    Visible of(const Account& reader, const ArticleList& snapshot, double now,
               const ArticleService& service);

private:
    // The rights of reader that decide what he sees, as the key of his set.
    static std::string rightsOf(const Account& reader);
    static constexpr std::size_t kMaxSets = 64;  // rights seen at once; beyond, made again
    std::mutex mutex_;
    std::unordered_map<std::string, Visible> sets_;
};

// What every session of a host shares.
struct SessionContext {
    Storage& storage;
    ArticleService& service;
    const HostSettings& settings;
    Identity identity;
    // The host's failed sign-in counts, shared with its own TCP clients.
    LoginGuard& logins;
    OverviewCache overviews = {};
    VisibleSets visible = {};
    // Each command line, as the host's trace keeps them: no password, no article text.
    Trace* trace = nullptr;
};

// The connection a session runs on.
struct Transport {
    std::string address;  // the peer's source (its address, an IPv6 /64), for the login guard
    bool loopback = false;  // plain text is allowed
    bool tls = false;
    bool tlsAvailable = false;  // STARTTLS may be offered
};

class Session {
public:
    // An Argon2id check for the driver to run off its I/O thread; it tells the
    // login guard of the outcome as soon as the check ends (ended(account,
    // source, matched and forAccount)), then calls passwordChecked with it.
    struct PasswordCheck {
        std::string hash;
        std::string password;
        bool known = false;  // the account has signed in from here before: it goes first
        std::string account;  // as the login guard counts it: the name in lower case
        std::string source;
        bool forAccount = false;  // false: no such account, so no password matches
    };
    struct Output {
        std::string data;  // one whole reply, CRLF-ended lines
        bool close = false;  // after data has been sent
        bool startTls = false;  // after data has been sent, then tlsStarted()
        std::optional<PasswordCheck> passwordCheck;
        // The sign-in waits for the checks ahead of it: call signInAgain() shortly.
        bool waitForChecks = false;

        // A reply of one status line (CRLF added).
        static Output line(std::string status, bool closeAfter = false)
        {
            Output out;
            out.data = std::move(status) + "\r\n";
            out.close = closeAfter;
            return out;
        }
    };

    Session(SessionContext& context, Transport transport);

    Output greeting() const;
    // The longest line the session takes now, line end included.
    std::size_t maxLineLength() const { return posting_ ? kMaxArticleLine : kMaxCommandLine; }
    // One received line without its line end.
    Output line(std::string_view text);
    // A line longer than maxLineLength() (the driver skips the rest of it).
    Output overlongLine();
    // The end of the check passwordCheck asked for.
    Output passwordChecked(bool matches);
    // After waitForChecks: the sign-in asks again.
    Output signInAgain();
    // The check could not be run, or waited too long for those ahead of it:
    // the host is busy checking sign-ins.
    Output checksBusy();
    void tlsStarted();

    bool signedIn() const { return static_cast<bool>(account_); }
    // The account signed in; empty before.
    std::string accountName() const { return account_ ? account_->name : std::string(); }
    // The session may read: signed in, or anonymous reading is allowed.
    bool reading() const { return reader() != nullptr; }
    // The line is a command that reads (or posts) articles, which the session may:
    // what a connection holds a session's place for.
    bool readsArticles(std::string_view line) const;

    // ---- The command table ----
    using Args = std::vector<std::string>;
    // What a command needs of the session before it is answered.
    enum class Needs {
        Nothing,  // answered before signing in and without TLS
        Secure,  // TLS or loopback, else "483"
        Reading,  // and reading: signed in or reading anonymously, else "480"
        SignedIn,  // and signed in, else "480"
    };
    // One row per command, as INN's CMDtable: the one place a command is added.
    // Dispatch, HELP and CAPABILITIES all read it.
    struct CommandRow {
        std::string_view name;  // the verb, in upper case
        Output (Session::*handler)(std::string_view verb, const Args& args);
        Needs needs;
        std::string_view arguments;  // as HELP shows them after the name
        // Listed by CAPABILITIES while offered() holds, else otherwise (if any).
        std::string_view capability = {};
        bool (Session::*offered)() const = nullptr;
        std::string_view otherwise = {};
    };
    // Rows with a capability first, in the order CAPABILITIES lists them; the
    // rest by name. HELP lists them all by name.
    static std::span<const CommandRow> commands();

private:
    static const CommandRow* rowOf(std::string_view verb);
    static bool isReadingVerb(std::string_view verb);
    const Account* reader() const;
    bool secure() const { return transport_.loopback || transport_.tls; }
    bool mayPost() const;
    bool allows(Needs needs) const;
    // When CAPABILITIES offers a command.
    bool offersTls() const;
    bool offersSignIn() const;
    bool readerMode() const;  // reader commands, "READER"; else "MODE-READER"
    bool offersPosting() const;

    Output command(std::string_view verb, const Args& args);

    // The handlers of the table.
    Output quit(std::string_view verb, const Args& args);
    Output capabilities(std::string_view verb, const Args& args);
    Output help(std::string_view verb, const Args& args);
    Output date(std::string_view verb, const Args& args);
    Output mode(std::string_view verb, const Args& args);
    Output startTls(std::string_view verb, const Args& args);
    Output authinfo(std::string_view verb, const Args& args);
    Output list(std::string_view verb, const Args& args);
    Output group(std::string_view verb, const Args& args);  // GROUP, LISTGROUP
    Output step(std::string_view verb, const Args& args);  // NEXT, LAST
    Output retrieve(std::string_view verb, const Args& args);  // ARTICLE, HEAD, BODY, STAT
    Output overview(std::string_view verb, const Args& args);  // OVER, XOVER
    Output headers(std::string_view verb, const Args& args);  // HDR, XHDR
    Output newNews(std::string_view verb, const Args& args);
    Output newGroups(std::string_view verb, const Args& args);
    Output post(std::string_view verb, const Args& args);

    Output beginCheck();
    Output listHeaders(const Args& args);
    Output postLine(std::string_view text);
    Output finishPost();

    // The articles the reader sees now, by number.
    Visible visibleArticles() const;
    const StoredArticle* byMessageId(const VisibleSet& visible, std::string_view id) const;
    // The selection of OVER and HDR: empty argument = current article, a
    // message-id or a range; articles of visible, which it sets; on failure the
    // reply in refusal.
    std::vector<const StoredArticle*> selection(const std::string& argument, Visible& visible,
                                                bool& byId, std::string& refusal) const;
    FormattedArticle formatted(const StoredArticle& article) const;
    // The article's headers and overview line from the shared cache.
    const OverviewCache::Entry& cached(const OverviewCache::Table& table,
                                       const StoredArticle& article) const;
    void markRead(ArticleNumber number);

    SessionContext& context_;
    Transport transport_;
    SessionAccount account_;
    std::optional<Account> pendingAccount_;  // an account awaiting its password check
    std::string pendingUser_;
    // The sign-in waiting for its check or being checked: the name as given,
    // the password, and whether the login guard let its check begin.
    struct SignIn {
        std::string user;
        std::string password;
        bool begun = false;
    };
    std::optional<SignIn> signIn_;
    std::string line_;  // the command line being answered
    bool checking_ = false;
    int failedLogins_ = 0;
    std::set<ArticleNumber> read_;  // what the account has read, to write only news

    bool groupSelected_ = false;
    std::optional<ArticleNumber> current_;

    bool posting_ = false;
    std::vector<std::string> postLines_;
    std::size_t postBytes_ = 0;
    std::string postRefusal_;
};

}  // namespace host::nntp
