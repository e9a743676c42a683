// SPDX-License-Identifier: GPL-3.0-or-later
// Many clients changing and reading at once, served by every I/O thread: the
// final state holds every confirmed change exactly once. Newsreaders and sessions
// spread over the threads all hear the host's shutdown.
#include "HostTestSupport.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace hosttest;

namespace {

std::string topicOf(const protocol::ArticleListEntry& entry)
{
    return std::string(entry.Topic.trimmedBytes());
}

bool listed(const std::vector<protocol::ArticleListEntry>& entries, int number,
            const std::string& topic)
{
    return std::any_of(entries.begin(), entries.end(),
                       [&](const auto& e) { return e.Number == number && topicOf(e) == topic; });
}

}  // namespace

using HostConcurrency = HostTest;

TEST_F(HostConcurrency, ManyClientsChangingAndReadingAtOnceLeaveAConsistentHost)
{
    constexpr int kClients = 12;
    constexpr int kRounds = 15;
    const char* authors[] = {"sysop", "editor", "editor2"};
    std::mutex mutex;
    std::map<int, std::string> kept;  // number -> topic, as confirmed to the clients
    std::set<int> readByReader;
    std::vector<std::string> faults;
    const auto fault = [&](const std::string& what) {
        std::lock_guard lock(mutex);
        faults.push_back(what);
    };

    const auto work = [&](int c) {
        auto writer = connect(authors[c % 3]);
        auto reader = connect("reader");
        for (int round = 0; round < kRounds; ++round) {
            const std::string topic = "C" + std::to_string(c) + " R" + std::to_string(round);
            auto record = newArticleRecord(topic);
            const auto bytes = protocol::encode(record);
            const std::string added =
                writer.dataRecord("sau:newarticle", {bytes.begin(), bytes.end()});
            if (added.substr(0, 13) != "Article added") {
                fault(topic + ": " + added);
                continue;
            }
            const int number = std::stoi(added.substr(14, 8));
            // The list is never older than a change already confirmed.
            if (!listed(list(writer), number, topic))
                fault(topic + " missing from its author's list");
            record.Number = static_cast<std::int16_t>(number);
            record.Topic = topic + " changed";
            const auto changed = protocol::encode(record);
            if (writer.dataRecord("sau:articlemodify", {changed.begin(), changed.end()}) !=
                "Article updated")
                fault(topic + " not updated");
            if (round % 3 == 0) {
                if (writer.replyText("sau:delarticle " + std::to_string(number)) !=
                    "Article deleted!")
                    fault(topic + " not deleted");
                else if (listed(list(reader), number, topic + " changed"))
                    fault(topic + " still listed after its deletion");
                continue;
            }
            const bool read = round % 2 == 0;
            // Read once its text has gone out.
            if (read &&
                reader.replyText("sau:articletext " + std::to_string(number)).starts_with('\xEC'))
                fault(topic + " unreadable");
            std::lock_guard lock(mutex);
            kept[number] = topic + " changed";
            if (read)
                readByReader.insert(number);
        }
    };
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            try {
                work(c);
            } catch (const std::exception& e) {
                fault(e.what());  // the host went away
            }
        });
    }
    for (auto& client : clients)
        client.join();
    EXPECT_TRUE(faults.empty()) << faults.front() << " (and " << faults.size() - 1 << " more)";

    auto sysop = connect("sysop");
    std::map<int, std::string> listedTopics;
    for (const auto& entry : list(sysop)) {
        EXPECT_TRUE(listedTopics.emplace(entry.Number, topicOf(entry)).second)
            << "number " << entry.Number << " listed twice";
    }
    EXPECT_EQ(listedTopics, kept);
    auto reader = connect("reader");
    for (const auto& entry : list(reader))
        EXPECT_EQ(entry.IsNew == 0, readByReader.count(entry.Number) == 1)
            << "read mark of " << entry.Number;
}

// More connections than I/O threads, so every thread holds several of both kinds.
class HostThreads : public HostTest {
protected:
    void prepare() override
    {
        setSetting("io_threads = 3");
        setSetting("nntp_listen = 127.0.0.1:0");
        setSetting("nntp_anonymous_reading = yes");
    }
};

TEST_F(HostThreads, NewsreadersReadWhileArticlesChangeAndEveryConnectionHearsTheShutdown)
{
    constexpr int kNewsreaders = 6;
    constexpr int kRounds = 20;
    const auto port = nntpPort(host_);
    ASSERT_NE(port, 0) << host_.serveLog();
    for (int i = 0; i < 5; ++i)
        host_.addArticle("editor", newArticleRecord("Steady " + std::to_string(i)), {},
                         "Plain text " + std::to_string(i));

    // The editor's changes make new article lists while the newsreaders read
    // their overview lines from the shared cache.
    std::atomic<int> faults = 0;
    std::thread editor([&] {
        try {
            auto writer = connect("editor");
            for (int round = 0; round < kRounds; ++round) {
                const auto bytes =
                    protocol::encode(newArticleRecord("Passing " + std::to_string(round)));
                const auto added =
                    writer.dataRecord("sau:newarticle", {bytes.begin(), bytes.end()});
                if (!added.starts_with("Article added") ||
                    writer.replyText("sau:delarticle " +
                                     std::to_string(std::stoi(added.substr(14, 8)))) !=
                        "Article deleted!")
                    ++faults;
            }
        } catch (const std::exception&) {
            ++faults;  // the host went away
        }
    });
    std::vector<std::unique_ptr<NewsClient>> readers;
    for (int r = 0; r < kNewsreaders; ++r)
        readers.push_back(std::make_unique<NewsClient>(port));
    std::vector<std::thread> reading;
    for (auto& reader : readers) {
        reading.emplace_back([&, client = reader.get()] {
            if (!client->line().value_or("").starts_with("20"))
                ++faults;
            for (int round = 0; round < kRounds; ++round) {
                if (!client->command("GROUP quillpost.articles").starts_with("211") ||
                    !client->command("OVER 1-65535").starts_with("224") || client->block() < 5)
                    ++faults;
            }
        });
    }
    for (auto& thread : reading)
        thread.join();
    editor.join();
    EXPECT_EQ(faults, 0) << host_.serveLog();

    std::vector<host::BlockingClient> sessions;
    for (int s = 0; s < 9; ++s) {
        sessions.push_back(connect(s % 2 ? "reader" : "editor"));
        EXPECT_EQ(sessions.back().replyText("sau:hassysop"), "No");
    }
    EXPECT_EQ(host_.stop(), 0);
    for (auto& session : sessions) {
        EXPECT_EQ(session.receive().type, protocol::MessageType::SessionShutdown);
        EXPECT_TRUE(session.waitForClose());
    }
    // Each newsreader, waiting for its next command, is told, and its connection ends.
    for (auto& reader : readers) {
        EXPECT_EQ(reader->line(), "400 The host is shutting down");
        EXPECT_EQ(reader->line(), std::nullopt) << "a newsreader's connection outlived the host";
    }
}
