// What stands between a password guesser and the Argon2id checks: failed TCP
// sign-ins are counted per source address and per account, and past a few each
// further failure doubles the time the source or the account is refused without
// a check. A source that has signed in to an account before is not held back by
// that account's failures, so a flood against a name does not lock out its owner
// at the machine he always uses. Safe to use from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace host {

class LoginGuard {
public:
    using Clock = std::chrono::steady_clock;

    // How long this sign-in is still refused without a check; std::nullopt when
    // it may be checked.
    std::optional<std::chrono::seconds> refusedFor(const std::string& account,
                                                   const std::string& source,
                                                   Clock::time_point now = Clock::now());
    void failed(const std::string& account, const std::string& source,
                Clock::time_point now = Clock::now());
    void succeeded(const std::string& account, const std::string& source);

private:
    struct Record {
        int failures = 0;
        Clock::time_point last;
        Clock::time_point refusedUntil;
    };
    using Table = std::map<std::string, Record>;
    static void count(Table& table, const std::string& key, int freeFailures,
                      std::chrono::seconds longest, Clock::time_point now);
    static void prune(Table& table, Clock::time_point now);

    std::mutex mutex_;
    Table sources_;
    Table accounts_;
    std::set<std::pair<std::string, std::string>> known_;  // (account, source) signed in
};

}  // namespace host
