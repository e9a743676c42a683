// SPDX-License-Identifier: GPL-3.0-or-later
// Who may connect as whom: the peer's OS user on the Unix socket, passwords on
// TCP, TLS with a pinned certificate, and the protocol version.
#include "HostTestSupport.h"

#include "host/net/Authenticator.h"
#include "host/net/Passwords.h"
#include "protocol/Cp1252.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hosttest;

namespace {

constexpr uid_t kNobody = 65534;

// A raw connection that sends nothing; reads on it give up after 30 seconds, so a
// host that never closes fails the test instead of hanging it.
int silentConnection(const sockaddr* address, socklen_t length)
{
    const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const timeval patience{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (::connect(fd, address, length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the host ended the connection (EOF or reset) before the read gave up.
bool closedByHost(int fd)
{
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    ::close(fd);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Runs fn in a child process as the OS user nobody; fn's result is the exit status.
int asNobody(const std::function<int()>& fn)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(99);
        int status = 98;
        try {
            status = fn();
        } catch (...) {
        }
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

class HostHandshake : public HostTest {
protected:
    void prepare() override
    {
        host_.addUser("mapped", false, false, {}, {}, "nobody");
        host_.setPassword("editor", "correct horse");
    }
};

TEST_F(HostHandshake, PeerCredentialsMapToAccounts)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another OS user";
    const std::string socket = host_.socketPath();
    // 0 = granted as the expected account, 1 = refused, 2 = granted as another.
    const auto login = [&](const std::string& account, const std::string& expected) {
        return asNobody([&] {
            auto client = host::BlockingClient::unixSocket(socket);
            const auto result = client.hello(account);
            if (!result.ok)
                return 1;
            return result.account == expected && client.replyText("sau:iseditor") == "No" ? 0 : 2;
        });
    };
    EXPECT_EQ(login("", "mapped"), 0) << "no account named: the one mapped to the OS user";
    EXPECT_EQ(login("mapped", "mapped"), 0);
    EXPECT_EQ(login("editor", ""), 1) << "an account not mapped to this OS user";
    EXPECT_EQ(login("nosuchuser", ""), 1);

    // The OS user owning the data directory administers the host: any account.
    auto admin = host::BlockingClient::unixSocket(socket);
    EXPECT_TRUE(admin.hello("editor").ok);
    auto unmapped = host::BlockingClient::unixSocket(socket);
    const auto refused = unmapped.hello("");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.refusal, "No account is mapped to the OS user root.");
}

TEST_F(HostHandshake, VersionMismatchIsRefusedClearly)
{
    auto client = host::BlockingClient::unixSocket(host_.socketPath());
    const auto login = client.hello("editor", "", protocol::kProtocolVersion + 1);
    EXPECT_FALSE(login.ok);
    EXPECT_EQ(login.refusal, "Protocol version 2 is not supported; this host speaks version 1.");
    EXPECT_TRUE(client.waitForClose());
}

TEST_F(HostHandshake, RequestsBeforeTheHandshakeEndTheConnection)
{
    auto client = host::BlockingClient::unixSocket(host_.socketPath());
    client.send(protocol::encodeMessage(1, protocol::ReplyTextRequest{"sau:iseditor"}));
    EXPECT_TRUE(client.waitForClose());
}

class HostTcp : public HostTest {
protected:
    void prepare() override { host_.setPassword("editor", "correct horse"); }
    void SetUp() override
    {
        HostTest::SetUp();
        host_.stop();
        host_.start("127.0.0.1:0");
        const auto address = host_.tcpAddress();
        port_ = static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    }
    std::uint16_t port_ = 0;
};

TEST_F(HostTcp, PasswordsDecideOnTcp)
{
    struct Case {
        const char* account;
        const char* password;
        bool ok;
    };
    const Case cases[] = {{"editor", "correct horse", true},
                          {"editor", "wrong", false},
                          {"reader", "", false},  // no password set: no TCP login
                          {"nosuchuser", "correct horse", false},
                          {"", "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.account) + "/" + c.password);
        auto client = host::BlockingClient::tcp("127.0.0.1", port_);
        const auto login = client.hello(c.account, c.password);
        EXPECT_EQ(login.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(client.replyText("sau:iseditor"), "Yes");
        } else {
            EXPECT_EQ(login.refusal, "Unknown account or wrong password.");
        }
    }
}

// A refusal must cost what a real check costs, so the time it takes tells nothing:
// every TCP login goes through one Argon2id check, and only a real account passes.
TEST_F(HostTcp, EveryLoginPaysForOnePasswordCheck)
{
    auto storage = openStorage();
    ASSERT_TRUE(storage);
    for (const char* name : {"editor", "reader", "nosuchuser", ""}) {
        SCOPED_TRACE(name);
        protocol::Hello hello;
        hello.magic = protocol::kMagic;
        hello.version = protocol::kProtocolVersion;
        hello.account = protocol::toCp1252(name);
        const auto result =
            host::authenticate(*storage, host::Peer{false, 0, "127.0.0.1"}, hello, 0);
        ASSERT_TRUE(result.account);
        EXPECT_TRUE(result.needsPassword);
        EXPECT_EQ(result.account->passwordHash.substr(0, 10), "$argon2id$");
        const bool real = std::string(name) == "editor";  // reader has no password
        EXPECT_EQ(result.account->name.empty(), !real);
        if (!real) {
            for (const char* guess : {"", "correct horse", name})
                EXPECT_FALSE(host::verifyPassword(result.account->passwordHash, guess));
        }
    }
}

TEST_F(HostTcp, TlsWithThePinnedCertificate)
{
    ASSERT_EQ(host_.fingerprint().substr(0, 7), "sha256:");
    auto client = host::BlockingClient::tls("127.0.0.1", port_, host_.fingerprint());
    ASSERT_TRUE(client.hello("editor", "correct horse").ok);
    EXPECT_EQ(client.replyText("sau:hassysop"), "No");

    const std::string other = "sha256:" + std::string(64, '0');
    EXPECT_THROW(host::BlockingClient::tls("127.0.0.1", port_, other), host::ClientError);
}

namespace {

// Whether a TLS handshake limited to these versions and TLS 1.2 ciphers completes.
bool tlsHandshakeCompletes(std::uint16_t port, int minVersion, int maxVersion, const char* ciphers)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval patience{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(context, minVersion);
    SSL_CTX_set_max_proto_version(context, maxVersion);
    SSL_CTX_set_cipher_list(context, ciphers);
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    const bool completed = SSL_connect(ssl) == 1;
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(fd);
    return completed;
}

}  // namespace

// Only TLS 1.2 and 1.3, and in TLS 1.2 only forward-secret AEAD suites.
TEST_F(HostTcp, TlsOffersOnlyModernVersionsAndCiphers)
{
    struct Case {
        int version;
        const char* ciphers;  // @SECLEVEL=0 lets this client offer what is old
        bool accepted;
    };
    const Case cases[] = {
        {TLS1_3_VERSION, "DEFAULT", true},
        {TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", true},
        {TLS1_2_VERSION, "ECDHE-ECDSA-AES256-GCM-SHA384", true},
        {TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305", true},
        {TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA:@SECLEVEL=0", false},
        {TLS1_2_VERSION, "ECDHE-ECDSA-AES256-SHA:@SECLEVEL=0", false},
        {TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA256:@SECLEVEL=0", false},
        {TLS1_2_VERSION, "ECDHE-ECDSA-AES256-SHA384:@SECLEVEL=0", false},
        {TLS1_1_VERSION, "DEFAULT:@SECLEVEL=0", false},
        {TLS1_VERSION, "DEFAULT:@SECLEVEL=0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + c.ciphers);
        EXPECT_EQ(tlsHandshakeCompletes(port_, c.version, c.version, c.ciphers), c.accepted);
    }
}

TEST_F(HostTcp, AnyAddressButLoopbackRequiresTls)
{
    host_.stop();
    host_.start("0.0.0.0:0");
    const auto address = host_.tcpAddress();
    const auto port = static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    auto plain = host::BlockingClient::tcp("127.0.0.1", port);
    EXPECT_THROW(plain.hello("editor", "correct horse"), host::ClientError);
    auto tls = host::BlockingClient::tls("127.0.0.1", port, host_.fingerprint());
    EXPECT_TRUE(tls.hello("editor", "correct horse").ok);
}

TEST_F(HostTcp, APeerThatNeverSpeaksIsDisconnected)
{
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    const std::string path = host_.socketPath();
    ASSERT_LT(path.size(), sizeof local.sun_path);
    path.copy(local.sun_path, path.size());
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_port = htons(port_);
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    // Both wait at once, so the test waits for one handshake timeout only.
    const int unixPeer = silentConnection(reinterpret_cast<const sockaddr*>(&local), sizeof local);
    const int tcpPeer =
        silentConnection(reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback);
    ASSERT_GE(unixPeer, 0);
    ASSERT_GE(tcpPeer, 0);
    EXPECT_TRUE(closedByHost(unixPeer)) << "Unix socket";
    EXPECT_TRUE(closedByHost(tcpPeer)) << "loopback TCP";
    EXPECT_EQ(host::BlockingClient::tcp("127.0.0.1", port_).hello("editor", "correct horse").ok,
              true);
}
