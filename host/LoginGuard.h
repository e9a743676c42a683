// What stands between a password guesser and the Argon2id checks: failed TCP
// sign-ins are counted per source address and per account, and past a few each
// further failure doubles the time the source or the account is refused without
// a check. A source that has signed in to an account before is not held back by
// that account's failures, so a flood against a name does not lock out its owner
// at the machine he always uses; those sources are kept in a file, so a restart
// does not forget them and leave the owner to the flood. Safe to use from any
// thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace host {

class LoginGuard {
public:
    using Clock = std::chrono::steady_clock;

    // knownFile: where the sources that signed in are kept; empty: in memory only.
    explicit LoginGuard(std::filesystem::path knownFile = {});

    // How long this sign-in is still refused without a check; std::nullopt when
    // it may be checked.
    std::optional<std::chrono::seconds> refusedFor(const std::string& account,
                                                   const std::string& source,
                                                   Clock::time_point now = Clock::now());
    void failed(const std::string& account, const std::string& source,
                Clock::time_point now = Clock::now());
    void succeeded(const std::string& account, const std::string& source);
    // The source has signed in to the account before.
    bool known(const std::string& account, const std::string& source);

private:
    struct Record {
        int failures = 0;
        Clock::time_point last;
        Clock::time_point refusedUntil;
    };
    using Table = std::map<std::string, Record>;
    using Pair = std::pair<std::string, std::string>;  // account, source
    static void count(Table& table, const std::string& key, int freeFailures,
                      std::chrono::seconds longest, Clock::time_point now);
    static void prune(Table& table, Clock::time_point now);
    void loadKnown();
    void saveKnown();
    void appendKnown(const Pair& pair, std::int64_t day);

    std::mutex mutex_;
    Table sources_;
    Table accounts_;
    std::map<Pair, std::int64_t> known_;  // the day (since 1970) of the last sign-in
    std::filesystem::path knownFile_;
    std::size_t knownLines_ = 0;  // lines in the file, which only grows until rewritten
};

}  // namespace host
