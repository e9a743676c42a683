/*
 * Seeds a set of accounts, starts a host process for each test and gives the tests two ways to
 * reach it. One goes through the protocol as a client would, with a login on the Unix socket and
 * replies checked as they come in. The other goes past the host, to its data directory, its
 * settings file or its database. Both start from host_, whose socket path, data directory and
 * database name decide what they reach, so the client helpers need the host to be running while
 * the others only need its directory or database.
 */
#include "HostTestSupport.h"

#include "host/DataDir.h"
#include "host/PgDatabase.h"
#include "host/SqlStorage.h"
#include "host/SqliteDatabase.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace hosttest {

using protocol::ArticleRecord;

// The accounts come before prepare() so that an override can change them, and start() comes last
// so that the process starts with whatever prepare() wrote.
void HostTest::SetUp()
{
    host_.addUser("sysop", true, true, "STAFF", {"BOARD"});
    host_.addUser("editor", true, false, "MEMBERS", {"NEWS"});
    host_.addUser("editor2", true, false);
    host_.addUser("reader", false, false, "GUESTS", {"NEWS"});
    host_.addUser("guest");
    prepare();
    host_.start();
}

host::BlockingClient HostTest::connect(const std::string& account)
{
    auto client = host::BlockingClient::unixSocket(host_.socketPath());
    const auto login = client.hello(account);
    EXPECT_TRUE(login.ok) << login.refusal;
    return client;
}

// The number is cut out of the reply by position: "Article added " is 14 characters and eight
// digits follow, so "Article added 00000021" has 22 and gives 21. A shorter reply, such as a
// refusal, fails the expectation and returns 0.
int HostTest::post(const std::string& author, const ArticleRecord& record)
{
    auto client = connect(author);
    const auto bytes = protocol::encode(record);
    const std::string reply = client.dataRecord("sau:newarticle", {bytes.begin(), bytes.end()});
    EXPECT_EQ(reply.substr(0, 13), "Article added") << reply;
    return reply.size() >= 22 ? std::stoi(reply.substr(14, 8)) : 0;
}

// An item that does not decode fails the test but is left out, so the entries after it are still
// returned.
std::vector<protocol::ArticleListEntry>
HostTest::list(host::BlockingClient& client, const std::string& command, std::uint32_t limit)
{
    std::vector<protocol::ArticleListEntry> entries;
    for (const auto& item : client.stream(command, "article", limit)) {
        auto entry = protocol::decodeArticleListEntry(item);
        EXPECT_TRUE(entry) << "stream item of " << item.size() << " bytes";
        if (entry)
            entries.push_back(*entry);
    }
    return entries;
}

// The record alone is handed back to the storage, so change must leave its Number as it is. A
// failed ASSERT leaves only this helper; the calling test runs on.
void HostTest::rewriteRecord(int number, const std::function<void(ArticleRecord&)>& change)
{
    auto storage = openStorage();
    auto article = storage->article(static_cast<host::ArticleNumber>(number));
    ASSERT_TRUE(article);
    change(article->record);
    ASSERT_TRUE(storage->updateRecord(article->record));
}

std::unique_ptr<host::SqlStorage> HostTest::openStorage()
{
    const host::DataDir dir(host_.dataDir());
    return dir.openStorage(dir.loadSettings().settings);
}

// An empty database name means the host keeps its data in the SQLite file of its directory;
// otherwise the name is the PostgreSQL connection.
void HostTest::execSql(const std::string& script)
{
    if (host_.database().empty())
        host::SqliteDatabase(host_.dataDir() + "/quillpost.db", false).exec(script);
    else
        host::PgDatabase(host_.database()).exec(script);
}

void HostTest::setSetting(const std::string& line)
{
    std::ofstream(host_.dataDir() + "/host.conf", std::ios::app) << line << "\n";
}

// The condition is tried before the clock is looked at, so it runs at least once, and a slow
// condition can stretch the wait past the deadline.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

protocol::Bytes bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}
std::string textOf(const protocol::Bytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

}  // namespace hosttest
