// SPDX-License-Identifier: GPL-3.0-or-later
// A listener's connections are accepted on one thread (the control thread, or
// the Unix socket's own), so that thread does little else for them: accept4()
// and what admit(fd) asks. The socket is registered and made a session on its
// own I/O thread, in parallel with the next accepts.
//
// An accept that fails is retried after a pause that doubles up to a second, so
// a host out of descriptors (EMFILE, ENFILE) waits instead of spinning; it also
// drops the oldest silent connection to get a descriptor back.
#pragma once

#include "host/base/Log.h"
#include "host/serve/Host.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace host::serving {

template <class Acceptor, class Admitted>
class AcceptLoop {
public:
    using Socket = typename Acceptor::protocol_type::socket;
    // On the accepting thread: what to start the connection with, or nothing
    // to close it.
    using Admit = std::function<std::optional<Admitted>(int fd)>;
    // On the socket's I/O thread.
    using Start = std::function<void(Socket, Admitted)>;

    AcceptLoop(Host& host, Acceptor& acceptor)
        : host_(host), acceptor_(acceptor), pause_(acceptor.get_executor())
    {
    }

    // Accepts until stopped, on the acceptor's thread.
    void run(Admit admit, Start start)
    {
        admit_ = std::move(admit);
        start_ = std::move(start);
        acceptor_.non_blocking(true);
        protocol_ = acceptor_.local_endpoint().protocol();
        wait();
    }
    // On the accepting thread; the acceptor is closed after it.
    void stop()
    {
        stopped_ = true;
        pause_.cancel();
    }

private:
    bool over() const { return stopped_ || host_.stopping; }

    // Accepts taken at one readiness: the control thread serves several
    // listeners, and a flood on one must not keep the others a batch behind.
    static constexpr int kAcceptsAtOnce = 4;

    void wait()
    {
        acceptor_.async_wait(Acceptor::wait_read, [this](const asio::error_code& ec) {
            if (ec == asio::error::operation_aborted || over())
                return;
            if (ec)
                pauseAfter(ec.value());
            else
                acceptReady();
        });
    }

    void acceptReady()
    {
        for (int taken = 0; taken < kAcceptsAtOnce; ++taken) {
            const int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                delay_ = {};
                handOver(fd);
                continue;
            }
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK) {
                wait();
                return;
            }
            // The peer went before it was taken, or a signal came: the next one.
            if (error == ECONNABORTED || error == EINTR || error == EPROTO)
                continue;
            pauseAfter(error);
            return;
        }
        // Readiness is signalled once (edge-triggered): what is left is taken in
        // the next turn of the context, not waited for.
        asio::post(acceptor_.get_executor(), [this] {
            if (!over())
                acceptReady();
        });
    }

    void handOver(int fd)
    {
        OwnedDescriptor owned(fd);
        auto admitted = admit_(fd);
        if (!admitted)
            return;
        auto executor = host_.pool.next();
        asio::post(executor,
                   [this, executor, protocol = *protocol_, owned = std::move(owned),
                    admitted = std::move(*admitted)]() mutable {
                       if (host_.stopping)
                           return;
                       Socket socket(executor);
                       asio::error_code ec;
                       socket.assign(protocol, owned.fd, ec);
                       if (ec)
                           return;
                       owned.release();
                       start_(std::move(socket), std::move(admitted));
                   });
    }

    // error: the errno of accept4() or of the wait for readiness.
    void pauseAfter(int error)
    {
        if (error == EMFILE || error == ENFILE)
            host_.admission->evictOldestSilent();
        char text[256];
        logLine("accept failed",
                std::string("cannot accept a connection: ") +
                    ::strerror_r(error, text, sizeof text));
        delay_ = std::min<std::chrono::milliseconds>(
            std::chrono::seconds(1), delay_.count() ? delay_ * 2 : std::chrono::milliseconds(10));
        pause_.expires_after(delay_);
        pause_.async_wait([this](const asio::error_code& ec) {
            if (!ec && !over())
                acceptReady();
        });
    }

    // A descriptor on its way to an I/O thread, closed if it never gets there
    // (the host stops first).
    struct OwnedDescriptor {
        explicit OwnedDescriptor(int descriptor) : fd(descriptor) { }
        OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) { }
        OwnedDescriptor& operator=(OwnedDescriptor&&) = delete;
        ~OwnedDescriptor()
        {
            if (fd >= 0)
                ::close(fd);
        }
        void release() { fd = -1; }
        int fd;
    };

    Host& host_;
    Acceptor& acceptor_;
    Admit admit_;
    Start start_;  // runs only while the I/O threads do, and serve() stops them first
    std::optional<typename Acceptor::protocol_type> protocol_;  // TCP's tells IPv4 from IPv6
    asio::steady_timer pause_;
    std::chrono::milliseconds delay_{0};
    bool stopped_ = false;
};
}  // namespace host::serving
