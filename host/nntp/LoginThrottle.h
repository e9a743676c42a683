// Failed sign-ins counted per source address: an address with too many recent
// failures is refused without a password check until its window has passed.
// Sessions on every I/O thread share one.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace host::nntp {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kMaxFailures = 10;
    static constexpr std::chrono::minutes kWindow{15};

    bool blocked(const std::string& address, Clock::time_point now);
    void failed(const std::string& address, Clock::time_point now);
    void succeeded(const std::string& address);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point first;
    };
    // Entries of passed windows are dropped once the table grows, so a scan from
    // many addresses cannot make it grow without end.
    void prune(Clock::time_point now);
    static constexpr std::size_t kPruneAt = 4096;
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

}  // namespace host::nntp
