// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/serve/UnixListener.h"

#include "host/net/Admission.h"
#include "host/net/Authenticator.h"
#include "host/serve/Session.h"

#include <asio/post.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host::serving {

namespace fs = std::filesystem;
using asio::local::stream_protocol;

namespace {

// Serves local users over a Unix socket and looks after the socket's file. The constructor binds
// and starts a thread, start posts the accept loop to it, and admit lets a connection in by the
// user id the kernel reports for its peer. claimSocketPath has to run before the bind, which fails
// on an existing file; releaseSocketPath later compares what is at the path with what socketFileAt
// noted.
std::optional<uid_t> peerUid(int fd)
{
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return std::nullopt;
    return cred.uid;
}

}  // namespace

UnixListener::UnixListener(Host& host, const fs::path& path)
    : host_(host), acceptor_(accepting_), loop_(host, acceptor_)
{
    acceptor_.open();
    acceptor_.bind(stream_protocol::endpoint(path.string()));
    // Anyone may connect; the peer's OS user decides what it gets.
    ::chmod(path.c_str(), 0666);
    // Listening comes after the chmod: until here a connect is refused, so no client meets the
    // narrower mode.
    acceptor_.listen(asio::socket_base::max_listen_connections);
    // work_ keeps run() from returning while there is nothing to do before start.
    thread_ = std::thread([this] { accepting_.run(); });
}

UnixListener::~UnixListener()
{
    stop();
}

void UnixListener::start()
{
    asio::post(accepting_, [this] {
        loop_.run(
            [](int fd) { return peerUid(fd); },
            [this](stream_protocol::socket socket, uid_t uid) { admit(std::move(socket), uid); });
    });
}

void UnixListener::stop()
{
    // A second stop, as the destructor's after an explicit one, finds the thread joined.
    if (!thread_.joinable())
        return;
    asio::post(accepting_, [this] {
        loop_.stop();
        asio::error_code ignored;
        acceptor_.close(ignored);
    });
    // Without the work guard, run() returns once the posted close is done, and the join waits for
    // that.
    work_.reset();
    thread_.join();
}

// On the connection's I/O thread: the accept thread does no more than it
// must, so a local flood cannot out-connect it and queue others behind.
void UnixListener::admit(stream_protocol::socket socket, uid_t uid)
{
    std::shared_ptr<Admission::Ticket> ticket =
        host_.admission->admit(Admission::Transport::Unix, "uid " + std::to_string(uid));
    if (ticket)
        startSession(host_, std::move(socket), Peer{true, uid, {}}, std::move(ticket));
}

std::optional<SocketFile> socketFileAt(const fs::path& path)
{
    struct stat info { };
    // lstat does not follow a symbolic link, so a link to a socket does not count as one.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return std::nullopt;
    return SocketFile{info.st_dev, info.st_ino};
}

bool claimSocketPath(asio::io_context& io, const fs::path& path, std::string& error)
{
    struct stat info { };
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return true;
        error = "cannot look at " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISSOCK(info.st_mode)) {
        error = path.string() +
            " exists and is not a socket; it is left as it is (remove it, or serve on another "
            "path)";
        return false;
    }
    stream_protocol::socket probe(io);
    asio::error_code ec;
    probe.connect(stream_protocol::endpoint(path.string()), ec);
    if (!ec) {
        error = "another host is already serving on " + path.string();
        return false;
    }
    // Refused means the file is there and nobody listens. Other errors, such as a missing
    // permission, prove nothing, so the file stays.
    if (ec != asio::error::connection_refused) {
        error = "cannot tell whether a host serves on " + path.string() + ": " + ec.message();
        return false;
    }
    // A file that vanished in the meantime is as good as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = "cannot remove the stale socket " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void releaseSocketPath(const fs::path& path, const std::optional<SocketFile>& made)
{
    const auto now = socketFileAt(path);
    if (made && now && now->device == made->device && now->inode == made->inode)
        ::unlink(path.c_str());
}

}  // namespace host::serving
