// Load on a real host: N concurrent protocol clients (1, 16, 256) doing text round
// trips and 999-record streams over the Unix socket and TCP loopback, beside a raw
// echo over the same transports measured in the same run.
//
//   bench_host_load [--seconds S] [--clients 1,16,256]
#include "ServedHost.h"
#include "host/BlockingClient.h"
#include "host/DataDir.h"
#include "host/Passwords.h"
#include "host/Server.h"
#include "host/SqliteStorage.h"
#include "protocol/Messages.h"

#include <asio.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kAccount = "bench";
constexpr const char* kPassword = "bench-password";
constexpr int kArticles = 999;

using bench::Figures;

// Runs `clients` threads, each with its own connection from connect(), calling
// request() until the time is up; latencies of every request.
Figures measure(int clients, double seconds, const std::function<std::function<void()>()>& connect)
{
    std::vector<std::function<void()>> requests;
    for (int i = 0; i < clients; ++i)
        requests.push_back(connect());
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<bool> go{false};
    Clock::time_point deadline;
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            auto& mine = latencies[static_cast<std::size_t>(i)];
            while (Clock::now() < deadline) {
                const auto start = Clock::now();
                requests[static_cast<std::size_t>(i)]();
                mine.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
        });
    }
    const auto started = Clock::now();
    deadline = started +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    go = true;
    for (auto& t : threads)
        t.join();
    return bench::summarise(latencies,
                            std::chrono::duration<double>(Clock::now() - started).count());
}

// A raw echo server on both transports: what the machine gives without the host.
class EchoServer {
public:
    explicit EchoServer(const fs::path& socketPath)
        : unixAcceptor_(io_, asio::local::stream_protocol::endpoint(socketPath.string())),
          tcpAcceptor_(io_, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0))
    {
        acceptUnix();
        acceptTcp();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~EchoServer()
    {
        io_.stop();
        thread_.join();
    }
    std::uint16_t tcpPort() const { return tcpAcceptor_.local_endpoint().port(); }

private:
    template <class Socket>
    static void echo(std::shared_ptr<Socket> socket,
                     std::shared_ptr<std::array<char, 65536>> buffer)
    {
        socket->async_read_some(
            asio::buffer(*buffer), [socket, buffer](const asio::error_code& ec, std::size_t n) {
                if (ec)
                    return;
                asio::async_write(
                    *socket, asio::buffer(buffer->data(), n),
                    [socket, buffer](const asio::error_code& writeError, std::size_t) {
                        if (!writeError)
                            echo(socket, buffer);
                    });
            });
    }
    void acceptUnix()
    {
        unixAcceptor_.async_accept(
            [this](const asio::error_code& ec, asio::local::stream_protocol::socket s) {
                if (ec)
                    return;
                echo(std::make_shared<asio::local::stream_protocol::socket>(std::move(s)),
                     std::make_shared<std::array<char, 65536>>());
                acceptUnix();
            });
    }
    void acceptTcp()
    {
        tcpAcceptor_.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket s) {
            if (ec)
                return;
            s.set_option(asio::ip::tcp::no_delay(true));
            echo(std::make_shared<asio::ip::tcp::socket>(std::move(s)),
                 std::make_shared<std::array<char, 65536>>());
            acceptTcp();
        });
    }
    asio::io_context io_;
    asio::local::stream_protocol::acceptor unixAcceptor_;
    asio::ip::tcp::acceptor tcpAcceptor_;
    std::thread thread_;
};

// Sends bytes of one size and reads the same number back.
template <class Socket>
std::function<void()> echoRequest(std::shared_ptr<asio::io_context> io,
                                  std::shared_ptr<Socket> socket, std::size_t size)
{
    auto out = std::make_shared<std::vector<char>>(size, 'x');
    auto in = std::make_shared<std::vector<char>>(size);
    return [io, socket, out, in] {
        asio::write(*socket, asio::buffer(*out));
        asio::read(*socket, asio::buffer(*in));
    };
}

void prepareHost(const host::DataDir& dir)
{
    auto storage = bench::initialiseHost(dir, kAccount, kPassword, true);
    for (int i = 0; i < kArticles; ++i) {
        protocol::ArticleRecord r;
        r.Topic = "Benchmark article " + std::to_string(i + 1);
        r.Permanent = protocol::kTrue;
        r.ShowToCS = protocol::kTrue;
        storage->createArticle(r, kAccount, 0);
    }
}

void printRow(const char* transport, const char* workload, int clients, const Figures& host,
              const Figures& echo)
{
    std::printf("%-6s %-16s %4d  %10.0f %9.0f %9.0f   %10.0f %9.0f %9.0f   %6.3f\n", transport,
                workload, clients, host.requestsPerSecond, host.p50Micros, host.p99Micros,
                echo.requestsPerSecond, echo.p50Micros, echo.p99Micros,
                echo.requestsPerSecond > 0 ? host.requestsPerSecond / echo.requestsPerSecond : 0.0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 2;
    std::vector<int> clientCounts = {1, 16, 256};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seconds")
            seconds = std::stod(argv[i + 1]);
        else if (option == "--clients")
            clientCounts = bench::parseCounts(argv[i + 1]);
    }
    host::ServeOptions options;
    options.listen = "127.0.0.1:0";
    const bench::ServedHost served(prepareHost, options);
    const fs::path& root = served.root();
    const host::DataDir& dir = served.dir();
    const std::uint16_t hostPort = served.port("listening on 127.0.0.1:");
    EchoServer echo(root / "echo.sock");

    std::printf(
        "%.1f s per cell; latencies in microseconds; ratio = host requests/s / echo requests/s\n",
        seconds);
    std::printf("%-6s %-16s %4s  %10s %9s %9s   %10s %9s %9s   %6s\n", "link", "workload", "N",
                "host req/s", "p50", "p99", "echo req/s", "p50", "p99", "ratio");

    const auto unixClient = [&] {
        auto c = host::BlockingClient::unixSocket(dir.socket());
        if (!c.hello(kAccount).ok)
            throw std::runtime_error("login refused");
        return c;
    };
    const auto tcpClient = [&] {
        auto c = host::BlockingClient::tcp("127.0.0.1", hostPort);
        if (!c.hello(kAccount, kPassword).ok)
            throw std::runtime_error("login refused");
        return c;
    };
    const auto echoUnix = [&](std::size_t size) {
        auto io = std::make_shared<asio::io_context>();
        auto s = std::make_shared<asio::local::stream_protocol::socket>(*io);
        s->connect(asio::local::stream_protocol::endpoint((root / "echo.sock").string()));
        return echoRequest(io, s, size);
    };
    const auto echoTcp = [&](std::size_t size) {
        auto io = std::make_shared<asio::io_context>();
        auto s = std::make_shared<asio::ip::tcp::socket>(*io);
        s->connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), echo.tcpPort()));
        s->set_option(asio::ip::tcp::no_delay(true));
        return echoRequest(io, s, size);
    };
    // Sizes on the wire: a text request is about 30 bytes; a 999-record stream about 53 KB.
    const std::size_t textBytes =
        protocol::encodeFrame(
            protocol::encodeMessage(1, protocol::ReplyTextRequest{"sau:iseditor"}))
            .size();
    const std::size_t streamBytes =
        kArticles * (protocol::kFrameHeaderSize + 4 + protocol::ArticleListEntry::kSize);

    for (const bool overTcp : {false, true}) {
        const char* name = overTcp ? "tcp" : "unix";
        const std::function<host::BlockingClient()> client = overTcp
            ? std::function<host::BlockingClient()>(tcpClient)
            : std::function<host::BlockingClient()>(unixClient);
        const auto echoConnect = overTcp
            ? std::function<std::function<void()>(std::size_t)>(echoTcp)
            : std::function<std::function<void()>(std::size_t)>(echoUnix);
        for (int n : clientCounts) {
            const auto textRoundTrip = measure(n, seconds, [&] {
                auto c = std::make_shared<host::BlockingClient>(client());
                return std::function<void()>([c] { c->replyText("sau:iseditor"); });
            });
            const auto textEcho = measure(n, seconds, [&] { return echoConnect(textBytes); });
            printRow(name, "text round trip", n, textRoundTrip, textEcho);
            const auto stream = measure(n, seconds, [&] {
                auto c = std::make_shared<host::BlockingClient>(client());
                return std::function<void()>([c] {
                    if (c->stream("sau:article 000000000", "article", 999).size() != kArticles)
                        std::abort();
                });
            });
            const auto streamEcho = measure(n, seconds, [&] { return echoConnect(streamBytes); });
            printRow(name, "999-record stream", n, stream, streamEcho);
        }
    }
    return 0;
}
