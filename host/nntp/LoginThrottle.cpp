/*
 * Counts failures in a window that starts at an address's first failure and is not extended by
 * later ones, so a block ends 15 minutes after that first failure.
 */
#include "host/nntp/LoginThrottle.h"

namespace host::nntp {

bool LoginThrottle::blocked(const std::string& address, Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(address);
    if (it == entries_.end())
        return false;
    if (now - it->second.first >= kWindow) {
        entries_.erase(it);
        return false;
    }
    return it->second.failures >= kMaxFailures;
}

void LoginThrottle::failed(const std::string& address, Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kPruneAt)
        prune(now);
    auto& entry = entries_[address];
    // A new entry has zero failures and no meaningful start time, so the zero test makes its
    // window start now.
    if (entry.failures == 0 || now - entry.first >= kWindow)
        entry = Entry{0, now};
    ++entry.failures;
}

void LoginThrottle::succeeded(const std::string& address)
{
    std::lock_guard lock(mutex_);
    entries_.erase(address);
}

void LoginThrottle::prune(Clock::time_point now)
{
    std::erase_if(entries_, [&](const auto& item) { return now - item.second.first >= kWindow; });
}

}  // namespace host::nntp
