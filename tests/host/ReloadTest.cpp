// SPDX-License-Identifier: GPL-3.0-or-later
// SIGHUP reloads a serving host: host.conf read again (limits and timeouts
// applied, the rest named as waiting for a restart), the trace file opened
// again; systemd hears READY=1 once the host serves and around each reload.
#include "HostTestSupport.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace hosttest;
namespace fs = std::filesystem;

namespace {

std::string fileText(const fs::path& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Why a new session of account is refused; empty when it is admitted.
std::string refusal(const HostProcess& host, const std::string& account)
{
    auto client = host::BlockingClient::unixSocket(host.socketPath());
    const auto login = client.hello(account);
    return login.ok ? std::string() : login.refusal;
}

}  // namespace

using HostReload = HostTest;

TEST_F(HostReload, SighupAppliesLimitsAndTimeoutsAndKeepsServing)
{
    auto first = connect("reader");
    setSetting("max_connections = 1");
    setSetting("session_idle_seconds = 1");
    setSetting("io_threads = 3");
    ASSERT_EQ(::kill(host_.pid(), SIGHUP), 0);
    // The lowered limit holds the next session back; the one signed in stays.
    ASSERT_TRUE(eventually([&] {
        return refusal(host_, "sysop") ==
            "The host is serving too many connections; try again later.";
    })) << host_.serveLog();
    EXPECT_EQ(first.replyText("sau:hassysop"), "No");
    EXPECT_TRUE(fs::exists(host_.socketPath()));
    EXPECT_NE(host_.serveLog().find("reload: io_threads changed to 3; it takes effect when the "
                                    "host is started again"),
              std::string::npos)
        << host_.serveLog();
    EXPECT_EQ(host_.serveLog().find("max_connections changed"), std::string::npos);

    // Its place freed, a new session gets in and, silent, goes after the new idle time.
    first = host::BlockingClient::unixSocket(host_.socketPath());
    std::optional<host::BlockingClient> silent;
    ASSERT_TRUE(eventually([&] {
        silent.emplace(host::BlockingClient::unixSocket(host_.socketPath()));
        return silent->hello("sysop").ok;
    }));
    EXPECT_TRUE(silent->waitForClose());
    EXPECT_EQ(host_.stop(), 0);
}

TEST_F(HostReload, ABadHostConfKeepsTheSettingsInUse)
{
    setSetting("max_connections = many");
    ASSERT_EQ(::kill(host_.pid(), SIGHUP), 0);
    ASSERT_TRUE(eventually(
        [&] { return host_.serveLog().find("the settings in use stay") != std::string::npos; }));
    EXPECT_NE(host_.serveLog().find("bad value for max_connections"), std::string::npos);
    EXPECT_EQ(connect("reader").replyText("sau:hassysop"), "No");
}

TEST_F(HostReload, SighupReopensAMovedTraceFile)
{
    host_.stop();
    const fs::path trace = host_.dataDir() + "/trace.log";
    host_.start({}, trace.string());
    auto client = connect("sysop");
    EXPECT_EQ(client.replyText("sau:hassysop"), "Sysop");
    fs::rename(trace, trace.string() + ".1");  // as logrotate does
    ASSERT_EQ(::kill(host_.pid(), SIGHUP), 0);
    ASSERT_TRUE(eventually([&] {
        client.replyText("sau:iseditor");
        return fs::exists(trace) && fileText(trace).find("sau:iseditor") != std::string::npos;
    })) << host_.serveLog();
    EXPECT_EQ(fs::status(trace).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(fileText(trace.string() + ".1").find("sau:hassysop"), std::string::npos);
    EXPECT_EQ(fileText(trace).find("sau:hassysop"), std::string::npos);
}

// systemd's side of Type=notify: a datagram socket named by NOTIFY_SOCKET, a
// path or an abstract name ("@...").
class HostNotify : public HostTest, public ::testing::WithParamInterface<bool> {
protected:
    void prepare() override
    {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd_, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string name = GetParam() ? "@quillpost-test-notify-" + std::to_string(::getpid())
                                      : host_.dataDir() + "/notify.sock";
        std::memcpy(address.sun_path, name.data(), name.size());
        if (GetParam())
            address.sun_path[0] = '\0';
        ASSERT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address),
                         static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())),
                  0)
            << std::strerror(errno);
        ::setenv("NOTIFY_SOCKET", name.c_str(), 1);  // the host inherits it
    }
    void TearDown() override
    {
        ::unsetenv("NOTIFY_SOCKET");
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The next notification, or "" after ten seconds.
    std::string next()
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1)
            return {};
        char buffer[512];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    int fd_ = -1;
};

TEST_P(HostNotify, TheHostSaysWhenItServesAndWhenItReloads)
{
    ::unsetenv("NOTIFY_SOCKET");
    EXPECT_EQ(next(), "READY=1");
    EXPECT_EQ(connect("reader").replyText("sau:hassysop"), "No");
    ASSERT_EQ(::kill(host_.pid(), SIGHUP), 0);
    EXPECT_EQ(next().rfind("RELOADING=1\nMONOTONIC_USEC=", 0), 0u);
    EXPECT_EQ(next(), "READY=1");
    EXPECT_EQ(host_.stop(), 0);
    EXPECT_EQ(next(), "STOPPING=1");
}

INSTANTIATE_TEST_SUITE_P(PathAndAbstract, HostNotify, ::testing::Bool());
