// SPDX-License-Identifier: GPL-3.0-or-later
// What the host asks of a connection's socket without reading from it: whether
// its peer is still sending, and whether it has closed.
#pragma once

#include <asio/basic_socket.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>

#include <poll.h>

namespace host::serving {

// The peer sent some bytes within the moment a new connection gets to speak
// (Admission::kMomentToSpeak): a slow TLS handshake, a Hello trickling in. Only
// TCP tells; a Unix socket never has.
bool receivedLately(asio::basic_socket<asio::ip::tcp>& socket);
bool receivedLately(asio::basic_socket<asio::local::stream_protocol>& socket);

// The peer has closed its side of the connection (or all of it): what it sent
// may still be read, but it sends nothing more.
template <class Socket>
bool peerHasClosed(Socket& socket)
{
    pollfd poll{socket.native_handle(), POLLRDHUP, 0};
    return ::poll(&poll, 1, 0) == 1 && (poll.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// A connection chosen to make way is spared while it is still sending: it has
// bytes the host has not read yet (a burst of sign-ins from one address), or
// received some lately. One that sent nothing, or stalled, goes.
template <class Socket>
bool stillSending(Socket& socket)
{
    asio::error_code ec;
    return (socket.available(ec) > 0 && !ec) || receivedLately(socket);
}

}  // namespace host::serving
