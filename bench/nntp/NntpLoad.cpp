// SPDX-License-Identifier: GPL-3.0-or-later
// NNTP load on a real host beside INN 2.7, measured in one run with one load
// client: the same articles in both (the host's, fed to a throw-away INN2 by
// IHAVE), N concurrent readers (1, 16, 256) on TCP loopback, and per workload a
// cell on the host and one on INN2 after each other, interleaved in rounds (the
// first server alternating). Prints each pair's requests per second, p50 and
// p99, the ratio, the load average and the processor time stolen while it ran,
// and at the end the median ratio of the rounds.
//
//   bench_nntp_load [--seconds S] [--rounds R] [--clients 1,16,256] [--articles A]
//                   [--only WORDS] [--no-peer] [--delayed-acks]
//
// Loopback only; every measurement ends after S seconds (and a bounded count).
#include "InnPeer.h"
#include "MachineLoad.h"
#include "NntpClient.h"
#include "ServedHost.h"

#include "host/base/DayNumber.h"
#include "host/net/BlockingClient.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

using Clock = std::chrono::steady_clock;
using bench::NntpClient;

namespace {

// Given to initialiseHost and used again for both sign-ins, over NNTP and over the host's own
// protocol.
constexpr const char* kAccount = "bench";
constexpr const char* kPassword = "bench-password";
// Both servers carry the group under the same name, so one GROUP command serves both.
constexpr const char* kGroup = bench::InnPeer::kGroup;
// Articles of about 8 KB at the end of the group; about 1 KB before them.
constexpr int kLargeArticles = 100;
// connectReaders and workloadsOf both test this name against --only. They have to agree: the
// workload indexes connections that are made only when it is chosen.
constexpr const char* kFullFetch = "full fetch / ARTICLE 8 KB";

struct Options {
    double seconds = 1;
    int rounds = 3;
    std::vector<int> clients = {1, 16, 256};
    int articles = 5000;
    std::vector<std::string> only;  // workloads whose names contain one of these
    bool peer = true;
    bool quickAck = true;  // the client acknowledges every segment at once
};

// CRLF lines of 64 characters, about `bytes` long.
std::string textOf(std::size_t bytes)
{
    // 62 characters and CRLF make 64 bytes, so 1024 gives exactly 16 lines and 8192 gives 128.
    // Whole lines only: below 64 bytes the text is empty.
    const std::string line = "A line of a benchmark article, plain text for its newsreaders.\r\n";
    std::string text;
    while (text.size() + line.size() <= bytes)
        text += line;
    return text;
}

// Drops each CR and turns each LF into a \par and a line break. Nothing is escaped, so the text
// must hold no backslash or brace, which textOf's line does not. The 8192 bytes of a large article
// become 8595: three more for each of 128 lines, 18 for the opening and one for the closing brace.
std::string richTextOf(const std::string& text)
{
    std::string rtf = "{\\rtf1\\ansi\\deff0 ";
    for (char c : text)
        if (c != '\r')
            rtf += c == '\n' ? std::string("\\par\n") : std::string(1, c);
    return rtf + "}";
}

void prepareHost(const host::DataDir& dir, int articles)
{
    auto storage = bench::initialiseHost(dir, kAccount, kPassword, false);
    // The readers of the full fetch wait through the other workloads, signed in.
    std::ofstream(dir.settingsFile(), std::ios::app) << "session_idle_seconds = 3600\n";
    // Built once, as all articles of a size share the same text and differ in their topic and
    // time.
    const std::string small = textOf(1024);
    const std::string large = textOf(8192);
    const std::string largeRtf = richTextOf(large);
    // Counted in days, so the division by 86400 below turns seconds into its unit: of 5000
    // articles the first lies 5000 seconds back.
    const double now = host::today();
    for (int i = 0; i < articles; ++i) {
        protocol::ArticleRecord r;
        r.Topic = "Benchmark article " + std::to_string(i + 1);
        r.Author = "sysop";
        // A second apart, the last one now (INN2 takes no article from 1899).
        r.PostedAt = now - static_cast<double>(articles - i) / 86400.0;
        r.Permanent = protocol::kTrue;
        r.ShowToCS = protocol::kTrue;
        r.ShowToAA = protocol::kTrue;
        // Of 5000 articles, indexes 4900 to 4999 are large. pick in workloadsOf draws from the
        // same split, so both must change together.
        const bool isLarge = i >= articles - kLargeArticles;
        r.HasText = isLarge ? protocol::kTrue : protocol::kFalse;
        // The number is taken from the store and not assumed to be i + 1; the readers learn the
        // numbers later from OVER.
        const auto created = storage->createArticle(r, "sysop", 0);
        // Each article gets plain text, but only the large ones get rich text, and so the full
        // fetch asks for large ones alone.
        storage->setPlainText(created.number, isLarge ? large : small);
        if (isLarge)
            storage->setRichText(created.number, largeRtf);
    }
}

// count connections made by connect, signed in sixteen at a time; throws when
// one cannot be made.
template <class Connection>
std::vector<std::unique_ptr<Connection>>
connectAll(std::size_t count, const std::function<std::unique_ptr<Connection>()>& connect)
{
    // Sized beforehand, so that each call writes only to its own index and calls running at the
    // same time need no lock.
    std::vector<std::unique_ptr<Connection>> out(count);
    std::vector<std::string> errors(count);
    bench::connectInBatches(count, [&](std::size_t i) {
        // The error is kept as text until the batches are done, and is not thrown out of the
        // callback.
        try {
            out[i] = connect();
        } catch (const std::exception& e) {
            errors[i] = e.what();
        }
    });
    // The first error by index is reported. Throwing destroys the connections already made, which
    // closes them.
    for (const auto& e : errors)
        if (!e.empty())
            throw std::runtime_error("a client cannot connect: " + e);
    return out;
}

// The steps must come in this order: 381 asks for the password, 281 accepts it, and 211 selects
// the group. The selection belongs to the connection, and ARTICLE and OVER by number depend on it.
std::unique_ptr<NntpClient> quillpostReader(std::uint16_t port, bool quickAck)
{
    auto c = std::make_unique<NntpClient>(port, quickAck);
    NntpClient::expect(c->command(std::string("AUTHINFO USER ") + kAccount), "381");
    NntpClient::expect(c->command(std::string("AUTHINFO PASS ") + kPassword), "281");
    NntpClient::expect(c->command(std::string("GROUP ") + kGroup), "211");
    return c;
}

// No sign-in here, as the instance's readers.conf admits loopback clients without one.
std::unique_ptr<NntpClient> innReader(std::uint16_t port, bool quickAck)
{
    auto c = std::make_unique<NntpClient>(port, quickAck);
    NntpClient::expect(c->command(std::string("GROUP ") + kGroup), "211");
    return c;
}

// The host's article numbers in its group, in order, from OVER.
std::vector<int> articleNumbers(NntpClient& reader)
{
    // The low and high marks only bound the range for OVER, which lists the articles that exist,
    // so gaps in the numbering do no harm.
    const std::string group = reader.command(std::string("GROUP ") + kGroup);
    int count = 0, first = 0, last = 0;
    // A refusal, or a reply that does not have the three numbers, ends here before any of them is
    // used.
    if (std::sscanf(group.c_str(), "211 %d %d %d", &count, &first, &last) != 3)
        throw std::runtime_error("GROUP: " + group);
    NntpClient::expect(reader.command("OVER " + std::to_string(first) + "-" + std::to_string(last)),
                       "224");
    std::vector<int> numbers;
    std::stringstream lines(reader.block());
    for (std::string line; std::getline(lines, line);)
        numbers.push_back(std::stoi(line));
    return numbers;
}

// The host's articles as its ARTICLE gives them, each with a Path and a
// Message-ID of its own so that INN2 takes it as a new article of the group.
std::vector<std::string> articlesToFeed(NntpClient& reader, const std::vector<int>& numbers)
{
    // Keeps the order of numbers. INN2 counts the articles from 1 as they arrive, so the element
    // at index i becomes its article i + 1.
    std::vector<std::string> out;
    for (int n : numbers) {
        NntpClient::expect(reader.command("ARTICLE " + std::to_string(n)), "220");
        // Still dot-stuffed, as feed wants it. The block has to be read to its end before the next
        // command, or its lines would be taken for the next reply.
        const std::string article = reader.block();
        // Points at the CRLF that ends the last header line. The header is cut before it, and the
        // body is taken from two characters later, so that it begins with the empty line which
        // separates the two.
        const std::size_t bodyAt = article.find("\r\n\r\n");
        std::string head = "Path: quillpost.bench.invalid\r\nMessage-ID: <" + std::to_string(n) +
            ".bench@quillpost.invalid>\r\n";
        std::stringstream lines(article.substr(0, bodyAt));
        for (std::string line; std::getline(lines, line);) {
            // getline splits at the LF and leaves the CR, which is taken off here and put back
            // with the line.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // The whole name is compared, without regard to case. Path and Message-ID already
            // stand at the top in their new form, and Xref is dropped because it names the host's
            // own numbering.
            const auto name = line.substr(0, line.find(':'));
            if (::strcasecmp(name.c_str(), "Path") != 0 &&
                ::strcasecmp(name.c_str(), "Message-ID") != 0 &&
                ::strcasecmp(name.c_str(), "Xref") != 0)
                head += line + "\r\n";
        }
        out.push_back(head + article.substr(bodyAt + 2));
    }
    return out;
}

// One request by client `client`; the bytes of its reply.
using Request = std::function<std::size_t(std::size_t client, std::mt19937& random)>;

struct Workload {
    // The same name is the row's label, what --only is matched against, and part of the key under
    // which the ratios are collected.
    std::string name;
    Request quillpost;
    // To be called only with INN2 running: without it the NNTP pool behind this request is empty.
    Request inn;
};

// The first `clients` clients make requests until the time is up.
bench::Figures timeClients(std::size_t clients, double seconds, const Request& request)
{
    std::vector<std::function<void()>> requests;
    // Client i has a generator of its own, seeded with i + 1 for each cell. Nothing random is
    // shared between clients, and both servers are asked for the same sequence of articles. The
    // lambda is mutable because each request advances the generator.
    for (std::size_t i = 0; i < clients; ++i)
        requests.push_back(
            [&request, i, random = std::mt19937(static_cast<unsigned>(i + 1))]() mutable {
                request(i, random);
            });
    // The lambdas hold request by reference, so it has to outlive this call, as the caller's
    // workload does.
    return bench::timeRequests(requests, seconds);
}

// Sorts its own copy, leaving the caller's rounds in order. {1.2, 0.8, 1.0} gives 1.0, and an even
// count such as {0.8, 1.0} gives the mean of the middle two, 0.9.
double median(std::vector<double> values)
{
    // Also guards the index below, since middle - 1 would wrap round for an empty list.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool chosen(const Options& options, const std::string& workload)
{
    return bench::chosenBy(options.only, workload);
}

void usage()
{
    std::puts("bench_nntp_load [--seconds S] [--rounds R] [--clients 1,16,256] [--articles A]\n"
              "                [--only WORDS] [--no-peer] [--delayed-acks]\n"
              "\n"
              "Serves a new host with A articles in one group (the last 100 of about 8 KB,\n"
              "with rich text, the others of about 1 KB), feeds the same articles to a\n"
              "throw-away INN2 (Debian's inn2, when installed: `make bench-peers`) and\n"
              "measures both with the same client: ARTICLE of a 1 KB and of an 8 KB\n"
              "article, OVER of 999 and of all articles, GROUP and DATE, and the host's\n"
              "full fetch (head, rich text and text in three requests of its own protocol)\n"
              "against INN2's ARTICLE of the same article. Loopback only.\n"
              "\n"
              "  --seconds S   length of each cell (1)\n"
              "  --rounds R    rounds of every cell on both servers (3)\n"
              "  --clients L   comma-separated client counts (1,16,256)\n"
              "  --articles A  articles in the group, at least 1100 (5000)\n"
              "  --only WORDS  comma-separated words: only workloads whose names contain one\n"
              "                (ARTICLE, OVER, GROUP, DATE, full fetch)\n"
              "  --no-peer     the host alone, without INN2\n"
              "  --delayed-acks  the NNTP client leaves TCP's delayed ACKs on (by default it\n"
              "                acknowledges at once, so that a server writing a reply in\n"
              "                pieces is not held 40 ms by Nagle's algorithm)");
}

// An empty result means that the help was printed and there is nothing to run. A number that
// cannot be read throws from the standard conversion and is reported by main.
std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // An option that needs a value but stands last matches none of the branches with hasValue
        // and ends as an unknown option.
        const bool hasValue = i + 1 < argc;
        if (option == "--help") {
            usage();
            return std::nullopt;
        } else if (option == "--seconds" && hasValue) {
            options.seconds = std::stod(argv[++i]);
        } else if (option == "--rounds" && hasValue) {
            // Zero or a negative count becomes one round.
            options.rounds = std::max(1, std::stoi(argv[++i]));
        } else if (option == "--clients" && hasValue) {
            options.clients = bench::parseCounts(argv[++i]);
        } else if (option == "--articles" && hasValue) {
            // 1100 leaves 1000 small articles before the 100 large ones, enough for the OVER of
            // 999.
            options.articles = std::max(1100, std::stoi(argv[++i]));
        } else if (option == "--only" && hasValue) {
            options.only = bench::parseWords(argv[++i]);
        } else if (option == "--no-peer") {
            options.peer = false;
        } else if (option == "--delayed-acks") {
            options.quickAck = false;
        } else {
            throw std::invalid_argument("unknown option " + option + " (see --help)");
        }
    }
    return options;
}

// The column widths repeat those of the rows printed in measureRounds; a column changed in one has
// to change in the other.
void printHeader(bool peer)
{
    std::printf("%-5s %-24s %4s  %10s %8s %8s", "round", "workload", "N", "Quillpost/s", "p50 us",
                "p99 us");
    if (peer)
        std::printf("  %10s %8s %8s  %6s", "INN2 /s", "p50 us", "p99 us", "ratio");
    std::printf("  %6s %6s\n", "load", "steal%");
}

// The readers of both servers, connected once and reused by every cell.
struct Readers {
    // Client i of a cell uses element i of a pool, so no connection is shared between clients.
    std::vector<std::unique_ptr<NntpClient>> host;
    std::vector<std::unique_ptr<NntpClient>> inn;  // empty without INN2
    // Stays empty when --only leaves the full fetch out.
    std::vector<std::unique_ptr<host::BlockingClient>> hostFetchers;  // of the full fetch
};

Readers connectReaders(const Options& options, std::uint16_t nntpPort, std::uint16_t mainPort,
                       const bench::InnPeer* inn)
{
    // Enough connections for the largest cell. A cell with fewer clients uses the first ones, and
    // the others stay connected and idle.
    const std::size_t most =
        static_cast<std::size_t>(*std::max_element(options.clients.begin(), options.clients.end()));
    const auto started = Clock::now();
    Readers r;
    r.host =
        connectAll<NntpClient>(most, [&] { return quillpostReader(nntpPort, options.quickAck); });
    if (inn)
        r.inn = connectAll<NntpClient>(
            most, [&] { return innReader(inn->readerPort(), options.quickAck); });
    if (chosen(options, kFullFetch))
        r.hostFetchers = connectAll<host::BlockingClient>(most, [&] {
            auto c = std::make_unique<host::BlockingClient>(
                host::BlockingClient::tcp("127.0.0.1", mainPort));
            // Thrown inside connectAll's callback, so a refusal comes out as a client that cannot
            // connect.
            if (const auto login = c->hello(kAccount, kPassword); !login.ok)
                throw std::runtime_error("TCP sign-in refused: " + login.refusal);
            return c;
        });
    std::printf("%zu readers of each server connected in %.1f s\n", most,
                std::chrono::duration<double>(Clock::now() - started).count());
    return r;
}

// Article i of the group is numbers[i] on the host and i + 1 on INN2.
std::vector<Workload> workloadsOf(const Options& options, Readers& readers,
                                  const std::vector<int>& numbers)
{
    const int articles = options.articles;
    // Gives an index into numbers, not an article number. With 5000 articles it is 4900 to 4999
    // for large and 0 to 4899 for small, both ends included.
    const auto pick = [articles](bool large, std::mt19937& random) {
        return std::uniform_int_distribution<int>(large ? articles - kLargeArticles : 0,
                                                  large ? articles - 1
                                                        : articles - kLargeArticles - 1)(random);
    };
    // The pool is held by reference, so the Readers must outlive the workloads and stay where they
    // are. The command is copied, because the request lives on after this call.
    const auto nntp = [](std::vector<std::unique_ptr<NntpClient>>& pool, bool block,
                         std::function<std::string(std::mt19937&)> command) -> Request {
        // block has to match the command: waiting for a dot after a reply of one line, such as
        // DATE's, would last until the receive timeout.
        return [&pool, block, command](std::size_t client, std::mt19937& random) {
            return pool[client]->request(command(random), block);
        };
    };
    const auto article = [&](bool onHost, bool large) {
        return nntp(onHost ? readers.host : readers.inn, true,
                    [&numbers, pick, large, onHost](std::mt19937& random) {
                        const int i = pick(large, random);
                        // The same index names the same article on both servers: the host's own
                        // number is looked up, and INN2's follows from the order of feeding.
                        return "ARTICLE " +
                            std::to_string(onHost ? numbers[static_cast<std::size_t>(i)] : i + 1);
                    });
    };
    // The command is put together once, so a request neither draws a random number nor formats
    // one.
    const auto fixed = [&](bool onHost, bool block, const std::string& command) {
        return nntp(onHost ? readers.host : readers.inn, block,
                    [command](std::mt19937&) { return command; });
    };
    // For 999 the host is asked from numbers[0] to numbers[998] and INN2 for 1-999. Taking the
    // host's bounds from the list gives exactly count articles even where its numbers have gaps.
    const auto over = [&](bool onHost, int count) {
        return fixed(onHost, true,
                     "OVER " +
                         (onHost ? std::to_string(numbers.front()) + "-" +
                                  std::to_string(numbers[static_cast<std::size_t>(count - 1)])
                                 : "1-" + std::to_string(count)));
    };
    // The three requests with which the program opens an article.
    const Request fullFetch = [&readers, &numbers, pick](std::size_t client, std::mt19937& random) {
        // Large articles only, since the small ones have no rich text to fetch.
        const std::string n = std::to_string(numbers[static_cast<std::size_t>(pick(true, random))]);
        auto& c = *readers.hostFetchers[client];
        const auto head = c.replyRecord("sau:articlehead " + n, 127);
        const auto rtf = c.download("sauf:getarticlertf " + n);
        const auto text = c.replyText("sau:articletext " + n);
        // A short or broken reply becomes an error, so that it is not counted as a quick request.
        if (head.size() != 127 || !rtf.complete || text.empty())
            throw std::runtime_error("incomplete fetch of article " + n);
        // The contents only, while NntpClient::request also counts the status line and the CRLFs.
        // The printed sizes of this pair therefore differ by more than the article.
        return head.size() + rtf.content.size() + text.size();
    };
    const std::string group = std::string("GROUP ") + kGroup;
    // The order here is the order of the rows in each round and in the table of medians. The last
    // entry sets the host's three requests against INN2's single ARTICLE.
    std::vector<Workload> out = {
        {"ARTICLE 1 KB", article(true, false), article(false, false)},
        {"ARTICLE 8 KB", article(true, true), article(false, true)},
        {"OVER of 999", over(true, 999), over(false, 999)},
        {"OVER of " + std::to_string(articles), over(true, articles), over(false, articles)},
        {"GROUP", fixed(true, false, group), fixed(false, false, group)},
        {"DATE", fixed(true, false, "DATE"), fixed(false, false, "DATE")},
        {kFullFetch, fullFetch, article(false, true)},
    };
    // Taken out only after all are built, so numbers must hold all the articles even when OVER is
    // not chosen; run checks that first.
    std::erase_if(out, [&](const Workload& w) { return !chosen(options, w.name); });
    return out;
}

// The size of one reply of each workload from each server, to show that both
// serve the same.
void printReplySizes(const std::vector<Workload>& workloads, bool peer)
{
    std::printf("reply bytes:");
    // One generator for both servers, so the two may be asked for different articles, though of
    // the same size. Each request is also made once here, before the first timed cell.
    std::mt19937 random(1);
    for (const auto& w : workloads) {
        std::printf(" %s %zu", w.name.c_str(), w.quillpost(0, random));
        // The peer test keeps client 0 from being looked up in an empty pool.
        if (peer)
            std::printf("/%zu", w.inn(0, random));
        std::printf(";");
    }
    std::printf(" (Quillpost%s)\n", peer ? "/INN2" : "");
}

using Ratios = std::map<std::pair<std::string, int>, std::vector<double>>;

// Each cell on both servers, one after the other, the first alternating by round.
Ratios measureRounds(const Options& options, const std::vector<Workload>& workloads, bool peer)
{
    std::printf("%.1f s per cell, %d rounds; ratio = Quillpost / INN2 requests per second\n",
                options.seconds, options.rounds);
    printHeader(peer);
    Ratios ratios;
    for (int round = 1; round <= options.rounds; ++round) {
        for (const auto& w : workloads) {
            for (const int clients : options.clients) {
                const auto n = static_cast<std::size_t>(clients);
                // Made before the first of the two timings and read after the second, so the
                // stolen time covers both servers.
                bench::MachineLoad load;
                // Without INN2 inn keeps its initial values, and nothing below reads them.
                bench::Figures host, inn;
                // Rounds 1 and 3 time the host first, round 2 INN2, so that a load which drifts
                // during a cell does not weigh on the same server each time.
                if (peer && round % 2 == 0)
                    inn = timeClients(n, options.seconds, w.inn);
                host = timeClients(n, options.seconds, w.quillpost);
                if (peer && round % 2 == 1)
                    inn = timeClients(n, options.seconds, w.inn);
                std::printf("%-5d %-24s %4d  %10.0f %8.0f %8.0f", round, w.name.c_str(), clients,
                            host.requestsPerSecond, host.p50Micros, host.p99Micros);
                if (peer) {
                    // Above 1 the host is faster: 1200 against 1000 requests per second gives
                    // 1.20. Should INN2 complete none, 0 is recorded instead of a division by
                    // zero.
                    const double ratio = inn.requestsPerSecond > 0
                        ? host.requestsPerSecond / inn.requestsPerSecond
                        : 0.0;
                    // Collects one value per round under the workload's name and client count;
                    // printMedians looks them up by the same pair.
                    ratios[{w.name, clients}].push_back(ratio);
                    std::printf("  %10.0f %8.0f %8.0f  %6.2f", inn.requestsPerSecond, inn.p50Micros,
                                inn.p99Micros, ratio);
                }
                std::printf("  %6.1f %6.1f\n", bench::MachineLoad::loadAverage(),
                            load.stealPercent());
                // Shows each row when its cell ends, even when the output goes to a file or a pipe
                // and is buffered in blocks.
                std::fflush(stdout);
            }
        }
    }
    return ratios;
}

// Writes a Markdown table with a row for each workload and a column for each client count. Called
// only when INN2 ran, as there are no ratios otherwise.
void printMedians(const Options& options, const std::vector<Workload>& workloads, Ratios& ratios)
{
    std::printf("\nmedian of %d rounds, Quillpost / INN2 2.7 (requests per second)\n\n",
                options.rounds);
    std::printf("| workload |");
    for (const int clients : options.clients)
        std::printf(" N=%d |", clients);
    std::printf("\n|---|");
    for (std::size_t i = 0; i < options.clients.size(); ++i)
        std::printf("---|");
    std::printf("\n");
    for (const auto& w : workloads) {
        std::printf("| %s |", w.name.c_str());
        // Looking up with [] adds an empty list for a missing pair, so ratios cannot be const; the
        // median of such a list prints as 0.00.
        for (const int clients : options.clients)
            std::printf(" %.2f |", median(ratios[{w.name, clients}]));
        std::printf("\n");
    }
}

// A throw-away INN2 holding the host's articles, or why there is none.
std::unique_ptr<bench::InnPeer> startPeer(const Options& options, NntpClient& hostReader,
                                          const std::vector<int>& numbers)
{
    // Holds a reason exactly when there will be no peer: left out by option, not installed, or
    // failed below.
    std::optional<std::string> why =
        options.peer ? bench::InnPeer::unavailable() : "INN2 left out (--no-peer)";
    std::unique_ptr<bench::InnPeer> inn;
    if (!why) {
        // A failure of INN2, or in fetching the articles for it, does not end the benchmark; it
        // becomes the reason printed below.
        try {
            const auto started = Clock::now();
            inn = std::make_unique<bench::InnPeer>();
            // The articles are read from the host in full before the first one is fed, so both
            // copies exist in memory for a while.
            inn->feed(articlesToFeed(hostReader, numbers));
            std::printf("INN2 2.7 (%s/innd, nnrpd) fed %zu articles in %.1f s\n",
                        bench::InnPeer::kPrograms, numbers.size(),
                        std::chrono::duration<double>(Clock::now() - started).count());
        } catch (const std::exception& e) {
            // When feed has failed, innd is already running; this stops it and removes its
            // directory before the host is measured alone.
            inn.reset();
            why = std::string("INN2 cannot run here: ") + e.what();
        }
    }
    if (why)
        std::printf("%s; the host is measured alone\n", why->c_str());
    return inn;
}

void run(const Options& options)
{
    const int articles = options.articles;
    host::ServeOptions serve;
    // Port 0 lets the system choose for both listeners; the ports it chose are asked of served
    // below.
    serve.nntp = "127.0.0.1:0";
    serve.listen = "127.0.0.1:0";
    const bench::ServedHost served(
        [articles](const host::DataDir& dir) { prepareHost(dir, articles); }, serve);
    const std::uint16_t nntpPort = served.port("NNTP on 127.0.0.1:");
    const std::uint16_t mainPort = served.port("listening on 127.0.0.1:");

    // Used for preparation and not timed, so it acknowledges at once whatever --delayed-acks says.
    auto probe = quillpostReader(nntpPort, true);
    const std::vector<int> numbers = articleNumbers(*probe);
    // The workloads index numbers up to articles - 1 without a further check, so a missing article
    // has to stop the run here.
    if (numbers.size() != static_cast<std::size_t>(articles))
        throw std::runtime_error("the host's group holds " + std::to_string(numbers.size()) +
                                 " articles");
    // Declared before the readers, so it is destroyed after them: the connections close first,
    // then INN2 is stopped, and the host goes last.
    const auto inn = startPeer(options, *probe, numbers);
    Readers readers = connectReaders(options, nntpPort, mainPort, inn.get());
    // The requests refer to readers and numbers, which therefore have to stay alive and unchanged
    // until the last round.
    const auto workloads = workloadsOf(options, readers, numbers);
    printReplySizes(workloads, inn != nullptr);
    auto ratios = measureRounds(options, workloads, inn != nullptr);
    if (inn)
        printMedians(options, workloads, ratios);
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const auto options = parse(argc, argv);
        if (!options)
            return 0;
        ::signal(SIGPIPE, SIG_IGN);
        // SIGPIPE is ignored by now, so writing to a closed connection gives an error and not the
        // end of the process. The error can then unwind run, whose destructors stop INN2.
        run(*options);
    } catch (const std::exception& e) {
        // Wrong options and failed runs both end here with exit code 1; the help ends with 0.
        std::cerr << "bench_nntp_load: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
