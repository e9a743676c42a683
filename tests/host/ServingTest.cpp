// SPDX-License-Identifier: GPL-3.0-or-later
// The host keeps serving through hostile clients, limits connections, shuts down
// cleanly, traces commands without data, and keeps every confirmed write.
#include "HostTestSupport.h"

#include <gtest/gtest-spi.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace hosttest;
namespace fs = std::filesystem;

using HostServing = HostTest;

// The bystander logs in before the first bad frame and is asked again after each one, so a host
// that restarted or dropped everybody would be noticed.
TEST_F(HostServing, HostileInputEndsOnlyThatConnection)
{
    auto bystander = connect("reader");
    // The raw frames start with a four-byte length, lowest byte first, then a type byte and a
    // four-byte request id. The second has length 5, just type and id; the third has length 9,
    // which leaves four bytes for a string that claims 0xFFFFFFFF.
    const std::vector<protocol::Bytes> attacks = {
        {0xFF, 0xFF, 0xFF, 0x7F, 0x10, 0, 0, 0, 0},  // a length far beyond the limit
        {0x05, 0, 0, 0, 0x7E, 1, 0, 0, 0},  // an unknown message type
        {0x09, 0, 0, 0, 0x10, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF,
         0xFF},  // a string longer than its frame
        protocol::encodeFrame(protocol::encodeMessage(1, protocol::ReplyText{"host-only message"})),
        protocol::encodeFrame(protocol::encodeMessage(0, protocol::Hello{})),  // a second Hello
    };
    for (std::size_t i = 0; i < attacks.size(); ++i) {
        SCOPED_TRACE(i);
        // Each round needs a connection of its own, because the host is expected to close it.
        auto attacker = connect("editor");
        attacker.sendBytes(attacks[i]);
        EXPECT_TRUE(attacker.waitForClose());
        EXPECT_EQ(bystander.replyText("sau:hassysop"), "No");
    }
    // Before the handshake the limit is small: a huge Hello is refused too.
    auto early = host::BlockingClient::unixSocket(host_.socketPath());
    early.send(protocol::encodeMessage(
        0, protocol::Hello{protocol::kMagic, 1, std::string(8000, 'a'), ""}));
    EXPECT_TRUE(early.waitForClose());
    // A new login at the end shows that the host still accepts connections, not only that old ones
    // live on.
    EXPECT_EQ(connect("sysop").replyText("sau:hassysop"), "Sysop");
}

// One client sends all its requests without reading an answer; meanwhile another has to log in and
// be served. Only then are the answers drained and counted.
TEST_F(HostServing, AClientThatDoesNotReadHoldsUpOnlyItself)
{
    for (int i = 0; i < 3; ++i)
        post("editor", newArticleRecord("Listed " + std::to_string(i)));
    auto greedy = connect("reader");
    constexpr int kRequests = 30000;  // answers far beyond what the host buffers for one client
    protocol::Bytes requests;
    for (int i = 1; i <= kRequests; ++i)
        protocol::appendFrame(
            requests,
            protocol::encodeMessage(
                static_cast<std::uint32_t>(i),
                protocol::StreamRequest{"sau:article 000000000", "article", 999}));
    // Sending has its own thread because it may block once the host stops taking requests from a
    // client that does not read; on this thread the test would never reach the reading loop. The
    // thread borrows requests and greedy, so it has to be joined before they go. Until then one
    // thread only sends on greedy and the other only receives.
    std::thread sender([&] { greedy.sendBytes(requests); });
    EXPECT_EQ(connect("sysop").replyText("sau:hassysop"), "Sysop");
    // Every request is answered by one StreamEnd, however many articles come before it, so
    // counting the ends shows that no answer was lost.
    int ends = 0;
    while (ends < kRequests)
        if (greedy.receive().type == protocol::MessageType::StreamEnd)
            ++ends;
    sender.join();
    EXPECT_EQ(ends, kRequests);
}

// Limits low enough to reach in a few steps. They are set in prepare() because the host has to
// find them in host.conf when it starts.
class HostLimits : public HostTest {
protected:
    void prepare() override
    {
        setSetting("max_connections = 2");
        setSetting("max_plain_text_bytes = 10");
        setSetting("max_articles_per_account = 2");
    }
};

// With a limit of 2 the third article is refused and uses up no number, since editor2 then gets 3.
// Deleting article 1 frees a place for editor but not its number: the next one is 4.
TEST_F(HostLimits, AnAccountOwnsAtMostTheLimitOfLiveArticles)
{
    const auto bytes = protocol::encode(newArticleRecord("Mine"));
    const protocol::Bytes record(bytes.begin(), bytes.end());
    auto editor = connect("editor");
    EXPECT_EQ(editor.dataRecord("sau:newarticle", record), "Article added 00000001");
    EXPECT_EQ(editor.dataRecord("sau:newarticle", record), "Article added 00000002");
    EXPECT_EQ(editor.dataRecord("sau:newarticle", record), "Article limit reached");
    // The temporary connection ends with the statement. Together with editor it makes two, which
    // is all max_connections allows here.
    EXPECT_EQ(connect("editor2").dataRecord("sau:newarticle", record), "Article added 00000003");
    EXPECT_EQ(editor.replyText("sau:delarticle 1"), "Article deleted!");
    EXPECT_EQ(editor.dataRecord("sau:newarticle", record), "Article added 00000004");
}

// first and second stay open while third tries, so they hold both places. The sysop account gets
// no exception.
TEST_F(HostLimits, ConnectionAndBodyLimitsAreRefusedClearly)
{
    auto first = connect("reader");
    auto second = connect("editor");
    auto third = host::BlockingClient::unixSocket(host_.socketPath());
    const auto login = third.hello("sysop");
    EXPECT_FALSE(login.ok);
    EXPECT_EQ(login.refusal, "The host is serving too many connections; try again later.");

    const auto bytes = protocol::encode(newArticleRecord("Short"));
    ASSERT_EQ(second.dataRecord("sau:newarticle", {bytes.begin(), bytes.end()}),
              "Article added 00000001");
    // The limit is 10 bytes. "0123456789" fits exactly although 12 bytes are sent, so the closing
    // space and \xEC do not count towards it; one more character is refused.
    EXPECT_EQ(second.dataText("sau:newarticletext 1", "0123456789 \xEC"), "Text received");
    EXPECT_EQ(second.dataText("sau:newarticletext 1", "0123456789A \xEC"), "Too large");
}

// The client reads only after the host has stopped: the shutdown message is already waiting in its
// socket, ahead of the close.
TEST_F(HostServing, SigtermSendsSessionShutdownAndExitsCleanly)
{
    auto client = connect("reader");
    EXPECT_EQ(host_.stop(), 0);
    EXPECT_EQ(client.receive().type, protocol::MessageType::SessionShutdown);
    EXPECT_TRUE(client.waitForClose());
    EXPECT_FALSE(fs::exists(host_.socketPath()));
}

// An article, an attachment and a setting are each confirmed before the kill, so all three must be
// found by the host started afterwards.
TEST_F(HostServing, ConfirmedWritesSurviveAKill)
{
    auto survivor = newArticleRecord("Survivor");
    survivor.AttachedFile = "NOTE.TXT";
    const int n = post("editor", survivor);
    auto editor = connect("editor");
    ASSERT_EQ(editor.upload("sauf:articleul " + std::to_string(n), bytesOf("attached")).outcome,
              protocol::UploadOutcome::Stored);
    ASSERT_EQ(editor.dataText("saul:FILEDLG.I;fdlgupld", "C:\\DOCS"), "Setting saved");
    host_.kill();
    host_.start();  // a stale socket file is no obstacle
    auto again = connect("editor");
    const auto record = protocol::decodeArticleRecord(
        again.replyRecord("sau:articlehead " + std::to_string(n), 127));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Topic.trimmed(), "Survivor");
    EXPECT_EQ(textOf(again.download("sauf:articledl " + std::to_string(n)).content), "attached");
    EXPECT_EQ(again.replyText("saul:FILEDLG.I;fdlgupld"), "C:\\DOCS");
}

TEST_F(HostServing, TraceNamesCommandsButNeverDataOrPasswords)
{
    // The running host was started without a trace, so it is stopped and started again with one,
    // and the password is set in between.
    host_.stop();
    host_.setPassword("editor", "secret password");
    const std::string trace = host_.dataDir() + "/trace.log";
    host_.start("127.0.0.1:0", trace);
    const auto address = host_.tcpAddress();
    auto editor = host::BlockingClient::tcp(
        "127.0.0.1", static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1))));
    ASSERT_TRUE(editor.hello("editor", "secret password").ok);
    // This signs in over the Unix socket and gives no password, although the account now has one.
    const int n = post("editor", newArticleRecord("Traced"));
    EXPECT_EQ(editor.dataText("sau:newarticletext " + std::to_string(n), "BODY-TEXT \xEC"),
              "Text received");
    // The command carries a newline and then text shaped like a trace line of its own. It must
    // come out as one line with the newline turned into "?".
    EXPECT_EQ(editor.replyText("sau:forged\n2000-01-01T00:00:00Z sysop sau:delarticle 1"),
              "Unknown command");
    // Stopped before the file is read, so that the trace is complete.
    host_.stop();
    // It tells who read what: for its owner only.
    EXPECT_EQ(fs::status(trace).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    std::ifstream in(trace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // One line for each of the three commands sent since the restart; the logins add none.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(" editor sau:newarticle"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" editor sau:newarticletext " + std::to_string(n)), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("sau:forged?2000"), std::string::npos)
        << "a newline cannot forge a line";
    const std::string all = lines[0] + lines[1] + lines[2];
    EXPECT_EQ(all.find("BODY-TEXT"), std::string::npos);
    EXPECT_EQ(all.find("secret"), std::string::npos);
}

// The second process has to give up with status 1, and the first must go on answering.
TEST_F(HostServing, StartingTwiceOnOneDirectoryIsRefused)
{
    const auto second = host_.run({"serve"});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.errors.find("another host is already serving"), std::string::npos);
    EXPECT_EQ(connect("reader").replyText("sau:iseditor"), "No");
}

// A host killed in the middle of an upload leaves its temporary file behind; the
// next one to serve the directory removes it.
TEST_F(HostServing, AnUploadCutOffByAKillLeavesNoFileBehind)
{
    auto record = newArticleRecord("Half sent");
    record.AttachedFile = "HALF.BIN";
    const int n = post("editor", record);
    auto editor = connect("editor");
    // Begin and chunk carry the same request id, which ties them to one upload. It announces 1000
    // bytes and sends 10, so it is still open when the host is killed.
    const auto id = editor.nextRequestId();
    editor.send(protocol::encodeMessage(
        id, protocol::UploadBegin{"sauf:articleul " + std::to_string(n), 1000}));
    editor.send(protocol::encodeMessage(id, protocol::UploadChunk{bytesOf("first part")}));
    ASSERT_EQ(editor.replyText("sau:iseditor"), "Yes");  // the chunk before it has been taken
    // Lists the directory afresh on each call, so the same check serves before the kill and after
    // the restart. rfind with position 0 tests for a prefix.
    const auto unfinished = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(host_.dataDir() + "/attachments"))
            if (entry.path().filename().string().rfind(".incoming", 0) == 0)
                names.push_back(entry.path().string());
        return names;
    };
    ASSERT_EQ(unfinished().size(), 1u);
    host_.kill();
    host_.start();
    EXPECT_TRUE(unfinished().empty());
    auto again = connect("editor");
    // The article itself outlived the kill, but the half-sent file must not be offered as its
    // attachment.
    EXPECT_FALSE(again.download("sauf:articledl " + std::to_string(n)).complete);
}

namespace {

// A socket file no process listens on, as a killed host leaves it.
void makeStaleSocket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

std::string contentsOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// serve --socket takes over only a socket no host answers on; whatever else is
// at the path stays as it was, and serve says why it does not start.
TEST_F(HostServing, ServeRemovesNothingAtTheSocketPathButAStaleSocket)
{
    const fs::path dir = host_.dataDir();
    const fs::path other = dir / "elsewhere";
    fs::create_directory(other);
    std::ofstream(other / "file") << "a file";
    const std::string settings = contentsOf(dir / "host.conf");
    struct Case {
        const char* what;
        fs::path path;
        std::function<void(const fs::path&)> make;
        const char* refusal;
    };
    std::vector<Case> cases = {
        {"host.conf", dir / "host.conf", nullptr, "is not a socket"},
        {"a regular file", other / "file", nullptr, "is not a socket"},
        {"a directory", other / "dir", [](const fs::path& p) { fs::create_directory(p); },
         "is not a socket"},
        {"a symbolic link to a file", other / "link",
         [&](const fs::path& p) { fs::create_symlink(other / "file", p); }, "is not a socket"},
        {"a symbolic link to nothing", other / "dangling",
         [&](const fs::path& p) { fs::create_symlink(other / "missing", p); }, "is not a socket"},
        {"the socket of the host serving", host_.socketPath(), nullptr,
         "another host is already serving"},
    };
    if (host_.database().empty())
        cases.push_back({"the database", dir / "quillpost.db", nullptr, "is not a socket"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.make)
            c.make(c.path);
        const auto before = fs::symlink_status(c.path).type();
        const auto serve = host_.run({"serve", "--socket", c.path.string()});
        EXPECT_EQ(serve.status, 1);
        EXPECT_NE(serve.errors.find(c.refusal), std::string::npos) << serve.errors;
        EXPECT_EQ(serve.errors.find('\x1b'), std::string::npos);
        EXPECT_EQ(fs::symlink_status(c.path).type(), before);
    }
    if (host_.database().empty()) {  // the host writes it meanwhile: there, and whole
        EXPECT_FALSE(openStorage()->accounts().empty());
    }
    EXPECT_EQ(contentsOf(dir / "host.conf"), settings);
    EXPECT_EQ(contentsOf(other / "file"), "a file");
    EXPECT_EQ(connect("reader").replyText("sau:iseditor"), "No");

    // A killed host's socket is taken over, and removed again at the stop.
    host_.kill();
    ASSERT_TRUE(fs::is_socket(host_.socketPath()));
    host_.start();
    EXPECT_EQ(connect("reader").replyText("sau:iseditor"), "No");
    EXPECT_EQ(host_.stop(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(host_.socketPath())));

    makeStaleSocket(host_.socketPath());
    host_.start();
    EXPECT_EQ(connect("reader").replyText("sau:iseditor"), "No");
    // What took the socket's place while the host served is not the host's to remove.
    fs::rename(other / "file", host_.socketPath());
    EXPECT_EQ(host_.stop(), 0);
    EXPECT_EQ(contentsOf(host_.socketPath()), "a file");
}

// SIGTERM stops the host at every moment of its start, also while its threads
// start and before it serves, and its socket goes with it.
TEST(HostStopSignal, IsHeardAtEveryMomentOfTheStart)
{
    HostProcess host;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(QUILLPOST_HOST_BINARY, QUILLPOST_HOST_BINARY, "serve", "--data",
                    host.dataDir().c_str(), nullptr);
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
        // From at once to well after it serves, in steps of about 4 ms.
        std::this_thread::sleep_for(std::chrono::microseconds(4000 * round));
        ::kill(pid, SIGTERM);
        int status = 0;
        pid_t ended = 0;
        for (int wait = 0; wait < 6000 && ended == 0; ++wait) {  // at most a minute
            ended = ::waitpid(pid, &status, WNOHANG);
            if (ended == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ended == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            FAIL() << "the host went on serving after SIGTERM";
        }
        // Before the host has blocked it, SIGTERM ends the process as it ends any.
        EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                    (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM))
            << status;
        EXPECT_FALSE(fs::exists(fs::symlink_status(host.socketPath())));
    }
}

// A host that does not end on SIGTERM fails the test with its log and is
// killed, instead of holding the run.
TEST(HostProcessStop, AHostThatDoesNotEndIsKilledAndFailsTheTest)
{
    HostProcess host;
    host.start();
    // The socket accepts a moment before the host says it serves; a line it
    // logs before then is not yet that.
    for (int wait = 0;
         wait < 3000 && host.serveLog().find("quillpost-host: serving") == std::string::npos;
         ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const pid_t pid = host.pid();
    ::kill(pid, SIGSTOP);
    testing::TestPartResultArray failures;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        EXPECT_EQ(host.stop(std::chrono::seconds(1)), -1);
    }
    ASSERT_EQ(failures.size(), 1);
    const std::string message = failures.GetTestPartResult(0).message();
    EXPECT_NE(message.find("did not stop"), std::string::npos) << message;
    EXPECT_NE(message.find("quillpost-host: serving"), std::string::npos) << message;
    EXPECT_FALSE(host.running());
    EXPECT_EQ(::kill(pid, 0), -1);  // gone, and reaped
}
