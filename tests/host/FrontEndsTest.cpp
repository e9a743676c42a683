// SPDX-License-Identifier: GPL-3.0-or-later
// Several `serve` front-ends on one PostgreSQL database: what one does the others
// see, numbers never given twice, and the database going away and coming back.
#include "HostTestSupport.h"
#include "PostgresServer.h"
#include "host/storage/PgDatabase.h"

#include <sysexits.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

using namespace hosttest;

namespace {

using protocol::ArticleListEntry;

host::BlockingClient signIn(const HostProcess& host, const std::string& account)
{
    auto client = host::BlockingClient::unixSocket(host.socketPath());
    const auto login = client.hello(account);
    EXPECT_TRUE(login.ok) << login.refusal;
    return client;
}

std::vector<ArticleListEntry> listOf(host::BlockingClient& client,
                                     const std::string& command = "sau:article 000000000")
{
    std::vector<ArticleListEntry> out;
    for (const auto& item : client.stream(command, "article", 999))
        if (auto entry = protocol::decodeArticleListEntry(item))
            out.push_back(*entry);
    return out;
}

protocol::Bytes recordBytes(const protocol::ArticleRecord& record)
{
    const auto bytes = protocol::encode(record);
    return {bytes.begin(), bytes.end()};
}

int numberIn(const std::string& added)
{
    return added.rfind("Article added", 0) == 0 ? std::stoi(added.substr(14, 8)) : 0;
}

}  // namespace

class HostFrontEnds : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto database = PostgresServer::shared().createDatabase();
        first_ = std::make_unique<HostProcess>(HostProcess::Contents::Empty, database);
        first_->addUser("sysop", true, true);
        first_->addUser("editor", true, false, "MEMBERS", {"NEWS"});
        first_->addUser("editor2", true, false);
        first_->addUser("reader", false, false, "GUESTS", {"NEWS"});
        second_ = std::make_unique<HostProcess>(HostProcess::Contents::Empty, database);
        first_->start();
        second_->start();
    }

    std::unique_ptr<HostProcess> first_;
    std::unique_ptr<HostProcess> second_;
};

TEST_F(HostFrontEnds, ChangesThroughOneAreSeenThroughTheOther)
{
    auto editor = signIn(*first_, "editor");
    auto reader = signIn(*second_, "reader");
    EXPECT_TRUE(listOf(reader).empty());  // now cached on the second front-end

    const int number =
        numberIn(editor.dataRecord("sau:newarticle", recordBytes(newArticleRecord("First"))));
    ASSERT_EQ(number, 1);
    EXPECT_TRUE(eventually([&] {
        const auto list = listOf(reader);
        return list.size() == 1 && list[0].Topic.trimmed() == "First";
    }));

    auto changed = newArticleRecord("Changed");
    changed.Number = static_cast<std::int16_t>(number);
    ASSERT_EQ(editor.dataRecord("sau:articlemodify", recordBytes(changed)), "Article updated");
    EXPECT_TRUE(eventually([&] {
        const auto list = listOf(reader);
        return list.size() == 1 && list[0].Topic.trimmed() == "Changed";
    }));

    ASSERT_EQ(editor.replyText("sau:delarticle 1"), "Article deleted!");
    EXPECT_TRUE(eventually([&] { return listOf(reader).empty(); }));
    EXPECT_EQ(reader.replyText("sau:articletext 1"), std::string(1, '\xEC') + "No such article");
}

// A newsreader may switch front-ends: each names an article by the same message-id.
TEST(HostFrontEndsForNewsreaders, EveryFrontEndGivesAnArticleTheSameMessageId)
{
    const auto database = PostgresServer::shared().createDatabase();
    HostProcess first(HostProcess::Contents::Empty, database);
    first.addUser("sysop", true, true);
    HostProcess second(HostProcess::Contents::Empty, database);
    for (const auto* host : {&first, &second})
        serveNntp(*host);
    first.start();
    second.start();
    const int number = first.addArticle("sysop", newArticleRecord("For everyone"), {}, "Text");
    const auto ids = nntpMessageIds(first);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].rfind("<" + std::to_string(number) + ".", 0), 0u) << ids[0];
    EXPECT_EQ(nntpMessageIds(second), ids);
    NewsClient reader(nntpPort(second));
    reader.line();  // the greeting
    EXPECT_EQ(reader.command("ARTICLE " + ids[0]).rfind("220 0 " + ids[0], 0), 0u);
}

TEST_F(HostFrontEnds, UnreadStateAndSettingsAreShared)
{
    auto editor = signIn(*first_, "editor");
    const int number =
        numberIn(editor.dataRecord("sau:newarticle", recordBytes(newArticleRecord("News"))));
    ASSERT_GT(number, 0);
    ASSERT_EQ(editor.dataText("sau:newarticletext " + std::to_string(number), "Body \xEC"),
              "Text received");

    auto readerHere = signIn(*first_, "reader");
    auto readerThere = signIn(*second_, "reader");
    ASSERT_EQ(listOf(readerThere).at(0).IsNew, -1);
    EXPECT_EQ(readerHere.replyText("sau:articletext " + std::to_string(number)), "Body");
    EXPECT_TRUE(eventually([&] { return listOf(readerThere).at(0).IsNew == 0; }));

    const protocol::Bytes placement = bytesOf(std::string(33, '\x07'));
    ASSERT_EQ(readerHere.dataRecord("saul:HOSTCLI.R;Main", placement), "Setting saved");
    EXPECT_EQ(readerThere.replyRecord("saul:HOSTCLI.R;Main", 33), placement);
    ASSERT_EQ(readerThere.dataText("saul:DIR;Open", "C:\\NOTES"), "Setting saved");
    EXPECT_EQ(readerHere.replyText("saul:DIR;Open"), "C:\\NOTES");
}

TEST_F(HostFrontEnds, FilesGoUpThroughOneAndComeDownThroughTheOther)
{
    auto editor = signIn(*first_, "editor");
    auto record = newArticleRecord("With a file");
    record.AttachedFile = "DATA.BIN";
    const int number = numberIn(editor.dataRecord("sau:newarticle", recordBytes(record)));
    ASSERT_GT(number, 0);
    // Larger than a chunk of the database, and every byte value.
    protocol::Bytes file(700 * 1024);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
    const std::string n = std::to_string(number);
    ASSERT_EQ(editor.uploadFile("sauf:articleul " + n, file), "Upload successful");
    const protocol::Bytes rtf = bytesOf("{\\rtf1\\ansi Shared body\\par}");
    ASSERT_EQ(editor.uploadFile("sauf:articlertf " + n, rtf), "Upload successful");

    auto reader = signIn(*second_, "reader");
    const auto attachment = reader.download("sauf:articledl " + n);
    ASSERT_TRUE(attachment.complete) << attachment.reply;
    EXPECT_EQ(attachment.content, file);
    const auto body = reader.download("sauf:getarticlertf " + n);
    ASSERT_TRUE(body.complete) << body.reply;
    EXPECT_EQ(body.content, rtf);

    ASSERT_EQ(editor.replyText("sau:detachfile " + n), "File detached");
    // The other front-end hears of the change through the database's notification.
    EXPECT_TRUE(
        eventually([&] { return reader.download("sauf:articledl " + n).reply == "No such file"; }));
}

// An operator's command on one front-end's directory reaches the sessions of
// every front-end through the database's notification.
TEST_F(HostFrontEnds, AnAccountsChangeReachesItsSessionsOnEveryFrontEnd)
{
    auto here = signIn(*first_, "editor");
    auto there = signIn(*second_, "editor");
    ASSERT_EQ(there.replyText("sau:iseditor"), "Yes");
    ASSERT_EQ(first_->run({"user", "set", "editor", "--no-editor"}).status, 0);
    EXPECT_TRUE(eventually([&] { return there.replyText("sau:iseditor") == "No"; }));
    EXPECT_EQ(there.dataRecord("sau:newarticle", recordBytes(newArticleRecord("Refused"))),
              "Access denied");
    EXPECT_TRUE(eventually([&] { return here.replyText("sau:iseditor") == "No"; }));

    ASSERT_EQ(first_->run({"user", "delete", "editor"}).status, 0);
    for (auto* session : {&here, &there}) {
        EXPECT_TRUE(eventually([&] {
            const auto id = session->nextRequestId();
            session->send(protocol::encodeMessage(id, protocol::ReplyTextRequest{"sau:iseditor"}));
            return session->receiveFor(id).type == protocol::MessageType::SessionShutdown;
        }));
        EXPECT_TRUE(session->waitForClose());
    }
}

TEST_F(HostFrontEnds, AnArticleKeptByOneIsNeverOlderThanAChangeThroughTheOther)
{
    auto editor = signIn(*first_, "editor");
    const int number =
        numberIn(editor.dataRecord("sau:newarticle", recordBytes(newArticleRecord("Before"))));
    ASSERT_GT(number, 0);
    const std::string n = std::to_string(number);
    ASSERT_EQ(editor.dataText("sau:newarticletext " + n, "Old body \xEC"), "Text received");
    ASSERT_EQ(editor.uploadFile("sauf:articlertf " + n, bytesOf("{\\rtf1 old}")),
              "Upload successful");

    auto reader = signIn(*second_, "reader");
    const auto topic = [&] {
        const auto record =
            protocol::decodeArticleRecord(reader.replyRecord("sau:articlehead " + n, 127));
        return record ? record->Topic.trimmed() : std::string();
    };
    const auto body = [&] { return reader.replyText("sau:articletext " + n); };
    const auto richText = [&] { return reader.download("sauf:getarticlertf " + n).content; };
    // Fetched through the second front-end, so kept in its memory.
    ASSERT_EQ(topic(), "Before");
    ASSERT_EQ(body(), "Old body");
    ASSERT_EQ(richText(), bytesOf("{\\rtf1 old}"));

    auto changed = newArticleRecord("After");
    changed.Number = static_cast<std::int16_t>(number);
    ASSERT_EQ(editor.dataRecord("sau:articlemodify", recordBytes(changed)), "Article updated");
    EXPECT_TRUE(eventually([&] { return topic() == "After"; }));
    ASSERT_EQ(editor.dataText("sau:newarticletext " + n, "New body \xEC"), "Text received");
    EXPECT_TRUE(eventually([&] { return body() == "New body"; }));
    ASSERT_EQ(editor.uploadFile("sauf:articlertf " + n, bytesOf("{\\rtf1 new}")),
              "Upload successful");
    EXPECT_TRUE(eventually([&] { return richText() == bytesOf("{\\rtf1 new}"); }));
    ASSERT_EQ(editor.replyText("sau:delarticle " + n), "Article deleted!");
    EXPECT_TRUE(eventually([&] { return body() == std::string(1, '\xEC') + "No such article"; }));
}

TEST_F(HostFrontEnds, CreatingThroughBothAtOnceGivesEveryNumberOnce)
{
    constexpr int kEach = 25;
    std::vector<int> numbers[2];
    std::thread writers[2];
    for (int side = 0; side < 2; ++side)
        writers[side] = std::thread([&, side] {
            auto client = signIn(side == 0 ? *first_ : *second_, side == 0 ? "editor" : "editor2");
            for (int i = 0; i < kEach; ++i)
                numbers[side].push_back(numberIn(client.dataRecord(
                    "sau:newarticle", recordBytes(newArticleRecord("Race " + std::to_string(i))))));
        });
    for (auto& writer : writers)
        writer.join();
    std::set<int> all(numbers[0].begin(), numbers[0].end());
    all.insert(numbers[1].begin(), numbers[1].end());
    EXPECT_EQ(all.size(), 2u * kEach);
    EXPECT_EQ(all.count(0), 0u);
    auto sysop = signIn(*second_, "sysop");
    EXPECT_EQ(listOf(sysop, "sau:dmarticle 000000000").size(), 2u * kEach);
}

TEST_F(HostFrontEnds, AKilledFrontEndLosesNothingItConfirmedAndTheOtherServesOn)
{
    std::vector<int> confirmed;
    std::atomic<int> count{0};
    std::thread writer([&] {
        try {
            auto editor = signIn(*first_, "editor");
            for (int i = 0; i < 500; ++i) {
                const int number = numberIn(editor.dataRecord(
                    "sau:newarticle", recordBytes(newArticleRecord("Saved " + std::to_string(i)))));
                if (number == 0)
                    break;
                confirmed.push_back(number);
                ++count;
            }
        } catch (const host::ClientError&) {
            // the front-end is gone: what it confirmed is what counts
        }
    });
    ASSERT_TRUE(eventually([&] { return count >= 10; }));
    first_->kill();
    writer.join();

    auto sysop = signIn(*second_, "sysop");
    std::set<int> listed;
    for (const auto& entry : listOf(sysop, "sau:dmarticle 000000000"))
        listed.insert(entry.Number);
    for (int number : confirmed)
        EXPECT_EQ(listed.count(number), 1u) << number;
    auto editor2 = signIn(*second_, "editor2");
    EXPECT_GT(numberIn(editor2.dataRecord("sau:newarticle",
                                          recordBytes(newArticleRecord("Still served")))),
              0);
}

TEST(HostDatabase, ARestartWhileServingFailsRequestsThenServesAgain)
{
    PostgresServer server;  // its own, as this one goes down
    HostProcess host(HostProcess::Contents::Empty, server.createDatabase());
    host.addUser("editor", true, false, "MEMBERS");
    host.start();
    auto editor = signIn(host, "editor");
    ASSERT_EQ(editor.replyText("sau:classlist"), "MEMBERS");

    server.stop();
    EXPECT_EQ(editor.replyText("sau:classlist"), "Host storage error");
    EXPECT_EQ(editor.dataRecord("sau:newarticle", recordBytes(newArticleRecord("Lost"))),
              "Host storage error");
    EXPECT_TRUE(listOf(editor).empty());
    auto latecomer = host::BlockingClient::unixSocket(host.socketPath());
    const auto refused = latecomer.hello("editor");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.refusal, "The host cannot reach its database; try again later.");

    server.start();
    EXPECT_TRUE(eventually([&] { return editor.replyText("sau:classlist") == "MEMBERS"; }));
    EXPECT_EQ(numberIn(editor.dataRecord("sau:newarticle",
                                         recordBytes(newArticleRecord("After the restart")))),
              1);
    EXPECT_EQ(listOf(editor).size(), 1u);
    EXPECT_EQ(signIn(host, "editor").replyText("sau:iseditor"), "Yes");
}

TEST(HostDatabase, ADatabaseDownAtStartIsNamedAndNoPasswordIsEverTaken)
{
    PostgresServer server;
    const auto database = server.createDatabase();
    HostProcess host(HostProcess::Contents::Empty, database);
    server.stop();
    const auto serve = host.run({"serve"});
    EXPECT_EQ(serve.status, 1);
    EXPECT_NE(serve.errors.find("cannot connect to the database " + database), std::string::npos)
        << serve.errors;

    const auto init = host.run({"init", "--database", "host=/x password=pw"});
    EXPECT_EQ(init.status, EX_CANTCREAT);
    EXPECT_NE(init.errors.find("PGPASSFILE"), std::string::npos) << init.errors;
    EXPECT_EQ(init.errors.find("pw"), std::string::npos) << init.errors;

    struct Case {
        const char* connection;
        const char* shown;
    };
    const Case cases[] = {
        {"postgresql://anna:secret@db.example/board", "postgresql://anna@db.example/board"},
        {"postgres://anna@db.example/board?password=secret&sslmode=require",
         "postgres://anna@db.example/board?sslmode=require"},
        {"host=/run/pg password=secret dbname=board", "host=/run/pg dbname=board"},
        {"password='a secret' host=db", "host=db"},
        {"host=db dbname=board", "host=db dbname=board"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::redactedConnection(c.connection), c.shown) << c.connection;
}
