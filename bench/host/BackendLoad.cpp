// SPDX-License-Identifier: GPL-3.0-or-later
// Load on the two storage backends: one host on SQLite against one, two and four
// `serve` front-ends on one PostgreSQL database (a throw-away server of its own,
// Unix sockets only), the clients spread over the front-ends. Text round trips,
// 999-entry list streams and full article fetches; requests per second and
// p50/p99 latency. Each front-end runs on a fixed set of processors of its own,
// the load generator and PostgreSQL on the rest, so that adding front-ends adds
// processors as adding machines would. Run by hand, never as a test.
#include "PostgresServer.h"
#include "ServedHost.h"
#include "host/net/BlockingClient.h"
#include "host/storage/PgStorage.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kArticles = 999;
constexpr std::size_t kBodySize = 8000;
constexpr const char* kReader = "reader";

struct Options {
    double seconds = 2;
    std::vector<int> clients = {16, 256};
    std::vector<int> frontEnds = {0, 1, 2, 4};  // 0: the SQLite host
    std::string workloads = "text,list,fetch";
    // Processors of each front-end; 0: no pinning, all share the machine.
    int coresPerFrontEnd = 2;
    // I/O threads of each front-end; 0: one per processor it has.
    int ioThreads = 0;
};

// Which processors each front-end (and the SQLite host, as the first) runs on, and
// the rest, for the load generator and PostgreSQL.
struct CpuPlan {
    std::vector<std::vector<int>> frontEnds;  // empty: no pinning
    std::vector<int> rest;
    int coresPerFrontEnd = 0;

    static CpuPlan make(int coresPerFrontEnd, int mostFrontEnds)
    {
        CpuPlan plan;
        plan.rest = bench::allowedCpus();
        if (coresPerFrontEnd <= 0)
            return plan;
        const auto needed = static_cast<std::size_t>(coresPerFrontEnd) *
            static_cast<std::size_t>(std::max(1, mostFrontEnds));
        if (plan.rest.size() < needed + 2)
            throw std::runtime_error(std::to_string(mostFrontEnds) + " front-ends of " +
                                     std::to_string(coresPerFrontEnd) + " cores leave fewer than " +
                                     "two of the " + std::to_string(plan.rest.size()) +
                                     " processors for the load generator and PostgreSQL");
        plan.coresPerFrontEnd = coresPerFrontEnd;
        for (int i = 0; i < std::max(1, mostFrontEnds); ++i) {
            const auto first = plan.rest.begin() + i * coresPerFrontEnd;
            plan.frontEnds.emplace_back(first, first + coresPerFrontEnd);
        }
        plan.rest.erase(plan.rest.begin(), plan.rest.begin() + static_cast<std::ptrdiff_t>(needed));
        return plan;
    }
    std::vector<int> frontEnd(int i) const
    {
        return frontEnds.empty() ? std::vector<int>{} : frontEnds[static_cast<std::size_t>(i)];
    }
    // io_threads of each of count front-ends unless the command line gives it.
    int ioThreads(int given, int count) const
    {
        if (given > 0)
            return given;
        if (coresPerFrontEnd > 0)
            return coresPerFrontEnd;
        return std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / count);
    }
};

std::string cpuList(const std::vector<int>& cpus)
{
    std::string out;
    for (int cpu : cpus)
        out += (out.empty() ? "" : ",") + std::to_string(cpu);
    return out;
}

// serve's settings for a front-end of this benchmark.
void addSettings(const host::DataDir& dir, int ioThreads)
{
    std::ofstream(dir.settingsFile(), std::ios::app)
        << "max_connections = 2000\nio_threads = " << ioThreads << "\n";
}

// 999 articles of one editor, the first with an 8000-character plain text.
void fill(host::Storage& storage)
{
    host::Account editor;
    editor.name = "editor";
    editor.editor = true;
    storage.addAccount(editor);
    host::Account reader;
    reader.name = kReader;
    storage.addAccount(reader);
    for (int i = 0; i < kArticles; ++i) {
        protocol::ArticleRecord r;
        r.Topic = "Benchmark article " + std::to_string(i + 1);
        r.Permanent = protocol::kTrue;
        r.ShowToCS = protocol::kTrue;
        r.Days = 30;
        const auto created = storage.createArticle(r, "editor", 0);
        if (i == 0)
            storage.setPlainText(created.number, std::string(kBodySize, 'p'));
    }
}

// One host on SQLite, or front-ends on one PostgreSQL database.
class Setup {
public:
    static std::unique_ptr<Setup> sqlite(const CpuPlan& plan, int ioThreads)
    {
        auto setup = std::make_unique<Setup>();
        setup->hosts_.push_back(std::make_unique<bench::ServedHost>(
            [&](const host::DataDir& dir) {
                auto storage = bench::initialiseHost(dir, "operator", "unused", false);
                fill(*storage);
                addSettings(dir, ioThreads);
            },
            host::ServeOptions{}, plan.frontEnd(0)));
        return setup;
    }
    static std::unique_ptr<Setup> postgres(PostgresServer& server, const CpuPlan& plan,
                                           int frontEnds, int ioThreads)
    {
        auto setup = std::make_unique<Setup>();
        const std::string database = server.createDatabase();
        fill(*host::PgStorage::open(database, true));
        for (int i = 0; i < frontEnds; ++i)
            setup->hosts_.push_back(std::make_unique<bench::ServedHost>(
                [&](const host::DataDir& dir) {
                    if (auto error = dir.initialise(database))
                        throw std::runtime_error(*error);
                    addSettings(dir, ioThreads);
                },
                host::ServeOptions{}, plan.frontEnd(i)));
        return setup;
    }

    // A signed-in client on front-end i (round robin), waiting for it to serve.
    host::BlockingClient client(int i) const
    {
        const auto& served = *hosts_[static_cast<std::size_t>(i) % hosts_.size()];
        for (int attempt = 0;; ++attempt) {
            try {
                auto c = host::BlockingClient::unixSocket(served.dir().socket());
                if (!c.hello(kReader).ok)
                    throw std::runtime_error("the host refused the reader");
                return c;
            } catch (const host::ClientError&) {
                if (attempt > 1000)
                    throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    // The processor time the front-ends have used so far, in microseconds.
    double hostMicros() const
    {
        double total = 0;
        for (const auto& served : hosts_) {
            std::ifstream in("/proc/" + std::to_string(served->pid()) + "/stat");
            const std::string text{std::istreambuf_iterator<char>(in), {}};
            std::istringstream fields(text.substr(text.rfind(')') + 2));
            std::string field;
            for (int i = 3; i <= 15 && fields >> field; ++i)
                if (i == 14 || i == 15)  // user and system time, in clock ticks
                    total += std::stod(field);
        }
        return total * 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

private:
    std::vector<std::unique_ptr<bench::ServedHost>> hosts_;
};

// A list stream's items counted as they arrive, not kept: with a copy of every
// item the load generator, not the host, would set the pace.
std::size_t countedStream(host::BlockingClient& c, const std::string& command, std::uint32_t limit)
{
    const auto id = c.nextRequestId();
    c.send(protocol::encodeMessage(id, protocol::StreamRequest{command, "article", limit}));
    for (std::size_t items = 0;; ++items) {
        const auto type = c.receiveFor(id).type;
        if (type == protocol::MessageType::StreamEnd)
            return items;
        if (type != protocol::MessageType::StreamItem)
            throw std::runtime_error("an unexpected answer to a list read");
    }
}

struct Workload {
    const char* key;  // as --workloads names it
    const char* name;
    std::function<void(host::BlockingClient&)> request;
};

const Workload kWorkloads[] = {
    {"text", "text round trip", [](host::BlockingClient& c) { c.replyText("sau:iseditor"); }},
    {"list", "999-entry list",
     [](host::BlockingClient& c) {
         if (countedStream(c, "sau:article 000000000", 999) != kArticles)
             throw std::runtime_error("a short list");
     }},
    {"fetch", "article fetch",
     [](host::BlockingClient& c) {
         c.replyRecord("sau:articlehead 1", 127);
         if (c.replyText("sau:articletext 1").size() != kBodySize)
             throw std::runtime_error("a short body");
     }},
};

void runSetup(const char* name, const Setup& setup, const Options& options)
{
    for (const auto& workload : kWorkloads) {
        if (("," + options.workloads + ",").find(std::string(",") + workload.key + ",") ==
            std::string::npos)
            continue;
        for (int n : options.clients) {
            std::atomic<int> next{0};  // clients connect on several threads
            const double before = setup.hostMicros();
            const auto figures = bench::measure(n, options.seconds, [&] {
                auto client = std::make_shared<host::BlockingClient>(setup.client(next++));
                return [client, &workload] { workload.request(*client); };
            });
            // Less swayed by what else runs on the machine than the rate is.
            const double hostPerRequest = (setup.hostMicros() - before) /
                std::max(1.0, figures.requestsPerSecond * options.seconds);
            std::printf("%-26s %-16s %5d %12.0f %10.0f %10.0f %10.1f\n", name, workload.name, n,
                        figures.requestsPerSecond, figures.p50Micros, figures.p99Micros,
                        hostPerRequest);
            std::fflush(stdout);
        }
    }
}

void usage()
{
    std::cout << "Usage: bench_backend_load [--seconds S] [--clients 16,256]\n"
                 "                          [--front-ends 0,1,2,4] [--workloads text,list,fetch]\n"
                 "                          [--cores-per-front-end K] [--io-threads N]\n"
                 "\n"
                 "Load on one SQLite host (0) and on one, two and four PostgreSQL front-ends\n"
                 "(a throw-away server of the benchmark's own), clients spread over them:\n"
                 "text round trips, 999-entry list streams, article fetches with an\n"
                 "8000-character body. Each front-end (and the SQLite host) is pinned to K\n"
                 "processors of its own (default 2), the load generator and PostgreSQL to the\n"
                 "rest, so more front-ends mean more processors, as on more machines; K = 0\n"
                 "pins nothing. Each serves with io_threads = K, or N threads (unpinned: its\n"
                 "share of the cores). Prints requests per second, p50/p99 in us and the\n"
                 "front-ends' processor time per request in us (sign-ins included).\n";
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            options.seconds = std::stod(argv[++i]);
        else if (arg == "--clients" && i + 1 < argc)
            options.clients = bench::parseCounts(argv[++i]);
        else if (arg == "--front-ends" && i + 1 < argc)
            options.frontEnds = bench::parseCounts(argv[++i]);
        else if (arg == "--workloads" && i + 1 < argc)
            options.workloads = argv[++i];
        else if (arg == "--cores-per-front-end" && i + 1 < argc)
            options.coresPerFrontEnd = std::stoi(argv[++i]);
        else if (arg == "--io-threads" && i + 1 < argc)
            options.ioThreads = std::stoi(argv[++i]);
        else {
            usage();
            return arg == "--help" ? 0 : 2;
        }
    }
    if (options.frontEnds.empty() || options.clients.empty()) {
        usage();
        return 2;
    }
    try {
        const auto& counts = options.frontEnds;
        const auto plan = CpuPlan::make(options.coresPerFrontEnd,
                                        *std::max_element(counts.begin(), counts.end()));
        if (!plan.frontEnds.empty()) {
            // Before PostgreSQL starts, so that its processes stay there too.
            if (!bench::pinTo(plan.rest))
                throw std::runtime_error("cannot pin the load generator to its processors");
            for (std::size_t i = 0; i < plan.frontEnds.size(); ++i)
                std::printf("front-end %zu on processors %s\n", i + 1,
                            cpuList(plan.frontEnds[i]).c_str());
            std::printf("load generator and PostgreSQL on processors %s\n",
                        cpuList(plan.rest).c_str());
        }
        std::printf("%-26s %-16s %5s %12s %10s %10s %10s\n", "backend", "workload", "N",
                    "requests/s", "p50 us", "p99 us", "host us");
        std::fflush(stdout);  // before a front-end's process is forked with the buffer
        if (std::find(counts.begin(), counts.end(), 0) != counts.end())
            runSetup("SQLite, 1 host", *Setup::sqlite(plan, plan.ioThreads(options.ioThreads, 1)),
                     options);
        PostgresServer server;
        for (int frontEnds : counts) {
            if (frontEnds == 0)
                continue;
            const std::string name = "PostgreSQL, " + std::to_string(frontEnds) + " front-end" +
                (frontEnds > 1 ? "s" : "");
            runSetup(name.c_str(),
                     *Setup::postgres(server, plan, frontEnds,
                                      plan.ioThreads(options.ioThreads, frontEnds)),
                     options);
        }
    } catch (const std::exception& e) {
        std::cerr << "bench_backend_load: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
