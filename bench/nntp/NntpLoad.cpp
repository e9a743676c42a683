// NNTP load on a real host: N concurrent signed-in newsreader connections (1, 16,
// 256) on TCP loopback asking for whole articles (ARTICLE n) and for the overview
// of the whole group (OVER first-last); requests per second, p50 and p99.
//
//   bench_nntp_load [--requests R] [--clients 1,16,256] [--articles A]
//
// R requests per cell (ARTICLE; a tenth of them for OVER), shared by the clients.
#include "host/DataDir.h"
#include "host/Passwords.h"
#include "host/Server.h"
#include "host/SqliteStorage.h"

#include <asio.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kAccount = "bench";
constexpr const char* kPassword = "bench-password";

// A blocking newsreader connection, signed in, with the group selected.
class Reader {
public:
    explicit Reader(std::uint16_t port) : socket_(io_)
    {
        socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
        socket_.set_option(tcp::no_delay(true));
        expect(line(), "200");
        expect(command(std::string("AUTHINFO USER ") + kAccount), "381");
        expect(command(std::string("AUTHINFO PASS ") + kPassword), "281");
        expect(command("GROUP quillpost.articles"), "211");
    }

    // Sends the command and reads its status line and, for a block, up to its end.
    std::size_t request(const std::string& text)
    {
        const std::string status = command(text);
        if (status.size() < 3 || status[0] != '2')
            throw std::runtime_error(text + ": " + status);
        std::size_t bytes = status.size();
        for (std::string l = line(); l != "."; l = line())
            bytes += l.size() + 2;
        return bytes;
    }

private:
    std::string command(const std::string& text)
    {
        asio::write(socket_, asio::buffer(text + "\r\n"));
        return line();
    }
    std::string line()
    {
        const std::size_t n = asio::read_until(socket_, buffer_, "\r\n");
        std::string out(asio::buffers_begin(buffer_.data()),
                        asio::buffers_begin(buffer_.data()) + static_cast<std::ptrdiff_t>(n - 2));
        buffer_.consume(n);
        return out;
    }
    static void expect(const std::string& status, const char* code)
    {
        if (status.rfind(code, 0) != 0)
            throw std::runtime_error("unexpected reply: " + status);
    }

    asio::io_context io_;
    tcp::socket socket_;
    asio::streambuf buffer_;
};

struct Figures {
    double perSecond = 0;
    double p50 = 0;  // microseconds
    double p99 = 0;
    std::size_t bytes = 0;  // of one reply, the last one measured
};

// Each client makes its share of the requests; every request is timed.
Figures run(std::vector<std::unique_ptr<Reader>>& readers, std::size_t requests,
            const std::function<std::string(std::mt19937&)>& next)
{
    const std::size_t each = std::max<std::size_t>(1, requests / readers.size());
    std::vector<std::vector<double>> latencies(readers.size());
    std::vector<std::size_t> sizes(readers.size());
    std::vector<std::thread> threads;
    const auto started = Clock::now();
    for (std::size_t i = 0; i < readers.size(); ++i) {
        threads.emplace_back([&, i] {
            std::mt19937 random(static_cast<unsigned>(i));
            latencies[i].reserve(each);
            for (std::size_t k = 0; k < each; ++k) {
                const auto command = next(random);
                const auto start = Clock::now();
                sizes[i] = readers[i]->request(command);
                latencies[i].push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
        });
    }
    for (auto& t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    std::vector<double> all;
    for (const auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Figures f;
    f.perSecond = static_cast<double>(all.size()) / elapsed;
    f.p50 = all[all.size() / 2];
    f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    f.bytes = sizes.back();
    return f;
}

void prepareHost(const host::DataDir& dir, int articles)
{
    if (auto error = dir.initialise())
        throw std::runtime_error(*error);
    std::ofstream(dir.settingsFile(), std::ios::app) << "max_connections = 2000\n";
    auto storage = host::SqliteStorage::open(dir.database(), false);
    host::Account account;
    account.name = kAccount;
    account.passwordHash = host::hashPassword(kPassword).value();
    storage->addAccount(account);
    // About a kilobyte of text each, the size of a short notice.
    std::string text;
    for (int line = 0; line < 16; ++line)
        text += "A line of a benchmark article, plain text for the newsreaders.\r\n";
    for (int i = 0; i < articles; ++i) {
        protocol::ArticleRecord r;
        r.Topic = "Benchmark article " + std::to_string(i + 1);
        r.Author = "sysop";
        r.Permanent = protocol::kTrue;
        r.ShowToCS = protocol::kTrue;
        r.ShowToAA = protocol::kTrue;
        const auto created = storage->createArticle(r, "sysop", 0);
        storage->setPlainText(created.number, text);
    }
}

std::uint16_t nntpPortFromLog(const fs::path& log)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::ifstream in(log);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        const auto at = text.find("NNTP on 127.0.0.1:");
        if (at != std::string::npos)
            return static_cast<std::uint16_t>(std::stoi(text.substr(at + 18)));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("the host did not start");
}

std::vector<std::size_t> parseList(const std::string& text)
{
    std::vector<std::size_t> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        out.push_back(std::stoul(item));
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    std::size_t requests = 20000;
    std::vector<std::size_t> clientCounts = {1, 16, 256};
    int articles = 999;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--requests")
            requests = std::stoul(argv[i + 1]);
        else if (option == "--clients")
            clientCounts = parseList(argv[i + 1]);
        else if (option == "--articles")
            articles = std::stoi(argv[i + 1]);
    }
    char pattern[] = "/tmp/quillpost-nntp-bench-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    const host::DataDir dir(root / "host");
    prepareHost(dir, articles);

    const fs::path log = root / "serve.log";
    const pid_t child = ::fork();
    if (child == 0) {
        std::freopen(log.c_str(), "w", stdout);
        host::ServeOptions options;
        options.dataDir = dir.root();
        options.nntp = "127.0.0.1:0";
        ::_exit(host::serve(options));
    }
    int status = 0;
    try {
        const std::uint16_t port = nntpPortFromLog(log);
        std::printf("%d articles; latencies in microseconds\n", articles);
        std::printf("%-26s %4s  %10s %9s %9s %10s\n", "workload", "N", "req/s", "p50", "p99",
                    "reply B");
        for (const std::size_t n : clientCounts) {
            std::vector<std::unique_ptr<Reader>> readers;
            for (std::size_t i = 0; i < n; ++i)
                readers.push_back(std::make_unique<Reader>(port));
            std::uniform_int_distribution<int> number(1, articles);
            const auto article = run(readers, requests, [&](std::mt19937& random) {
                return "ARTICLE " + std::to_string(number(random));
            });
            const std::string whole = "OVER 1-" + std::to_string(articles);
            const auto over = run(readers, std::max<std::size_t>(requests / 10, n),
                                  [&](std::mt19937&) { return whole; });
            for (const auto& [name, f] :
                 {std::pair{"ARTICLE n", article}, std::pair{"OVER of the whole group", over}})
                std::printf("%-26s %4zu  %10.0f %9.0f %9.0f %10zu\n", name, n, f.perSecond, f.p50,
                            f.p99, f.bytes);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::cerr << "bench_nntp_load: " << e.what() << "\n";
        status = 1;
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return status;
}
