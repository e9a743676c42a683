/*
 * Works out how long a sign-in must wait from failures counted in two tables, one by source and
 * one by account. failed() adds to both through count(), which sets the time until which the key
 * is refused, and refusedFor() reports the later of the times that apply. succeeded() clears the
 * source's failures and remembers the pair. One mutex guards the shared state.
 */
#include "host/LoginGuard.h"

#include <algorithm>
#include <cstdint>

namespace host {
namespace {

constexpr int kFreeFailuresPerSource = 5;
constexpr int kFreeFailuresPerAccount = 10;
constexpr std::chrono::seconds kLongestForSource{300};
constexpr std::chrono::seconds kLongestForAccount{60};
// Failures are forgotten after this long without another one.
constexpr std::chrono::minutes kMemory{15};
// Tables stay bounded however many addresses and names a scan uses.
constexpr std::size_t kPruneAt = 8192;
constexpr std::size_t kMaxKnown = 8192;

}  // namespace

void LoginGuard::count(Table& table, const std::string& key, int freeFailures,
                       std::chrono::seconds longest, Clock::time_point now)
{
    if (table.size() >= kPruneAt)
        prune(table, now);
    Record& r = table[key];
    // A failure after a long enough quiet spell starts again from zero, with the free failures
    // restored.
    if (now - r.last >= kMemory)
        r = Record{};
    r.last = now;
    if (++r.failures <= freeFailures)
        return;
    // For a source with 5 free failures the 6th gives 1 second, the 7th 2 and the 14th 256; the
    // 15th would give 512 and is cut to 300. The limit of 16 keeps the shift in range however many
    // failures follow.
    const int doublings = std::min(r.failures - freeFailures - 1, 16);
    r.refusedUntil = now + std::min(longest, std::chrono::seconds(std::int64_t{1} << doublings));
}

void LoginGuard::prune(Table& table, Clock::time_point now)
{
    std::erase_if(table, [&](const auto& item) {
        return now - item.second.last >= kMemory && now >= item.second.refusedUntil;
    });
}

std::optional<std::chrono::seconds>
LoginGuard::refusedFor(const std::string& account, const std::string& source, Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    Clock::time_point until = now;
    if (const auto it = sources_.find(source); it != sources_.end())
        until = std::max(until, it->second.refusedUntil);
    if (const auto it = accounts_.find(account);
        it != accounts_.end() && !known_.count({account, source}))
        until = std::max(until, it->second.refusedUntil);
    if (until <= now)
        return std::nullopt;
    // Rounded up, so that a remainder of 0.2 seconds is reported as 1 and not as 0.
    return std::chrono::ceil<std::chrono::seconds>(until - now);
}

void LoginGuard::failed(const std::string& account, const std::string& source,
                        Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    count(sources_, source, kFreeFailuresPerSource, kLongestForSource, now);
    count(accounts_, account, kFreeFailuresPerAccount, kLongestForAccount, now);
}

void LoginGuard::succeeded(const std::string& account, const std::string& source)
{
    std::lock_guard lock(mutex_);
    // The account's own failures stay, so a sign-in by its owner does not shorten the wait for
    // other sources.
    sources_.erase(source);
    if (known_.size() >= kMaxKnown)
        known_.erase(known_.begin());
    known_.insert({account, source});
}

}  // namespace host
