// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/serve/Server.h"

#include "host/base/Log.h"
#include "host/base/Trace.h"
#include "host/net/Admission.h"
#include "host/net/Authenticator.h"
#include "host/net/CheckPool.h"
#include "host/net/LoginGuard.h"
#include "host/net/Passwords.h"
#include "host/net/SessionAccount.h"
#include "host/net/Tls.h"
#include "host/nntp/NntpServer.h"
#include "host/service/ArticleService.h"
#include "host/storage/AttachmentStore.h"
#include "host/storage/SqlStorage.h"
#include "protocol/Messages.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace host {
namespace {

namespace fs = std::filesystem;
using asio::ip::tcp;
using asio::local::stream_protocol;
using protocol::Frame;
using protocol::MessageType;
using SslStream = asio::ssl::stream<tcp::socket>;

// Before the handshake a peer gets little room and little time.
constexpr std::size_t kHandshakeFrameLimit = 4096;
constexpr auto kHandshakeTimeout = std::chrono::seconds(10);
constexpr auto kShutdownGrace = std::chrono::seconds(3);
// How soon a sign-in waiting for the checks ahead of it asks again, and how
// long before the handshake's deadline it gives up and says the host is busy.
constexpr auto kSignInRetry = std::chrono::milliseconds(20);
constexpr auto kCheckMargin = std::chrono::seconds(1);
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305";
constexpr std::size_t kMaxTransfersPerSession = 8;
// Heavy transfers the host runs at once, over all sessions: uploads, which hold
// a temporary file, and downloads of a file or of a body over a mebibyte. An
// ordinary body goes out at once and is not held back by them.
constexpr std::size_t kMaxTransfers = 64;
constexpr std::size_t kLightDownloadBytes = 1024 * 1024;
constexpr std::size_t kReadBufferSize = 64 * 1024;
constexpr std::size_t kMaxCommandBytes = 1024;
// A client that sends requests but does not read the answers is not read from
// until it has taken them, so it cannot make the host hoard memory.
constexpr std::size_t kMaxBacklogBytes = 4 * 1024 * 1024;

// A connection chosen to make way is spared while it is still sending: it has
// bytes the host has not read yet (a burst of sign-ins from one address), or,
// on TCP, sent some within the moment a new connection gets to speak (a slow
// TLS handshake, a Hello trickling in). One that sent nothing, or stalled, goes.
bool receivedLately(asio::basic_socket<tcp>& socket)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    return ::getsockopt(socket.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
        std::chrono::milliseconds(info.tcpi_last_data_recv) < Admission::kMomentToSpeak;
}

bool receivedLately(asio::basic_socket<stream_protocol>&)
{
    return false;
}

// The peer has closed its side of the connection (or all of it): what it sent
// may still be read, but it sends nothing more.
template <class Socket>
bool peerHasClosed(Socket& socket)
{
    pollfd poll{socket.native_handle(), POLLRDHUP, 0};
    return ::poll(&poll, 1, 0) == 1 && (poll.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

template <class Socket>
bool stillSending(Socket& socket)
{
    asio::error_code ec;
    return (socket.available(ec) > 0 && !ec) || receivedLately(socket);
}

class SessionBase {
public:
    virtual ~SessionBase() = default;
    // Posts the session shutdown to the session's own thread.
    virtual void requestShutdown() = 0;
};

// One io_context per I/O thread, each run by its own thread. A connection is
// pinned to one of them, so its reads, requests and writes run on one thread,
// in order, without a strand or a hop between threads.
class IoPool {
public:
    using Executor = asio::io_context::executor_type;

    explicit IoPool(std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i) {
            // One thread runs each: Asio may then skip its cross-thread hand-over.
            contexts_.push_back(std::make_unique<asio::io_context>(1));
            work_.push_back(asio::make_work_guard(*contexts_.back()));
            // A timer makes the context's reactor now, with its descriptors, and
            // not at its first connection, when the host may be out of them.
            asio::steady_timer reactor(*contexts_.back());
        }
    }
    // Connections are dealt out in turn.
    Executor next() { return contexts_[rotation_.fetch_add(1) % contexts_.size()]->get_executor(); }
    void start()
    {
        for (auto& context : contexts_)
            threads_.emplace_back([&context] { context->run(); });
    }
    void stop()
    {
        for (auto& context : contexts_)
            context->stop();
    }
    void join()
    {
        for (auto& thread : threads_)
            thread.join();
        threads_.clear();
    }
    // Destroys the contexts with the handlers they still hold.
    void clear()
    {
        work_.clear();
        contexts_.clear();
    }
    ~IoPool()
    {
        stop();
        join();
    }

private:
    std::vector<std::unique_ptr<asio::io_context>> contexts_;
    std::vector<asio::executor_work_guard<Executor>> work_;
    std::vector<std::thread> threads_;
    std::atomic<std::size_t> rotation_ = 0;
};

std::size_t ioThreads(const HostSettings& settings)
{
    if (settings.ioThreads > 0)
        return settings.ioThreads;
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 256);
}

// Everything the sessions share. Every I/O thread uses it: each connection's
// handlers run on its own thread, so a session's frames stay in order, and what
// the sessions share is locked (the storage, the registry) or immutable.
struct Host {
    Host(IoPool& pool, asio::io_context& control, DataDir dataDir, HostSettings hostSettings,
         const AdmissionLimits& limits)
        : pool(pool),
          control(control),
          dir(std::move(dataDir)),
          settings(hostSettings),
          admission(Admission::create(limits)),
          storage(dir.openStorage(settings)),
          attachments(dir.openAttachments(settings, *storage)),
          service(*storage, *attachments, settings),
          administrator(dir.ownerUid().value_or(0)),
          logins(dir.knownSignIns()),
          passwordChecks(settings.passwordCheckThreads, settings.maxQueuedPasswordChecks)
    {
    }

    void enrol(SessionBase* session, std::weak_ptr<SessionBase> handle)
    {
        std::lock_guard lock(sessionsMutex);
        sessions.emplace(session, std::move(handle));
    }
    void leave(SessionBase* session)
    {
        std::function<void()> last;
        {
            std::lock_guard lock(sessionsMutex);
            sessions.erase(session);
            if (sessions.empty())
                last = onLastSessionClosed;
        }
        if (last)
            last();
    }
    std::size_t sessionCount()
    {
        std::lock_guard lock(sessionsMutex);
        return sessions.size();
    }
    // Sends every session its shutdown; false when there is none.
    bool shutdownSessions(std::function<void()> whenAllClosed)
    {
        std::vector<std::shared_ptr<SessionBase>> open;
        {
            std::lock_guard lock(sessionsMutex);
            onLastSessionClosed = std::move(whenAllClosed);
            for (auto& [session, handle] : sessions)
                if (auto alive = handle.lock())
                    open.push_back(std::move(alive));
        }
        for (auto& session : open)
            session->requestShutdown();
        return !open.empty();
    }

    IoPool& pool;
    // The TCP and NNTP listeners and the signals run on this context, on the
    // serving thread, so stopping never races their accepts.
    asio::io_context& control;
    DataDir dir;
    HostSettings settings;
    std::shared_ptr<Admission> admission;
    std::unique_ptr<SqlStorage> storage;
    std::unique_ptr<AttachmentStore> attachments;
    ArticleService service;
    Trace trace;
    uid_t administrator;
    LoginGuard logins;
    CheckPool passwordChecks;
    std::atomic<bool> stopping = false;
    std::atomic<std::size_t> transfers = 0;

private:
    std::mutex sessionsMutex;
    std::map<SessionBase*, std::weak_ptr<SessionBase>> sessions;
    std::function<void()> onLastSessionClosed;
};

// A download in progress: its bytes go out as the connection drains.
// A place among the host's transfers, given back when the transfer ends.
class TransferSlot {
public:
    static std::optional<TransferSlot> take(std::atomic<std::size_t>& running)
    {
        if (running.fetch_add(1) >= kMaxTransfers) {
            --running;
            return std::nullopt;
        }
        return TransferSlot(running);
    }
    TransferSlot(TransferSlot&& other) noexcept : running_(std::exchange(other.running_, nullptr))
    {
    }
    TransferSlot& operator=(TransferSlot&& other) noexcept
    {
        std::swap(running_, other.running_);
        return *this;
    }
    ~TransferSlot()
    {
        if (running_)
            --*running_;
    }

private:
    explicit TransferSlot(std::atomic<std::size_t>& running) : running_(&running) { }
    std::atomic<std::size_t>* running_;
};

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

template <class Stream>
class Session final : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
public:
    Session(Host& host, Stream stream, Peer peer, std::shared_ptr<Admission::Ticket> ticket)
        : host_(host),
          stream_(std::move(stream)),
          peer_(peer),
          ticket_(std::move(ticket)),
          timer_(stream_.get_executor()),
          decoder_(kHandshakeFrameLimit)
    {
    }

    // On the session's thread.
    void start()
    {
        host_.enrol(this, this->weak_from_this());
        ticket_->onEvict([weak = this->weak_from_this(), executor = stream_.get_executor()] {
            asio::post(executor, [weak] {
                auto self = weak.lock();
                if (!self || self->heard_ || self->closed_)
                    return;
                if (!stillSending(self->stream_.lowest_layer()) || !self->ticket_->spare())
                    self->close();
            });
        });
        timer_.expires_after(kHandshakeTimeout);
        timer_.async_wait([self = this->shared_from_this()](const asio::error_code& ec) {
            if (!ec && !self->account_)
                self->close();
        });
        readFirst();
    }

    auto executor() { return stream_.get_executor(); }

    void requestShutdown() override
    {
        asio::post(stream_.get_executor(), [self = this->shared_from_this()] { self->shutdown(); });
    }

private:
    void shutdown()
    {
        if (closed_ || closeWhenFlushed_)
            return;
        downloads_.clear();  // the client fails them when the session ends
        answer(0, protocol::SessionShutdown{});
        closeWhenFlushed_ = true;
        flush();
    }

    // ---- I/O ----------------------------------------------------------------

    bool backlogged() const { return outgoing_.size() + inFlight_.size() > kMaxBacklogBytes; }

    // A client speaks at once, so its Hello is usually in already: it is read
    // now, not after what else this thread has queued, during which a flood of
    // new connections could make this one go as silent. A TLS stream may hold
    // part of a record, which only the asynchronous read waits for.
    void readFirst()
    {
        if constexpr (!std::is_same_v<Stream, SslStream>) {
            asio::error_code ec;
            stream_.non_blocking(true, ec);
            const std::size_t n = ec ? 0 : stream_.read_some(asio::buffer(readBuffer_), ec);
            if (ec != asio::error::would_block && ec != asio::error::try_again) {
                received(ec, n);
                return;
            }
        }
        readMore();
    }

    void readMore()
    {
        if (closed_ || closeWhenFlushed_ || reading_ || authenticating_ || backlogged())
            return;
        reading_ = true;
        stream_.async_read_some(
            asio::buffer(readBuffer_),
            [self = this->shared_from_this()](const asio::error_code& ec, std::size_t n) {
                self->received(ec, n);
            });
    }

    void received(const asio::error_code& ec, std::size_t n)
    {
        reading_ = false;
        lastActivity_ = std::chrono::steady_clock::now();
        if (ec == asio::error::eof && account_) {
            // Half-closed: what it asked for is still sent, then it ends.
            closeWhenFlushed_ = true;
            flush();
            return;
        }
        if (ec) {
            close();
            return;
        }
        decoder_.feed(std::span(readBuffer_).first(n));
        processFrames();
    }

    // The answers to the frames read at once go out together, in one write.
    void processFrames()
    {
        handling_ = true;
        handleFrames();
        handling_ = false;
        flush();
        readMore();
    }

    void handleFrames()
    {
        while (!closed_ && !closeWhenFlushed_ && !authenticating_ && !backlogged()) {
            auto next = decoder_.next();
            if (!next) {
                logLine("malformed frame",
                        std::string("closing a connection: ") + protocol::describe(next.error()));
                close();
                return;
            }
            if (!next->has_value())
                break;
            handle(std::move(**next));
        }
    }

    template <class Message>
    void answer(std::uint32_t id, const Message& message)
    {
        protocol::appendMessage(outgoing_, id, message);
        flush();
    }

    void flush()
    {
        if (closed_ || writing_ || handling_)
            return;
        // A small download goes out whole with the answers before it; a large one
        // a chunk at a time as the connection drains.
        while (outgoing_.size() < protocol::kChunkSize && !downloads_.empty())
            produceDownloadChunk();
        if (outgoing_.empty()) {
            if (closeWhenFlushed_)
                close();
            return;
        }
        writing_ = true;
        inFlight_.swap(outgoing_);
        outgoing_.clear();
        asio::async_write(
            stream_, asio::buffer(inFlight_),
            [self = this->shared_from_this()](const asio::error_code& ec, std::size_t) {
                self->writing_ = false;
                self->inFlight_.clear();
                self->lastActivity_ = std::chrono::steady_clock::now();
                if (ec) {
                    self->close();
                    return;
                }
                self->flush();
                if (!self->backlogged() && !self->reading_)
                    self->processFrames();
            });
    }

    void close()
    {
        if (closed_)
            return;
        closed_ = true;
        // A new article whose save was cut off before it had finished, as its
        // client has seen: it gave up waiting, or its rich text was arriving.
        const bool saveCut = unfinished_ && (abandoned_ || !uploads_.empty());
        asio::error_code ignored;
        timer_.cancel();
        stream_.lowest_layer().close(ignored);
        uploads_.clear();  // removes the temporary files of unfinished uploads
        if (saveCut)
            withdrawUnfinished();
        downloads_.clear();
        ticket_.reset();
        host_.leave(this);
    }

    void withdrawUnfinished()
    {
        try {
            if (host_.service.withdraw(*unfinished_))
                logLine("save withdrawn",
                        "withdrew article " + std::to_string(unfinished_->number) + " of \"" +
                            printable(account_->name) + "\": its save did not finish");
        } catch (const StorageError& e) {
            logLine("request failed", e.what());
        }
        unfinished_.reset();
    }

    // A request that changes what the host keeps is carried out only while its
    // client is there to be told: one read from a connection its peer has
    // already closed (a client that gave up waiting, on a stopped host, say) is
    // not, and one whose client went while it ran is not answered. Either way
    // the session ends as abandoned. True when it has.
    bool clientGone(std::string_view request, bool carriedOut)
    {
        if (!peerHasClosed(stream_.lowest_layer()))
            return false;
        abandoned_ = true;
        logLine("client gone",
                std::string(carriedOut ? "not answering " : "not carrying out ") + "\"" +
                    printable(request) + "\" for \"" + printable(account_->name) +
                    "\": its connection had closed");
        close();
        return true;
    }

    void refuse(const std::string& reason)
    {
        answer(0, protocol::Refused{reason});
        closeWhenFlushed_ = true;
        flush();
    }

    // ---- Handshake ----------------------------------------------------------

    void handleHello(const Frame& frame)
    {
        auto hello = protocol::decodeMessage<protocol::Hello>(frame);
        if (!hello) {
            close();
            return;
        }
        ticket_->heard();
        heard_ = true;
        account_.signingIn(*host_.storage);
        AuthResult result;
        try {
            result = authenticate(*host_.storage, peer_, *hello, host_.administrator);
        } catch (const StorageError& e) {
            logLine("sign-in failed", e.what());
            refuse("The host cannot reach its database; try again later.");
            return;
        }
        if (!result.account) {
            refuse(result.refusal);
            return;
        }
        if (!result.needsPassword) {
            welcome(std::move(*result.account));
            return;
        }
        checkPassword(protocol::fromCp1252(hello->account), std::move(*result.account),
                      std::move(hello->password));
    }

    // Off the I/O threads, unless the source or the account is held back after
    // failures or the checks are queued full: those are refused at once. One
    // that must wait for the checks ahead of it asks again shortly, within the
    // handshake's deadline.
    void checkPassword(const std::string& given, Account account, std::string password)
    {
        const std::string name = lowerCase(given);
        const auto verdict = host_.logins.begin(name, peer_.address);
        if (verdict.kind == LoginGuard::Verdict::Refused) {
            authenticating_ = false;
            logLine("refused login " + peer_.address,
                    "login for \"" + printable(given) + "\" from " + peer_.address +
                        " refused without a check: too many failures");
            refuse("Too many failed sign-ins; try again in " +
                   std::to_string(verdict.refusedFor.count()) + " seconds.");
            return;
        }
        authenticating_ = true;
        if (verdict.kind == LoginGuard::Verdict::Wait) {
            // Within the handshake's deadline, which it then tells of.
            const auto now = std::chrono::steady_clock::now();
            if (!waitingSince_)
                waitingSince_ = now;
            if (now - *waitingSince_ > kHandshakeTimeout - kCheckMargin) {
                refuseBusy();
                return;
            }
            auto retry = std::make_shared<asio::steady_timer>(stream_.get_executor(), kSignInRetry);
            retry->async_wait([self = this->shared_from_this(), retry, given,
                               account = std::move(account),
                               password = std::move(password)](const asio::error_code&) mutable {
                if (!self->closed_)
                    self->checkPassword(given, std::move(account), std::move(password));
            });
            return;
        }
        // Where the account has signed in before, its check goes first.
        const bool known = host_.logins.known(name, peer_.address);
        const bool queued = host_.passwordChecks.tryRun(
            [self = this->shared_from_this(), account = std::move(account),
             password = std::move(password), name, given]() mutable {
                const bool matches = verifyPassword(account.passwordHash, password);
                const bool ok = matches && !account.name.empty();
                // At once, so that the next check may begin.
                self->host_.logins.ended(name, self->peer_.address, ok);
                asio::post(self->stream_.get_executor(),
                           [self, ok, given, account = std::move(account)]() mutable {
                               self->passwordChecked(ok, given, std::move(account));
                           });
            },
            known);
        if (!queued) {
            host_.logins.cancelled(name, peer_.address);
            refuseBusy();
        }
    }

    void refuseBusy()
    {
        authenticating_ = false;
        logLine("busy", "password checks at capacity; refusing sign-ins");
        refuse("The host is busy checking sign-ins; try again in a moment.");
    }

    void passwordChecked(bool ok, const std::string& given, Account account)
    {
        authenticating_ = false;
        if (!ok)
            logFailedLogin(given, peer_.address);
        if (closed_)
            return;
        if (!ok) {
            refuse(kWrongPassword);
            return;
        }
        welcome(std::move(account));
        processFrames();
    }

    void welcome(Account account)
    {
        // Refused after its Hello has been read: closing with unread bytes would
        // reset the connection before the client reads why.
        if (const auto seat = ticket_->signIn(lowerCase(account.name));
            seat != Admission::SignIn::Admitted) {
            refuse(Admission::refusal(seat));
            return;
        }
        const auto by = !peer_.local           ? SessionAccount::Credential::Password
            : peer_.uid == host_.administrator ? SessionAccount::Credential::None
                                               : SessionAccount::Credential::OsUser;
        account_.signedIn(std::move(account), by);
        watchIdle();
        decoder_.setMaxFrameSize(protocol::kMaxFrameSize);
        answer(0,
               protocol::Welcome{protocol::kProtocolVersion, protocol::toCp1252(account_->name)});
    }

    // A signed-in session that has been silent for the idle time is dropped; the
    // library pings well within it.
    void watchIdle()
    {
        const auto idle = std::chrono::seconds(host_.settings.sessionIdleSeconds);
        timer_.expires_at(lastActivity_ + idle);
        timer_.async_wait([self = this->shared_from_this(), idle](const asio::error_code& ec) {
            if (ec || self->closed_)
                return;
            if (std::chrono::steady_clock::now() - self->lastActivity_ >= idle)
                self->close();
            else
                self->watchIdle();
        });
    }

    // ---- Requests -----------------------------------------------------------

    void handle(Frame frame)
    {
        if (!account_) {
            if (frame.type == MessageType::Hello)
                handleHello(frame);
            else
                close();
            return;
        }
        try {
            if (accountHolds() && !dispatch(frame))
                close();
        } catch (const std::exception& e) {
            logLine("request failed", e.what());
            answerFailure(frame);
        }
    }

    // An operator's change to the account holds from the next request on. A
    // deleted account's session (or one whose password or OS user has changed)
    // ends as at a host shutdown: the client is told and closes, rather than
    // meeting refusals or a dead connection.
    bool accountHolds()
    {
        const auto ended = account_.refresh(*host_.storage);
        if (!ended)
            return true;
        logLine("session ended",
                "ending the session of \"" + printable(account_->name) + "\": " + *ended);
        shutdown();
        return false;
    }

    template <class Message>
    std::optional<Message> decodeRequest(const Frame& frame)
    {
        auto message = protocol::decodeMessage<Message>(frame);
        if (!message)
            return std::nullopt;
        if constexpr (requires { message->command; }) {
            if (message->command.size() > kMaxCommandBytes)
                return std::nullopt;
            host_.trace.command(account_->name, message->command);
            // Anything but a body of the new article: its client has moved on.
            if (unfinished_ && !ArticleService::sendsBodyOf(message->command, unfinished_->number))
                unfinished_.reset();
        }
        return std::move(*message);
    }

    // False for a frame that breaks the protocol: the connection ends.
    bool dispatch(const Frame& frame)
    {
        const Account& caller = *account_;
        auto& service = host_.service;
        const auto id = frame.requestId;
        switch (frame.type) {
        case MessageType::Ping:
            answer(id, protocol::Pong{});
            return true;
        case MessageType::Pong:
            return true;
        case MessageType::ReplyTextRequest: {
            auto m = decodeRequest<protocol::ReplyTextRequest>(frame);
            if (!m)
                return false;
            const bool changes = ArticleService::changesAnArticle(m->command);
            if (changes && clientGone(m->command, false))
                return true;
            const auto words = service.replyText(caller, m->command);
            if (changes && clientGone(m->command, true))
                return true;
            answer(id, protocol::ReplyText{words});
            return true;
        }
        case MessageType::ReplyRecordRequest: {
            auto m = decodeRequest<protocol::ReplyRecordRequest>(frame);
            if (m)
                answer(
                    id,
                    protocol::ReplyRecord{service.replyRecord(caller, m->command, m->recordSize)});
            return m.has_value();
        }
        case MessageType::DataTextRequest: {
            auto m = decodeRequest<protocol::DataTextRequest>(frame);
            if (!m)
                return false;
            if (clientGone(m->command, false))
                return true;
            const auto words = service.dataText(caller, m->command, m->text);
            if (clientGone(m->command, true))
                return true;
            if (words == reply::kTextReceived)
                unfinished_.reset();  // the plain text comes last: the save has finished
            answer(id, protocol::ReplyText{words});
            return true;
        }
        case MessageType::DataRecordRequest: {
            auto m = decodeRequest<protocol::DataRecordRequest>(frame);
            if (!m)
                return false;
            if (clientGone(m->command, false))
                return true;
            std::optional<ArticleService::Created> created;
            const auto words = service.dataRecord(caller, m->command, m->record, &created);
            if (created)
                unfinished_ = created;
            if (clientGone(m->command, true))
                return true;
            answer(id, protocol::ReplyText{words});
            return true;
        }
        case MessageType::StreamRequest: {
            auto m = decodeRequest<protocol::StreamRequest>(frame);
            if (!m)
                return false;
            // Straight into the outgoing buffer, which keeps its capacity between requests.
            service.stream(caller, m->command, m->limit, [&](std::span<const std::uint8_t> entry) {
                protocol::appendStreamItem(outgoing_, id, entry);
            });
            answer(id, protocol::StreamEnd{});
            return true;
        }
        case MessageType::DownloadRequest: {
            auto m = decodeRequest<protocol::DownloadRequest>(frame);
            if (m)
                startDownload(id, service.download(caller, m->command));
            return m.has_value();
        }
        case MessageType::FileUploadBegin: {
            auto m = decodeRequest<protocol::FileUploadBegin>(frame);
            if (m)
                startUpload(id, m->command, m->totalSize, false);
            return m.has_value();
        }
        case MessageType::UploadBegin: {
            auto m = decodeRequest<protocol::UploadBegin>(frame);
            if (m)
                startUpload(id, m->command, m->totalSize, true);
            return m.has_value();
        }
        case MessageType::UploadChunk: {
            auto m = protocol::decodeMessage<protocol::UploadChunk>(frame);
            if (m)
                receiveChunk(id, m->data);
            return m.ok();
        }
        case MessageType::UploadEnd: {
            const bool known = uploads_.count(id) > 0;
            if (known && clientGone("the end of an upload", false))
                return true;
            finishUpload(id);
            if (known && clientGone("the end of an upload", true))
                return true;
            return protocol::decodeMessage<protocol::UploadEnd>(frame).ok();
        }
        case MessageType::Cancel:
            cancel(id);
            return true;
        default:
            return false;  // a second Hello, or a message only the host sends
        }
    }

    void answerFailure(const Frame& frame)
    {
        const std::string failure(reply::kStorageFailed);
        switch (frame.type) {
        case MessageType::ReplyRecordRequest:
            answer(frame.requestId, protocol::ReplyRecord{});
            break;
        case MessageType::StreamRequest:
            answer(frame.requestId, protocol::StreamEnd{});
            break;
        case MessageType::UploadBegin:
            answer(frame.requestId,
                   protocol::UploadResult{protocol::UploadOutcome::Refused, failure});
            break;
        case MessageType::UploadChunk:
        case MessageType::UploadEnd:
            endUpload(frame.requestId, protocol::UploadOutcome::Refused, failure);
            break;
        default:
            answer(frame.requestId, protocol::ReplyText{failure});
        }
    }

    bool transfersFull() const
    {
        return uploads_.size() + downloads_.size() >= kMaxTransfersPerSession;
    }

    void startDownload(std::uint32_t id, ArticleService::Download result)
    {
        const bool heavy =
            result.file || (result.content && result.content->size() > kLightDownloadBytes);
        std::optional<TransferSlot> slot;
        if (result.ok && !transfersFull() && heavy)
            slot = TransferSlot::take(host_.transfers);
        if (result.ok && (transfersFull() || (heavy && !slot))) {
            result.ok = false;
            result.reply = reply::kTooManyTransfers;
        }
        if (!result.ok) {
            answer(id, protocol::ReplyText{result.reply});
            return;
        }
        Download d;
        d.id = id;
        d.slot = std::move(slot);
        d.reply = result.reply;
        d.delivered = std::move(result.delivered);
        if (result.file) {
            // The size of the file opened, not of the path: an upload may rename
            // a new file into place meanwhile.
            d.file.emplace(*result.file, std::ios::binary | std::ios::ate);
            const auto size = d.file->tellg();
            d.file->seekg(0);
            d.total = size > 0 ? static_cast<std::uint64_t>(size) : 0;
            if (!*d.file || size < 0) {
                answer(id, protocol::ReplyText{std::string(reply::kNoFile)});
                return;
            }
        } else {
            d.content = std::move(result.content);
            d.total = d.content ? d.content->size() : 0;
        }
        answer(id, protocol::FileBegin{d.total});
        downloads_.push_back(std::move(d));
    }

    // The next chunk of the oldest download, or its closing reply, into the
    // outgoing buffer.
    void produceDownloadChunk()
    {
        Download& d = downloads_.front();
        if (d.sent == d.total) {
            protocol::appendMessage(outgoing_, d.id, protocol::ReplyText{d.reply});
            if (d.delivered)
                d.delivered();
            downloads_.pop_front();
            return;
        }
        const auto size = static_cast<std::size_t>(
            std::min<std::uint64_t>(protocol::kChunkSize, d.total - d.sent));
        const auto start = outgoing_.size();
        const auto chunk = protocol::appendFileChunk(outgoing_, d.id, size);
        if (d.file) {
            if (!d.file->read(reinterpret_cast<char*>(chunk.data()),
                              static_cast<std::streamsize>(size))) {
                // The file shrank or failed: a failure reply, so the client keeps no partial file.
                outgoing_.resize(start);
                protocol::appendMessage(outgoing_, d.id,
                                        protocol::ReplyText{std::string(reply::kNoFile)});
                downloads_.pop_front();
                return;
            }
        } else {
            std::memcpy(chunk.data(), d.content->data() + d.sent, size);
        }
        d.sent += size;
    }

    void startUpload(std::uint32_t id, const std::string& command, std::uint64_t total,
                     bool background)
    {
        auto slot = uploads_.count(id) || transfersFull() ? std::nullopt
                                                          : TransferSlot::take(host_.transfers);
        if (!slot) {
            endUpload(id, background, protocol::UploadOutcome::Refused,
                      std::string(reply::kTooManyTransfers));
            return;
        }
        auto start = host_.service.beginUpload(*account_, command, total);
        if (!start.upload) {
            endUpload(id, background, protocol::UploadOutcome::Refused, start.refusal);
            return;
        }
        uploads_[id] = IncomingUpload{std::move(slot), std::move(start.upload), background};
    }

    void receiveChunk(std::uint32_t id, const protocol::Bytes& data)
    {
        auto it = uploads_.find(id);
        if (it == uploads_.end())
            return;  // refused or cancelled already
        if (!it->second.upload->append(data))
            endUpload(id, protocol::UploadOutcome::Refused, std::string(reply::kTooLarge));
    }

    void finishUpload(std::uint32_t id)
    {
        auto it = uploads_.find(id);
        if (it == uploads_.end())
            return;
        const std::string words = it->second.upload->finish();
        const bool stored = words == reply::kUploadSuccessful;
        endUpload(id, stored ? protocol::UploadOutcome::Stored : protocol::UploadOutcome::Refused,
                  words);
    }

    void cancel(std::uint32_t id)
    {
        if (uploads_.count(id)) {
            endUpload(id, protocol::UploadOutcome::Aborted, std::string(reply::kRequestAborted));
            return;
        }
        for (auto it = downloads_.begin(); it != downloads_.end(); ++it) {
            if (it->id == id) {
                downloads_.erase(it);
                answer(id, protocol::ReplyText{std::string(reply::kRequestAborted)});
                return;
            }
        }
    }

    void endUpload(std::uint32_t id, protocol::UploadOutcome outcome, const std::string& words)
    {
        auto it = uploads_.find(id);
        if (it == uploads_.end())
            return;
        const bool background = it->second.background;
        uploads_.erase(it);
        endUpload(id, background, outcome, words);
    }

    void endUpload(std::uint32_t id, bool background, protocol::UploadOutcome outcome,
                   const std::string& words)
    {
        if (background)
            answer(id, protocol::UploadResult{outcome, words});
        else
            answer(id, protocol::ReplyText{words});
    }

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
    bool handling_ = false;  // frames read at once are being answered: no write yet
    bool heard_ = false;  // its Hello has arrived: no longer one to make way
    bool closeWhenFlushed_ = false;
    bool closed_ = false;
};

template <class Stream>
void startSession(Host& host, Stream stream, Peer peer, std::shared_ptr<Admission::Ticket> ticket)
{
    auto session =
        std::make_shared<Session<Stream>>(host, std::move(stream), peer, std::move(ticket));
    auto executor = session->executor();
    asio::dispatch(executor, [session] { session->start(); });
}

// ---- Accepting --------------------------------------------------------------

// A listener's connections are accepted on one thread (the control thread, or
// the Unix socket's own), so that thread does little else for them: accept4()
// and what admit(fd) asks. The socket is registered and made a session on its
// own I/O thread, in parallel with the next accepts.
//
// An accept that fails is retried after a pause that doubles up to a second, so
// a host out of descriptors (EMFILE, ENFILE) waits instead of spinning; it also
// drops the oldest silent connection to get a descriptor back.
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

// ---- Unix socket ------------------------------------------------------------

// Local users accept on a thread of their own: a flood of TCP connections
// takes none of the Unix socket's accepting.
class UnixListener {
public:
    UnixListener(Host& host, const fs::path& path)
        : host_(host), acceptor_(accepting_), loop_(host, acceptor_)
    {
        acceptor_.open();
        acceptor_.bind(stream_protocol::endpoint(path.string()));
        // Anyone may connect; the peer's OS user decides what it gets.
        ::chmod(path.c_str(), 0666);
        acceptor_.listen(asio::socket_base::max_listen_connections);
        thread_ = std::thread([this] { accepting_.run(); });
    }
    ~UnixListener() { stop(); }
    // Accepts from now on. Called once the host serves, so a client can be
    // signed in only when a stop signal will be heard.
    void start()
    {
        asio::post(accepting_, [this] {
            loop_.run([](int fd) { return peerUid(fd); },
                      [this](stream_protocol::socket socket, uid_t uid) {
                          admit(std::move(socket), uid);
                      });
        });
    }
    // Once stopped it accepts no more; from any thread.
    void stop()
    {
        if (!thread_.joinable())
            return;
        asio::post(accepting_, [this] {
            loop_.stop();
            asio::error_code ignored;
            acceptor_.close(ignored);
        });
        work_.reset();
        thread_.join();
    }

private:
    static std::optional<uid_t> peerUid(int fd)
    {
        ucred cred{};
        socklen_t length = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
            return std::nullopt;
        return cred.uid;
    }

    // On the connection's I/O thread: the accept thread does no more than it
    // must, so a local flood cannot out-connect it and queue others behind.
    void admit(stream_protocol::socket socket, uid_t uid)
    {
        std::shared_ptr<Admission::Ticket> ticket =
            host_.admission->admit(Admission::Transport::Unix, "uid " + std::to_string(uid));
        if (ticket)
            startSession(host_, std::move(socket), Peer{true, uid, {}}, std::move(ticket));
    }

    Host& host_;
    asio::io_context accepting_{1};
    asio::executor_work_guard<asio::io_context::executor_type> work_ =
        asio::make_work_guard(accepting_);
    stream_protocol::acceptor acceptor_;
    AcceptLoop<stream_protocol::acceptor, uid_t> loop_;
    std::thread thread_;
};

// ---- TCP --------------------------------------------------------------------

// The source a TCP peer counts against: its address, or its /64 for IPv6, as
// one party easily holds a whole /64.
std::string sourceOf(int fd)
{
    tcp::endpoint peer;
    socklen_t length = static_cast<socklen_t>(peer.capacity());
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
    ticket->onEvict([weak = std::weak_ptr<Closable>(connection),
                     weakTicket = std::weak_ptr<Admission::Ticket>(ticket),
                     executor = connection->get_executor()] {
        asio::post(executor, [weak, weakTicket] {
            auto alive = weak.lock();
            auto ticket = weakTicket.lock();
            if (!alive || !ticket)
                return;
            if (!stillSending(alive->lowest_layer()) || !ticket->spare()) {
                asio::error_code ignored;
                alive->lowest_layer().close(ignored);
            }
        });
    });
}

// On loopback a connection may speak plain frames or TLS: a TLS client opens with
// a handshake record (0x16 0x03), which no Hello frame starts with, as a Hello is
// far shorter than 0x0316 bytes.
class TcpListener {
public:
    TcpListener(Host& host, const tcp::endpoint& endpoint, asio::ssl::context& tls)
        : host_(host),
          acceptor_(host.control, endpoint),
          loop_(host, acceptor_),
          tls_(tls),
          loopback_(endpoint.address().is_loopback())
    {
        loop_.run([this](int fd) { return admit(fd); },
                  [this](tcp::socket socket, Ticket ticket) {
                      start(std::move(socket), std::move(ticket));
                  });
    }
    tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }
    bool loopback() const { return loopback_; }
    void stop()
    {
        loop_.stop();
        asio::error_code ignored;
        acceptor_.close(ignored);
    }

private:
    using Ticket = std::shared_ptr<Admission::Ticket>;

    // On the control thread, in the order the connections came: TCP floods come
    // from few sources, and admitting them on many threads would have those
    // threads queue for their pool's lock.
    std::optional<Ticket> admit(int fd)
    {
        Ticket ticket = host_.admission->admit(Admission::Transport::Tcp, sourceOf(fd));
        if (!ticket)
            return std::nullopt;
        return ticket;
    }

    void start(tcp::socket socket, Ticket ticket)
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
    void sniff(std::shared_ptr<tcp::socket> socket, Ticket ticket)
    {
        closeOnEvict(ticket, socket);
        auto deadline =
            std::make_shared<asio::steady_timer>(socket->get_executor(), kHandshakeTimeout);
        deadline->async_wait([socket](const asio::error_code& ec) {
            asio::error_code ignored;
            if (!ec)
                socket->close(ignored);
        });
        peek(std::move(socket), std::move(deadline), std::move(ticket), 0);
    }

    void peek(std::shared_ptr<tcp::socket> socket, std::shared_ptr<asio::steady_timer> deadline,
              Ticket ticket, int attempt)
    {
        socket->async_wait(tcp::socket::wait_read,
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
                                   : socket->receive(asio::buffer(head), tcp::socket::message_peek,
                                                     peekError);
                               if (peekError == asio::error::would_block) {
                                   peekError.clear();
                                   n = 0;
                               } else if (peekError || n == 0) {
                                   return;
                               }
                               if (n < 2 && attempt < 100) {
                                   auto timer = std::make_shared<asio::steady_timer>(
                                       socket->get_executor(), std::chrono::milliseconds(10));
                                   timer->async_wait([this, socket, deadline, ticket, attempt,
                                                      timer](const asio::error_code&) {
                                       peek(socket, deadline, ticket, attempt + 1);
                                   });
                                   return;
                               }
                               deadline->cancel();
                               if (head[0] == 0x16 && head[1] == 0x03)
                                   startTls(std::move(*socket), ticket);
                               else
                                   startSession(host_, std::move(*socket),
                                                Peer{false, 0, ticket->source()}, ticket);
                           });
    }

    void startTls(tcp::socket socket, Ticket ticket)
    {
        auto stream = std::make_shared<SslStream>(std::move(socket), tls_);
        closeOnEvict(ticket, stream);
        auto timer =
            std::make_shared<asio::steady_timer>(stream->get_executor(), kHandshakeTimeout);
        timer->async_wait([stream](const asio::error_code& ec) {
            asio::error_code ignored;
            if (!ec)
                stream->lowest_layer().close(ignored);
        });
        stream->async_handshake(asio::ssl::stream_base::server,
                                [this, stream, timer, ticket](const asio::error_code& ec) {
                                    timer->cancel();
                                    if (!ec && !host_.stopping)
                                        startSession(host_, std::move(*stream),
                                                     Peer{false, 0, ticket->source()}, ticket);
                                });
    }

    Host& host_;
    tcp::acceptor acceptor_;
    AcceptLoop<tcp::acceptor, Ticket> loop_;
    asio::ssl::context& tls_;
    bool loopback_;
};

std::optional<tcp::endpoint> resolveListen(asio::io_context& io, const std::string& listen,
                                           std::string& error)
{
    std::string hostPart;
    std::string portPart;
    if (!listen.empty() && listen.front() == '[') {
        const auto close = listen.find(']');
        if (close == std::string::npos || close + 1 >= listen.size() || listen[close + 1] != ':') {
            error = listen + " is not HOST:PORT, e.g. 127.0.0.1:7070 or [::1]:7070";
            return std::nullopt;
        }
        hostPart = listen.substr(1, close - 1);
        portPart = listen.substr(close + 2);
    } else {
        const auto colon = listen.rfind(':');
        if (colon == std::string::npos || colon == 0) {
            error = listen + " is not HOST:PORT, e.g. 127.0.0.1:7070 or [::1]:7070";
            return std::nullopt;
        }
        hostPart = listen.substr(0, colon);
        portPart = listen.substr(colon + 1);
    }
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

// The first stop signal read from a signalfd, on the context that owns it.
class StopSignals {
public:
    StopSignals(asio::io_context& io, int fd) : descriptor_(io, fd) { }
    template <typename Handler>
    void wait(Handler handler)
    {
        descriptor_.async_wait(asio::posix::descriptor::wait_read,
                               [this, handler = std::move(handler)](const asio::error_code& ec) {
                                   if (ec)
                                       return;
                                   signalfd_siginfo info{};
                                   if (::read(descriptor_.native_handle(), &info, sizeof info) !=
                                       static_cast<ssize_t>(sizeof info)) {
                                       wait(std::move(handler));  // read by nobody else: spurious
                                       return;
                                   }
                                   handler();
                               });
    }

private:
    asio::posix::stream_descriptor descriptor_;
};

// The socket file a host made, known by its device and inode.
struct SocketFile {
    dev_t device = 0;
    ino_t inode = 0;
};

std::optional<SocketFile> socketFileAt(const fs::path& path)
{
    struct stat info { };
    if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return std::nullopt;
    return SocketFile{info.st_dev, info.st_ino};
}

// Only a stale socket is taken over: a socket file no process answers on, left
// by a host that was killed. A socket that answers belongs to a running host,
// and anything else at the path (a file, a directory, a symbolic link) is not
// the host's to remove: both are refused.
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
    if (ec != asio::error::connection_refused) {
        error = "cannot tell whether a host serves on " + path.string() + ": " + ec.message();
        return false;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = "cannot remove the stale socket " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Removes the socket this host made, and nothing that has taken its place.
void releaseSocketPath(const fs::path& path, const std::optional<SocketFile>& made)
{
    const auto now = socketFileAt(path);
    if (made && now && now->device == made->device && now->inode == made->inode)
        ::unlink(path.c_str());
}

// Descriptors kept for the database, listeners, the trace and standard streams.
constexpr std::size_t kReservedDescriptors = 64;

// Raises the soft descriptor limit to the hard one and fits the connection
// limits into it: every pending connection and session holds a descriptor, and
// each transfer one more.
AdmissionLimits limitsWithinDescriptors(const HostSettings& settings)
{
    rlimit limit{};
    std::size_t descriptors = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        if (limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
            ::getrlimit(RLIMIT_NOFILE, &limit);
        }
        descriptors = limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20
                                                      : static_cast<std::size_t>(limit.rlim_cur);
    }
    AdmissionLimits limits;
    limits.sessions = settings.maxConnections;
    limits.pending = settings.maxPendingConnections;
    limits.pendingPerSource = settings.maxPendingPerAddress;
    limits.unixReserve = settings.maxConnections / 10;
    const std::size_t transfers = kMaxTransfers;
    const std::size_t budget = descriptors > kReservedDescriptors + transfers + 16
        ? descriptors - kReservedDescriptors - transfers
        : 16;
    // Both transports have pending room; sessions keep at least half the budget.
    if (limits.sessions + 2 * limits.pending > budget) {
        limits.sessions = std::max<std::size_t>(1, std::min(limits.sessions, budget / 2));
        limits.pending = std::max<std::size_t>(4, (budget - limits.sessions) / 2);
        limits.pendingPerSource = std::min(limits.pendingPerSource, limits.pending);
        limits.unixReserve = std::min(limits.unixReserve, limits.sessions / 10);
        std::cerr << "quillpost-host: " << descriptors << " file descriptors allow "
                  << limits.sessions << " sessions and " << limits.pending
                  << " connections signing in per transport\n";
    }
    const auto share = [&](std::size_t setting) {
        return setting ? setting : std::max<std::size_t>(1, limits.sessions / 4);
    };
    limits.sessionsPerSource = share(settings.maxSessionsPerAddress);
    limits.sessionsPerAccount = share(settings.maxSessionsPerAccount);
    limits.anonymousSessions = share(settings.nntp.maxAnonymousSessions);
    return limits;
}

}  // namespace

int serve(const ServeOptions& options)
{
    std::signal(SIGPIPE, SIG_IGN);
    // SIGINT and SIGTERM stay blocked on every thread for the whole run (every
    // thread made inherits the mask) and are read from a signalfd on the control
    // context: one sent at any moment, also before the host serves, waits there
    // as pending and is read once the host runs; none goes to a handler that a
    // thread could miss.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int stopSignalFd = ::signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (stopSignalFd < 0) {
        std::cerr << "quillpost-host: cannot watch for stop signals: " << std::strerror(errno)
                  << "\n";
        return 1;
    }
    asio::io_context control(1);
    StopSignals signals(control, stopSignalFd);
    const DataDir dir(options.dataDir);
    const auto loaded = dir.loadSettings();
    if (!loaded.error.empty()) {
        std::cerr << "quillpost-host: " << loaded.error << "\n";
        return 1;
    }
    IoPool pool(ioThreads(loaded.settings));
    std::unique_ptr<Host> host;
    try {
        host = std::make_unique<Host>(pool, control, dir, loaded.settings,
                                      limitsWithinDescriptors(loaded.settings));
    } catch (const StorageError& e) {
        std::cerr << "quillpost-host: " << e.what()
                  << (loaded.settings.database.empty()
                          ? " (make one with: quillpost-host init --data DIR)"
                          : "")
                  << "\n";
        return 1;
    }
    if (options.trace && !host->trace.open(*options.trace)) {
        std::cerr << "quillpost-host: cannot open the trace file " << options.trace->string()
                  << "\n";
        return 1;
    }

    const fs::path socketPath = options.socket.value_or(dir.socket());
    std::string error;
    if (!claimSocketPath(control, socketPath, error)) {
        std::cerr << "quillpost-host: " << error << "\n";
        return 1;
    }
    host->attachments->removeUnfinished();
    // Declared before the listener, so the socket goes after it, on every return.
    struct MadeSocket {
        const fs::path& path;
        std::optional<SocketFile> file;
        ~MadeSocket() { releaseSocketPath(path, file); }
    } madeSocket{socketPath, std::nullopt};
    std::unique_ptr<UnixListener> unixListener;
    std::unique_ptr<TcpListener> tcpListener;
    asio::ssl::context tls(asio::ssl::context::tls_server);
    std::unique_ptr<nntp::Server> nntpServer;
    try {
        unixListener = std::make_unique<UnixListener>(*host, socketPath);
        madeSocket.file = socketFileAt(socketPath);
        auto& nntpSettings = host->settings.nntp;
        nntpSettings.listen = options.nntp.value_or(nntpSettings.listen);
        nntpSettings.tlsListen = options.nntps.value_or(nntpSettings.tlsListen);
        if (options.listen || !nntpSettings.listen.empty() || !nntpSettings.tlsListen.empty()) {
            tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                            asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                            asio::ssl::context::no_tlsv1_1);
            // TLS 1.2 offers only forward-secret AEAD suites, as TLS 1.3 has
            // nothing else: no CBC, no SHA-1 MAC.
            if (SSL_CTX_set_cipher_list(tls.native_handle(), kTls12Ciphers) != 1)
                throw std::runtime_error("the TLS 1.2 cipher list is not supported");
            tls.use_certificate_chain_file(dir.tlsCert().string());
            tls.use_private_key_file(dir.tlsKey().string(), asio::ssl::context::pem);
        }
        if (options.listen) {
            const auto endpoint = resolveListen(control, *options.listen, error);
            if (!endpoint) {
                std::cerr << "quillpost-host: " << error << "\n";
                return 1;
            }
            tcpListener = std::make_unique<TcpListener>(*host, *endpoint, tls);
        }
        if (!nntpSettings.listen.empty() || !nntpSettings.tlsListen.empty()) {
            nntpServer = std::make_unique<nntp::Server>(
                nntp::Server::Parts{control.get_executor(), [&pool] { return pool.next(); },
                                    *host->storage, host->service, host->settings, tls,
                                    host->admission, host->logins, host->passwordChecks,
                                    &host->trace},
                nntp::Identity{nntpSettings.group, nntp::newsHostName(nntpSettings),
                               nntp::sharedMessageIdDomain(*host->storage, dir)});
            for (const auto& [address, implicitTls] :
                 {std::pair{nntpSettings.listen, false}, std::pair{nntpSettings.tlsListen, true}}) {
                if (address.empty())
                    continue;
                const auto endpoint = resolveListen(control, address, error);
                if (!endpoint) {
                    std::cerr << "quillpost-host: NNTP: " << error << "\n";
                    return 1;
                }
                nntpServer->listen(*endpoint, implicitTls);
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "quillpost-host: cannot listen: " << e.what() << "\n";
        return 1;
    }

    std::cout << "quillpost-host: serving " << dir.root().string() << " on " << socketPath.string()
              << "\n";
    if (tcpListener) {
        const auto endpoint = tcpListener->endpoint();
        std::cout << "quillpost-host: listening on "
                  << (endpoint.address().is_v6() ? "[" + endpoint.address().to_string() + "]"
                                                 : endpoint.address().to_string())
                  << ":" << endpoint.port()
                  << (tcpListener->loopback() ? " (plain or TLS)" : " (TLS)") << ", certificate "
                  << certificateFingerprint(dir.tlsCert()) << "\n";
    }
    if (nntpServer)
        for (const auto& listener : nntpServer->describeListeners())
            std::cout << "quillpost-host: NNTP on " << listener << "\n";
    std::cout.flush();

    asio::steady_timer grace(control);
    signals.wait([&] {
        host->stopping = true;
        unixListener->stop();
        if (tcpListener)
            tcpListener->stop();
        // The host stops once its sessions and its newsreaders have been told and
        // have closed, or at the end of the grace time.
        auto waiting = std::make_shared<std::atomic<int>>(2);
        const auto closed = [&control, waiting] {
            if (--*waiting == 0)
                control.stop();
        };
        if (!nntpServer || !nntpServer->stop(closed))
            closed();
        if (!host->shutdownSessions(closed))
            closed();
        grace.expires_after(kShutdownGrace);
        grace.async_wait([&control](const asio::error_code& timerError) {
            if (!timerError)
                control.stop();
        });
    });
    pool.start();
    unixListener->start();
    control.run();
    pool.stop();
    pool.join();
    // What the stopped contexts still hold (sessions, their transfers, password
    // checks that will post back) goes while the host they use is still there.
    host->passwordChecks.join();
    // The NNTP accepts that stopping cancelled wait on the control context with
    // the sockets they had made on the I/O contexts: they end before those contexts.
    control.restart();
    control.poll();
    nntpServer.reset();
    pool.clear();
    return 0;
}

}  // namespace host
