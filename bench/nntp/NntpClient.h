// SPDX-License-Identifier: GPL-3.0-or-later
// A blocking NNTP connection on loopback, the one load client for every server
// the benchmark measures: a command, its status line and, for a block, its lines
// up to the ending dot. No reply waits longer than thirty seconds.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

class NntpClient {
public:
    // Connects to 127.0.0.1:port and reads the greeting.
    // quickAck: every received segment acknowledged at once (see fill).
    explicit NntpClient(std::uint16_t port, bool quickAck = true) : quickAck_(quickAck)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            throw std::runtime_error("cannot make a socket");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const timeval limit{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
        }
        expect(line(), "20");
    }
    ~NntpClient() { ::close(fd_); }
    NntpClient(const NntpClient&) = delete;
    NntpClient& operator=(const NntpClient&) = delete;

    // Sends the line and returns the status line.
    std::string command(std::string_view text)
    {
        std::string out(text);
        out += "\r\n";
        send(out);
        return line();
    }

    // The command; a status other than 1xx/2xx throws. With block, its lines are
    // read up to the dot. The size of the reply in bytes.
    std::size_t request(std::string_view text, bool block)
    {
        const std::string status = command(text);
        if (status.size() < 3 || (status[0] != '1' && status[0] != '2'))
            throw std::runtime_error(std::string(text) + ": " + status);
        std::size_t bytes = status.size() + 2;
        if (block)
            for (std::string_view l = lineView(); l != "."; l = lineView())
                bytes += l.size() + 2;
        return bytes;
    }

    // The lines of a block up to the dot, each with its CRLF, still dot-stuffed.
    std::string block()
    {
        std::string out;
        for (std::string_view l = lineView(); l != "."; l = lineView()) {
            out += l;
            out += "\r\n";
        }
        return out;
    }

    void send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("the server closed the connection");
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // The next line without its CRLF.
    std::string line() { return std::string(lineView()); }

    // Throws unless status starts with code.
    static void expect(const std::string& status, std::string_view code)
    {
        if (status.rfind(code, 0) != 0)
            throw std::runtime_error("unexpected reply: " + status);
    }

private:
    // Valid until the next read.
    std::string_view lineView()
    {
        for (;;) {
            const char* begin = buffer_.data() + start_;
            if (const auto* lf =
                    static_cast<const char*>(std::memchr(begin, '\n', end_ - start_))) {
                const auto length = static_cast<std::size_t>(lf - begin);
                start_ += length + 1;
                return {begin, length > 0 && begin[length - 1] == '\r' ? length - 1 : length};
            }
            fill();
        }
    }
    void fill()
    {
        if (start_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
        if (end_ == buffer_.size()) {
            if (buffer_.size() >= kLongestLine)
                throw std::runtime_error("a reply line is too long");
            buffer_.resize(buffer_.size() * 2);
        }
        const ssize_t n = ::recv(fd_, buffer_.data() + end_, buffer_.size() - end_, 0);
        if (n <= 0)
            throw std::runtime_error(n == 0 ? "the server closed the connection"
                                            : "no reply within 30 s");
        end_ += static_cast<std::size_t>(n);
        // Acknowledged at once, so that a server writing a reply in pieces is not
        // held by a delayed ACK (Linux forgets the setting after a while).
        if (quickAck_) {
            const int on = 1;
            ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        }
    }

    static constexpr std::size_t kLongestLine = 1 << 20;
    bool quickAck_;
    int fd_ = -1;
    std::vector<char> buffer_ = std::vector<char>(64 * 1024);
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

}  // namespace bench
