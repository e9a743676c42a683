// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/serve/TcpListener.h"

#include "host/net/Authenticator.h"
#include "host/serve/Limits.h"
#include "host/serve/Session.h"
#include "host/serve/Sockets.h"
#include "host/service/DataDir.h"

#include <asio/post.hpp>
#include <asio/ssl/stream.hpp>

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdint>

namespace host::serving {

using asio::ip::tcp;

namespace {

// The source a TCP peer counts against: its address, or its /64 for IPv6, as
// one party easily holds a whole /64.
std::string sourceOf(int fd)
{
    tcp::endpoint peer;
    // getpeername reads length as the room there is and writes back the size of the address it
    // stored, which resize then takes over; IPv4 and IPv6 peers differ in it.
    socklen_t length = static_cast<socklen_t>(peer.capacity());
    // Peers whose address cannot be read, such as one that has already gone, count together as one
    // source.
    if (::getpeername(fd, peer.data(), &length) != 0)
        return "unknown";
    peer.resize(length);
    return admissionSource(peer.address());
}

// Closes a connection that is evicted before it is a session.
template <class Closable>
void closeOnEvict(const std::shared_ptr<Admission::Ticket>& ticket,
                  const std::shared_ptr<Closable>& connection)
{
    // Weak pointers, so the callback keeps neither alive: a ticket whose own callback held it
    // would not be released.
    ticket->onEvict([weak = std::weak_ptr<Closable>(connection),
                     weakTicket = std::weak_ptr<Admission::Ticket>(ticket),
                     executor = connection->get_executor()] {
        // The socket is touched on its own executor, whichever thread evicts.
        asio::post(executor, [weak, weakTicket] {
            auto alive = weak.lock();
            auto ticket = weakTicket.lock();
            if (!alive || !ticket)
                return;
            // spare() is asked only for a connection that is still sending, and can still refuse
            // it. Closing ends the pending waits with an error, and their handlers then let go of
            // the connection.
            if (!stillSending(alive->lowest_layer()) || !ticket->spare()) {
                asio::error_code ignored;
                alive->lowest_layer().close(ignored);
            }
        });
    });
}

}  // namespace

TcpListener::TcpListener(Host& host, const tcp::endpoint& endpoint, asio::ssl::context& tls)
    : host_(host),
      acceptor_(host.control, endpoint),
      loop_(host, acceptor_),
      tls_(tls),
      loopback_(endpoint.address().is_loopback())
{
    loop_.run(
        [this](int fd) { return admit(fd); },
        [this](tcp::socket socket, Ticket ticket) { start(std::move(socket), std::move(ticket)); });
}

// Ends the accepting alone: peeks and handshakes under way go on and use this object, so it must
// outlive them.
void TcpListener::stop()
{
    loop_.stop();
    asio::error_code ignored;
    acceptor_.close(ignored);
}

// On the control thread, in the order the connections came: TCP floods come
// from few sources, and admitting them on many threads would have those
// threads queue for their pool's lock.
std::optional<TcpListener::Ticket> TcpListener::admit(int fd)
{
    Ticket ticket = host_.admission->admit(Admission::Transport::Tcp, sourceOf(fd));
    // A null ticket put into the optional would count as a value, and so as admitted.
    if (!ticket)
        return std::nullopt;
    return ticket;
}

void TcpListener::start(tcp::socket socket, Ticket ticket)
{
    asio::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    // A peer that vanished without closing is found even while idle.
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    if (loopback_)
        sniff(std::make_shared<tcp::socket>(std::move(socket)), std::move(ticket));
    else
        startTls(std::move(socket), std::move(ticket));
}

// A peer that never sends its first bytes is not a session yet, so no session
// timer covers it: it gets the handshake's time here.
void TcpListener::sniff(std::shared_ptr<tcp::socket> socket, Ticket ticket)
{
    closeOnEvict(ticket, socket);
    // One deadline for all the attempts. The peek handlers own it; when they give up, it is
    // destroyed and its wait ends with an error, which closes nothing.
    auto deadline = std::make_shared<asio::steady_timer>(socket->get_executor(), kHandshakeTimeout);
    deadline->async_wait([socket](const asio::error_code& ec) {
        asio::error_code ignored;
        if (!ec)
            socket->close(ignored);
    });
    peek(std::move(socket), std::move(deadline), std::move(ticket), 0);
}

// Waits until the socket is readable and looks at two bytes without consuming them, so the
// handshake or the session still reads the stream from its start.
void TcpListener::peek(std::shared_ptr<tcp::socket> socket,
                       std::shared_ptr<asio::steady_timer> deadline, Ticket ticket, int attempt)
{
    socket->async_wait(
        tcp::socket::wait_read,
        [this, socket, deadline, ticket, attempt](const asio::error_code& ec) {
            if (ec)
                return;
            std::array<std::uint8_t, 2> head{};
            asio::error_code peekError;
            // Never waits on an I/O thread: a readiness that has
            // gone again is one more attempt, not a blocked thread.
            socket->non_blocking(true, peekError);
            auto n = peekError
                ? 0
                : socket->receive(asio::buffer(head), tcp::socket::message_peek, peekError);
            if (peekError == asio::error::would_block) {
                peekError.clear();
                n = 0;
            } else if (peekError || n == 0) {
                return;
            }
            // One waiting byte keeps the socket readable, so waiting for readiness again would
            // spin; a 10 ms timer paces it instead. After 100 rounds, about a second, a lone byte
            // is judged as it is: head[1] is still 0, so it goes to a plain session.
            if (n < 2 && attempt < 100) {
                auto timer = std::make_shared<asio::steady_timer>(socket->get_executor(),
                                                                  std::chrono::milliseconds(10));
                timer->async_wait(
                    [this, socket, deadline, ticket, attempt, timer](const asio::error_code&) {
                        peek(socket, deadline, ticket, attempt + 1);
                    });
                return;
            }
            deadline->cancel();
            if (head[0] == 0x16 && head[1] == 0x03)
                startTls(std::move(*socket), ticket);
            else
                startSession(host_, std::move(*socket), Peer{false, 0, ticket->source()}, ticket);
        });
}

void TcpListener::startTls(tcp::socket socket, Ticket ticket)
{
    auto stream = std::make_shared<SslStream>(std::move(socket), tls_);
    // Registered again, as the socket has moved into the stream and what sniff registered no
    // longer reaches it.
    closeOnEvict(ticket, stream);
    // A full handshake time of its own, on top of any time spent sniffing.
    auto timer = std::make_shared<asio::steady_timer>(stream->get_executor(), kHandshakeTimeout);
    timer->async_wait([stream](const asio::error_code& ec) {
        asio::error_code ignored;
        if (!ec)
            stream->lowest_layer().close(ignored);
    });
    stream->async_handshake(
        asio::ssl::stream_base::server, [this, stream, timer, ticket](const asio::error_code& ec) {
            timer->cancel();
            // The host may have begun to stop while the handshake ran.
            if (!ec && !host_.stopping)
                startSession(host_, std::move(*stream), Peer{false, 0, ticket->source()}, ticket);
        });
}
std::optional<tcp::endpoint> resolveListen(asio::io_context& io, const std::string& listen,
                                           std::string& error)
{
    // The splitting below relies on this check: it takes a first character and a colon for
    // granted.
    if (auto problem = listenAddressProblem(listen)) {
        error = *problem;
        return std::nullopt;
    }
    const bool bracketed = listen.front() == '[';
    const auto colon = bracketed ? listen.find("]:") : listen.rfind(':');
    const std::string hostPart = bracketed ? listen.substr(1, colon - 1) : listen.substr(0, colon);
    const std::string portPart = listen.substr(colon + (bracketed ? 2 : 1));
    asio::error_code ec;
    tcp::resolver resolver(io);
    const auto results = resolver.resolve(
        hostPart, portPart, tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || results.empty()) {
        error = "cannot resolve " + listen + (ec ? ": " + ec.message() : "");
        return std::nullopt;
    }
    return results.begin()->endpoint();
}

}  // namespace host::serving
