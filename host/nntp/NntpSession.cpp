// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/nntp/NntpSession.h"

#include "host/base/DayNumber.h"
#include "host/base/Log.h"
#include "host/net/Passwords.h"
#include "protocol/Cp1252.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <limits>

namespace host::nntp {
namespace {

using Output = Session::Output;

// Room for the headers beside the largest plain text the host keeps.
constexpr std::size_t kPostHeaderAllowance = 64 * 1024;

Output reply(std::string line)
{
    return Output::line(std::move(line));
}

// The true flag marks the reply as the connection's last. Sign-in lockout, an ended account and
// QUIT all leave through here.
Output closing(std::string line)
{
    return Output::line(std::move(line), true);
}

// A status line and a dot-terminated block.
Output block(const std::string& status, const std::vector<std::string>& lines)
{
    // Every line goes through appendStuffed, because a text line that starts with a dot could
    // otherwise be taken for the lone dot that ends the block. An empty vector is fine and gives
    // the status line followed directly by the end marker.
    Output out = reply(status);
    for (const auto& line : lines)
        appendStuffed(out.data, line);
    out.data += ".\r\n";
    return out;
}

std::string upper(std::string_view s)
{
    std::string out(s);
    // The lambda takes unsigned char because std::toupper is undefined for negative values, which
    // bytes above 127 would be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// Splits at runs of blanks and tabs, so no empty word comes out: "  GROUP   x " gives two words,
// and a line of blanks gives none. Callers test for the empty result before they take the first
// word.
std::vector<std::string> words(std::string_view line)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            out.emplace_back(line.substr(start, i - start));
    }
    return out;
}

std::optional<long> number(std::string_view text)
{
    long value = 0;
    // from_chars alone would accept a leading minus and stop quietly at trailing junk, so "12x"
    // would read as 12; hence the check that all characters are digits. Sixteen digits at most fit
    // a 64-bit long, so the result of from_chars needs no check.
    if (text.empty() || text.size() > 16 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Both ends are inclusive. Nothing orders them: "9-4" parses to low 9 and high 4, which then
// selects no article instead of counting as a syntax error.
struct Range {
    long low = 0;
    long high = 0;
};

// "n", "n-" or "n-m".
std::optional<Range> parseRange(std::string_view text)
{
    // With no dash, find gives npos and substr takes the whole text. "5" becomes 5 to 5, "5-"
    // becomes 5 to kMaxArticleNumber, and "-5" fails because the part before the dash is empty.
    const auto dash = text.find('-');
    const auto low = number(text.substr(0, dash));
    if (!low)
        return std::nullopt;
    if (dash == std::string_view::npos)
        return Range{*low, *low};
    if (dash + 1 == text.size())
        return Range{*low, kMaxArticleNumber};
    const auto high = number(text.substr(dash + 1));
    if (!high)
        return std::nullopt;
    return Range{*low, *high};
}

// One wildmat element with * and ?: greedy, going back only to the last star, so
// a match costs at most pattern length times text length, whatever the stars.
bool globMatches(std::string_view pattern, std::string_view text)
{
    // For "a*c" against "abcc": 'a' matches, the star is noted with the text at 1, and 'b' fails
    // against 'c', so the star takes it. The 'c' at 2 then matches, but the pattern is used up
    // while text remains, so the star takes that one too and the last 'c' completes the match.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;  // the pattern just after the last star
    std::size_t starText = 0;  // where the text stood when that star was met
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = ++p;
            starText = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // The last star takes one more character; earlier stars need never change.
            p = star;
            t = ++starText;
        } else {
            return false;
        }
    }
    // The text is used up, so whatever is left of the pattern must be able to match nothing, which
    // only stars can.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace

// The elements are tried from left to right and the last one that matches decides, with a leading
// '!' turning its match into a refusal. "*,!a.*" against "a.b" is first true, then false, so the
// result is false; against "b.c" the second element does not match and true stands. If no element
// matches, the result is false.
bool wildmatMatches(std::string_view wildmat, std::string_view text)
{
    bool matched = false;
    while (true) {
        const auto comma = wildmat.find(',');
        std::string_view pattern = wildmat.substr(0, comma);
        const bool negated = !pattern.empty() && pattern.front() == '!';
        if (negated)
            pattern.remove_prefix(1);
        if (globMatches(pattern, text))
            matched = !negated;
        if (comma == std::string_view::npos)
            return matched;
        wildmat.remove_prefix(comma + 1);
    }
}

namespace {

// NEWNEWS and NEWGROUPS: "yymmdd hhmmss" or "yyyymmdd hhmmss", "GMT" optional.
std::optional<std::time_t> parseDateTime(const std::string& date, const std::string& time, bool gmt)
{
    // Here number() only proves that both fields are all digits, so that the std::stoi calls below
    // cannot throw on them.
    if ((date.size() != 6 && date.size() != 8) || time.size() != 6 || !number(date) ||
        !number(time))
        return std::nullopt;
    std::tm tm{};
    // The last four characters are month and day, so what precedes them is a year of two or four
    // digits.
    int year = std::stoi(date.substr(0, date.size() - 4));
    if (date.size() == 6) {
        // The century that puts the date nearest today, not in the future.
        const std::time_t now = std::time(nullptr);
        std::tm today{};
        gmtime_r(&now, &today);
        const int thisYear = today.tm_year + 1900;
        // With the current year 2025, "99" first becomes 2099, which lies ahead, and so falls back
        // to 1999, while "25" stays 2025. Only the years are compared, so a later day of the
        // current year keeps this century.
        year += thisYear - thisYear % 100;
        if (year > thisYear)
            year -= 100;
    }
    tm.tm_year = year - 1900;
    tm.tm_mon = std::stoi(date.substr(date.size() - 4, 2)) - 1;
    tm.tm_mday = std::stoi(date.substr(date.size() - 2));
    tm.tm_hour = std::stoi(time.substr(0, 2));
    tm.tm_min = std::stoi(time.substr(2, 2));
    tm.tm_sec = std::stoi(time.substr(4, 2));
    if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 60)
        return std::nullopt;
    // A negative value means that it is not known whether daylight saving applies; the zero left
    // by the initialiser would claim standard time.
    tm.tm_isdst = -1;
    return gmt ? timegm(&tm) : localMoment(tm);
}

std::optional<std::time_t> dateArguments(const std::vector<std::string>& args, std::size_t first)
{
    // `first` is where the date stands: 1 for NEWNEWS, whose wildmat comes before it, and 0 for
    // NEWGROUPS. Exactly two or three words may follow from there, and a third must be GMT.
    if (args.size() < first + 2 || args.size() > first + 3)
        return std::nullopt;
    const bool gmt = args.size() == first + 3;
    if (gmt && upper(args[first + 2]) != "GMT")
        return std::nullopt;
    return parseDateTime(args[first], args[first + 1], gmt);
}

// The rest of an "AUTHINFO PASS" line after the blank that follows PASS.
std::string passwordOf(std::string_view line)
{
    // Steps over two words, the command and PASS, and ends on the blank after them. Just that one
    // blank is dropped: "AUTHINFO PASS a  b" gives "a  b", and a second blank after PASS belongs
    // to the password. The min keeps substr in range when the line ends right after PASS.
    std::size_t i = 0;
    for (int word = 0; word < 2; ++word) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
    }
    return std::string(line.substr(std::min(line.size(), i + 1)));
}

// The '<' is enough to tell the forms apart, since an article number or a range has to start with
// a digit.
bool isMessageId(std::string_view text)
{
    return !text.empty() && text.front() == '<';
}

}  // namespace

// One slot per article of the snapshot, all null until entry() fills them. The array's size is
// read from snapshot_, so that member has to be initialised before entries_.
OverviewCache::Table::Table(ArticleList snapshot)
    : snapshot_(std::move(snapshot)),
      entries_(std::make_unique<std::atomic<const Entry*>[]>(snapshot_->size()))
{
}

// The slots own their entries. Unfilled ones hold null, which delete ignores. References handed
// out by entry() end here, so a caller has to hold the table for as long as it uses one.
OverviewCache::Table::~Table()
{
    for (std::size_t i = 0; i < snapshot_->size(); ++i)
        delete entries_[i].load(std::memory_order_acquire);
}

const OverviewCache::Entry&
OverviewCache::Table::entry(const StoredArticle& article,
                            const std::function<FormattedArticle()>& format) const
{
    // The slot is found by pointer arithmetic, so the article must be an element of this table's
    // own snapshot. A copy, or an element of another snapshot, would give a meaningless index.
    auto& slot = entries_[static_cast<std::size_t>(&article - snapshot_->data())];
    if (const Entry* made = slot.load(std::memory_order_acquire))
        return *made;
    // Made unlocked, as it reads the storage; of an entry made twice at once, the
    // first one kept is used by all.
    auto made = std::make_unique<Entry>();
    made->head = format();
    // Only the headers and the overview line are kept, so the memory of the article's text is
    // given back. overviewLine runs after this and therefore has to manage without the body.
    made->head.body.clear();
    made->head.body.shrink_to_fit();
    made->overview = overviewLine(article, made->head);
    // The exchange succeeds only while the slot is still null; the slot then takes over ownership,
    // which is why made is released. On failure, kept receives the entry that another thread
    // stored first, and made deletes the spare one on return.
    const Entry* kept = nullptr;
    if (slot.compare_exchange_strong(kept, made.get(), std::memory_order_acq_rel,
                                     std::memory_order_acquire))
        return *made.release();
    return *kept;
}

// Holds the table of one snapshot at a time. Asking with another snapshot replaces it, while
// sessions still working with the former table keep it alive through their own pointer.
std::shared_ptr<const OverviewCache::Table> OverviewCache::table(const ArticleList& snapshot)
{
    // Declared before the lock so that it is destroyed after it: freeing a whole table of entries
    // then does not hold up other sessions at the mutex.
    std::shared_ptr<const Table> old;  // let go after the lock, when it is the last holder
    std::lock_guard lock(mutex_);
    if (!table_ || table_->snapshot() != snapshot)
        old = std::exchange(table_, std::make_shared<const Table>(snapshot));
    return table_;
}

const StoredArticle* VisibleSet::find(long number) const
{
    const std::size_t at = lowerBound(number);
    return at < articles.size() && articles[at]->record.Number == number ? articles[at] : nullptr;
}

// Gives the index of the first article whose number is at least the one asked for, or the size of
// the list when there is none. The binary search needs the articles in ascending order of number,
// which they take from the order of the snapshot.
std::size_t VisibleSet::lowerBound(long number) const
{
    const auto it =
        std::lower_bound(articles.begin(), articles.end(), number,
                         [](const StoredArticle* a, long n) { return a->record.Number < n; });
    return static_cast<std::size_t>(it - articles.begin());
}

// Readers with equal rights share one set, so the key is built from class and keys, not from the
// name. Class "AB" with the keys "C" and "DE" gives "2:AB1:C2:DE". The other keys begin with a
// digit and cannot clash with the "*" of a sysop.
std::string VisibleSets::rightsOf(const Account& reader)
{
    if (reader.sysop)
        return "*";
    // Each name after its length, so that no two sets of rights read alike.
    std::string key = std::to_string(reader.className.size()) + ":" + reader.className;
    for (const auto& k : reader.keys)
        key += std::to_string(k.size()) + ":" + k;
    return key;
}

// Returns the set kept for these rights if it still holds for the snapshot and the time, else
// builds one. The building runs without the lock, so two sessions may do it at once; the later one
// replaces the earlier in the map, and both results stay usable.
Visible VisibleSets::of(const Account& reader, const ArticleList& snapshot, double now,
                        const ArticleService& service)
{
    const std::string rights = rightsOf(reader);
    {
        std::lock_guard lock(mutex_);
        if (const auto it = sets_.find(rights);
            it != sets_.end() && it->second->holds(snapshot, now))
            return it->second;
    }
    auto made = std::make_shared<VisibleSet>();
    // The set's articles are pointers into the snapshot, so the set has to keep the snapshot alive
    // with it.
    made->snapshot = snapshot;
    // from and until bound the time over which the selection cannot change through an expiry. They
    // start unbounded and stay so when all articles are permanent.
    made->from = -std::numeric_limits<double>::infinity();
    made->until = std::numeric_limits<double>::infinity();
    for (const auto& article : *snapshot) {
        const auto& r = article.record;
        if (r.Permanent == 0) {
            // Where an article expires, what the reader sees changes.
            const double expires = r.PostedAt + r.Days;
            // With now at 100, an article posted at 90 for 5 days moves from up to 95, and one
            // posted at 99 for 3 days brings until down to 102. Articles the reader may not see
            // count too, which can at worst cause an extra rebuild.
            if (expires <= now)
                made->from = std::max(made->from, expires);
            else
                made->until = std::min(made->until, expires);
        }
        if (r.ShowToAA != 0 && service.listsAsReadable(reader, article, now))
            made->articles.push_back(&article);
    }
    std::lock_guard lock(mutex_);
    // Sets of an older snapshot go, so that none holds it on for rights no longer used.
    std::erase_if(sets_, [&](const auto& set) { return set.second->snapshot != snapshot; });
    // Emptying the whole map is a crude bound on its size but costs only rebuilding: sessions that
    // still use a set hold it through their own pointer.
    if (sets_.size() >= kMaxSets)
        sets_.clear();
    sets_[rights] = made;
    return made;
}

Session::Session(SessionContext& context, Transport transport)
    : context_(context), transport_(std::move(transport))
{
}

// The one place that decides whose rights apply: the signed-in account, else the anonymous reader
// if the settings allow it and the connection is secure. Null means that the client has to sign in
// first. The pointer may lead into account_, so it should not be kept across commands.
const Account* Session::reader() const
{
    static const Account kAnonymous;
    if (account_)
        return &*account_;
    return context_.settings.nntp.anonymousReading && secure() ? &kAnonymous : nullptr;
}

bool Session::mayPost() const
{
    return account_ && (account_->editor || account_->sysop);
}

// A client that has not signed in is greeted with 200, as signing in may bring the right to post.
// MODE READER is stricter and answers it with 201.
Output Session::greeting() const
{
    return reply(mayPost() || !account_ ? "200 Quillpost news service ready"
                                        : "201 Quillpost news service ready, posting prohibited");
}

// While an article is coming in, no reply may be sent before its final dot. The reason is
// therefore stored, postLine drops the lines that follow, and finishPost reports it with 441.
Output Session::overlongLine()
{
    if (posting_) {
        postRefusal_ = "A line of the article is too long";
        return {};
    }
    return reply("501 Command line too long");
}

void Session::tlsStarted()
{
    transport_.tls = true;
    // A name given before the handshake came over the unencrypted connection and must not be
    // joined with a password sent afterwards; the client has to repeat AUTHINFO USER.
    pendingUser_.clear();
}

// Takes one line without its line end and gives what to send back. The order of the checks
// matters: the account is refreshed first, and article lines are taken out before any parsing, so
// that an article line reading "QUIT" is text and not a command.
Output Session::line(std::string_view text)
{
    if (account_) {
        // An operator's change to the account holds from the next line on (a posting too).
        if (const auto ended = account_.refresh(context_.storage)) {
            logLine("session ended",
                    "ending the newsreader session of \"" + printable(account_->name) +
                        "\": " + *ended,
                    LogLevel::Notice);
            return closing("400 Your session has ended: " + *ended);
        }
    }
    if (posting_)
        return postLine(text);
    if (checking_)
        return closing("503 A password check is still running");  // a driver bug
    if (text.find('\0') != std::string_view::npos)
        return reply("501 NUL in command");
    const auto args = words(text);
    if (args.empty())
        return reply("500 Empty command");
    const std::string verb = upper(args[0]);
    // Kept whole because the split words lose the exact blanks that a password may contain;
    // authinfo reads it back through passwordOf.
    line_ = text;
    if (context_.trace) {
        // Tested on the split, upper-case words, so that "authinfo  pass x" in any case or spacing
        // is also recognised and its password stays out of the trace.
        const bool password = verb == "AUTHINFO" && args.size() > 1 && upper(args[1]) == "PASS";
        context_.trace->command(
            account_ ? account_->name : "-",
            protocol::toCp1252("NNTP " + (password ? "AUTHINFO PASS ****" : line_)));
    }
    return command(verb, std::vector<std::string>(args.begin() + 1, args.end()));
}

// ---- The command table --------------------------------------------------------

std::span<const Session::CommandRow> Session::commands()
{
    using enum Needs;
    // Each row gives the verb, its handler, what the connection must have, the arguments shown by
    // HELP, the capability text, the test for offering it, and the text listed when that test
    // fails. A row without a test does not show in CAPABILITIES. The order here is the order of
    // that list, while HELP sorts its own. Verbs that share a handler are told apart by the verb
    // it is passed.
    static constexpr CommandRow kRows[] = {
        {"STARTTLS", &Session::startTls, Nothing, "", "STARTTLS", &Session::offersTls},
        {"AUTHINFO", &Session::authinfo, Secure, "USER name|PASS password", "AUTHINFO USER",
         &Session::offersSignIn},
        {"MODE", &Session::mode, Nothing, "READER", "READER", &Session::readerMode, "MODE-READER"},
        {"HDR", &Session::headers, Reading, "field [message-id|range]", "HDR",
         &Session::readerMode},
        {"OVER", &Session::overview, Reading, "[message-id|range]", "OVER", &Session::readerMode},
        {"LIST", &Session::list, Reading, "[ACTIVE|HEADERS|NEWSGROUPS|OVERVIEW.FMT] [wildmat]",
         "LIST ACTIVE HEADERS NEWSGROUPS OVERVIEW.FMT", &Session::readerMode},
        {"NEWNEWS", &Session::newNews, Reading, "wildmat [yy]yymmdd hhmmss [GMT]", "NEWNEWS",
         &Session::readerMode},
        {"POST", &Session::post, SignedIn, "", "POST", &Session::offersPosting},
        {"ARTICLE", &Session::retrieve, Reading, "[message-id|number]"},
        {"BODY", &Session::retrieve, Reading, "[message-id|number]"},
        {"CAPABILITIES", &Session::capabilities, Nothing, ""},
        {"DATE", &Session::date, Nothing, ""},
        {"GROUP", &Session::group, Reading, "newsgroup"},
        {"HEAD", &Session::retrieve, Reading, "[message-id|number]"},
        {"HELP", &Session::help, Nothing, ""},
        {"LAST", &Session::step, Reading, ""},
        {"LISTGROUP", &Session::group, Reading, "[newsgroup [range]]"},
        {"NEWGROUPS", &Session::newGroups, Reading, "[yy]yymmdd hhmmss [GMT]"},
        {"NEXT", &Session::step, Reading, ""},
        {"QUIT", &Session::quit, Nothing, ""},
        {"STAT", &Session::retrieve, Reading, "[message-id|number]"},
        {"XHDR", &Session::headers, Reading, "field [message-id|range]"},
        {"XOVER", &Session::overview, Reading, "[range]"},
    };
    return kRows;
}

// The comparison is exact and the table is in upper case, so the verb has to be passed through
// upper() first.
const Session::CommandRow* Session::rowOf(std::string_view verb)
{
    const auto rows = commands();
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const CommandRow& row) { return row.name == verb; });
    return it == rows.end() ? nullptr : &*it;
}

// POST counts as well, since its row asks for SignedIn. Unknown verbs have no row and give false.
bool Session::isReadingVerb(std::string_view verb)
{
    const auto* row = rowOf(verb);
    return row && (row->needs == Needs::Reading || row->needs == Needs::SignedIn);
}

bool Session::readsArticles(std::string_view text) const
{
    const auto args = words(text);
    return reading() && !args.empty() && isReadingVerb(upper(args[0]));
}

// The needs build on each other: Reading takes in Secure, and SignedIn takes in Reading but is not
// met by the anonymous reader.
bool Session::allows(Needs needs) const
{
    switch (needs) {
    case Needs::Nothing:
        return true;
    case Needs::Secure:
        return secure();
    case Needs::Reading:
        return secure() && reader();
    case Needs::SignedIn:
        return secure() && reader() && account_;
    }
    return false;
}

Output Session::command(std::string_view verb, const Args& args)
{
    const auto* row = rowOf(verb);
    // Without TLS only the commands that need nothing answer; an unknown one too
    // is told to start TLS first.
    if (!row || row->needs != Needs::Nothing) {
        // Encryption is asked for before anything else is revealed. Without it "FOO" and "GROUP x"
        // both get 483; with it "FOO" gets 500, and "GROUP x" gets 480 if there is neither an
        // account nor anonymous reading.
        if (!secure())
            return reply("483 Encryption required: use STARTTLS first");
        if (!row)
            return reply("500 Unknown command");
        if (!allows(row->needs))
            return reply("480 Authentication required");
    }
    // Handlers rely on the checks above: visibleArticles, for one, dereferences reader() without a
    // test, so a command that uses it must be listed with Reading or SignedIn.
    return std::invoke(row->handler, this, verb, args);
}

bool Session::offersTls() const
{
    return !account_ && transport_.tlsAvailable && !transport_.tls;
}

bool Session::offersSignIn() const
{
    return !account_ && secure();
}

bool Session::readerMode() const
{
    return secure() && reader();
}

bool Session::offersPosting() const
{
    return readerMode() && mayPost();
}

// ---- Session commands -----------------------------------------------------------

Output Session::quit(std::string_view, const Args&)
{
    return closing("205 Bye");
}

Output Session::capabilities(std::string_view, const Args&)
{
    // RFC 3977 wants VERSION first in this list, so the lines of the table are added after it. The
    // tests run anew on every call, and the answer changes after STARTTLS or a sign-in.
    std::vector<std::string> lines = {"VERSION 2", "IMPLEMENTATION Quillpost host"};
    for (const auto& row : commands()) {
        if (!row.offered)
            continue;
        if (std::invoke(row.offered, this))
            lines.emplace_back(row.capability);
        else if (!row.otherwise.empty())
            lines.emplace_back(row.otherwise);
    }
    return block("101 Capability list:", lines);
}

Output Session::help(std::string_view, const Args&)
{
    // Built on the first HELP and shared by all sessions from then on. The initialisation of a
    // local static is thread-safe, and the list is not changed afterwards.
    static const std::vector<std::string> kLines = [] {
        std::vector<std::string> lines;
        for (const auto& row : commands()) {
            std::string line(row.name);
            if (!row.arguments.empty())
                line.append(" ").append(row.arguments);
            lines.push_back(std::move(line));
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }();
    return block("100 Help text follows", kLines);
}

Output Session::date(std::string_view, const Args&)
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // The stamp has 14 digits and a terminating zero, so 16 bytes are enough. A longer format
    // would need a larger buffer, since strftime leaves the content undefined when it does not
    // fit.
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &utc);
    return reply(std::string("111 ") + stamp);
}

Output Session::mode(std::string_view, const Args& args)
{
    if (args.size() != 1 || upper(args[0]) != "READER")
        return reply("501 Only MODE READER is supported");
    return reply(mayPost() ? "200 Posting allowed" : "201 Posting prohibited");
}

Output Session::startTls(std::string_view, const Args&)
{
    if (transport_.tls)
        return reply("502 TLS is already active");
    if (account_)
        return reply("502 Already signed in");
    if (!transport_.tlsAvailable)
        return reply("580 TLS is not available here");
    // Nothing is switched here: the flag asks the caller to start the handshake once the reply is
    // out, and the session counts as encrypted only when tlsStarted is called.
    Output out = reply("382 Continue with TLS negotiation");
    out.startTls = true;
    return out;
}

// ---- Signing in ---------------------------------------------------------------

Output Session::authinfo(std::string_view, const Args& args)
{
    if (args.empty())
        return reply("501 AUTHINFO USER name or AUTHINFO PASS password");
    const std::string kind = upper(args[0]);
    if (kind != "USER" && kind != "PASS")
        return reply("503 Only AUTHINFO USER and PASS are supported");
    if (account_)
        return reply("502 Already signed in");
    // A password may hold blanks: it is the rest of the line after the keyword.
    if (args.size() < 2)
        return reply("501 AUTHINFO " + kind + " needs an argument");
    // The password is the rest of the line, blanks and all.
    if (kind == "USER") {
        if (args.size() != 2)
            return reply("501 AUTHINFO USER takes one name");
        pendingUser_ = args[1];
        return reply("381 Password required");
    }
    // PASS needs a USER before it on the same side of the TLS handshake, as tlsStarted clears the
    // name.
    if (pendingUser_.empty())
        return reply("482 AUTHINFO USER first");
    // The exchange uses up the name, so after a failed PASS the client has to send USER again
    // before the next try.
    signIn_ = SignIn{std::exchange(pendingUser_, std::string()), passwordOf(line_)};
    return beginCheck();
}

// Begins a sign-in or takes up a waiting one. Refused closes the connection. Wait leaves signIn_
// in place for signInAgain. Otherwise the result carries a password check for the caller to run,
// which ends in passwordChecked or checksBusy. Until then checking_ stays set and line() accepts
// no command.
Output Session::beginCheck()
{
    checking_ = true;
    // The guard is given the name in lower case, so that attempts on "Anna" and "ANNA" count as
    // one name.
    const std::string name = lowerCase(signIn_->user);
    const auto verdict = context_.logins.begin(name, transport_.address);
    if (verdict.kind == LoginGuard::Verdict::Refused) {
        logLine("refused login " + transport_.address,
                "NNTP login for \"" + printable(signIn_->user) + "\" from " + transport_.address +
                    " refused without a check: too many failures",
                LogLevel::Warning);
        checking_ = false;
        signIn_.reset();
        return closing("481 Too many failed sign-ins; try again in " +
                       std::to_string(verdict.refusedFor.count()) + " seconds");
    }
    Output out;
    if (verdict.kind == LoginGuard::Verdict::Wait) {
        out.waitForChecks = true;
        return out;
    }
    // From here on the attempt is open at the guard, and checksBusy must cancel it there. It also
    // stops signInAgain from starting the same attempt twice.
    signIn_->begun = true;
    // Every attempt pays for one Argon2id check, so a refusal takes as long whether
    // or not the account exists.
    account_.signingIn(context_.storage);
    pendingAccount_ = context_.storage.account(signIn_->user);
    std::string hash = pendingAccount_ ? pendingAccount_->passwordHash : std::string();
    // An account without a password hash is treated as an unknown one. Its record is dropped too,
    // so that passwordChecked has no account to sign in whatever the check says.
    if (hash.empty()) {
        pendingAccount_.reset();
        hash = unmatchablePasswordHash();
    }
    // The password moves out of the session with the check. The user name stays in signIn_, as
    // passwordChecked and checksBusy still need it.
    out.passwordCheck = PasswordCheck{std::move(hash),
                                      std::move(signIn_->password),
                                      context_.logins.known(name, transport_.address),
                                      name,
                                      transport_.address,
                                      pendingAccount_.has_value()};
    return out;
}

Output Session::signInAgain()
{
    if (!signIn_ || signIn_->begun)
        return closing("503 No sign-in is waiting");  // a driver bug
    return beginCheck();
}

// Ends a sign-in whose check could not be run. It does not count towards failedLogins_ and the
// connection stays open, but the client has to start over with AUTHINFO USER.
Output Session::checksBusy()
{
    checking_ = false;
    pendingAccount_.reset();
    if (signIn_ && signIn_->begun)
        context_.logins.cancelled(lowerCase(signIn_->user), transport_.address);
    signIn_.reset();
    return reply("502 The host is busy checking sign-ins; try again in a moment");
}

Output Session::passwordChecked(bool matches)
{
    checking_ = false;
    auto account = std::exchange(pendingAccount_, std::nullopt);
    const std::string given = signIn_ ? signIn_->user : std::string();
    signIn_.reset();
    if (matches && account) {
        // Must come before the next line, which moves the account and its name away. The numbers
        // loaded here let markRead skip articles that are already marked.
        read_ = context_.storage.readArticles(account->name);
        account_.signedIn(std::move(*account), SessionAccount::Credential::Password);
        return reply("281 Authentication accepted");
    }
    logFailedLogin(given, transport_.address, true);
    // The count goes up before the comparison, so the failure that reaches the limit is itself the
    // one that closes the connection.
    if (++failedLogins_ >= kMaxFailedLoginsPerConnection)
        return closing("481 Authentication failed; closing after too many attempts");
    return reply("481 Authentication failed");
}

// ---- Articles -----------------------------------------------------------------

Visible Session::visibleArticles() const
{
    const Account& caller = *reader();
    const double now = today();
    // Not kept by the session: an idle one would hold an old snapshot.
    return context_.visible.of(caller, context_.storage.articles(), now, context_.service);
}

const StoredArticle* Session::byMessageId(const VisibleSet& visible, std::string_view id) const
{
    // An id carries both the number and the posting time, and both must agree. With the number
    // alone, the id of a former article would lead to a later one that was given the same number.
    const auto parts = parseMessageId(id, context_.identity);
    if (!parts)
        return nullptr;
    const StoredArticle* article = visible.find(parts->number);
    if (!article || postingTime(article->record.PostedAt) != parts->postedAt)
        return nullptr;
    return article;
}

FormattedArticle Session::formatted(const StoredArticle& article) const
{
    // An article without stored text is formatted with an empty body instead of being refused.
    const auto text = context_.storage.plainText(article.record.Number);
    return formatArticle(article, text.value_or(""), context_.identity);
}

const OverviewCache::Entry& Session::cached(const OverviewCache::Table& table,
                                            const StoredArticle& article) const
{
    return table.entry(article, [&] { return formatted(article); });
}

void Session::markRead(ArticleNumber number)
{
    // Anonymous readers have no record of what they read. For the others read_ saves a write to
    // the storage each time an article is fetched again.
    if (!account_ || read_.count(number))
        return;
    // Stored first and remembered second: if the write throws, the number is not in read_ and the
    // next fetch tries again.
    context_.storage.markRead(account_->name, number);
    read_.insert(number);
}

Output Session::list(std::string_view, const Args& args)
{
    const std::string keyword = args.empty() ? "ACTIVE" : upper(args[0]);
    if (args.size() > 2)
        return reply("501 LIST [keyword [wildmat]]");
    if (keyword == "OVERVIEW.FMT")
        return args.size() == 1
            ? block("215 Order of fields in overview database.", overviewFormat())
            : reply("501 LIST OVERVIEW.FMT takes no wildmat");
    if (keyword == "HEADERS")
        return listHeaders(args);
    if (keyword != "ACTIVE" && keyword != "NEWSGROUPS")
        return reply("501 Unknown LIST keyword");
    // The cost of a match grows with the length of the pattern times that of the text, so the
    // client's pattern is limited before it is used.
    if (args.size() == 2 && args[1].size() > kMaxWildmat)
        return reply("501 Wildmat too long");
    const auto& group = context_.identity.group;
    std::vector<std::string> lines;
    if (args.size() == 2 && !wildmatMatches(args[1], group))
        return block("215 List of newsgroups follows", lines);
    if (keyword == "NEWSGROUPS") {
        lines.push_back(group + "\tQuillpost articles");
        return block("215 List of newsgroups follows", lines);
    }
    const auto visible = visibleArticles();
    const auto& articles = visible->articles;
    // An empty group is shown with low 1 and high 0; a high mark one below the low one is how NNTP
    // expresses that there are no articles.
    const long low = articles.empty() ? 1 : articles.front()->record.Number;
    const long high = articles.empty() ? 0 : articles.back()->record.Number;
    // LIST ACTIVE puts the high mark before the low one, the reverse of the GROUP reply. The last
    // field depends on whether this reader may post.
    lines.push_back(group + " " + std::to_string(high) + " " + std::to_string(low) +
                    (mayPost() ? " y" : " n"));
    return block("215 List of newsgroups follows", lines);
}

// RFC 3977's LIST HEADERS: HDR serves any header of an article, and the two
// metadata items.
Output Session::listHeaders(const Args& args)
{
    if (args.size() == 2 && upper(args[1]) != "MSGID" && upper(args[1]) != "RANGE")
        return reply("501 LIST HEADERS [MSGID|RANGE]");
    return block("215 Field list follows", {":", ":bytes", ":lines"});
}

Output Session::group(std::string_view verb, const Args& args)
{
    const bool withNumbers = verb == "LISTGROUP";
    // GROUP needs its one argument, whereas LISTGROUP may do without and then uses the group
    // already selected.
    if (args.size() > (withNumbers ? 2u : 1u) || (!withNumbers && args.empty()))
        return reply(withNumbers ? "501 LISTGROUP [newsgroup [range]]" : "501 GROUP newsgroup");
    if (args.empty() && !groupSelected_)
        return reply("412 No newsgroup selected");
    if (!args.empty() && args[0] != context_.identity.group)
        return reply("411 No such newsgroup");
    std::optional<Range> range = Range{1, kMaxArticleNumber};
    if (args.size() == 2 && !(range = parseRange(args[1])))
        return reply("501 Bad range");
    const auto visible = visibleArticles();
    const auto& articles = visible->articles;
    // All refusals lie above this line, so a failed command leaves the selected group and the
    // current article as they were.
    groupSelected_ = true;
    // The first article becomes the current one, for LISTGROUP too and whatever its range. In an
    // empty group there is none, and NEXT and LAST answer 420.
    current_ = articles.empty() ? std::nullopt
                                : std::optional<ArticleNumber>(articles.front()->record.Number);
    // Count, low and high: articles 4, 7 and 9 give "211 3 4 9" and the group's name, an empty
    // group "211 0 1 0". LISTGROUP's range narrows only the list below, not these figures.
    const std::string status = "211 " + std::to_string(articles.size()) + " " +
        std::to_string(articles.empty() ? 1 : articles.front()->record.Number) + " " +
        std::to_string(articles.empty() ? 0 : articles.back()->record.Number) + " " +
        context_.identity.group;
    if (!withNumbers)
        return reply(status);
    std::vector<std::string> lines;
    for (const auto* a : articles)
        if (a->record.Number >= range->low && a->record.Number <= range->high)
            lines.push_back(std::to_string(a->record.Number));
    return block(status + " list follows", lines);
}

Output Session::step(std::string_view verb, const Args& args)
{
    if (!args.empty())
        return reply("501 No arguments expected");
    const bool forward = verb == "NEXT";
    if (!groupSelected_)
        return reply("412 No newsgroup selected");
    if (!current_)
        return reply("420 No current article");
    const auto visible = visibleArticles();
    const auto& articles = visible->articles;
    const StoredArticle* next = nullptr;
    if (forward) {
        // Searching by number works even if the current article has since expired. With 4, 7 and 9
        // and the current one 7, NEXT looks for 8 and finds 9. If 7 has gone, it still finds 9,
        // and LAST still finds 4.
        const std::size_t at = visible->lowerBound(long{*current_} + 1);
        next = at < articles.size() ? articles[at] : nullptr;
    } else {
        const std::size_t at = visible->lowerBound(*current_);
        next = at > 0 ? articles[at - 1] : nullptr;
    }
    if (!next)
        return reply(forward ? "421 No next article" : "422 No previous article");
    // Reached only when there is a neighbour, so at either end of the group the current article
    // stays where it is.
    current_ = next->record.Number;
    return reply("223 " + std::to_string(*current_) + " " + messageId(*next, context_.identity) +
                 " Article found");
}

Output Session::retrieve(std::string_view verb, const Args& args)
{
    if (args.size() > 1)
        return reply("501 One article number or message-id");
    // The article may be named by message-id, by number, or not at all, which means the current
    // one. All three search the reader's visible set, so rights and expiry apply alike. Only a
    // number moves the current article.
    const auto visible = visibleArticles();
    const StoredArticle* article = nullptr;
    long shownNumber = 0;
    if (!args.empty() && isMessageId(args[0])) {
        article = byMessageId(*visible, args[0]);
        if (!article)
            return reply("430 No article with that message-id");
        // Zero stands for an article fetched without a selected group, where its number would mean
        // nothing to the client.
        shownNumber = groupSelected_ ? article->record.Number : 0;
    } else {
        if (!groupSelected_)
            return reply("412 No newsgroup selected");
        if (args.empty()) {
            // The current article may have expired or been hidden since it was selected, so it is
            // looked up again each time.
            if (!current_ || !(article = visible->find(*current_)))
                return reply("420 Current article number is invalid");
        } else {
            const auto requested = number(args[0]);
            if (!requested)
                return reply("501 Bad article number");
            // An article the reader may not see is answered as one that does not exist.
            if (!(article = visible->find(*requested)))
                return reply("423 No article with that number");
            current_ = article->record.Number;
        }
        shownNumber = article->record.Number;
    }
    const std::string id = messageId(*article, context_.identity);
    const std::string head = std::to_string(shownNumber) + " " + id;
    if (verb == "STAT")
        return reply("223 " + head);
    // The headers alone are the shared cache's, without reading the text again.
    if (verb == "HEAD")
        return block("221 " + head,
                     cached(*context_.overviews.table(visible->snapshot), *article).head.headers);
    // ARTICLE and BODY need the text, which the shared cache does not keep, so the article is
    // formatted anew from the storage.
    const auto f = formatted(*article);
    std::vector<std::string> lines;
    if (verb == "ARTICLE") {
        lines = f.headers;
        // The empty line that separates the headers from the body.
        lines.emplace_back();
    }
    lines.insert(lines.end(), f.body.begin(), f.body.end());
    // Only ARTICLE and BODY get this far; STAT and HEAD have returned above and leave the article
    // unread.
    markRead(article->record.Number);
    const std::string code = verb == "ARTICLE" ? "220 " : "222 ";
    return block(code + head, lines);
}

// Resolves the argument of OVER and HDR: a message-id, a range, or nothing for the current
// article. An empty result comes with the reply line in refusal. Otherwise visible is set, and the
// caller must keep it while it uses the pointers, which lead into its snapshot.
std::vector<const StoredArticle*> Session::selection(const std::string& argument, Visible& visible,
                                                     bool& byId, std::string& refusal) const
{
    byId = isMessageId(argument);
    if (!byId && !groupSelected_) {
        refusal = "412 No newsgroup selected";
        return {};
    }
    std::optional<Range> range;
    if (!byId && !argument.empty() && !(range = parseRange(argument))) {
        refusal = "501 Bad range";
        return {};
    }
    visible = visibleArticles();
    if (!range) {
        const StoredArticle* article = byId ? byMessageId(*visible, argument)
            : current_                      ? visible->find(*current_)
                                            : nullptr;
        if (!article) {
            refusal = byId ? "430 No article with that message-id"
                           : "420 Current article number is invalid";
            return {};
        }
        return {article};
    }
    std::vector<const StoredArticle*> out;
    const auto& articles = visible->articles;
    // Starts at the first number not below low and stops after high, so gaps in the numbering do
    // no harm. A reversed range such as 9-4 collects nothing and gets 423.
    for (std::size_t i = visible->lowerBound(range->low);
         i < articles.size() && articles[i]->record.Number <= range->high; ++i)
        out.push_back(articles[i]);
    if (out.empty())
        refusal = "423 No articles in that range";
    return out;
}

Output Session::overview(std::string_view, const Args& args)
{
    if (args.size() > 1)
        return reply("501 OVER [range|message-id]");
    bool byId = false;
    std::string refusal;
    Visible visible;
    const auto articles = selection(args.empty() ? std::string() : args[0], visible, byId, refusal);
    if (articles.empty())
        return reply(refusal);
    // Held in a variable for the whole loop: the lines are references into the table, which
    // another session may replace in the cache meanwhile.
    const auto table = context_.overviews.table(visible->snapshot);
    Output out = reply("224 Overview information follows");
    for (const auto* a : articles) {
        const std::string& line = cached(*table, *a).overview;
        // For a message-id the number is shown as 0. The cached line is shared by all readers and
        // carries the real one, so everything before its first tab is exchanged: "7" becomes "0"
        // and the rest stays.
        if (byId)
            appendStuffed(out.data, "0" + line.substr(line.find('\t')));
        else
            appendStuffed(out.data, line);
    }
    out.data += ".\r\n";
    return out;
}

Output Session::headers(std::string_view verb, const Args& args)
{
    // HDR and XHDR differ only in the status code, 225 against 221.
    const bool extension = verb == "XHDR";
    if (args.empty() || args.size() > 2)
        return reply("501 HDR field [range|message-id]");
    bool byId = false;
    std::string refusal;
    Visible visible;
    const auto articles =
        selection(args.size() == 2 ? args[1] : std::string(), visible, byId, refusal);
    if (articles.empty())
        return reply(refusal);
    const auto table = context_.overviews.table(visible->snapshot);
    std::vector<std::string> lines;
    for (const auto* a : articles) {
        const std::string value = headerValue(cached(*table, *a).head, args[0]);
        lines.push_back((byId ? std::string("0") : std::to_string(a->record.Number)) + " " + value);
    }
    return block(extension ? "221 Header follows" : "225 Headers follow", lines);
}

Output Session::newNews(std::string_view, const Args& args)
{
    // The date begins at the second word, so success also proves that args[0], the wildmat, is
    // there.
    const auto since = dateArguments(args, 1);
    if (!since)
        return reply("501 NEWNEWS wildmat [yy]yymmdd hhmmss [GMT]");
    if (args[0].size() > kMaxWildmat)
        return reply("501 Wildmat too long");
    std::vector<std::string> lines;
    const auto visible = visibleArticles();
    // A pattern that does not match the group is no error and gives an empty list. An article
    // posted exactly at the given moment is included.
    if (wildmatMatches(args[0], context_.identity.group))
        for (const auto* a : visible->articles)
            if (postingTime(a->record.PostedAt) >= *since)
                lines.push_back(messageId(*a, context_.identity));
    return block("230 List of new articles follows", lines);
}

// The one group is as old as the host; it is never new.
Output Session::newGroups(std::string_view, const Args& args)
{
    if (!dateArguments(args, 0))
        return reply("501 NEWGROUPS [yy]yymmdd hhmmss [GMT]");
    return block("231 List of new newsgroups follows", {});
}

// ---- Posting ------------------------------------------------------------------

Output Session::post(std::string_view, const Args&)
{
    // The command table has already made sure of a signed-in account; this turns away accounts
    // that are neither editor nor sysop.
    if (!mayPost())
        return reply("440 Posting not permitted");
    // From the next line on, line() passes everything to postLine until the lone dot. The
    // leftovers of an earlier posting are cleared with it.
    posting_ = true;
    postLines_.clear();
    postBytes_ = 0;
    postRefusal_.clear();
    return reply("340 Send article; end with <CR-LF>.<CR-LF>");
}

Output Session::postLine(std::string_view text)
{
    // Tested before the refusal, since a refused article has to end here as well and get its one
    // reply.
    if (text == ".")
        return finishPost();
    if (!postRefusal_.empty())
        return {};  // the rest is read and dropped
    if (text.find('\0') != std::string_view::npos) {
        postRefusal_ = "The article holds a NUL character";
        return {};
    }
    // Takes off the dot the client doubled or added: "..x" becomes ".x". The lone dot that ends
    // the article has been dealt with above.
    if (!text.empty() && text.front() == '.')
        text.remove_prefix(1);
    // Two more for the CR-LF that is no longer in the text, so that a flood of empty lines also
    // reaches the limit.
    postBytes_ += text.size() + 2;
    if (postBytes_ > context_.settings.maxPlainTextBytes + kPostHeaderAllowance) {
        postRefusal_ = "Article too large";
        // Frees what has been collected at once; the client may go on sending for long, and the
        // refusal keeps further lines from being stored.
        postLines_.clear();
        return {};
    }
    postLines_.emplace_back(text);
    return {};
}

Output Session::finishPost()
{
    // Cleared before any return, so that the next line is a command again whether the article is
    // accepted or refused.
    posting_ = false;
    const auto lines = std::exchange(postLines_, {});
    if (!postRefusal_.empty())
        return reply("441 " + std::exchange(postRefusal_, std::string()));
    const auto parsed = parsePostedArticle(lines, context_.identity);
    if (!parsed.article)
        return reply("441 " + parsed.refusal);
    // The limit applies to the text as it is stored, in Cp1252. The check in postLine was a rough
    // one that also allowed for the headers and counted the bytes as sent.
    const std::string text = protocol::toCp1252(parsed.article->body);
    if (text.size() > context_.settings.maxPlainTextBytes)
        return reply("441 Article too large");

    // A plain-text article for both kinds of users, as the editor makes a new one.
    protocol::ArticleRecord record;
    record.NewFlag = protocol::kTrue;
    record.RestrictByClass = protocol::kTrue;
    record.ShowToCS = protocol::kTrue;
    record.ShowToAA = protocol::kTrue;
    // The record is created before its text, which follows in a second step below.
    record.HasText = protocol::kFalse;
    record.Days = static_cast<std::int16_t>(context_.settings.defaultDays);
    record.BackColor = 0xFFFFFF;
    record.Topic = parsed.article->subject;
    const auto bytes = protocol::encode(record);
    auto& service = context_.service;
    // The service answers with text: kArticleAdded followed by the new number means success, and
    // anything else is its reason, passed on to the client after 441.
    const std::string added = service.dataRecord(*account_, protocol::command::newArticle(), bytes);
    if (added.rfind(reply::kArticleAdded, 0) != 0)
        return reply("441 " + added);
    const auto number =
        static_cast<std::int16_t>(std::stoi(added.substr(reply::kArticleAdded.size())));
    // The transport's end marker, as the program sends it, keeps a final "ì" intact.
    const std::string stored = service.dataText(
        *account_, protocol::command::newArticleText(number), text + " " + protocol::kTextMarker);
    // The record already exists at this point. If its text is not accepted, the record is deleted
    // again, so that a refused posting does not leave an empty article behind.
    if (stored != reply::kTextReceived) {
        service.replyText(*account_, protocol::command::deleteArticle(number));
        return reply("441 " + stored);
    }
    return reply("240 Article received OK");
}

}  // namespace host::nntp
