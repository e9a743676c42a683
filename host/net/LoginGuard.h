// SPDX-License-Identifier: GPL-3.0-or-later
// What stands between a password guesser and the Argon2id checks, for the
// host's TCP clients and its newsreaders alike: failed sign-ins are counted per
// source address and per account, and past a few each further failure doubles
// the time the source or the account is refused without a check. A check counts
// from the moment it starts: checks running at once take up the failures a
// source or an account has left before the back-off, and a sign-in beyond them
// waits until those ahead of it have ended, so guesses sent in parallel are held
// to the limit as guesses one after another are. A source that has signed in to an account before
// is not held back by that account's failures, so a flood against a name does not lock out its
// owner at the machine he always uses; those sources are kept in a file, so a restart does not
// forget them and leave the owner to the flood. Safe to use from any thread.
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

// How soon a sign-in told to wait for the checks ahead of it asks again, and how
// long it keeps asking before it is told the host is busy: within the ten
// seconds a client is given to sign in, with a second to spare for the answer.
inline constexpr auto kSignInRetry = std::chrono::milliseconds(20);
inline constexpr auto kSignInPatience = std::chrono::seconds(9);

class LoginGuard {
public:
    using Clock = std::chrono::steady_clock;

    // knownFile: where the sources that signed in are kept; empty: in memory only.
    explicit LoginGuard(std::filesystem::path knownFile = {});

    struct Verdict {
        enum Kind {
            Check,  // check it now; ended() or cancelled() follows once
            Wait,  // checks already running could use up what is left: ask again shortly
            Refused,  // for refusedFor, without a check
        } kind = Check;
        std::chrono::seconds refusedFor{0};
    };
    // A sign-in for account (its name in lower case) from source asks to be checked.
    Verdict begin(const std::string& account, const std::string& source,
                  Clock::time_point now = Clock::now());
    // The check begun has ended: the password matched or not.
    void ended(const std::string& account, const std::string& source, bool matched,
               Clock::time_point now = Clock::now());
    // The check begun was never run (the checks were queued full).
    void cancelled(const std::string& account, const std::string& source);
    // The source has signed in to the account before.
    bool known(const std::string& account, const std::string& source);

private:
    struct Record {
        int failures = 0;
        int checking = 0;  // checks begun and not ended
        Clock::time_point last;
        Clock::time_point refusedUntil;
    };
    using Table = std::map<std::string, Record>;
    using Pair = std::pair<std::string, std::string>;  // account, source
    static void count(Record& record, int freeFailures, std::chrono::seconds longest,
                      Clock::time_point now);
    // The record of key, fresh when its failures are forgotten; the table is
    // pruned first when it has grown.
    static Record& recordOf(Table& table, const std::string& key, Clock::time_point now);
    static void endCheck(Table& table, const std::string& key);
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
