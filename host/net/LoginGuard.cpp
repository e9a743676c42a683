// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/net/LoginGuard.h"

#include "host/base/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace host {
namespace {

// Decides whether a sign-in may have its password checked now, must wait or is refused, from
// failure records kept per source and per account. begin() reserves a check in both records, and
// ended() or cancelled() must release it once; ended() also counts a failure or remembers the pair
// as known. A known pair skips the account's limits but not the source's. Known pairs live in a
// map backed by an append-only file that is compacted at load and when it grows long. One mutex
// guards tables, map and file, and the private helpers expect it to be held once the object is
// shared.
constexpr int kFreeFailuresPerSource = 5;
constexpr int kFreeFailuresPerAccount = 10;
constexpr std::chrono::seconds kLongestForSource{300};
constexpr std::chrono::seconds kLongestForAccount{60};
// Failures are forgotten after this long without another one.
constexpr std::chrono::minutes kMemory{15};
// Tables stay bounded however many addresses and names a scan uses.
constexpr std::size_t kPruneAt = 8192;
// The file may reach twice this many lines before it is rewritten.
constexpr std::size_t kMaxKnown = 8192;

// Whole days since 1970 in UTC. It uses the system clock because the value is stored in the file,
// and a steady clock's reading means nothing after a restart.
std::int64_t today()
{
    using namespace std::chrono;
    return duration_cast<days>(system_clock::now().time_since_epoch()).count();
}

// A linear search for the smallest day. The map must not be empty, as erasing end() is undefined;
// callers come here only with a full one.
template <class Known>
void eraseOldest(Known& known)
{
    known.erase(std::min_element(known.begin(), known.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; }));
}

// Tabs and line ends separate the fields and lines of the file, so a field holding one could not
// be read back.
bool fitsALine(const std::string& field)
{
    return !field.empty() && field.find_first_of("\t\r\n") == std::string::npos;
}

}  // namespace

LoginGuard::LoginGuard(std::filesystem::path knownFile) : knownFile_(std::move(knownFile))
{
    if (!knownFile_.empty())
        loadKnown();
}

// One "account TAB source TAB day" a line; the latest day of a pair counts, and
// a line that does not parse is skipped.
void LoginGuard::loadKnown()
{
    std::ifstream in(knownFile_);
    for (std::string line; std::getline(in, line);) {
        // Counts skipped and repeated lines too, so the comparison with the map's size below shows
        // whether the file holds anything worth dropping.
        ++knownLines_;
        std::istringstream fields(line);
        std::string account;
        std::string source;
        std::string day;
        if (!std::getline(fields, account, '\t') || !std::getline(fields, source, '\t') ||
            !std::getline(fields, day) || !fitsALine(account) || !fitsALine(source))
            continue;
        try {
            auto& known = known_[{account, source}];
            // A new entry starts at 0, so max works for first and repeated lines alike: days 19700
            // and 19705 for one pair leave 19705.
            known = std::max(known, std::int64_t{std::stoll(day)});
        } catch (const std::exception&) {
            continue;
        }
    }
    while (known_.size() > kMaxKnown)
        eraseOldest(known_);
    if (knownLines_ > known_.size())
        saveKnown();
}

// Rewrites the file with one line a pair, replacing it whole.
void LoginGuard::saveKnown()
{
    // Written beside the real file and renamed over it only when complete, so a failed write
    // leaves the old list in place. 0600 keeps the names and addresses to the host's own user.
    const auto temporary = knownFile_.string() + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string text;
    for (const auto& [pair, day] : known_)
        text += pair.first + "\t" + pair.second + "\t" + std::to_string(day) + "\n";
    const bool written =
        fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0)
        ::close(fd);
    std::error_code ec;
    if (written)
        std::filesystem::rename(temporary, knownFile_, ec);
    if (!written || ec) {
        std::filesystem::remove(temporary, ec);
        logLine("known sign-ins", "cannot write " + knownFile_.string(), LogLevel::Error);
        return;
    }
    // Reached only on success; after a failure the old count stands, as the old file does.
    knownLines_ = known_.size();
}

void LoginGuard::appendKnown(const Pair& pair, std::int64_t day)
{
    // ended() has put the pair in the map already, so the rewrite includes it and nothing needs
    // appending.
    if (knownLines_ >= 2 * kMaxKnown) {
        saveKnown();
        return;
    }
    const int fd = ::open(knownFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const std::string line = pair.first + "\t" + pair.second + "\t" + std::to_string(day) + "\n";
    const bool written =
        fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0)
        ::close(fd);
    if (!written)
        logLine("known sign-ins", "cannot write " + knownFile_.string(), LogLevel::Error);
    else
        ++knownLines_;
}

LoginGuard::Record& LoginGuard::recordOf(Table& table, const std::string& key,
                                         Clock::time_point now)
{
    // Pruning comes before the lookup, so it cannot remove the record about to be returned.
    if (table.size() >= kPruneAt)
        prune(table, now);
    Record& r = table[key];
    // Only the failures are forgotten; checking stays, since those checks will still report their
    // end.
    if (r.failures > 0 && now - r.last >= kMemory) {
        r.failures = 0;
        r.refusedUntil = {};
    }
    return r;
}

// The first failure past the free ones costs 1 second and each further one doubles it. For a
// source with 5 free, the 6th gives 1 s, the 7th 2 s, the 14th 256 s, and the 15th would give 512
// s but is cut to 300. The exponent stops at 16 to keep the shift in range however many failures
// pile up.
void LoginGuard::count(Record& r, int freeFailures, std::chrono::seconds longest,
                       Clock::time_point now)
{
    r.last = now;
    if (++r.failures <= freeFailures)
        return;
    const int doublings = std::min(r.failures - freeFailures - 1, 16);
    r.refusedUntil = now + std::min(longest, std::chrono::seconds(std::int64_t{1} << doublings));
}

// Tolerates a missing record and never takes the count below zero.
void LoginGuard::endCheck(Table& table, const std::string& key)
{
    const auto it = table.find(key);
    if (it != table.end() && it->second.checking > 0)
        --it->second.checking;
}

// A record with a check running is kept, or the end of that check would find nothing to release.
void LoginGuard::prune(Table& table, Clock::time_point now)
{
    std::erase_if(table, [&](const auto& item) {
        return item.second.checking == 0 && now - item.second.last >= kMemory &&
            now >= item.second.refusedUntil;
    });
}

LoginGuard::Verdict LoginGuard::begin(const std::string& account, const std::string& source,
                                      Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    // Both references stay valid together: they point into different maps, and inserting into a
    // std::map does not move its elements.
    Record& from = recordOf(sources_, source, now);
    Record& named = recordOf(accounts_, account, now);
    const bool knownHere = known_.count({account, source}) > 0;
    Clock::time_point until = from.refusedUntil;
    if (!knownHere)
        until = std::max(until, named.refusedUntil);
    // Rounded up, so 1.2 seconds left is reported as 2 and a refusal never says 0.
    if (until > now)
        return {Verdict::Refused, std::chrono::ceil<std::chrono::seconds>(until - now)};
    // Every check running may still fail. Past the free failures they run one
    // at a time, so each failure sets the wait before the next.
    const auto room = [](const Record& r, int freeFailures) {
        // With 3 failures and 1 check running, 3 + 1 is below 5 and another may start; with 2
        // running it must wait. A record with no check running always has room, otherwise nobody
        // could try again after the free failures.
        return r.checking == 0 || r.failures + r.checking < freeFailures;
    };
    if (!room(from, kFreeFailuresPerSource) ||
        (!knownHere && !room(named, kFreeFailuresPerAccount)))
        return {Verdict::Wait, {}};
    // Counted for a known pair as well, because ended() and cancelled() release both records
    // without asking.
    ++from.checking;
    ++named.checking;
    return {Verdict::Check, {}};
}

void LoginGuard::cancelled(const std::string& account, const std::string& source)
{
    std::lock_guard lock(mutex_);
    endCheck(sources_, source);
    endCheck(accounts_, account);
}

void LoginGuard::ended(const std::string& account, const std::string& source, bool matched,
                       Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    endCheck(sources_, source);
    endCheck(accounts_, account);
    if (!matched) {
        count(recordOf(sources_, source, now), kFreeFailuresPerSource, kLongestForSource, now);
        count(recordOf(accounts_, account, now), kFreeFailuresPerAccount, kLongestForAccount, now);
        return;
    }
    // A source that signs in is forgiven its failures; the account is not, as
    // others may be guessing at it.
    if (const auto it = sources_.find(source); it != sources_.end()) {
        it->second.failures = 0;
        it->second.refusedUntil = {};
        // While other checks from this source run, the record stays so that they can be released.
        if (it->second.checking == 0)
            sources_.erase(it);
    }
    const Pair pair{account, source};
    const auto day = today();
    const auto it = known_.find(pair);
    // An entry dated today or later needs no update.
    if (it != known_.end() && it->second >= day)
        return;  // the file is written at most once a day per pair
    // At the limit the pair unused for longest makes room.
    if (it == known_.end() && known_.size() >= kMaxKnown)
        eraseOldest(known_);
    known_[pair] = day;
    if (!knownFile_.empty() && fitsALine(account) && fitsALine(source))
        appendKnown(pair, day);
}

bool LoginGuard::known(const std::string& account, const std::string& source)
{
    std::lock_guard lock(mutex_);
    return known_.count({account, source}) > 0;
}

}  // namespace host
