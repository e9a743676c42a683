// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostTestSupport.h"

#include "RawSockets.h"
#include "host/service/DataDir.h"
#include "host/storage/PgDatabase.h"
#include "host/storage/SqlStorage.h"
#include "host/storage/SqliteDatabase.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace hosttest {

using protocol::ArticleRecord;

// Gives the host tests a fixture with a running host, helpers that change its files and storage
// from outside, and a small NNTP client. SetUp adds the accounts, calls prepare() and only then
// starts the host, so a subclass can change accounts or host.conf in time for the start. Most
// fixture helpers talk to the host through its Unix socket, while the storage helpers open the
// same data beside it. NewsClient buffers what it receives and hands it out by the line, and
// nntpMessageIds builds on it.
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

int HostTest::post(const std::string& author, const ArticleRecord& record)
{
    auto client = connect(author);
    const auto bytes = protocol::encode(record);
    const std::string reply = client.dataRecord("sau:newarticle", {bytes.begin(), bytes.end()});
    EXPECT_EQ(reply.substr(0, 13), "Article added") << reply;
    // The reply reads like "Article added 00000021": 13 characters of words, a space, then eight
    // digits from position 14, 22 in all. stoi reads base ten despite the leading zeros, giving
    // 21; a shorter reply, such as a refusal, gives 0.
    return reply.size() >= 22 ? std::stoi(reply.substr(14, 8)) : 0;
}

std::vector<protocol::ArticleListEntry>
HostTest::list(host::BlockingClient& client, const std::string& command, std::uint32_t limit)
{
    std::vector<protocol::ArticleListEntry> entries;
    for (const auto& item : client.stream(command, "article", limit)) {
        auto entry = protocol::decodeArticleListEntry(item);
        EXPECT_TRUE(entry) << "stream item of " << item.size() << " bytes";
        // An item that does not decode fails the test but is skipped, so the rest of the list is
        // still returned.
        if (entry)
            entries.push_back(*entry);
    }
    return entries;
}

void HostTest::rewriteRecord(int number, const std::function<void(ArticleRecord&)>& change)
{
    auto storage = openStorage();
    auto article = storage->article(static_cast<host::ArticleNumber>(number));
    // A failed ASSERT returns from this helper only; the calling test runs on with its failure
    // recorded.
    ASSERT_TRUE(article);
    change(article->record);
    ASSERT_TRUE(storage->updateRecord(article->record));
}

std::unique_ptr<host::SqlStorage> HostTest::openStorage()
{
    const host::DataDir dir(host_.dataDir());
    return dir.openStorage(dir.loadSettings().settings);
}

void HostTest::execSql(const std::string& script)
{
    // An empty database name means the host keeps its data in the SQLite file of its own
    // directory.
    if (host_.database().empty())
        host::SqliteDatabase(host_.dataDir() + "/quillpost.db", false).exec(script);
    else
        host::PgDatabase(host_.database()).exec(script);
}

void HostTest::setSetting(const std::string& line)
{
    // The temporary stream closes at the end of the statement, so the line is written out before
    // the caller starts or signals the host.
    std::ofstream(host_.dataDir() + "/host.conf", std::ios::app) << line << "\n";
}

bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        // The deadline is looked at only after the condition has failed, so the condition is tried
        // at least once, and a slow one can overrun the ten seconds.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

NewsClient::NewsClient(std::uint16_t port, const char* source)
    : fd_(rawsockets::connectLoopbackFrom(source, port))
{
    // The timeout bounds each recv, not a whole line; when it passes, recv fails and line()
    // returns nullopt.
    timeval timeout{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

NewsClient::~NewsClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<std::string> NewsClient::line()
{
    for (;;) {
        // One recv may bring several lines or part of one. From "200 hi\r\n20" this returns "200
        // hi" and keeps "20" in input_ for the next call.
        if (const auto end = input_.find("\r\n"); end != std::string::npos) {
            std::string out = input_.substr(0, end);
            input_.erase(0, end + 2);
            return out;
        }
        char buffer[4096];
        const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0)
            return std::nullopt;
        input_.append(buffer, static_cast<std::size_t>(n));
    }
}

bool NewsClient::send(const std::string& text)
{
    const std::string sent = text + "\r\n";
    // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would end the whole
    // test program. A partial write counts as failure too.
    return ::send(fd_, sent.data(), sent.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(sent.size());
}

std::string NewsClient::command(const std::string& text)
{
    if (!send(text))
        return {};
    return line().value_or("");
}

std::size_t NewsClient::block()
{
    std::size_t lines = 0;
    for (auto next = line(); next && *next != "."; next = line())
        ++lines;
    return lines;
}

std::uint16_t nntpPort(const HostProcess& host)
{
    const std::string mark = "NNTP on 127.0.0.1:";
    for (int attempt = 0; attempt < 500; ++attempt) {
        const auto log = host.serveLog();
        // Polls for at most 500 × 10 ms, about five seconds. stoi stops at the first character
        // that is no digit, so the log text after the port does not matter.
        if (const auto at = log.find(mark); at != std::string::npos)
            return static_cast<std::uint16_t>(std::stoi(log.substr(at + mark.size())));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

void serveNntp(const HostProcess& host)
{
    // Port 0 lets the system choose a free port, which nntpPort() later reads from the log.
    std::ofstream(host.dataDir() + "/host.conf", std::ios::app)
        << "nntp_listen = 127.0.0.1:0\nnntp_anonymous_reading = yes\n";
}

std::vector<std::string> nntpMessageIds(const HostProcess& host, const std::string& account,
                                        const std::string& password)
{
    NewsClient client(nntpPort(host));
    // Left unread, the greeting would be taken for the answer to the first command, and each later
    // answer would be one behind.
    client.line();  // the greeting
    if (!account.empty()) {
        client.command("AUTHINFO USER " + account);
        client.command("AUTHINFO PASS " + password);
    }
    std::vector<std::string> ids;
    // Only status 230 is followed by a list; after another answer, waiting for lines would run
    // into the read timeout.
    if (client.command("NEWNEWS * 19700101 000000 GMT").rfind("230", 0) != 0)
        return ids;
    for (auto next = client.line(); next && *next != "."; next = client.line())
        ids.push_back(*next);
    return ids;
}

void beginUpload(host::BlockingClient& client, std::uint32_t id, const std::string& command,
                 std::uint64_t size, bool background)
{
    if (background)
        client.send(protocol::encodeMessage(id, protocol::UploadBegin{command, size}));
    else
        client.send(protocol::encodeMessage(id, protocol::FileUploadBegin{command, size}));
}

void expectUploadRefused(const protocol::Frame& answer, bool background, const std::string& words)
{
    if (background) {
        const auto result = protocol::decodeMessage<protocol::UploadResult>(answer);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->outcome, protocol::UploadOutcome::Refused);
        EXPECT_EQ(result->reply, words);
    } else {
        // ReplyText carries no outcome, so the words alone show the refusal.
        const auto reply = protocol::decodeMessage<protocol::ReplyText>(answer);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->text, words);
    }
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
