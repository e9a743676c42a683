// SPDX-License-Identifier: GPL-3.0-or-later
// The host's Unix socket. Local users accept on a thread of their own: a flood
// of TCP connections takes none of the Unix socket's accepting. Beside it, the
// socket file's claim and release: only a stale socket is taken over, and only
// the socket this host made is removed.
#pragma once

#include "host/serve/AcceptLoop.h"
#include "host/serve/Host.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace host::serving {

class UnixListener {
public:
    // Binds and listens at path (anyone may connect; the peer's OS user decides
    // what it gets); throws asio::system_error when it cannot.
    UnixListener(Host& host, const std::filesystem::path& path);
    ~UnixListener();
    UnixListener(const UnixListener&) = delete;
    UnixListener& operator=(const UnixListener&) = delete;
    // Accepts from now on. Called once the host serves, so a client can be
    // signed in only when a stop signal will be heard.
    void start();
    // Once stopped it accepts no more; from any thread.
    void stop();

private:
    using Acceptor = asio::local::stream_protocol::acceptor;
    void admit(asio::local::stream_protocol::socket socket, uid_t uid);

    Host& host_;
    asio::io_context accepting_{1};
    asio::executor_work_guard<asio::io_context::executor_type> work_ =
        asio::make_work_guard(accepting_);
    Acceptor acceptor_;
    AcceptLoop<Acceptor, uid_t> loop_;
    std::thread thread_;
};

// The socket file a host made, known by its device and inode.
struct SocketFile {
    dev_t device = 0;
    ino_t inode = 0;
};

std::optional<SocketFile> socketFileAt(const std::filesystem::path& path);

// Only a stale socket is taken over: a socket file no process answers on, left
// by a host that was killed. A socket that answers belongs to a running host,
// and anything else at the path (a file, a directory, a symbolic link) is not
// the host's to remove: both are refused, with error set.
bool claimSocketPath(asio::io_context& io, const std::filesystem::path& path, std::string& error);

// Removes the socket this host made, and nothing that has taken its place.
void releaseSocketPath(const std::filesystem::path& path, const std::optional<SocketFile>& made);

}  // namespace host::serving
