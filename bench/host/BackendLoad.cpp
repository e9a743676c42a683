// Load on the two storage backends: one host on SQLite against one, two and four
// `serve` front-ends on one PostgreSQL database (a throw-away server of its own,
// Unix sockets only), the clients spread over the front-ends. Text round trips,
// 999-entry list streams and full article fetches; requests per second and
// p50/p99 latency. Run by hand, never as a test.
#include "PostgresServer.h"
#include "ServedHost.h"
#include "host/BlockingClient.h"
#include "host/PgStorage.h"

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
    // I/O threads of each front-end; 0: its share of the cores (all for one).
    int ioThreads = 0;
};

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
    static std::unique_ptr<Setup> sqlite()
    {
        auto setup = std::make_unique<Setup>();
        setup->hosts_.push_back(std::make_unique<bench::ServedHost>(
            [](const host::DataDir& dir) {
                auto storage = bench::initialiseHost(dir, "operator", "unused", false);
                fill(*storage);
            },
            host::ServeOptions{}));
        return setup;
    }
    static std::unique_ptr<Setup> postgres(PostgresServer& server, int frontEnds, int ioThreads)
    {
        if (ioThreads == 0)
            ioThreads =
                std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / frontEnds);
        auto setup = std::make_unique<Setup>();
        const std::string database = server.createDatabase();
        fill(*host::PgStorage::open(database, true));
        for (int i = 0; i < frontEnds; ++i)
            setup->hosts_.push_back(std::make_unique<bench::ServedHost>(
                [&](const host::DataDir& dir) {
                    if (auto error = dir.initialise(database))
                        throw std::runtime_error(*error);
                    std::ofstream(dir.settingsFile(), std::ios::app)
                        << "max_connections = 2000\nio_threads = " << ioThreads << "\n";
                },
                host::ServeOptions{}));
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
                 "                          [--io-threads N]\n"
                 "\n"
                 "Load on one SQLite host (0) and on one, two and four PostgreSQL front-ends\n"
                 "(a throw-away server of the benchmark's own), clients spread over them:\n"
                 "text round trips, 999-entry list streams, article fetches with an\n"
                 "8000-character body. Each front-end serves with its share of the cores\n"
                 "(io_threads), or N threads. Prints requests per second, p50/p99 in us and\n"
                 "the front-ends' processor time per request in us (sign-ins included).\n";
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
        else if (arg == "--io-threads" && i + 1 < argc)
            options.ioThreads = std::stoi(argv[++i]);
        else {
            usage();
            return arg == "--help" ? 0 : 2;
        }
    }
    try {
        std::printf("%-26s %-16s %5s %12s %10s %10s %10s\n", "backend", "workload", "N",
                    "requests/s", "p50 us", "p99 us", "host us");
        std::fflush(stdout);  // before a front-end's process is forked with the buffer
        const auto& counts = options.frontEnds;
        if (std::find(counts.begin(), counts.end(), 0) != counts.end())
            runSetup("SQLite, 1 host", *Setup::sqlite(), options);
        PostgresServer server;
        for (int frontEnds : counts) {
            if (frontEnds == 0)
                continue;
            const std::string name = "PostgreSQL, " + std::to_string(frontEnds) + " front-end" +
                (frontEnds > 1 ? "s" : "");
            runSetup(name.c_str(), *Setup::postgres(server, frontEnds, options.ioThreads), options);
        }
    } catch (const std::exception& e) {
        std::cerr << "bench_backend_load: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
