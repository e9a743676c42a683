// NNTP load on a real host: N concurrent signed-in newsreader connections (1, 16,
// 256) on TCP loopback asking for whole articles (ARTICLE n) and for the overview
// of the whole group (OVER first-last); requests per second, p50 and p99.
//
//   bench_nntp_load [--requests R] [--clients 1,16,256] [--articles A]
//
// R requests per cell (ARTICLE; a tenth of them for OVER), shared by the clients.
#include "ServedHost.h"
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

// Sign-in shared by both sides: prepareHost hands the pair to the host it sets up and Reader signs
// in with it, so the two uses must stay equal.
constexpr const char* kAccount = "bench";
constexpr const char* kPassword = "bench-password";

// A blocking newsreader connection, signed in, with the group selected.
class Reader {
public:
    // The replies are checked in strict order: greeting 200, then 381 asking for the password, 281
    // for the accepted sign-in and 211 for the selected group. Any other code throws, so a Reader
    // that exists is ready for request(). The group has to be selected here because ARTICLE with a
    // number and OVER with a range both refer to the current group.
    explicit Reader(std::uint16_t port) : socket_(io_)
    {
        socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
        // Without this, small commands could be held back to be merged with later ones, and that
        // delay would show up in the latencies.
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
        // Adds back the two bytes of CRLF that line() strips. A status of 10 characters followed
        // by "ab" and an empty line gives 10 + 4 + 2 = 16; the status line's own CRLF and the
        // closing dot are not counted. A text line starting with a dot arrives with a second one,
        // so it cannot match the end mark.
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
        // read_until may take in more than one line. n covers the text up to and including the
        // first CRLF, so "200 ok" gives n = 8 and 6 characters out. Only n bytes are consumed; the
        // rest waits in buffer_ for the next call, which is why the buffer is a member.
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

    // Declared before the socket, which is built on it and must be destroyed first.
    asio::io_context io_;
    tcp::socket socket_;
    asio::streambuf buffer_;
};

struct Figures {
    bench::Figures rate;
    std::size_t bytes = 0;  // of one reply, the last one measured
};

// Each client makes its share of the requests; every request is timed.
Figures run(std::vector<std::unique_ptr<Reader>>& readers, std::size_t requests,
            const std::function<std::string(std::mt19937&)>& next)
{
    // Integer division, with at least one request each: 20000 requests over 256 clients make 78
    // each, 19968 in all. The readers must not be empty.
    const std::size_t each = std::max<std::size_t>(1, requests / readers.size());
    // Sized before the threads start and not resized after, so each thread can write its own slot
    // without a lock.
    std::vector<std::vector<double>> latencies(readers.size());
    std::vector<std::size_t> sizes(readers.size());
    std::vector<std::thread> threads;
    const auto started = Clock::now();
    for (std::size_t i = 0; i < readers.size(); ++i) {
        threads.emplace_back([&, i] {
            // Seeded with the client's index, so the clients draw from different sequences that
            // are the same in each run.
            std::mt19937 random(static_cast<unsigned>(i));
            latencies[i].reserve(each);
            for (std::size_t k = 0; k < each; ++k) {
                // The command text is built before the clock starts, which keeps that work out of
                // the latency.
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
    // The wall time is read after the joins, so it lasts until the slowest client is done. The
    // size comes from the last client's final request.
    return {
        bench::summarise(latencies, std::chrono::duration<double>(Clock::now() - started).count()),
        sizes.back()};
}

void prepareHost(const host::DataDir& dir, int articles)
{
    auto storage = bench::initialiseHost(dir, kAccount, kPassword, false);
    // About a kilobyte of text each, the size of a short notice.
    std::string text;
    // A line is 64 bytes with its CRLF, so 16 of them make 1024.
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
        // The text is attached under the number that createArticle returned, so the record has to
        // be created first.
        storage->setPlainText(created.number, text);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::size_t requests = 20000;
    std::vector<int> clientCounts = {1, 16, 256};
    int articles = 999;
    // Options are taken in pairs of name and value. A last name without a value is ignored, and an
    // unknown name is skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--requests")
            requests = std::stoul(argv[i + 1]);
        else if (option == "--clients")
            clientCounts = bench::parseCounts(argv[i + 1]);
        else if (option == "--articles")
            articles = std::stoi(argv[i + 1]);
    }
    host::ServeOptions options;
    // Port 0 lets the system pick a free port; the real one is asked from the running host below.
    options.nntp = "127.0.0.1:0";
    const bench::ServedHost served(
        [articles](const host::DataDir& dir) { prepareHost(dir, articles); }, options);
    int status = 0;
    try {
        const std::uint16_t port = served.port("NNTP on 127.0.0.1:");
        std::printf("%d articles; latencies in microseconds\n", articles);
        std::printf("%-26s %4s  %10s %9s %9s %10s\n", "workload", "N", "req/s", "p50", "p99",
                    "reply B");
        for (const int clients : clientCounts) {
            const auto n = static_cast<std::size_t>(clients);
            // All connections of a row are open and signed in before run() starts its clock, and
            // both workloads use the same ones. They close at the end of the pass, before the next
            // client count begins.
            std::vector<std::unique_ptr<Reader>> readers;
            for (std::size_t i = 0; i < n; ++i)
                readers.push_back(std::make_unique<Reader>(port));
            // The bounds are inclusive and match the range asked of OVER below; there must be at
            // least one article.
            std::uniform_int_distribution<int> number(1, articles);
            const auto article = run(readers, requests, [&](std::mt19937& random) {
                return "ARTICLE " + std::to_string(number(random));
            });
            const std::string whole = "OVER 1-" + std::to_string(articles);
            // A tenth of the requests, but no fewer than one per client: 1000 requests with 256
            // clients would give 100, so 256 are made.
            const auto over = run(readers, std::max<std::size_t>(requests / 10, n),
                                  [&](std::mt19937&) { return whole; });
            for (const auto& [name, f] :
                 {std::pair{"ARTICLE n", article}, std::pair{"OVER of the whole group", over}})
                std::printf("%-26s %4zu  %10.0f %9.0f %9.0f %10zu\n", name, n,
                            f.rate.requestsPerSecond, f.rate.p50Micros, f.rate.p99Micros, f.bytes);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::cerr << "bench_nntp_load: " << e.what() << "\n";
        status = 1;
    }
    return status;
}
