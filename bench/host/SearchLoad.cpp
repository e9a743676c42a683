// SPDX-License-Identifier: GPL-3.0-or-later
// The full-text search of the storage on both backends: 100,000 articles of about
// 2 KB of text (words of a made-up language, drawn as often as words of a real one
// are), a one-word and a three-word search at 1 and 16 concurrent clients, p50 and
// p99, beside the same words looked for with SQL LIKE, the naive way; and how
// large the index is and how long it takes to build. The search runs as the host
// runs it, through SqlStorage::search with a reader's visibility. Run by hand,
// never as a test.
#include "PostgresServer.h"
#include "ServedHost.h"
#include "host/storage/PgDatabase.h"
#include "host/storage/PgStorage.h"
#include "host/storage/SearchIndex.h"
#include "host/storage/SqliteDatabase.h"
#include "host/storage/SqliteStorage.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The loop in vocabulary() ends only if enough distinct words exist: 40 syllables give at most
// 1,600 words of two, 64,000 of three and 2,560,000 of four, well above the 40, 7,960 and 12,000
// asked of each length.
constexpr std::size_t kVocabulary = 20000;
constexpr std::size_t kBodyBytes = 2000;
// A fixed time in place of the clock: articles are posted at kNow - 1 and expire at kNow + 364, so
// none has expired for either kind of search, on whatever day the program runs.
constexpr double kNow = 46000.5;

// The seconds apply to each measurement, and every query is measured twice per client count, so
// the defaults take 2 queries x 2 counts x 2 ways x 3 s = 24 s per backend, besides filling and
// building.
struct Options {
    int articles = 100000;
    double seconds = 3;
    std::vector<int> clients = {1, 16};
    std::string backends = "sqlite,postgresql";
};

// Words of a made-up language, the most frequent first and shortest, as in a real
// one: two syllables for the first few dozen, three up to the eight thousandth,
// four beyond, so that a word begins only a few others.
std::vector<std::string> vocabulary()
{
    static constexpr const char* kSyllables[] = {
        "ka",  "lo",  "mi",  "ten", "ra", "su",  "vel", "dor", "ni", "pa",
        "que", "sto", "ber", "an",  "ti", "mon", "gra", "el",  "zu", "fi",
        "bo",  "cre", "dan", "ep",  "fu", "gol", "hi",  "jor", "ku", "lam",
        "ne",  "or",  "pi",  "rus", "se", "tol", "u",   "ves", "wi", "yon"};
    // The fixed seed makes every call return the same list in the same order. fillArticles and
    // runBackend each call this and rely on it: a rank must mean the same word when writing and
    // when searching.
    std::mt19937 random(42);
    std::uniform_int_distribution<std::size_t> syllable(0, std::size(kSyllables) - 1);
    std::vector<std::string> words;
    std::set<std::string> taken;
    while (words.size() < kVocabulary) {
        const std::size_t length = words.size() < 40 ? 2 : words.size() < 8000 ? 3 : 4;
        std::string word;
        for (std::size_t i = 0; i < length; ++i)
            word += kSyllables[syllable(random)];
        // A repeated word is dropped and drawn again. The set only tells whether a word is new;
        // the vector keeps the order, which is the frequency rank.
        if (taken.insert(word).second)
            words.push_back(word);
    }
    return words;
}

// Draws word ranks as Zipf's law has them (the nth word 1/n as often as the first).
class WordDraw {
public:
    // Keeps running sums of 1/n, not the weights themselves. For three words they are 1, 1.5 and
    // 1.83, so a draw of 1.2 falls to index 1 and one of 0.9 to index 0. There must be at least
    // one word, since drawing reads the last sum.
    explicit WordDraw(std::size_t words) : cumulative_(words)
    {
        double sum = 0;
        for (std::size_t i = 0; i < words; ++i)
            cumulative_[i] = sum += 1.0 / static_cast<double>(i + 1);
    }
    std::size_t operator()(std::mt19937& random) const
    {
        // The upper bound is the last sum, so lower_bound finds an entry and the result is a valid
        // index. The sums rise strictly, as the binary search needs.
        std::uniform_real_distribution<double> uniform(0, cumulative_.back());
        return static_cast<std::size_t>(
            std::lower_bound(cumulative_.begin(), cumulative_.end(), uniform(random)) -
            cumulative_.begin());
    }

private:
    std::vector<double> cumulative_;
};

// The articles, written straight into the table (numbers beyond an article
// number's range, which only the storage's own creation keeps to); one in ten
// restricted to a class the reader is not in.
void fillArticles(host::SqlDatabase& db, int count)
{
    const auto words = vocabulary();
    const WordDraw draw(words.size());
    // Seeded alike for each backend, so both store the same articles. The topic is drawn before
    // the body from this one generator; another order would change every text.
    std::mt19937 random(2027);
    // One transaction around all the rows, so the fill does not pay for a commit per article.
    host::SqlTransaction tx(db);
    for (int i = 1; i <= count; ++i) {
        // Adds whole words until the size is reached, so the text may run over. A topic can have
        // 29 bytes, then gain a space and a word of up to 12, which makes 42; hence the cut to 40
        // below.
        auto text = [&](std::size_t bytes) {
            std::string out;
            while (out.size() < bytes)
                out += (out.empty() ? "" : " ") + words[draw(random)];
            return out;
        };
        const std::string topic = text(30).substr(0, 40);
        const std::string author = "writer" + std::to_string(i % 300);
        const bool restricted = i % 10 == 0;
        // The binds count only the question marks, not the literals between them: posted_at is 3,
        // restrict_by_class 4, plain 11. Topic, author and plain go in as blobs, which is why the
        // LIKE conditions convert the column to text first.
        db.prepare("INSERT INTO articles(id, number, owner, posted_at, new_flag, "
                   "restrict_by_class, permanent, show_to_cs, show_to_aa, has_text, days, "
                   "back_color, class_or_key, topic, author, attached_file, restriction, "
                   "expires_at, plain) VALUES(?, ?, 'editor', ?, 0, ?, 0, -1, -1, -1, 365, 0, "
                   "?, ?, ?, ?, ?, ?, ?)")
            .bind(1, i)
            .bind(2, i)
            .bindReal(3, kNow - 1)
            .bind(4, restricted ? -1 : 0)
            .bindBlob(5, restricted ? "STAFF" : "")
            .bindBlob(6, topic)
            .bindBlob(7, author)
            .bindBlob(8, "")
            .bindText(9, restricted ? "STAFF" : "")
            .bindReal(10, kNow + 364)
            .bindBlob(11, text(kBodyBytes))
            .run();
    }
    tx.commit();
}

// What differs between the two databases. connect gives a bare connection for filling, building
// the index and the LIKE clients; open gives the storage whose search is measured.
struct Backend {
    std::string name;
    std::function<std::unique_ptr<host::SqlDatabase>()> connect;
    std::function<std::unique_ptr<host::SqlStorage>()> open;
    const host::SearchIndexDialect* dialect;
    // The bytes the index takes on disk.
    std::function<double(host::SqlDatabase&)> indexBytes;
    // The condition LIKE tests a field with, "?" the pattern.
    std::string like;
};

// Times are in milliseconds; all stay zero if no run was made.
struct Latencies {
    double p50 = 0;
    double p99 = 0;
    std::size_t runs = 0;
};

// Each client thread calls make once and then repeats the function it got until the time is up,
// starting a run when the last one returns. State a client must not share belongs in what make
// returns. Time spent in make is not in the latencies but does use up the shared period.
Latencies measure(int clients, double seconds, const std::function<std::function<void()>()>& make)
{
    // Sized before the threads start and never resized, and each thread touches only its own
    // entry, so no lock is needed; the entries are read after the joins.
    std::vector<std::vector<double>> times(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            auto run = make();
            auto& mine = times[static_cast<std::size_t>(c)];
            // The deadline is looked at only between runs, so a run begun in time is finished and
            // counted. The cap bounds the memory for very quick runs.
            while (Clock::now() < end && mine.size() < 1000000) {
                const auto start = Clock::now();
                run();
                mine.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        });
    for (auto& t : threads)
        t.join();
    std::vector<double> all;
    for (const auto& mine : times)
        all.insert(all.end(), mine.begin(), mine.end());
    std::sort(all.begin(), all.end());
    // Without this, size() - 1 below would wrap around and the index would point into nothing.
    if (all.empty())
        return {};
    // Picks a measured value without interpolating: of 200 runs, p50 is all[100] and p99 is
    // all[198]. With fewer than 100 runs p99 is simply the slowest.
    auto at = [&](double share) {
        return all[std::min(all.size() - 1, static_cast<std::size_t>(share * all.size()))];
    };
    return {at(0.5), at(0.99), all.size()};
}

// Needs a database without articles, as the ids inserted start at 1. The order matters: schema,
// rows, index, planner statistics, and only then the measurements.
void runBackend(const Backend& backend, const Options& options)
{
    {
        auto storage = backend.open();  // the schema
    }
    auto db = backend.connect();
    const auto fillStart = Clock::now();
    fillArticles(*db, options.articles);
    const double fillSeconds = std::chrono::duration<double>(Clock::now() - fillStart).count();
    const auto buildStart = Clock::now();
    {
        host::SqlTransaction tx(*db);
        host::rebuildSearchIndex(*db, *backend.dialect);
        tx.commit();
    }
    const double buildSeconds = std::chrono::duration<double>(Clock::now() - buildStart).count();
    // Gives the planner statistics on the filled table. It stands after the commit because
    // PostgreSQL refuses VACUUM inside a transaction. The choice hangs on the exact name main()
    // passes.
    db->exec(backend.name == "SQLite" ? "ANALYZE" : "VACUUM ANALYZE articles");
    std::printf("%s: %d articles written in %.1f s; index built in %.1f s, %.1f MB\n",
                backend.name.c_str(), options.articles, fillSeconds, buildSeconds,
                backend.indexBytes(*db) / 1e6);
    std::fflush(stdout);

    const auto words = vocabulary();
    struct Query {
        const char* label;
        std::vector<std::string> words;
    };
    // Ranks count from 0 and set how common a word is: words[100] is drawn about ten times as
    // often as words[1000].
    const Query queries[] = {
        {"one word", {words[1000]}},
        {"three words", {words[100], words[300], words[1000]}},
    };
    auto storage = backend.open();
    const host::Account reader{"reader", "", false, false, "", {}, ""};
    for (const auto& query : queries) {
        host::ArticleSearch search;
        search.words = query.words;
        // An untimed run for the count in the report, which the limit holds to 999; the LIKE query
        // has the same limit.
        const auto matches = storage->search(reader, search, kNow, 999)->size();
        // Spells out in SQL what the reader may see: articles shown, not expired and not
        // restricted.
        std::string likeSql = "SELECT id, number, topic FROM articles WHERE show_to_cs <> 0 AND "
                              "(permanent <> 0 OR expires_at > ?) AND restriction = ''";
        // Each word adds one group that topic, author or text can satisfy, and all groups must
        // hold. Three words make nine patterns, after the one placeholder for the time.
        for (std::size_t i = 0; i < query.words.size(); ++i) {
            const std::string field = backend.like;
            // Puts the column in place of the "@": "CAST(@ AS TEXT) LIKE ?" becomes "CAST(topic AS
            // TEXT) LIKE ?". A condition without "@" would make replace throw.
            auto on = [&](const char* column) {
                std::string out = field;
                out.replace(out.find('@'), 1, column);
                return out;
            };
            likeSql += " AND (" + on("topic") + " OR " + on("author") + " OR " + on("plain") + ")";
        }
        likeSql += " LIMIT 999";
        for (int clients : options.clients) {
            // All clients share the one storage here, so its search is called from several threads
            // at once; the LIKE clients below each have a connection of their own.
            const auto indexed = measure(clients, options.seconds, [&] {
                return [&] { storage->search(reader, search, kNow, 999); };
            });
            const auto naive = measure(clients, options.seconds, [&] {
                // std::function needs a callable that can be copied, which a captured unique_ptr
                // would prevent; the shared_ptr around it allows it and keeps the connection open
                // as long as the client's function lives.
                auto own = std::make_shared<std::unique_ptr<host::SqlDatabase>>(backend.connect());
                return [own, &likeSql, &query] {
                    auto& q = (**own).prepare(likeSql);
                    // The binds follow the order in which likeSql was put together: the time
                    // first, then each word three times, once per column.
                    q.bindReal(1, kNow);
                    int i = 2;
                    for (const auto& word : query.words)
                        for (int field = 0; field < 3; ++field)
                            q.bindText(i++, "%" + word + "%");
                    // Reads every row, so that the time covers the whole result and not just the
                    // first match.
                    while (q.step()) { }
                };
            });
            std::printf("  %-11s %4zu found %3d clients: index p50 %8.2f ms p99 %8.2f ms (%zu runs)"
                        " | LIKE p50 %8.2f ms p99 %8.2f ms (%zu runs)\n",
                        query.label, matches, clients, indexed.p50, indexed.p99, indexed.runs,
                        naive.p50, naive.p99, naive.runs);
            std::fflush(stdout);
        }
    }
}

void usage()
{
    std::cerr << "usage: bench_search_load [--articles N] [--seconds S] [--clients 1,16] "
                 "[--backends sqlite,postgresql]\n";
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--articles" && i + 1 < argc)
            options.articles = std::stoi(argv[++i]);
        else if (arg == "--seconds" && i + 1 < argc)
            options.seconds = std::stod(argv[++i]);
        else if (arg == "--clients" && i + 1 < argc)
            options.clients = bench::parseCounts(argv[++i]);
        else if (arg == "--backends" && i + 1 < argc)
            options.backends = argv[++i];
        else {
            // An option given last without its value also ends here, with exit code 2.
            usage();
            return arg == "--help" ? 0 : 2;
        }
    }
    try {
        if (options.backends.find("sqlite") != std::string::npos) {
            // mkdtemp writes the directory's name over the X's, so the string must be writable.
            std::string pattern = (fs::temp_directory_path() / "qp-search-XXXXXX").string();
            const fs::path dir = ::mkdtemp(pattern.data());
            const fs::path file = dir / "quillpost.db";
            runBackend({"SQLite",
                        [file] { return std::make_unique<host::SqliteDatabase>(file, false); },
                        [file] {
                            // The file is missing only at the first opening, which therefore
                            // creates the database; the later one finds it there.
                            return std::unique_ptr<host::SqlStorage>(
                                host::SqliteStorage::open(file, !fs::exists(file)));
                        },
                        &host::kSqliteSearchIndex,
                        [](host::SqlDatabase& db) {
                            // dbstat has a row per page, so this sums the pages of every table and
                            // index whose name starts that way.
                            auto& q = db.prepare("SELECT SUM(pgsize) FROM dbstat "
                                                 "WHERE name LIKE 'article_search%'");
                            return q.step() ? q.real(0) : 0.0;
                        },
                        "CAST(@ AS TEXT) LIKE ?"},
                       options);
            fs::remove_all(dir);
        }
        if (options.backends.find("postgresql") != std::string::npos) {
            // Declared before the run, so the server outlives all connections made in runBackend.
            PostgresServer server;
            const std::string database = server.createDatabase();
            runBackend(
                {"PostgreSQL", [database] { return std::make_unique<host::PgDatabase>(database); },
                 [database] {
                     return std::unique_ptr<host::SqlStorage>(
                         host::PgStorage::open(database, true));
                 },
                 &host::kPgSearchIndex,
                 [](host::SqlDatabase& db) {
                     // The index has two parts here: the relation articles_search and the search
                     // column kept in the article rows, so the sizes of both are added.
                     auto& q =
                         db.prepare("SELECT CAST(pg_relation_size('articles_search') + "
                                    "(SELECT SUM(pg_column_size(search)) FROM articles) AS DOUBLE "
                                    "PRECISION)");
                     return q.step() ? q.real(0) : 0.0;
                 },
                 "convert_from(@, 'WIN1252') ILIKE ?"},
                options);
        }
    } catch (const std::exception& e) {
        std::cerr << "bench_search_load: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
