// SPDX-License-Identifier: GPL-3.0-or-later
// Load on a real quillpost-host, run as its own process from a binary (so two
// builds can be compared in one sitting), beside a raw echo over the same
// transports measured in the same run, single- and multi-threaded, in a process
// of its own as the host is.
//
//   bench_host_load [--seconds S] [--clients 1,16,64,256] [--host PATH]
//                   [--skip-load] [--skip-attacks] [--only WORDS]
//                   [--attacks connection,login,spread,fuzz] [--set NAME=VALUE]...
//
// Load: text requests, lists of 100, 999 and 5000 entries, the 999-list of a
// user who has read everything, a full article fetch (record, 8000-character
// rich text and plain text), and sign-in storms, over the Unix socket and TCP.
// Attacks: a legitimate sign-in and request alone and during a connection
// flood, a login flood (from a dozen addresses, and from a new address with a
// new name each time) and a fuzzing flood, side by side. Loopback only; every
// loop is bounded in time and count.
#include "RawSockets.h"
#include "ServedHost.h"

#include "host/net/BlockingClient.h"
#include "protocol/Messages.h"

#include <asio.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::Figures;
using bench::measure;

namespace {

// Starts the host binary as a child process, fills it with articles through its own protocol, and
// drives it with blocking clients on threads of this process. main builds the HostUnderTest, whose
// constructor waits for the listening port, then calls populate(), whose article numbers the
// load's fetches need. Each load workload is measured on the host and then on two echo processes
// moving a like number of bytes. The attack rows are compared with one undisturbed legitimate()
// pass, taken before the first flood. Cleaning up rests on destructors, which end the child
// processes and join the flood threads when their objects leave scope.
constexpr const char* kPassword = "bench-password";
constexpr int kEditors = 5;
constexpr int kArticlesPerEditor = 1000;
constexpr int kArticles = kEditors * kArticlesPerEditor;
// Must not exceed kArticlesPerEditor, since populate() takes these from the first editor's
// articles alone.
constexpr int kBodies = 50;  // articles with an 8000-character rich and plain text
constexpr std::size_t kBodySize = 8000;

struct Options {
    double seconds = 1;
    std::vector<int> clients = {1, 16, 64, 256};
    std::string host;
    bool load = true;
    // runAttacks looks these names up one by one; a name it does not know stays in the set and
    // starts nothing.
    std::set<std::string> attacks = {"connection", "login", "spread", "fuzz"};
    std::vector<std::string> only;  // workloads whose names contain one of these
    std::vector<std::string> settings;  // host.conf lines, NAME=VALUE
};

bool chosen(const Options& options, const std::string& workload)
{
    return bench::chosenBy(options.only, workload);
}

// Measured on the steady clock, so a change of the system time cannot bend a figure.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- The host under test -------------------------------------------------------

int run(const std::string& binary, const std::vector<std::string>& args,
        const std::string& input = {})
{
    // This pipe becomes the child's standard input; run() writes `input` to it and closes it,
    // which the child sees as the end of its input.
    int in[2];
    if (::pipe(in) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::close(in[1]);
        // Only the standard output is dropped. The error output stays joined to the benchmark's
        // own, so a failing command can still say why.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        // execv takes pointers to non-const characters but leaves the strings as they are, hence
        // the casts. The first entry is the program's own name.
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    // Written in one go before the child is waited for, which suits the short inputs used here, a
    // password line at most.
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0)
        std::perror("write");
    ::close(in[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit code, 127 if the binary could not be started, or -1 if a signal ended the child;
    // cli() takes anything but 0 as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class HostUnderTest {
public:
    // settings: host.conf lines added after init's.
    HostUnderTest(std::string binary, const std::vector<std::string>& settings)
        : binary_(std::move(binary))
    {
        char pattern[] = "/tmp/quillpost-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("cannot make a temporary directory");
        root_ = pattern;
        data_ = (root_ / "host").string();
        cli({"init"});
        // One address and one account make the largest client count: a host that
        // gives each a share of the sessions gives them all of them here.
        const bool shares = [&] {
            std::ifstream made(data_ + "/host.conf");
            const std::string text(std::istreambuf_iterator<char>(made), {});
            return text.find("max_sessions_per_address") != std::string::npos;
        }();
        std::ofstream conf(data_ + "/host.conf", std::ios::app);
        if (shares)
            conf << "max_sessions_per_address = 500\nmax_sessions_per_account = 500\n";
        for (const auto& line : settings)
            conf << line << "\n";
        conf.close();
        // The default max_connections (500) holds the largest client count, and the
        // connection flood outnumbers it.
        for (int e = 1; e <= kEditors; ++e)
            account("editor" + std::to_string(e), true);
        account("reader", false);
        account("allread", false);
        const pid_t child = ::fork();
        if (child == 0) {
            std::freopen((root_ / "serve.log").c_str(), "w", stdout);
            std::freopen((root_ / "serve.err").c_str(), "w", stderr);
            ::execl(binary_.c_str(), binary_.c_str(), "serve", "--data", data_.c_str(), "--listen",
                    "127.0.0.1:0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        pid_ = child;
        port_ = waitForPort();
    }
    ~HostUnderTest()
    {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::string socket() const { return data_ + "/host.sock"; }
    std::uint16_t port() const { return port_; }
    const fs::path& root() const { return root_; }

private:
    // Runs one command of the binary to its end on this host's data directory. The arguments are
    // taken by value because --data is appended; the front one is still the command's name for the
    // message.
    void cli(std::vector<std::string> args, const std::string& input = {})
    {
        args.push_back("--data");
        args.push_back(data_);
        if (run(binary_, args, input) != 0)
            throw std::runtime_error("quillpost-host " + args.front() + " failed");
    }
    // Two commands for each account: the first adds it, the second reads the password from
    // standard input as one line.
    void account(const std::string& name, bool editor)
    {
        std::vector<std::string> add{"user", "add", name};
        if (editor)
            add.push_back("--editor");
        cli(add);
        cli({"user", "passwd", name}, std::string(kPassword) + "\n");
    }
    // The server is started with port 0, so the system picks a free one, and the number has to be
    // read back from the server's log.
    std::uint16_t waitForPort() const
    {
        return bench::listeningPort(root_ / "serve.log", "listening on 127.0.0.1:");
    }

    std::string binary_;
    fs::path root_;
    std::string data_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

protocol::ArticleRecord benchRecord(const std::string& topic)
{
    protocol::ArticleRecord r;
    r.Topic = topic;
    r.Permanent = protocol::kTrue;
    r.ShowToCS = protocol::kTrue;
    r.ShowToAA = protocol::kTrue;
    r.HasText = protocol::kTrue;
    r.Days = 30;
    return r;
}

// Signs in by name alone, where tcpClient() also sends the password. Both throw when refused, so a
// client they return is ready for requests.
host::BlockingClient unixClient(const HostUnderTest& host, const std::string& account)
{
    auto c = host::BlockingClient::unixSocket(host.socket());
    if (!c.hello(account).ok)
        throw std::runtime_error("Unix sign-in refused");
    return c;
}

host::BlockingClient tcpClient(const HostUnderTest& host, const std::string& account)
{
    auto c = host::BlockingClient::tcp("127.0.0.1", host.port());
    if (const auto login = c.hello(account, kPassword); !login.ok)
        throw std::runtime_error("TCP sign-in refused: " + login.refusal);
    return c;
}

// 5000 articles from five editors; the first ones with bodies; one user who has
// read them all (by record and by text, as hosts differ in which marks it read).
std::vector<int> populate(const HostUnderTest& host)
{
    // One list for each creating thread, all made beforehand, so that the threads write to
    // separate lists and need no lock.
    std::vector<std::vector<int>> numbers(kEditors);
    std::vector<std::thread> creators;
    for (int e = 0; e < kEditors; ++e) {
        // e is captured by value, as the loop changes it while the threads run; the rest may be
        // references because the threads are joined before they go.
        creators.emplace_back([&, e] {
            auto c = unixClient(host, "editor" + std::to_string(e + 1));
            for (int i = 0; i < kArticlesPerEditor; ++i) {
                const auto bytes = protocol::encode(benchRecord(
                    "Benchmark article " + std::to_string(e) + "." + std::to_string(i)));
                const auto reply = c.dataRecord("sau:newarticle", {bytes.begin(), bytes.end()});
                // The article number stands in the eight characters from position 14, so a usable
                // reply has at least 22. Digits such as 00000042 there give 42.
                if (reply.size() < 22)
                    throw std::runtime_error("cannot create an article: " + reply);
                numbers[static_cast<std::size_t>(e)].push_back(std::stoi(reply.substr(14, 8)));
            }
        });
    }
    for (auto& t : creators)
        t.join();
    auto first = unixClient(host, "editor1");
    // The first list belongs to editor1, the account that is signed in to upload the bodies.
    std::vector<int> withBodies(numbers[0].begin(), numbers[0].begin() + kBodies);
    // The opening takes 7 characters and the closing brace 1, so 7992 letters bring the text to
    // 8000.
    const std::string rtf = "{\\rtf1 " + std::string(kBodySize - 8, 'r') + "}";
    const std::string plain(kBodySize, 'p');
    for (int n : withBodies) {
        first.uploadFile("sauf:articlertf " + std::to_string(n), {rtf.begin(), rtf.end()});
        // Two more bytes follow the text; the fetch workload expects exactly 8000 characters back,
        // without them.
        first.dataText("sau:newarticletext " + std::to_string(n), plain + " \xEC");
    }
    auto reader = unixClient(host, "allread");
    for (const auto& list : numbers)
        for (int n : list) {
            // Both requests are made for each of the 5000 articles, 10,000 round trips one after
            // another on a single connection.
            reader.replyRecord("sau:articlehead " + std::to_string(n), 127);
            reader.replyText("sau:articletext " + std::to_string(n));
        }
    return withBodies;
}

// ---- Measuring -------------------------------------------------------------------

// A raw echo server on both transports, on one thread or on one per core: each
// thread runs an io_context of its own, and connections are dealt to them in turn.
class EchoServer {
public:
    // Binds both acceptors to the first context, so at least one thread must be asked for. TCP
    // takes a port of the system's choice, which tcpPort() tells.
    EchoServer(const fs::path& socketPath, std::size_t threads)
        : contexts_(makeContexts(threads)),
          unixAcceptor_(*contexts_.front(),
                        asio::local::stream_protocol::endpoint(socketPath.string())),
          tcpAcceptor_(*contexts_.front(),
                       asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
          path_(socketPath)
    {
        // Both accepts are queued before the threads start, so next_ is not yet shared with a
        // running thread.
        accept(unixAcceptor_);
        accept(tcpAcceptor_);
        for (auto& context : contexts_) {
            // Without a guard run() would return at once in a context that has no connection yet,
            // and its thread would be gone when one is dealt to it.
            work_.push_back(asio::make_work_guard(*context));
            threads_.emplace_back([&context] { context->run(); });
        }
    }
    // stop() makes each run() return even with connections open; the threads must be joined before
    // the contexts they use are destroyed.
    ~EchoServer()
    {
        for (auto& context : contexts_)
            context->stop();
        for (auto& t : threads_)
            t.join();
    }
    std::uint16_t tcpPort() const { return tcpAcceptor_.local_endpoint().port(); }
    const fs::path& path() const { return path_; }

private:
    // Reads, writes the same bytes back and calls itself again. The handlers hold the shared
    // pointers, so socket and buffer live as long as an operation is pending; the first error ends
    // the chain and with it the connection.
    template <class Socket>
    static void echo(std::shared_ptr<Socket> socket,
                     std::shared_ptr<std::array<char, 65536>> buffer)
    {
        socket->async_read_some(
            asio::buffer(*buffer), [socket, buffer](const asio::error_code& ec, std::size_t n) {
                if (ec)
                    return;
                // async_write finishes only when all n bytes are out, so the buffer is free again
                // for the next read.
                asio::async_write(
                    *socket, asio::buffer(buffer->data(), n),
                    [socket, buffer](const asio::error_code& writeError, std::size_t) {
                        if (!writeError)
                            echo(socket, buffer);
                    });
            });
    }
    static std::vector<std::unique_ptr<asio::io_context>> makeContexts(std::size_t count)
    {
        std::vector<std::unique_ptr<asio::io_context>> out;
        // The hint of 1 tells asio that a single thread will run this context.
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(std::make_unique<asio::io_context>(1));
        return out;
    }
    template <class Acceptor>
    void accept(Acceptor& acceptor)
    {
        // The new socket belongs to the next context in turn: with four contexts, the fifth
        // connection goes back to the first. The handler itself runs on the acceptors' context,
        // whose one thread is then the only one to touch next_.
        acceptor.async_accept(contexts_[next_++ % contexts_.size()]->get_executor(),
                              [this, &acceptor](const asio::error_code& ec, auto socket) {
                                  if (ec)
                                      return;
                                  using Socket = decltype(socket);
                                  // The option exists for TCP alone, so the Unix socket's handler
                                  // must not compile this line. It sends small answers at once
                                  // instead of gathering them.
                                  if constexpr (std::is_same_v<Socket, asio::ip::tcp::socket>)
                                      socket.set_option(asio::ip::tcp::no_delay(true));
                                  echo(std::make_shared<Socket>(std::move(socket)),
                                       std::make_shared<std::array<char, 65536>>());
                                  // One accept is pending for each acceptor at a time, and it has
                                  // to be asked for again after every connection.
                                  accept(acceptor);
                              });
    }
    // Declared first and so destroyed last, since the guards and acceptors below refer to these
    // contexts.
    std::vector<std::unique_ptr<asio::io_context>> contexts_;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::size_t next_ = 0;
    asio::local::stream_protocol::acceptor unixAcceptor_;
    asio::ip::tcp::acceptor tcpAcceptor_;
    fs::path path_;
    std::vector<std::thread> threads_;
};

// An echo server in a process of its own, as the host is, so that neither is
// favoured by thread switches within one process.
class EchoProcess {
public:
    EchoProcess(const fs::path& socketPath, std::size_t threads) : path_(socketPath)
    {
        // The child chooses the TCP port, so it passes the number back through this pipe. Its
        // arrival also tells the parent that the server is listening.
        int ready[2];
        if (::pipe(ready) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            // Made after the fork, because a fork copies only the calling thread and the echo
            // threads would be missing in the child.
            EchoServer echo(socketPath, threads);
            const std::uint16_t port = echo.tcpPort();
            if (::write(ready[1], &port, sizeof port) != sizeof port)
                ::_exit(1);
            // The child stays here until it is killed, so it does not run on into the parent's
            // code.
            for (;;)
                ::pause();  // until the benchmark ends it
        }
        ::close(ready[1]);
        // Blocks until the port is there. If the child ends early, the read returns 0 because the
        // parent has closed its own writing end just above.
        const bool told = ::read(ready[0], &port_, sizeof port_) == sizeof port_;
        ::close(ready[0]);
        if (pid_ < 0 || !told)
            throw std::runtime_error("cannot start an echo server");
    }
    ~EchoProcess()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // A copy would hold the same process number, and the second destructor would signal a process
    // already gone.
    EchoProcess(const EchoProcess&) = delete;
    EchoProcess& operator=(const EchoProcess&) = delete;

    std::uint16_t tcpPort() const { return port_; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

// Sends `size` bytes and reads as many back.
std::function<void()> echoClient(const EchoProcess& echo, bool tcp, std::size_t size)
{
    // Each client has a context of its own. It is never run, as the calls are blocking ones, but
    // the sockets refer to it, so the returned function keeps it alive with them.
    auto io = std::make_shared<asio::io_context>();
    auto out = std::make_shared<std::vector<char>>(size, 'x');
    auto in = std::make_shared<std::vector<char>>(size);
    if (tcp) {
        auto s = std::make_shared<asio::ip::tcp::socket>(*io);
        s->connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), echo.tcpPort()));
        // Set on this end as on the server's, so that small messages are not held back on either
        // side.
        s->set_option(asio::ip::tcp::no_delay(true));
        return [io, s, out, in] {
            asio::write(*s, asio::buffer(*out));
            asio::read(*s, asio::buffer(*in));
        };
    }
    auto s = std::make_shared<asio::local::stream_protocol::socket>(*io);
    s->connect(asio::local::stream_protocol::endpoint(echo.path().string()));
    return [io, s, out, in] {
        asio::write(*s, asio::buffer(*out));
        asio::read(*s, asio::buffer(*in));
    };
}

struct Workload {
    const char* name;
    std::string account;
    std::size_t wireBytes;  // what an echo of the same exchange moves each way
    // The round counts a client's requests from 0, which lets a workload go through different
    // articles.
    std::function<void(host::BlockingClient&, std::size_t round)> request;
};

// The frame header is counted for each entry, as the entries of a stream come in frames of their
// own.
std::size_t listBytes(std::size_t entries)
{
    return entries * (protocol::kFrameHeaderSize + 4 + protocol::ArticleListEntry::kSize);
}

std::vector<Workload> workloads(const std::vector<int>& bodies)
{
    // Makes the request for a given size. The size is both the limit asked for and the number of
    // entries that must arrive, so the host must hold at least that many articles.
    const auto list = [](std::uint32_t size) {
        return [size](host::BlockingClient& c, std::size_t) {
            if (c.stream("sau:article 000000000", "article", size).size() != size)
                throw std::runtime_error("short list");
        };
    };
    // Takes its own copy of the numbers, as the function outlives this call. The round wraps at
    // the end: with 50 bodies, round 50 fetches the first again. Each of the three parts is
    // checked, so a cut answer does not pass as a fast one.
    const auto fetch = [bodies](host::BlockingClient& c, std::size_t round) {
        const std::string n = std::to_string(bodies[round % bodies.size()]);
        if (c.replyRecord("sau:articlehead " + n, 127).size() != 127 ||
            !c.download("sauf:getarticlertf " + n).complete ||
            c.replyText("sau:articletext " + n).size() != kBodySize)
            throw std::runtime_error("incomplete fetch");
    };
    // Encodes the real request to learn its length on the wire, frame header included.
    const std::size_t text =
        protocol::encodeFrame(
            protocol::encodeMessage(1, protocol::ReplyTextRequest{"sau:iseditor"}))
            .size();
    // The names are also what --only is matched against. For the full article the echo moves 127 +
    // 16,000 + 100 = 16,227 bytes.
    return {
        {"text request", "reader", text,
         [](host::BlockingClient& c, std::size_t) { c.replyText("sau:iseditor"); }},
        {"list of 100", "reader", listBytes(100), list(100)},
        {"list of 999", "reader", listBytes(999), list(999)},
        {"list 999, all read", "allread", listBytes(999), list(999)},
        {"list of 5000", "reader", listBytes(5000), list(5000)},
        {"full article", "reader", 127 + 2 * kBodySize + 100, fetch},
    };
}

// The widths here and in printLoadRow() have to be changed together, or the columns no longer line
// up.
void printLoadHeader()
{
    std::printf("%-5s %-19s %4s  %10s %8s %8s  %10s %8s  %10s %8s  %7s %7s\n", "link", "workload",
                "N", "host /s", "p50 us", "p99 us", "echo1 /s", "p50 us", "echoMT /s", "p50 us",
                "/echo1", "/echoMT");
}

void printLoadRow(const char* link, const char* workload, int n, const Figures& host,
                  const Figures& echo1, const Figures& echoMT)
{
    // An echo that completed nothing gives 0 rather than a division by zero. A host at 500
    // requests per second beside an echo at 1000 shows 0.500.
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("%-5s %-19s %4d  %10.0f %8.0f %8.0f  %10.0f %8.0f  %10.0f %8.0f  %7.3f %7.3f\n",
                link, workload, n, host.requestsPerSecond, host.p50Micros, host.p99Micros,
                echo1.requestsPerSecond, echo1.p50Micros, echoMT.requestsPerSecond,
                echoMT.p50Micros, ratio(host.requestsPerSecond, echo1.requestsPerSecond),
                ratio(host.requestsPerSecond, echoMT.requestsPerSecond));
    // Each row appears as soon as it is measured, also when the output goes to a file or a pipe.
    std::fflush(stdout);
}

// N clients sign in at once; how long until all have, and how many were refused.
void signInStorm(const HostUnderTest& host, bool tcp, int n)
{
    // Sized beforehand so that each thread writes to its own place without a lock.
    std::vector<double> latencies(static_cast<std::size_t>(n));
    std::atomic<int> refused{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            // The threads wait here until all have been created, so that creating them is not part
            // of the time and the sign-ins start together.
            while (!go.load())
                std::this_thread::yield();
            const auto start = Clock::now();
            try {
                // The client goes at the end of this block, before the time is taken, so closing
                // the connection counts as part of the latency.
                auto c = tcp ? tcpClient(host, "reader") : unixClient(host, "reader");
            } catch (const std::exception&) {
                ++refused;
            }
            // Refused sign-ins are recorded as well, so the percentiles cover all n attempts.
            latencies[static_cast<std::size_t>(i)] = secondsSince(start) * 1e6;
        });
    }
    // Taken before the threads are let go, so the wall time cannot miss the start of the first
    // sign-in.
    const auto started = Clock::now();
    go = true;
    for (auto& t : threads)
        t.join();
    const double wall = secondsSince(started);
    const auto f = bench::summarise({latencies}, wall);
    std::printf("%-5s %-19s %4d  all in %8.3f s  p50 %9.0f us  p99 %9.0f us  refused %d\n",
                tcp ? "tcp" : "unix", "sign-in storm", n, wall, f.p50Micros, f.p99Micros,
                refused.load());
    std::fflush(stdout);
}

void runLoad(const HostUnderTest& host, const std::vector<int>& bodies, const Options& options)
{
    // Both echo servers serve all the rows below and are ended when this function returns.
    EchoProcess echo1(host.root() / "echo1.sock", 1);
    // At least two threads, also where the number of processors is unknown and reported as 0.
    EchoProcess echoMT(host.root() / "echomt.sock",
                       std::max(2u, std::thread::hardware_concurrency()));
    printLoadHeader();
    for (const bool tcp : {false, true}) {
        const char* link = tcp ? "tcp" : "unix";
        // The list lives as long as this loop, so the requests made below may hold w by reference.
        for (const auto& w : workloads(bodies)) {
            if (!chosen(options, w.name))
                continue;
            for (int n : options.clients) {
                // The outer function is called to set up a client, signing it in, and returns the
                // request to be repeated. Host and echoes are measured one after another, so they
                // do not compete for the processors.
                const auto onHost = measure(n, options.seconds, [&] {
                    auto c = std::make_shared<host::BlockingClient>(
                        tcp ? tcpClient(host, w.account) : unixClient(host, w.account));
                    // Each client counts its own rounds, so all of them begin with the first body.
                    auto round = std::make_shared<std::size_t>(0);
                    return std::function<void()>([c, round, &w] { w.request(*c, (*round)++); });
                });
                const auto single = measure(n, options.seconds,
                                            [&] { return echoClient(echo1, tcp, w.wireBytes); });
                const auto multi = measure(n, options.seconds,
                                           [&] { return echoClient(echoMT, tcp, w.wireBytes); });
                printLoadRow(link, w.name, n, onHost, single, multi);
            }
        }
        // The storms come once for each transport, after its workloads, and have no echo beside
        // them.
        for (int n : options.clients)
            if (chosen(options, "sign-in storm"))
                signInStorm(host, tcp, n);
    }
}

// ---- Attacks --------------------------------------------------------------------

void sendAll(int fd, const protocol::Bytes& bytes)
{
    // A failure is let pass, because the host may close a connection at any moment during a flood.
    // MSG_NOSIGNAL keeps such a send from raising SIGPIPE.
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0)
        return;
}

// One wrong sign-in, waited for to its end.
void guessPassword(std::uint16_t port, const std::string& source, const std::string& account,
                   const std::string& password)
{
    // The connection is made from the given loopback source, so that one machine can appear to the
    // host as many.
    const int fd = rawsockets::connectLoopbackFrom(source.c_str(), port);
    if (fd < 0)
        return;
    sendAll(
        fd,
        protocol::encodeFrame(protocol::encodeMessage(
            0, protocol::Hello{protocol::kMagic, protocol::kProtocolVersion, account, password})));
    char buffer[512];
    // Reads until the host closes the connection or it fails, so a guess lasts as long as the host
    // takes over its refusal, and each thread has one guess open at a time.
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) { }
    ::close(fd);
}

// Attackers on threads until stopped, or 60 s or their count are used up.
class Attack {
public:
    // Each thread gets its own copy of the step, so whatever a step keeps between rounds has to
    // sit behind a shared pointer. The thread number tells it which share of the work is its own.
    Attack(int threads, std::function<void(int thread, int round)> step)
    {
        for (int t = 0; t < threads; ++t) {
            threads_.emplace_back([this, t, step] {
                const auto end = Clock::now() + std::chrono::seconds(60);
                for (int round = 0; round < 100000 && !stop_ && Clock::now() < end; ++round) {
                    step(t, round);
                    // Counted after the step has returned, so rate() covers finished rounds only.
                    ++rounds_;
                }
            });
        }
    }
    // Attacker rounds (connections opened, logins tried) per second so far.
    double rate() const { return static_cast<double>(rounds_.load()) / secondsSince(started_); }
    // A thread looks at stop_ only between rounds, so the join waits for the step in progress to
    // end.
    ~Attack()
    {
        stop_ = true;
        for (auto& t : threads_)
            t.join();
    }

private:
    const Clock::time_point started_ = Clock::now();
    std::atomic<bool> stop_{false};
    std::atomic<long> rounds_{0};
    std::vector<std::thread> threads_;
};

// refused adds up the failures of all three parts: at most 10 TCP sign-ins, 50 Unix sign-ins and
// one broken run of requests, 61 in all.
struct Legitimate {
    Figures tcpSignIn;
    Figures unixSignIn;
    Figures request;
    int refused = 0;
};

// Runs one client after another on the calling thread, so the figures show what a single user
// meets while a flood goes on around it.
Legitimate legitimate(const HostUnderTest& host)
{
    Legitimate out;
    const auto signIns = [&](bool tcp, int count) {
        std::vector<double> latencies;
        for (int i = 0; i < count; ++i) {
            const auto start = Clock::now();
            try {
                auto c = tcp ? tcpClient(host, "reader") : unixClient(host, "reader");
                // Only sign-ins that succeed give a latency, so quick refusals do not lower the
                // median; they show in the refused count instead.
                latencies.push_back(secondsSince(start) * 1e6);
            } catch (const std::exception&) {
                ++out.refused;
            }
        }
        // The wall time of 1 is a mere filler, as the rows print percentiles and no rate from
        // these figures.
        return bench::summarise({latencies}, 1);
    };
    out.tcpSignIn = signIns(true, 10);
    out.unixSignIn = signIns(false, 50);
    std::vector<double> latencies;
    // All 2000 requests go over one connection. A failure ends them and counts once, and the
    // latencies gathered until then are kept.
    try {
        auto c = unixClient(host, "reader");
        for (int i = 0; i < 2000; ++i) {
            const auto start = Clock::now();
            c.replyText("sau:iseditor");
            latencies.push_back(secondsSince(start) * 1e6);
        }
    } catch (const std::exception&) {
        ++out.refused;
    }
    out.request = bench::summarise({latencies}, 1);
    return out;
}

void printAttackRow(const char* condition, const Legitimate& l, const Legitimate& alone,
                    double attackRate = 0)
{
    // A median of 900 beside 300 alone shows 3.00. The row for the host alone is compared with
    // itself, and a figure without any success shows 0.
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("%-19s %12.0f %6.2f  %12.0f %6.2f  %10.0f %10.0f  %7d %10.0f\n", condition,
                l.tcpSignIn.p50Micros, ratio(l.tcpSignIn.p50Micros, alone.tcpSignIn.p50Micros),
                l.unixSignIn.p50Micros, ratio(l.unixSignIn.p50Micros, alone.unixSignIn.p50Micros),
                l.request.p50Micros, l.request.p99Micros, l.refused, attackRate);
    std::fflush(stdout);
}

void runAttacks(const HostUnderTest& host, const std::set<std::string>& attacks)
{
    std::printf("\nlegitimate sign-ins and requests alone and under attack (p50 in microseconds; "
                "x = times the figure alone)\n");
    std::printf("%-19s %12s %6s  %12s %6s  %10s %10s  %7s %10s\n", "condition", "tcp sign-in", "x",
                "unix sign-in", "x", "request", "p99", "failed", "attacks/s");
    // Must be taken before the first flood, since every later row is divided by it.
    const auto alone = legitimate(host);
    printAttackRow("alone", alone, alone);
    const std::uint16_t port = host.port();
    const std::string path = host.socket();
    if (attacks.count("connection")) {
        // Silent connections from four addresses and the Unix socket, the newest
        // thousand of each held (more than max_connections), reopened as fast as they go.
        Attack flood(
            5, [port, path, held = std::make_shared<std::vector<std::deque<int>>>(5)](int t, int) {
                static const char* sources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
                // The lists are shared by all copies of the step, but each thread uses only the
                // one with its own number, so no lock is needed.
                auto& mine = (*held)[static_cast<std::size_t>(t)];
                // Threads 0 to 3 use the four addresses in turn and thread 4 the Unix socket.
                const int fd = t < 4 ? rawsockets::connectLoopbackFrom(sources[t], port)
                                     : rawsockets::connectUnix(path);
                if (fd >= 0)
                    mine.push_back(fd);
                // The oldest connection is closed once a thread holds more than 1000, or when a
                // new one fails, which makes room for the next attempt.
                if (mine.size() > 1000 || fd < 0) {
                    if (!mine.empty()) {
                        ::close(mine.front());
                        mine.pop_front();
                    }
                }
            });
        // Gives the flood half a second to build up before the legitimate user is timed.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto during = legitimate(host);
        // The rate is read while the flood is still running; it ends only when the object leaves
        // this block.
        printAttackRow("connection flood", during, alone, flood.rate());
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (attacks.count("login")) {
        // Wrong passwords in parallel from a dozen addresses.
        Attack flood(128, [port](int t, int round) {
            // The last number runs from 2 to 13, twelve addresses shared by 128 threads: threads
            // 0, 12 and 24 use the same one.
            const std::string source = "127.0.1." + std::to_string(2 + t % 12);
            // Odd threads guess at an account that exists, even ones at a name that was not added.
            guessPassword(port, source, t % 2 ? "reader" : "nobody",
                          "guess " + std::to_string(round));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto during = legitimate(host);
        printAttackRow("login flood", during, alone, flood.rate());
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (attacks.count("spread")) {
        // Wrong passwords for ever new names, each from a new address, as from a
        // botnet: no back-off applies, every guess costs a check.
        Attack flood(128, [port](int t, int round) {
            // The thread gives the second number and the round the last two: thread 3 in round 251
            // has 5, 1 and 2 there. An address comes round again only after 250 times 250, or
            // 62,500, rounds.
            const std::string source = "127." + std::to_string(2 + t) + "." +
                std::to_string(round / 250 % 250) + "." + std::to_string(1 + round % 250);
            guessPassword(port, source, "nobody" + std::to_string(t) + "." + std::to_string(round),
                          "guess");
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto during = legitimate(host);
        printAttackRow("spread login flood", during, alone, flood.rate());
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (attacks.count("fuzz")) {
        // Signed-in clients sending random bytes, which end their connections.
        Attack fuzz(16, [path](int t, int round) {
            // The seed comes from thread and round, so each run sends the same bytes. A thread
            // makes at most 100,000 rounds, fewer than the factor, so no two steps share a seed.
            std::mt19937 random(static_cast<unsigned>(t * 100003 + round));
            const int fd = rawsockets::connectUnix(path);
            if (fd < 0)
                return;
            sendAll(
                fd,
                protocol::encodeFrame(protocol::encodeMessage(
                    0,
                    protocol::Hello{protocol::kMagic, protocol::kProtocolVersion, "reader", ""})));
            // Between 64 and 575 bytes.
            protocol::Bytes garbage(64 + random() % 512);
            for (auto& b : garbage)
                b = static_cast<std::uint8_t>(random());
            // Sent right after the sign-in without waiting for its answer; the loop below then
            // reads whatever comes until the connection ends.
            sendAll(fd, garbage);
            char buffer[4096];
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) { }
            ::close(fd);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto during = legitimate(host);
        printAttackRow("fuzzing flood", during, alone, fuzz.rate());
    }
}

// The defaults are written out in the text, so they have to be kept in step with those in Options.
void usage()
{
    std::puts("bench_host_load [--seconds S] [--clients 1,16,64,256] [--host PATH]\n"
              "                [--skip-load] [--skip-attacks] [--only WORDS] [--attacks L]\n"
              "                [--set NAME=VALUE]...\n"
              "\n"
              "Serves a new host with 5000 articles (PATH, the quillpost-host built beside\n"
              "this program by default) and measures, per transport and client count:\n"
              "text requests, lists of 100, 999 and 5000 entries, the 999-list of a user who\n"
              "has read everything, full article fetches and sign-in storms, beside a raw echo\n"
              "of the same size on one thread and on one per core; then legitimate sign-ins\n"
              "and requests alone and during a connection flood, a login flood and a fuzzing\n"
              "flood. Loopback only.\n"
              "\n"
              "  --seconds S    length of each measurement (1)\n"
              "  --clients L    comma-separated client counts (1,16,64,256)\n"
              "  --host PATH    the quillpost-host binary to measure\n"
              "  --skip-load    only the attacks\n"
              "  --skip-attacks only the load\n"
              "  --only WORDS   comma-separated words: only the load workloads whose names\n"
              "                 contain one (text, list, all read, full article, sign-in)\n"
              "  --attacks L    comma-separated attacks: connection,login,spread,fuzz (all)\n"
              "  --set N=V      a host.conf setting for the host served (repeatable)");
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    options.host = QUILLPOST_HOST_BINARY;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--help") {
            usage();
            return 0;
        } else if (option == "--seconds" && hasValue) {
            options.seconds = std::stod(argv[++i]);
        } else if (option == "--clients" && hasValue) {
            options.clients = bench::parseCounts(argv[++i]);
        } else if (option == "--host" && hasValue) {
            options.host = argv[++i];
        } else if (option == "--only" && hasValue) {
            options.only = bench::parseWords(argv[++i]);
        } else if (option == "--skip-load") {
            options.load = false;
        } else if (option == "--skip-attacks") {
            options.attacks.clear();
        } else if (option == "--set" && hasValue) {
            options.settings.push_back(argv[++i]);
        } else if (option == "--attacks" && hasValue) {
            const auto words = bench::parseWords(argv[++i]);
            options.attacks = {words.begin(), words.end()};
        } else {
            std::fprintf(stderr, "bench_host_load: unknown option %s (see --help)\n", argv[i]);
            return 2;
        }
    }
    try {
        ::signal(SIGPIPE, SIG_IGN);
        HostUnderTest host(options.host, options.settings);
        const auto started = Clock::now();
        const auto bodies = populate(host);
        std::printf("%s: %d articles ready in %.1f s; %.1f s per cell\n", options.host.c_str(),
                    kArticles, secondsSince(started), options.seconds);
        if (options.load)
            runLoad(host, bodies, options);
        if (!options.attacks.empty())
            runAttacks(host, options.attacks);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_host_load: %s\n", e.what());
        return 1;
    }
    return 0;
}
