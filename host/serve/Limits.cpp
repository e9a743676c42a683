// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/serve/Limits.h"

#include "host/base/Log.h"

#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <thread>

namespace host::serving {

// Turns the host's settings into numbers the process can bear: how many I/O threads to run and how
// many connections to admit. The limits are copied from the settings, cut when the process's
// descriptors cannot hold them, and only then used for the shares that default to a part of the
// sessions.
std::size_t ioThreads(const HostSettings& settings)
{
    if (settings.ioThreads > 0)
        return settings.ioThreads;
    // hardware_concurrency may return 0 when the count is unknown; the clamp then gives 2.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 256);
}

AdmissionLimits limitsWithinDescriptors(const HostSettings& settings)
{
    rlimit limit{};
    std::size_t descriptors = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        if (limit.rlim_cur < limit.rlim_max) {
            // setrlimit may fail, so the limit is read back and what is in force counts.
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
            ::getrlimit(RLIMIT_NOFILE, &limit);
        }
        descriptors = limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20
                                                      : static_cast<std::size_t>(limit.rlim_cur);
    }
    AdmissionLimits limits;
    limits.sessions = settings.maxConnections;
    limits.pending = settings.maxPendingConnections;
    limits.pendingPerSource = settings.maxPendingPerAddress;
    limits.unixReserve = settings.maxConnections / 10;
    const std::size_t transfers = kMaxTransfers;
    // The comparison comes first because the unsigned subtraction could wrap: 1024 descriptors
    // leave 896, 100 leave the floor of 16.
    const std::size_t budget = descriptors > kReservedDescriptors + transfers + 16
        ? descriptors - kReservedDescriptors - transfers
        : 16;
    // Both transports have pending room; sessions keep at least half the budget.
    if (limits.sessions + 2 * limits.pending > budget) {
        // With a budget of 896, 1000 sessions and 300 pending become 448 and 224.
        limits.sessions = std::max<std::size_t>(1, std::min(limits.sessions, budget / 2));
        limits.pending = std::max<std::size_t>(4, (budget - limits.sessions) / 2);
        limits.pendingPerSource = std::min(limits.pendingPerSource, limits.pending);
        limits.unixReserve = std::min(limits.unixReserve, limits.sessions / 10);
        logEvent(LogLevel::Warning,
                 std::to_string(descriptors) + " file descriptors allow " +
                     std::to_string(limits.sessions) + " sessions and " +
                     std::to_string(limits.pending) + " connections signing in per transport");
    }
    // 0 means a quarter of the sessions as fitted above: 448 give 112.
    const auto share = [&](std::size_t setting) {
        return setting ? setting : std::max<std::size_t>(1, limits.sessions / 4);
    };
    limits.sessionsPerSource = share(settings.maxSessionsPerAddress);
    limits.sessionsPerAccount = share(settings.maxSessionsPerAccount);
    limits.anonymousSessions = share(settings.nntp.maxAnonymousSessions);
    return limits;
}

}  // namespace host::serving
