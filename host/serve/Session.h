// SPDX-License-Identifier: GPL-3.0-or-later
// One client's connection in the host's own protocol, on a Unix socket, plain
// TCP on loopback or TLS: the handshake (its Hello, a password checked off the
// I/O thread, the welcome), then its requests answered through the article
// service, with downloads sent as the connection drains and uploads received a
// chunk at a time. A session runs wholly on the I/O thread of its stream: its
// frames are read, answered and written there, in order.
#pragma once

#include "host/net/Admission.h"
#include "host/net/Authenticator.h"
#include "host/net/SessionAccount.h"
#include "host/serve/Host.h"
#include "host/serve/Limits.h"
#include "host/serve/TransferSlot.h"
#include "host/service/ArticleService.h"
#include "protocol/Messages.h"

#include <asio/dispatch.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace host::serving {

using SslStream = asio::ssl::stream<asio::ip::tcp::socket>;

// A download in progress: its bytes go out as the connection drains.
struct Download {
    std::uint32_t id = 0;
    std::optional<TransferSlot> slot;
    std::string reply;
    Body content;  // a body from the database, shared
    std::optional<std::ifstream> file;  // or an attachment file
    std::uint64_t total = 0;
    std::uint64_t sent = 0;
    std::function<void()> delivered;
};

struct IncomingUpload {
    std::optional<TransferSlot> slot;
    std::unique_ptr<ArticleService::Upload> upload;
    bool background = false;
};

// Stream: asio::local::stream_protocol::socket, asio::ip::tcp::socket or SslStream.
template <class Stream>
class Session final : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
public:
    // stream: connected (and, for TLS, past its handshake); ticket: its place
    // among the host's connections.
    Session(Host& host, Stream stream, Peer peer, std::shared_ptr<Admission::Ticket> ticket);
    // On the session's thread: joins the host's sessions and reads the Hello,
    // within the handshake's deadline.
    void start();
    auto executor() { return stream_.get_executor(); }
    void requestShutdown() override;

private:
    void shutdown();

    // I/O
    bool backlogged() const { return outgoing_.size() + inFlight_.size() > kMaxBacklogBytes; }
    void readFirst();
    void readMore();
    void received(const asio::error_code& ec, std::size_t n);
    void processFrames();
    void handleFrames();
    template <class Message>
    void answer(std::uint32_t id, const Message& message);
    void flush();
    void close();
    void withdrawUnfinished();
    bool clientGone(std::string_view request, bool carriedOut);
    void refuse(const std::string& reason);

    // The handshake
    void handleHello(const protocol::Frame& frame);
    void checkPassword(const std::string& given, Account account, std::string password);
    void refuseBusy();
    void passwordChecked(bool ok, const std::string& given, Account account);
    void welcome(Account account);
    void watchIdle();

    // Requests
    void handle(protocol::Frame frame);
    bool accountHolds();
    template <class Message>
    std::optional<Message> decodeRequest(const protocol::Frame& frame);
    bool dispatch(const protocol::Frame& frame);
    void answerFailure(const protocol::Frame& frame);
    bool transfersFull() const;
    void startDownload(std::uint32_t id, ArticleService::Download result);
    void produceDownloadChunk();
    void startUpload(std::uint32_t id, const std::string& command, std::uint64_t total,
                     bool background);
    void receiveChunk(std::uint32_t id, const protocol::Bytes& data);
    void finishUpload(std::uint32_t id);
    void cancel(std::uint32_t id);
    void endUpload(std::uint32_t id, protocol::UploadOutcome outcome, const std::string& words);
    void endUpload(std::uint32_t id, bool background, protocol::UploadOutcome outcome,
                   const std::string& words);

    Host& host_;
    Stream stream_;
    Peer peer_;
    std::shared_ptr<Admission::Ticket> ticket_;
    asio::steady_timer timer_;  // the handshake's deadline, then the idle watch
    std::chrono::steady_clock::time_point lastActivity_ = std::chrono::steady_clock::now();
    protocol::FrameDecoder decoder_;
    // Not zeroed: a session starts for every connection, and only bytes read are used.
    std::array<std::uint8_t, kReadBufferSize> readBuffer_;
    protocol::Bytes outgoing_;
    protocol::Bytes inFlight_;
    SessionAccount account_;
    std::map<std::uint32_t, IncomingUpload> uploads_;
    std::deque<Download> downloads_;
    // The article this session created last while its bodies may still follow,
    // as the program saves a new article: record, rich text, plain text.
    std::optional<ArticleService::Created> unfinished_;
    bool abandoned_ = false;  // its client went with a request unanswered
    bool reading_ = false;
    bool writing_ = false;
    bool authenticating_ = false;
    // Since when its sign-in has waited for the checks ahead of it.
    std::optional<std::chrono::steady_clock::time_point> waitingSince_;
    // Its client was told the host is busy before its queued check began: the
    // check is skipped. Read on the check's thread.
    std::atomic<bool> checkWithdrawn_ = false;
    bool handling_ = false;  // frames read at once are being answered: no write yet
    bool heard_ = false;  // its Hello has arrived: no longer one to make way
    bool closeWhenFlushed_ = false;
    bool closed_ = false;
};

extern template class Session<asio::local::stream_protocol::socket>;
extern template class Session<asio::ip::tcp::socket>;
extern template class Session<SslStream>;

// Makes the session and starts it on its stream's own thread.
template <class Stream>
void startSession(Host& host, Stream stream, Peer peer, std::shared_ptr<Admission::Ticket> ticket)
{
    auto session =
        std::make_shared<Session<Stream>>(host, std::move(stream), peer, std::move(ticket));
    auto executor = session->executor();
    asio::dispatch(executor, [session] { session->start(); });
}

}  // namespace host::serving
