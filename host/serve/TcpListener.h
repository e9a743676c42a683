// SPDX-License-Identifier: GPL-3.0-or-later
// The host's TCP listener: TLS, or on loopback plain frames or TLS. A connection
// on loopback may speak either: a TLS client opens with a handshake record
// (0x16 0x03), which no Hello frame starts with, as a Hello is far shorter than
// 0x0316 bytes. It accepts on the host's control context.
#pragma once

#include "host/net/Admission.h"
#include "host/serve/AcceptLoop.h"
#include "host/serve/Host.h"

#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>

#include <memory>
#include <optional>
#include <string>

namespace host::serving {

class TcpListener {
public:
    // Binds and listens at endpoint and accepts from now on; throws
    // asio::system_error when it cannot.
    TcpListener(Host& host, const asio::ip::tcp::endpoint& endpoint, asio::ssl::context& tls);
    asio::ip::tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }
    bool loopback() const { return loopback_; }
    void stop();

private:
    using Ticket = std::shared_ptr<Admission::Ticket>;
    std::optional<Ticket> admit(int fd);
    void start(asio::ip::tcp::socket socket, Ticket ticket);
    void sniff(std::shared_ptr<asio::ip::tcp::socket> socket, Ticket ticket);
    void peek(std::shared_ptr<asio::ip::tcp::socket> socket,
              std::shared_ptr<asio::steady_timer> deadline, Ticket ticket, int attempt);
    void startTls(asio::ip::tcp::socket socket, Ticket ticket);

    Host& host_;
    asio::ip::tcp::acceptor acceptor_;
    AcceptLoop<asio::ip::tcp::acceptor, Ticket> loop_;
    asio::ssl::context& tls_;
    bool loopback_;
};

// HOST:PORT ("127.0.0.1:7070", "[::1]:7070") as an address to listen on; nothing,
// with error set, when it is not one or does not resolve.
std::optional<asio::ip::tcp::endpoint> resolveListen(asio::io_context& io,
                                                     const std::string& listen, std::string& error);

}  // namespace host::serving
