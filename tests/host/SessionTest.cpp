// SPDX-License-Identifier: GPL-3.0-or-later
// One session of the host's own protocol driven directly over a socket pair, on
// a real host state (storage on a temporary directory, the I/O threads, the
// password checks) without listeners: what it does with frames that break the
// protocol, with requests before its sign-in, with the sign-in itself and with
// the account it runs as, frame by frame.
#include "host/serve/Session.h"

#include "host/net/Passwords.h"
#include "host/serve/Host.h"
#include "host/serve/IoPool.h"
#include "host/serve/Limits.h"
#include "host/service/DataDir.h"
#include "host/storage/Storage.h"
#include "protocol/CommandText.h"
#include "protocol/Messages.h"

#include <gtest/gtest.h>

#include <asio/post.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace host;
using namespace host::serving;
using protocol::MessageType;

namespace {

constexpr const char* kPassword = "correct horse";

// The client's end of a session's socket pair: frames written whole, frames read
// as they come, each wait bounded.
class Client {
public:
    explicit Client(int fd) : fd_(fd) { }
    Client(Client&& other) noexcept : fd_(std::exchange(other.fd_, -1)) { }
    ~Client()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    void send(const protocol::Bytes& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;  // the session has closed: what is left is not read
            sent += static_cast<std::size_t>(n);
        }
    }
    template <class Message>
    void send(std::uint32_t id, const Message& message)
    {
        send(protocol::encodeFrame(protocol::encodeMessage(id, message)));
    }
    void closeSending() { ::shutdown(fd_, SHUT_WR); }

    // The next frame; nothing once the session has closed the connection (or,
    // failing the test, has sent nothing within the deadline).
    std::optional<protocol::Frame> receive()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (true) {
            auto next = decoder_.next();
            if (!next) {
                ADD_FAILURE() << "the session sent a malformed frame";
                return std::nullopt;
            }
            if (next->has_value())
                return std::move(**next);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd poll{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&poll, 1, static_cast<int>(left.count())) != 1) {
                ADD_FAILURE() << "the session neither answered nor closed";
                return std::nullopt;
            }
            std::uint8_t buffer[16 * 1024];
            const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return std::nullopt;  // closed (or reset)
            decoder_.feed(std::span(buffer, static_cast<std::size_t>(n)));
        }
    }
    template <class Message>
    std::optional<Message> receiveAs()
    {
        auto frame = receive();
        if (!frame || frame->type != Message::kType)
            return std::nullopt;
        auto message = protocol::decodeMessage<Message>(*frame);
        return message ? std::optional<Message>(std::move(*message)) : std::nullopt;
    }
    // The session closed the connection without a word more.
    bool closedSilently()
    {
        const auto frame = receive();
        EXPECT_FALSE(frame) << "got a frame of type " << static_cast<int>(frame->type);
        return !frame;
    }

private:
    int fd_;
    protocol::FrameDecoder decoder_;
};

class ServeSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hash_ = new std::string(hashPassword(kPassword).value()); }
    static void TearDownTestSuite() { delete hash_; }

    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "serve-session-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        root_ = pattern;
        const DataDir dir(root_);
        ASSERT_EQ(dir.initialise(), std::nullopt);
        const auto loaded = dir.loadSettings();
        ASSERT_EQ(loaded.error, "");
        host_ = std::make_unique<Host>(pool_, control_, dir, loaded.settings,
                                       limitsWithinDescriptors(loaded.settings));
        for (const char* name : {"editor", "reader"})
            ASSERT_TRUE(host_->storage->addAccount(
                Account{name, *hash_, name[0] == 'e', false, {}, {}, {}}));
        pool_.start();
    }
    void TearDown() override
    {
        // As serve() stops: the threads first, then what their contexts hold.
        pool_.stop();
        pool_.join();
        if (host_)
            host_->passwordChecks.join();
        pool_.clear();
        host_.reset();
        fs::remove_all(root_);
    }

    // A session over a socket pair for a peer signing in with a password, as over
    // TCP; the test holds the other end.
    Client open()
    {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        auto ticket = std::shared_ptr<Admission::Ticket>(
            host_->admission->admit(Admission::Transport::Tcp, "192.0.2.1"));
        EXPECT_TRUE(ticket);
        auto executor = pool_.next();
        asio::post(executor, [this, executor, fd = fds[0], ticket] {
            asio::local::stream_protocol::socket socket(executor);
            socket.assign(asio::local::stream_protocol(), fd);
            startSession(*host_, std::move(socket), Peer{false, 0, "192.0.2.1"}, ticket);
        });
        return Client(fds[1]);
    }
    Client signedIn(const std::string& account)
    {
        Client client = open();
        client.send(
            0, protocol::Hello{protocol::kMagic, protocol::kProtocolVersion, account, kPassword});
        const auto welcome = client.receiveAs<protocol::Welcome>();
        EXPECT_TRUE(welcome);
        return client;
    }
    // The session still answers: a ping gets its pong.
    static bool answers(Client& client, std::uint32_t id = 7)
    {
        client.send(id, protocol::Ping{});
        const auto frame = client.receive();
        return frame && frame->type == MessageType::Pong && frame->requestId == id;
    }

    static std::string* hash_;
    fs::path root_;
    IoPool pool_{2};
    asio::io_context control_{1};
    std::unique_ptr<Host> host_;
};

std::string* ServeSession::hash_ = nullptr;

template <class Message>
protocol::Bytes frameOf(std::uint32_t id, const Message& message)
{
    return protocol::encodeFrame(protocol::encodeMessage(id, message));
}

// The raw frame: a length, a type and a request id, then the body as given.
protocol::Bytes rawFrame(std::uint8_t type, const protocol::Bytes& body, std::uint32_t length = 0)
{
    protocol::Bytes frame;
    const std::uint32_t size = length ? length : static_cast<std::uint32_t>(body.size() + 5);
    for (int shift = 0; shift < 32; shift += 8)
        frame.push_back(static_cast<std::uint8_t>(size >> shift));
    frame.push_back(type);
    frame.insert(frame.end(), {1, 0, 0, 0});
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

}  // namespace

// Before its Hello a client has no session to ask anything of: any other
// frame, even a ping, closes the connection without an answer.
TEST_F(ServeSession, ARequestBeforeTheSignInEndsTheConnectionUnanswered)
{
    const std::vector<std::pair<const char*, protocol::Bytes>> cases = {
        {"ping", frameOf(1, protocol::Ping{})},
        {"reply text", frameOf(1, protocol::ReplyTextRequest{"sau:iseditor"})},
        {"download", frameOf(1, protocol::DownloadRequest{"sauf:getarticlertf 1"})},
        {"upload chunk", frameOf(1, protocol::UploadChunk{{1, 2, 3}})},
    };
    for (const auto& [name, frame] : cases) {
        SCOPED_TRACE(name);
        Client client = open();
        client.send(frame);
        client.send(
            0, protocol::Hello{protocol::kMagic, protocol::kProtocolVersion, "reader", kPassword});
        EXPECT_TRUE(client.closedSilently());
    }
}

// A frame that breaks the protocol ends its own connection, without an answer,
// and no other: the next session is served as before.
TEST_F(ServeSession, AFrameThatBreaksTheProtocolEndsItsConnectionOnly)
{
    const std::string longCommand = "sau:iseditor " + std::string(kMaxCommandBytes, 'x');
    const std::vector<std::pair<const char*, protocol::Bytes>> cases = {
        {"over the frame limit",
         rawFrame(static_cast<std::uint8_t>(MessageType::Ping), {}, protocol::kMaxFrameSize + 1)},
        {"too short for its header", rawFrame(static_cast<std::uint8_t>(MessageType::Ping), {}, 2)},
        {"an unknown type", rawFrame(0xEE, {})},
        {"a second Hello",
         frameOf(
             1,
             protocol::Hello{protocol::kMagic, protocol::kProtocolVersion, "reader", kPassword})},
        {"a message only the host sends",
         frameOf(1, protocol::Welcome{protocol::kProtocolVersion, "reader"})},
        {"a body cut short",
         rawFrame(static_cast<std::uint8_t>(MessageType::ReplyTextRequest), {200, 0, 0, 0, 'x'})},
        {"a command over the command limit", frameOf(1, protocol::ReplyTextRequest{longCommand})},
    };
    for (const auto& [name, frame] : cases) {
        SCOPED_TRACE(name);
        Client broken = signedIn("reader");
        Client other = signedIn("editor");
        broken.send(frame);
        EXPECT_TRUE(broken.closedSilently());
        EXPECT_TRUE(answers(other));
    }
}

// Before the handshake a frame may be 4 KiB; once signed in, a mebibyte.
TEST_F(ServeSession, TheFrameLimitGrowsOnlyOnceSignedIn)
{
    const std::string padding(kHandshakeFrameLimit, 'p');
    Client early = open();
    early.send(0,
               protocol::Hello{protocol::kMagic, protocol::kProtocolVersion, "reader",
                               std::string(kPassword) + padding});
    EXPECT_TRUE(early.closedSilently());

    // A chunk of no upload is dropped without a word: read, not a broken frame.
    Client late = signedIn("reader");
    late.send(2, protocol::UploadChunk{protocol::Bytes(kHandshakeFrameLimit, 'c')});
    EXPECT_TRUE(answers(late));
}

// The Hello decides: a client of another protocol or version is told why, an
// unknown account or a wrong password gets one answer for both, and each is
// closed after its refusal; the right password is welcomed under the account's
// name as stored.
TEST_F(ServeSession, TheHelloIsRefusedWithItsReasonOrWelcomed)
{
    struct Case {
        const char* name;
        protocol::Hello hello;
        std::optional<std::string> refusal;  // none: welcomed
    };
    const std::vector<Case> cases = {
        {"another protocol",
         {0x12345678, protocol::kProtocolVersion, "reader", kPassword},
         "This is a Quillpost host; the client speaks another protocol."},
        {"another version",
         {protocol::kMagic, protocol::kProtocolVersion + 1, "reader", kPassword},
         "Protocol version " + std::to_string(protocol::kProtocolVersion + 1) +
             " is not supported; this host speaks version " +
             std::to_string(protocol::kProtocolVersion) + "."},
        {"a wrong password",
         {protocol::kMagic, protocol::kProtocolVersion, "reader", "wrong"},
         kWrongPassword},
        {"an unknown account",
         {protocol::kMagic, protocol::kProtocolVersion, "nobody", kPassword},
         kWrongPassword},
        {"the right password, in other letters",
         {protocol::kMagic, protocol::kProtocolVersion, "READER", kPassword},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Client client = open();
        client.send(0, c.hello);
        if (c.refusal) {
            const auto refused = client.receiveAs<protocol::Refused>();
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->reason, *c.refusal);
            EXPECT_TRUE(client.closedSilently());
        } else {
            const auto welcome = client.receiveAs<protocol::Welcome>();
            ASSERT_TRUE(welcome);
            EXPECT_EQ(welcome->account, "reader");
            EXPECT_TRUE(answers(client));
        }
    }
}

// A session runs as its account stands in the storage: a role given meanwhile
// holds from its next request on, and once the account is gone or its password
// has changed the session is told it ends and is closed, instead of being
// refused request by request.
TEST_F(ServeSession, TheAccountIsReadAgainAfterAChangeAndEndsTheSessionWhenGone)
{
    Client reader = signedIn("reader");
    reader.send(1, protocol::ReplyTextRequest{"sau:iseditor"});
    EXPECT_EQ(reader.receiveAs<protocol::ReplyText>()->text, "No");
    ASSERT_TRUE(host_->storage->updateAccount("reader",
                                              Account{"reader", *hash_, true, false, {}, {}, {}}));
    reader.send(2, protocol::ReplyTextRequest{"sau:iseditor"});
    EXPECT_EQ(reader.receiveAs<protocol::ReplyText>()->text, "Yes");

    Client editor = signedIn("editor");
    ASSERT_TRUE(host_->storage->deleteAccount("reader"));
    ASSERT_TRUE(host_->storage->setPasswordHash("editor", hashPassword("another").value()));
    for (Client* client : {&reader, &editor}) {
        client->send(3, protocol::ReplyTextRequest{"sau:iseditor"});
        const auto frame = client->receive();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->type, MessageType::SessionShutdown);
        EXPECT_TRUE(client->closedSilently());
    }
}

// A client that has closed its sending side is still answered, then closed.
TEST_F(ServeSession, AHalfClosedClientIsAnsweredThenClosed)
{
    Client client = signedIn("editor");
    client.send(1, protocol::ReplyTextRequest{"sau:iseditor"});
    client.send(2, protocol::Ping{});
    client.closeSending();
    const auto answer = client.receiveAs<protocol::ReplyText>();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, "Yes");
    const auto pong = client.receive();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->type, MessageType::Pong);
    EXPECT_TRUE(client.closedSilently());
}

// A stopping host tells every session, each closes once that is sent, and the
// host hears when the last has gone.
TEST_F(ServeSession, AShutdownReachesEverySessionAndTheHostHearsTheLastClose)
{
    Client first = signedIn("reader");
    Client second = signedIn("editor");
    auto allClosed = std::make_shared<std::promise<void>>();
    ASSERT_TRUE(host_->shutdownSessions([allClosed] { allClosed->set_value(); }));
    for (Client* client : {&first, &second}) {
        const auto frame = client->receive();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->type, MessageType::SessionShutdown);
        EXPECT_TRUE(client->closedSilently());
    }
    EXPECT_EQ(allClosed->get_future().wait_for(std::chrono::seconds(20)),
              std::future_status::ready);
}
