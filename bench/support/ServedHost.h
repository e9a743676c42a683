// SPDX-License-Identifier: GPL-3.0-or-later
// What the load benchmarks share: a host made in a temporary directory and served
// in a child process (as in production), and the client counts of the command line.
#pragma once

#include "host/net/Passwords.h"
#include "host/serve/Server.h"
#include "host/service/DataDir.h"
#include "host/storage/SqliteStorage.h"

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// The port after marker ("listening on 127.0.0.1:") in the log of a serving host,
// waiting up to ten seconds for it to appear.
inline std::uint16_t listeningPort(const std::filesystem::path& log, const std::string& marker)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::ifstream in(log);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        const auto at = text.find(marker);
        if (at != std::string::npos)
            return static_cast<std::uint16_t>(std::stoi(text.substr(at + marker.size())));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("the host did not start");
}

// Keeps this process (and what it starts afterwards) on the given processors.
inline bool pinTo(const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

// The processors this process may run on, in order.
inline std::vector<int> allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                cpus.push_back(cpu);
    return cpus;
}

class ServedHost {
public:
    // prepare fills the new data directory; options.dataDir is set here. A host
    // given cpus runs on those processors only (all it may use otherwise).
    ServedHost(const std::function<void(const host::DataDir&)>& prepare, host::ServeOptions options,
               const std::vector<int>& cpus = {})
    {
        char pattern[] = "/tmp/quillpost-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("cannot make a temporary directory");
        root_ = pattern;
        dir_ = host::DataDir(root_ / "host");
        prepare(dir_);
        child_ = ::fork();
        if (child_ == 0) {
            // Not left serving when the benchmark dies without its destructors.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            std::freopen(log().c_str(), "w", stdout);
            if (!cpus.empty() && !pinTo(cpus))
                ::_exit(1);
            options.dataDir = dir_.root();
            ::_exit(host::serve(options));
        }
    }
    ~ServedHost()
    {
        ::kill(child_, SIGTERM);
        ::waitpid(child_, nullptr, 0);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    ServedHost(const ServedHost&) = delete;
    ServedHost& operator=(const ServedHost&) = delete;

    const std::filesystem::path& root() const { return root_; }
    pid_t pid() const { return child_; }
    const host::DataDir& dir() const { return dir_; }

    // The port after marker ("listening on 127.0.0.1:") in serve's output, waiting
    // up to ten seconds for it.
    std::uint16_t port(const std::string& marker) const { return listeningPort(log(), marker); }

private:
    std::filesystem::path log() const { return root_ / "serve.log"; }

    std::filesystem::path root_;
    host::DataDir dir_{""};
    pid_t child_ = -1;
};

// A new host in dir with room for many clients and one account with a password;
// its storage, to add articles.
inline std::unique_ptr<host::SqliteStorage> initialiseHost(const host::DataDir& dir,
                                                           const std::string& account,
                                                           const std::string& password, bool editor)
{
    if (auto error = dir.initialise())
        throw std::runtime_error(*error);
    // All of them from loopback, and most of one account.
    std::ofstream(dir.settingsFile(), std::ios::app)
        << "max_connections = 2000\nmax_sessions_per_address = 2000\n"
           "max_sessions_per_account = 2000\n";
    auto storage = host::SqliteStorage::open(dir.database(), false);
    host::Account a;
    a.name = account;
    a.editor = editor;
    a.passwordHash = host::hashPassword(password).value();
    storage->addAccount(a);
    return storage;
}

struct Figures {
    double requestsPerSecond = 0;
    double p50Micros = 0;
    double p99Micros = 0;
};

// The rate and the percentiles of every client's latencies (microseconds).
inline Figures summarise(const std::vector<std::vector<double>>& latencies, double seconds)
{
    std::vector<double> all;
    for (const auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Figures f;
    if (all.empty())
        return f;
    f.requestsPerSecond = static_cast<double>(all.size()) / seconds;
    f.p50Micros = all[all.size() / 2];
    f.p99Micros = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return f;
}

// connect(i) for every i below count, sixteen at a time on threads of their own,
// so that the first clients do not sit idle (a host drops silent sessions) while
// the last wait for their password checks.
inline void connectInBatches(std::size_t count, const std::function<void(std::size_t)>& connect)
{
    for (std::size_t first = 0; first < count; first += 16) {
        std::vector<std::thread> connecting;
        for (std::size_t i = first; i < std::min(count, first + 16); ++i)
            connecting.emplace_back([&connect, i] { connect(i); });
        for (auto& t : connecting)
            t.join();
    }
}

// Each request function called on a thread of its own until the time is up (or
// a million calls); the rate and latencies of all of them. An empty function
// stands for a client that could not connect; a client whose request throws
// stops there, and the first failure is printed.
inline Figures timeRequests(const std::vector<std::function<void()>>& requests, double seconds)
{
    using Clock = std::chrono::steady_clock;
    constexpr std::size_t kMostCalls = 1'000'000;
    std::atomic<int> failed{0};
    std::vector<std::vector<double>> latencies(requests.size());
    std::atomic<bool> go{false};
    Clock::time_point deadline;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            auto& mine = latencies[i];
            try {
                for (std::size_t k = 0; requests[i] && k < kMostCalls && Clock::now() < deadline;
                     ++k) {
                    const auto start = Clock::now();
                    requests[i]();
                    mine.push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                }
            } catch (const std::exception& e) {
                if (failed++ == 0)
                    std::fprintf(stderr, "a client failed: %s\n", e.what());
            }
        });
    }
    const auto started = Clock::now();
    deadline = started +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    go = true;
    for (auto& t : threads)
        t.join();
    return summarise(latencies, std::chrono::duration<double>(Clock::now() - started).count());
}

// `clients` threads, each with its own request function (made by connect),
// calling it until the time is up; the rate and latencies of all of them.
inline Figures measure(int clients, double seconds,
                       const std::function<std::function<void()>()>& connect)
{
    std::vector<std::function<void()>> requests(static_cast<std::size_t>(clients));
    connectInBatches(requests.size(), [&](std::size_t i) {
        try {
            requests[i] = connect();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "a client cannot connect: %s\n", e.what());
        }
    });
    return timeRequests(requests, seconds);
}

// "1,16,256"
inline std::vector<int> parseCounts(const std::string& text)
{
    std::vector<int> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        out.push_back(std::stoi(item));
    return out;
}

// "login,spread"
inline std::vector<std::string> parseWords(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        out.push_back(item);
    return out;
}

// A workload is run when --only named none, or a word of its name.
inline bool chosenBy(const std::vector<std::string>& only, const std::string& workload)
{
    return only.empty() || std::any_of(only.begin(), only.end(), [&](const std::string& word) {
               return workload.find(word) != std::string::npos;
           });
}

}  // namespace bench
