/*
 * Runs the host process: it opens a data directory, listens on a Unix socket and on request on TCP
 * and NNTP, and serves framed requests until SIGINT or SIGTERM. An accepted connection becomes a
 * Session, which decodes frames, authenticates the peer, passes requests to ArticleService and
 * queues the answers for writing. Listeners and sessions share one Host and run on the I/O thread;
 * password hashing is posted to a small pool, and its result is posted back before session state
 * is touched. serve claims the socket path before it cleans up or binds, and on a signal it stops
 * the listeners before it ends the sessions.
 */
#include "host/Server.h"

#include "host/ArticleService.h"
#include "host/AttachmentStore.h"
#include "host/Authenticator.h"
#include "host/Passwords.h"
#include "host/SqliteStorage.h"
#include "host/Tls.h"
#include "host/Trace.h"
#include "host/nntp/NntpServer.h"
#include "protocol/Messages.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <sys/socket.h>
#include <sys/stat.h>

#include <csignal>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>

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
// Applies separately to the first-byte peek, the TLS handshake and the wait for an accepted Hello.
// A TLS client on loopback passes all three, so it can take up to 30 seconds in total.
constexpr auto kHandshakeTimeout = std::chrono::seconds(10);
constexpr auto kShutdownGrace = std::chrono::seconds(3);
constexpr std::size_t kMaxTransfersPerSession = 8;
constexpr std::size_t kReadBufferSize = 64 * 1024;
// Exactly 1024 bytes still pass; a longer command makes decodeRequest fail, which ends the
// connection rather than answering with an error.
constexpr std::size_t kMaxCommandBytes = 1024;
// A client that sends requests but does not read the answers is not read from
// until it has taken them, so it cannot make the host hoard memory.
constexpr std::size_t kMaxBacklogBytes = 4 * 1024 * 1024;

// Session is a template over its stream type, so Unix, plain TCP and TLS sessions are unrelated
// classes. This base lets Host keep them in one set and shut them down alike.
class SessionBase {
public:
    virtual ~SessionBase() = default;
    virtual void shutdown() = 0;
};

// Everything the sessions share; one I/O thread uses it.
struct Host {
    Host(asio::io_context& io, DataDir dataDir, HostSettings hostSettings)
        : io(io),
          dir(std::move(dataDir)),
          settings(hostSettings),
          storage(SqliteStorage::open(dir.database(), false)),
          attachments(dir.attachments()),
          service(*storage, attachments, settings),
          administrator(dir.ownerUid().value_or(0))
    {
    }

    asio::io_context& io;
    DataDir dir;
    HostSettings settings;
    // The members from dir down to administrator are initialised from the ones above them, and
    // initialisation follows declaration order, so keep dir first and storage, attachments and
    // settings above service.
    std::unique_ptr<SqliteStorage> storage;
    AttachmentStore attachments;
    ArticleService service;
    Trace trace;
    // The user owning the data directory, or uid 0 when no owner is available.
    uid_t administrator;
    // Hashing is slow by design, so it runs here and the I/O thread keeps serving others. At most
    // two checks run at once; further ones queue.
    asio::thread_pool passwordChecks{2};
    // Non-owning pointers: a session adds itself in start() and removes itself in close(). Its
    // lifetime comes from the shared_ptr held by its pending handlers.
    std::set<SessionBase*> sessions;
    bool stopping = false;
    std::function<void()> onLastSessionClosed;
};

// A download in progress: its bytes go out as the connection drains.
struct Download {
    std::uint32_t id = 0;
    std::string reply;
    std::string content;  // a body from the database
    std::ifstream file;  // or an attachment file
    std::uint64_t total = 0;
    // Bytes already framed for sending, not bytes the client has confirmed. Once it equals total,
    // just the closing reply is left.
    std::uint64_t sent = 0;
    // Runs after the closing reply has been queued. A download that is cancelled, fails or is
    // dropped with its session never calls it.
    std::function<void()> delivered;
};

// An upload between its begin frame and its end, keyed by request id in uploads_. The background
// flag selects the final answer: UploadResult when set, ReplyText otherwise.
struct IncomingUpload {
    std::unique_ptr<ArticleService::Upload> upload;
    bool background = false;
};

// One client connection. It moves from waiting for Hello, perhaps through a password check, to
// serving requests once account_ is set, then to closeWhenFlushed_ or straight to closed_. At most
// one read and one write are outstanding, and their handlers hold a shared_ptr that keeps the
// object alive.
template <class Stream>
class Session final : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
public:
    Session(Host& host, Stream stream, Peer peer)
        : host_(host),
          stream_(std::move(stream)),
          peer_(peer),
          timer_(host.io),
          decoder_(kHandshakeFrameLimit)
    {
    }

    // Separate from the constructor because shared_from_this() works only once a shared_ptr owns
    // the object.
    void start()
    {
        // Inserted before the comparison, so the count includes this session: with maxConnections
        // at 2, the third session sees 3 > 2 and is over the limit.
        host_.sessions.insert(this);
        // Refused after its Hello has been read: closing with unread bytes would
        // reset the connection before the client reads why.
        overLimit_ = host_.sessions.size() > host_.settings.maxConnections;
        timer_.expires_after(kHandshakeTimeout);
        // The account_ test matters as well as the error code: the expiry may already be queued
        // when welcome() cancels the timer. The period also covers the password check.
        timer_.async_wait([self = this->shared_from_this()](const asio::error_code& ec) {
            if (!ec && !self->account_)
                self->close();
        });
        readMore();
    }

    // Answers already queued still go out, followed by the shutdown message; the completed write
    // then calls flush(), which finds nothing left and closes. A session that is already closing
    // is left alone.
    void shutdown() override
    {
        if (closed_ || closeWhenFlushed_)
            return;
        downloads_.clear();  // the client fails them when the session ends
        send(protocol::encodeMessage(0, protocol::SessionShutdown{}));
        closeWhenFlushed_ = true;
        flush();
    }

private:
    // ---- I/O ----------------------------------------------------------------

    bool backlogged() const { return outgoing_.size() + inFlight_.size() > kMaxBacklogBytes; }

    // Callers may call this freely, as the guards turn extra calls into no-ops. One read at a time
    // is required because reads share readBuffer_. Whoever clears a blocking condition must call
    // processFrames() or this again, or the session stops reading.
    void readMore()
    {
        if (closed_ || closeWhenFlushed_ || reading_ || authenticating_ || backlogged())
            return;
        reading_ = true;
        stream_.async_read_some(
            asio::buffer(readBuffer_),
            [self = this->shared_from_this()](const asio::error_code& ec, std::size_t n) {
                self->reading_ = false;
                // End of stream arrives here as an error too, so a client that stops sending ends
                // the session, and answers still queued are dropped.
                if (ec) {
                    self->close();
                    return;
                }
                self->decoder_.feed(std::span(self->readBuffer_).first(n));
                self->processFrames();
            });
    }

    // Handles the buffered frames until one of the conditions says stop. Frames left over stay in
    // decoder_ and are picked up later, by the write handler once the backlog has drained or by
    // the password check when it succeeds.
    void processFrames()
    {
        while (!closed_ && !closeWhenFlushed_ && !authenticating_ && !backlogged()) {
            // There are three outcomes: an error means the byte stream cannot be followed any
            // further, an empty optional means the frame is still incomplete, and a value is a
            // whole frame.
            auto next = decoder_.next();
            if (!next) {
                std::cerr << "quillpost-host: closing a connection: "
                          << protocol::describe(next.error()) << "\n";
                close();
                return;
            }
            if (!next->has_value())
                break;
            handle(std::move(**next));
        }
        readMore();
    }

    void send(const Frame& frame)
    {
        protocol::appendFrame(outgoing_, frame);
        flush();
    }

    template <class Message>
    void answer(std::uint32_t id, const Message& message)
    {
        send(protocol::encodeMessage(id, message));
    }

    // Starts a write unless one is running; its completion calls flush() again, so the queue
    // drains without further prompting. A download chunk is made only when no answer is waiting,
    // so short answers overtake long downloads and at most one chunk is framed ahead.
    void flush()
    {
        if (closed_ || writing_)
            return;
        if (outgoing_.empty())
            produceDownloadChunk();
        if (outgoing_.empty()) {
            if (closeWhenFlushed_)
                close();
            return;
        }
        writing_ = true;
        // The bytes being written must stay unchanged until the write completes, so frames added
        // meanwhile go to outgoing_, which takes over the buffer the previous write emptied.
        inFlight_.swap(outgoing_);
        outgoing_.clear();
        asio::async_write(
            stream_, asio::buffer(inFlight_),
            [self = this->shared_from_this()](const asio::error_code& ec, std::size_t) {
                self->writing_ = false;
                self->inFlight_.clear();
                if (ec) {
                    self->close();
                    return;
                }
                self->flush();
                // When the backlog stopped processFrames(), no read was started, so nothing else
                // would resume the frames left in decoder_. If a read is pending, its handler does
                // this instead.
                if (!self->backlogged() && !self->reading_)
                    self->processFrames();
            });
    }

    // Ends the session at once and may be called repeatedly. Closing the socket makes pending
    // reads and writes complete with an error, and the object is freed when the last handler lets
    // go of it. The last session to leave during shutdown also stops the I/O loop through
    // onLastSessionClosed.
    void close()
    {
        if (closed_)
            return;
        closed_ = true;
        asio::error_code ignored;
        timer_.cancel();
        stream_.lowest_layer().close(ignored);
        uploads_.clear();  // removes the temporary files of unfinished uploads
        downloads_.clear();
        host_.sessions.erase(this);
        if (host_.sessions.empty() && host_.onLastSessionClosed)
            host_.onLastSessionClosed();
    }

    // Sends the reason and closes once it has been written. The handshake timer keeps running
    // because account_ stays empty, so a peer that does not read the refusal is closed at the
    // timeout.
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
        // Tested before authenticate(), so a connection over the limit costs no account lookup.
        if (overLimit_) {
            refuse("The host is serving too many connections; try again later.");
            return;
        }
        // The result is one of three: no account, with the refusal text to send; an account
        // accepted as it is; or an account whose password hash must still be checked.
        auto result = authenticate(*host_.storage, peer_, *hello, host_.administrator);
        if (!result.account) {
            refuse(result.refusal);
            return;
        }
        if (!result.needsPassword) {
            welcome(std::move(*result.account));
            return;
        }
        // Stops reading and frame handling until the check is back, so requests sent right behind
        // the Hello wait their turn and a second Hello cannot start another check.
        authenticating_ = true;
        asio::post(host_.passwordChecks,
                   [self = this->shared_from_this(), account = std::move(*result.account),
                    password = std::move(hello->password)]() mutable {
                       // This runs on a pool thread, so it uses just the captured account and
                       // password and no session state. An account with an empty name is refused
                       // even if the hash matches, and only after the hashing has run, with the
                       // same words as a wrong password.
                       const bool matches = verifyPassword(account.passwordHash, password);
                       const bool ok = matches && !account.name.empty();
                       asio::post(self->host_.io,
                                  [self, ok, account = std::move(account)]() mutable {
                                      self->authenticating_ = false;
                                      // The handshake timer or a shutdown deadline does not wait
                                      // for the pool, so the session may have closed while the
                                      // password was being hashed.
                                      if (self->closed_)
                                          return;
                                      if (!ok) {
                                          self->refuse(kWrongPassword);
                                          return;
                                      }
                                      self->welcome(std::move(account));
                                      // Reading was paused during the check and no processFrames()
                                      // loop is active here, so it has to be restarted. On the
                                      // path without a password, the loop that delivered the Hello
                                      // simply continues.
                                      self->processFrames();
                                  });
                   });
    }

    // Opens the session for requests: setting account_ is what makes handle() pass frames to
    // dispatch(), and from here on the decoder accepts full-size frames. Request id 0 is used, as
    // for the refusal, because no request asked for it.
    void welcome(Account account)
    {
        timer_.cancel();
        account_ = std::move(account);
        decoder_.setMaxFrameSize(protocol::kMaxFrameSize);
        answer(0,
               protocol::Welcome{protocol::kProtocolVersion, protocol::toCp1252(account_->name)});
    }

    // ---- Requests -----------------------------------------------------------

    void handle(Frame frame)
    {
        // Until the login succeeds, only a Hello is accepted; another frame type closes the
        // connection without an answer.
        if (!account_) {
            if (frame.type == MessageType::Hello)
                handleHello(frame);
            else
                close();
            return;
        }
        // An exception costs only the request that raised it: the client gets a failure answer and
        // the session goes on. A false return means a protocol violation and ends the session.
        try {
            if (!dispatch(frame))
                close();
        } catch (const std::exception& e) {
            std::cerr << "quillpost-host: " << e.what() << "\n";
            answerFailure(frame);
        }
    }

    // Decodes a request and, for message types that have a command field, also limits its length
    // and writes it to the trace. An empty result makes dispatch() return false. It reads
    // account_, so it must run after welcome().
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
        }
        return std::move(*message);
    }

    // False for a frame that breaks the protocol: the connection ends.
    bool dispatch(const Frame& frame)
    {
        const Account& caller = *account_;
        auto& service = host_.service;
        // Echoed in the answers, which lets the client tell them apart when they arrive between
        // the chunks of a download.
        const auto id = frame.requestId;
        switch (frame.type) {
        case MessageType::Ping:
            answer(id, protocol::Pong{});
            return true;
        case MessageType::Pong:
            return true;
        case MessageType::ReplyTextRequest: {
            auto m = decodeRequest<protocol::ReplyTextRequest>(frame);
            if (m)
                answer(id, protocol::ReplyText{service.replyText(caller, m->command)});
            return m.has_value();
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
            if (m)
                answer(id, protocol::ReplyText{service.dataText(caller, m->command, m->text)});
            return m.has_value();
        }
        case MessageType::DataRecordRequest: {
            auto m = decodeRequest<protocol::DataRecordRequest>(frame);
            if (m)
                answer(id, protocol::ReplyText{service.dataRecord(caller, m->command, m->record)});
            return m.has_value();
        }
        case MessageType::StreamRequest: {
            auto m = decodeRequest<protocol::StreamRequest>(frame);
            if (!m)
                return false;
            for (auto& record : service.stream(caller, m->command, m->limit))
                answer(id, protocol::StreamItem{std::move(record)});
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
        // Follows the same path as FileUploadBegin, except that the outcome is reported as an
        // UploadResult instead of a ReplyText.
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
        case MessageType::UploadEnd:
            finishUpload(id);
            return protocol::decodeMessage<protocol::UploadEnd>(frame).ok();
        case MessageType::Cancel:
            cancel(id);
            return true;
        default:
            return false;  // a second Hello, or a message only the host sends
        }
    }

    // Gives a failed request the kind of answer that normally ends it, so the client does not wait
    // forever: an empty record, the end of the stream, a refused upload or a plain reply text.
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
        // Goes through endUpload() by id, which also drops the upload, so chunks still on their
        // way are ignored. If the upload is already gone, nothing is sent.
        case MessageType::UploadChunk:
        case MessageType::UploadEnd:
            endUpload(frame.requestId, protocol::UploadOutcome::Refused, failure);
            break;
        default:
            answer(frame.requestId, protocol::ReplyText{failure});
        }
    }

    // Uploads and downloads share the limit, and queued downloads count too: 5 uploads and 3
    // downloads make 8, so the next transfer is refused.
    bool transfersFull() const
    {
        return uploads_.size() + downloads_.size() >= kMaxTransfersPerSession;
    }

    // The client gets either a single ReplyText saying why not, or FileBegin with the size, the
    // chunks, and a ReplyText to close.
    void startDownload(std::uint32_t id, ArticleService::Download result)
    {
        if (result.ok && transfersFull()) {
            result.ok = false;
            result.reply = reply::kTooManyTransfers;
        }
        if (!result.ok) {
            answer(id, protocol::ReplyText{result.reply});
            return;
        }
        Download d;
        d.id = id;
        d.reply = result.reply;
        d.delivered = std::move(result.delivered);
        if (result.file) {
            // The size of the file opened, not of the path: an upload may rename
            // a new file into place meanwhile.
            d.file.open(*result.file, std::ios::binary | std::ios::ate);
            const auto size = d.file.tellg();
            d.file.seekg(0);
            d.total = size > 0 ? static_cast<std::uint64_t>(size) : 0;
            // tellg() gives -1 when the file could not be opened, which is caught here. An empty
            // file passes with a total of 0 and goes straight from FileBegin to the closing reply.
            if (!d.file || size < 0) {
                answer(id, protocol::ReplyText{std::string(reply::kNoFile)});
                return;
            }
        } else {
            d.content = std::move(result.content);
            d.total = d.content.size();
        }
        answer(id, protocol::FileBegin{d.total});
        // No flush is needed here: FileBegin is being written or is waiting behind another write,
        // and the completion of that write calls flush(), which finds this download.
        downloads_.push_back(std::move(d));
    }

    // Called when nothing else waits to be written: the next chunk of the oldest
    // download, or its closing reply.
    void produceDownloadChunk()
    {
        if (downloads_.empty())
            return;
        Download& d = downloads_.front();
        if (d.sent == d.total) {
            // answer() calls flush() again from inside flush(). The inner call starts the write,
            // and the outer one then finds outgoing_ empty and returns. The inner call makes no
            // chunk, as outgoing_ is not empty, so d stays valid.
            answer(d.id, protocol::ReplyText{d.reply});
            if (d.delivered)
                d.delivered();
            downloads_.pop_front();
            return;
        }
        protocol::FileChunk chunk;
        // The minimum is taken in 64 bits, so the cast cannot lose anything. With chunk size C and
        // a total of 2C + 5, successive calls send C, C and 5 bytes, and the next one sends the
        // closing reply.
        const auto size = static_cast<std::size_t>(
            std::min<std::uint64_t>(protocol::kChunkSize, d.total - d.sent));
        if (d.file.is_open()) {
            chunk.data.resize(size);
            if (!d.file.read(reinterpret_cast<char*>(chunk.data.data()),
                             static_cast<std::streamsize>(size))) {
                // The file shrank or failed: a failure reply, so the client keeps no partial file.
                const auto id = d.id;
                // Destroys the element d refers to, which is why its id was copied first.
                downloads_.pop_front();
                protocol::appendFrame(
                    outgoing_,
                    protocol::encodeMessage(id, protocol::ReplyText{std::string(reply::kNoFile)}));
                return;
            }
        } else {
            chunk.data.assign(d.content.begin() + static_cast<std::ptrdiff_t>(d.sent),
                              d.content.begin() + static_cast<std::ptrdiff_t>(d.sent + size));
        }
        d.sent += size;
        // Appended directly instead of through send(), because flush() is the caller and writes
        // outgoing_ on return.
        protocol::appendFrame(outgoing_, protocol::encodeMessage(d.id, chunk));
    }

    void startUpload(std::uint32_t id, const std::string& command, std::uint64_t total,
                     bool background)
    {
        if (uploads_.count(id) || transfersFull()) {
            // This overload answers without touching uploads_, so a begin frame that reuses an
            // active id is refused and the running upload keeps its entry.
            endUpload(id, background, protocol::UploadOutcome::Refused,
                      std::string(reply::kTooManyTransfers));
            return;
        }
        auto start = host_.service.beginUpload(*account_, command, total);
        if (!start.upload) {
            endUpload(id, background, protocol::UploadOutcome::Refused, start.refusal);
            return;
        }
        // Success is not answered: the client may send chunks at once and hears back only when the
        // upload ends. If the begin was refused, chunks already on their way find no entry and are
        // ignored.
        uploads_[id] = IncomingUpload{std::move(start.upload), background};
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
        // The outcome is derived by comparing the reply text, so finish() must return exactly
        // kUploadSuccessful for a stored upload.
        const bool stored = words == reply::kUploadSuccessful;
        endUpload(id, stored ? protocol::UploadOutcome::Stored : protocol::UploadOutcome::Refused,
                  words);
    }

    // Bytes of a download already queued or being written still go out before the abort reply. An
    // id that matches nothing is ignored, since the transfer may have ended while the Cancel was
    // on its way.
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
        // Read before erase() destroys the entry. The upload object is gone before the answer is
        // queued.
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
    asio::steady_timer timer_;
    protocol::FrameDecoder decoder_;
    std::array<std::uint8_t, kReadBufferSize> readBuffer_{};
    protocol::Bytes outgoing_;
    protocol::Bytes inFlight_;
    std::optional<Account> account_;
    std::map<std::uint32_t, IncomingUpload> uploads_;
    std::deque<Download> downloads_;
    bool reading_ = false;
    bool writing_ = false;
    bool authenticating_ = false;
    bool overLimit_ = false;
    bool closeWhenFlushed_ = false;
    bool closed_ = false;
};

// The shared_ptr is not stored anywhere: the handlers that start() registers take over ownership.
template <class Stream>
void startSession(Host& host, Stream stream, Peer peer)
{
    std::make_shared<Session<Stream>>(host, std::move(stream), peer)->start();
}

// ---- Unix socket ------------------------------------------------------------

class UnixListener {
public:
    UnixListener(Host& host, const fs::path& path) : host_(host), acceptor_(host.io)
    {
        // The path must be free, as bind fails if a file is there; claimSocketPath() sees to that.
        // These calls throw on failure, which serve() reports.
        acceptor_.open();
        acceptor_.bind(stream_protocol::endpoint(path.string()));
        // Anyone may connect; the peer's OS user decides what it gets.
        ::chmod(path.c_str(), 0666);
        acceptor_.listen(asio::socket_base::max_listen_connections);
        accept();
    }
    // The pending accept completes with operation_aborted, and its handler then returns without
    // accepting again.
    void stop()
    {
        asio::error_code ignored;
        acceptor_.close(ignored);
    }

private:
    void accept()
    {
        acceptor_.async_accept([this](const asio::error_code& ec, stream_protocol::socket socket) {
            if (ec == asio::error::operation_aborted || host_.stopping)
                return;
            if (!ec) {
                ucred cred{};
                socklen_t length = sizeof cred;
                // The kernel supplies the uid of the connecting process, so the client cannot
                // choose it. If the query fails, no session starts and the socket closes when it
                // goes out of scope.
                if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &length) ==
                    0)
                    startSession(host_, std::move(socket), Peer{true, cred.uid});
            }
            accept();
        });
    }

    Host& host_;
    stream_protocol::acceptor acceptor_;
};

// ---- TCP --------------------------------------------------------------------

// On loopback a connection may speak plain frames or TLS: a TLS client opens with
// a handshake record (0x16 0x03), which no Hello frame starts with, as a Hello is
// far shorter than 0x0316 bytes.
class TcpListener {
public:
    TcpListener(Host& host, const tcp::endpoint& endpoint, asio::ssl::context& tls)
        : host_(host),
          acceptor_(host.io, endpoint),
          tls_(tls),
          loopback_(endpoint.address().is_loopback())
    {
        accept();
    }
    // Asks the socket rather than the settings, so a requested port 0 shows up as the port the
    // system picked.
    tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }
    bool loopback() const { return loopback_; }
    void stop()
    {
        asio::error_code ignored;
        acceptor_.close(ignored);
    }

private:
    void accept()
    {
        acceptor_.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted || host_.stopping)
                return;
            if (!ec) {
                asio::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                // A peer that vanished without closing is found even while idle.
                socket.set_option(asio::socket_base::keep_alive(true), ignored);
                if (loopback_)
                    sniff(std::make_shared<tcp::socket>(std::move(socket)));
                else
                    startTls(std::move(socket));
            }
            accept();
        });
    }

    // A peer that never sends its first bytes is not a session yet, so no session
    // timer covers it: it gets the handshake's time here.
    void sniff(std::shared_ptr<tcp::socket> socket)
    {
        auto deadline = std::make_shared<asio::steady_timer>(host_.io, kHandshakeTimeout);
        deadline->async_wait([socket](const asio::error_code& ec) {
            asio::error_code ignored;
            if (!ec)
                socket->close(ignored);
        });
        peek(std::move(socket), std::move(deadline), 0);
    }

    void peek(std::shared_ptr<tcp::socket> socket, std::shared_ptr<asio::steady_timer> deadline,
              int attempt)
    {
        socket->async_wait(
            tcp::socket::wait_read, [this, socket, deadline, attempt](const asio::error_code& ec) {
                if (ec)
                    return;
                std::array<std::uint8_t, 2> head{};
                asio::error_code peekError;
                // The socket has just become readable, so this does not wait. Peeking leaves the
                // bytes in place for the TLS handshake or the frame decoder, which need them from
                // the start.
                const auto n =
                    socket->receive(asio::buffer(head), tcp::socket::message_peek, peekError);
                // Returning drops the last reference to deadline; destroying the timer aborts its
                // wait, and that releases the socket.
                if (peekError || n == 0)
                    return;
                // With one byte waiting the socket stays readable, so waiting for readability
                // again would spin; it pauses 10 ms instead. After 100 tries, about a second, it
                // decides on that one byte: head[1] is still 0, so the connection is taken as
                // plain frames.
                if (n < 2 && attempt < 100) {
                    auto timer = std::make_shared<asio::steady_timer>(
                        host_.io, std::chrono::milliseconds(10));
                    timer->async_wait(
                        [this, socket, deadline, attempt, timer](const asio::error_code&) {
                            peek(socket, deadline, attempt + 1);
                        });
                    return;
                }
                // Must come before the socket is moved out, as the timer's handler shares the same
                // socket object. A session or TLS handshake started next has a timer of its own.
                deadline->cancel();
                if (head[0] == 0x16 && head[1] == 0x03)
                    startTls(std::move(*socket));
                else
                    startSession(host_, std::move(*socket), Peer{false, 0});
            });
    }

    // Completes the handshake before a Session exists, so an own timer limits it; the session then
    // starts a new period for the Hello.
    void startTls(tcp::socket socket)
    {
        auto stream = std::make_shared<SslStream>(std::move(socket), tls_);
        auto timer = std::make_shared<asio::steady_timer>(host_.io, kHandshakeTimeout);
        timer->async_wait([stream](const asio::error_code& ec) {
            asio::error_code ignored;
            if (!ec)
                stream->lowest_layer().close(ignored);
        });
        stream->async_handshake(asio::ssl::stream_base::server,
                                [this, stream, timer](const asio::error_code& ec) {
                                    timer->cancel();
                                    // A handshake may finish after the stop signal, and a session
                                    // started then would miss the shutdown that was sent to the
                                    // others.
                                    if (!ec && !host_.stopping)
                                        startSession(host_, std::move(*stream), Peer{false, 0});
                                });
    }

    Host& host_;
    tcp::acceptor acceptor_;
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
        // For "[::1]:7070" close is 4, so the host is the 3 characters from index 1, "::1", and
        // the port starts at index 6, "7070".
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
    // numeric_service demands a port number, so a service name such as "http" fails to resolve.
    const auto results = resolver.resolve(
        hostPart, portPart, tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || results.empty()) {
        error = "cannot resolve " + listen + (ec ? ": " + ec.message() : "");
        return std::nullopt;
    }
    // A name with several addresses is listened on at the first one only.
    return results.begin()->endpoint();
}

// A socket file left by a killed host is removed; one that answers belongs to a
// running host.
bool claimSocketPath(asio::io_context& io, const fs::path& path, std::string& error)
{
    std::error_code fsError;
    // symlink_status does not follow links, so a dangling symlink also counts as present and gets
    // cleared.
    if (!fs::exists(fs::symlink_status(path, fsError)))
        return true;
    stream_protocol::socket probe(io);
    asio::error_code ec;
    probe.connect(stream_protocol::endpoint(path.string()), ec);
    if (!ec) {
        error = "another host is already serving " + path.parent_path().string();
        return false;
    }
    // A failed removal is not reported here; binding to the path then fails and serve() prints
    // that error.
    fs::remove(path, fsError);
    return true;
}

}  // namespace

// Blocks until the host is told to stop. Returns 1 if startup fails at some step and 0 after an
// orderly stop.
int serve(const ServeOptions& options)
{
    // Writing to a connection the peer has closed would otherwise kill the process; with the
    // signal ignored, the write reports an error and just that session closes.
    std::signal(SIGPIPE, SIG_IGN);
    const DataDir dir(options.dataDir);
    const auto loaded = dir.loadSettings();
    if (!loaded.error.empty()) {
        std::cerr << "quillpost-host: " << loaded.error << "\n";
        return 1;
    }
    asio::io_context io;
    std::unique_ptr<Host> host;
    try {
        host = std::make_unique<Host>(io, dir, loaded.settings);
    } catch (const StorageError& e) {
        std::cerr << "quillpost-host: " << e.what()
                  << " (make one with: quillpost-host init --data DIR)\n";
        return 1;
    }
    if (options.trace && !host->trace.open(*options.trace)) {
        std::cerr << "quillpost-host: cannot open the trace file " << options.trace->string()
                  << "\n";
        return 1;
    }

    const fs::path socketPath = options.socket.value_or(dir.socket());
    std::string error;
    if (!claimSocketPath(io, socketPath, error)) {
        std::cerr << "quillpost-host: " << error << "\n";
        return 1;
    }
    // Must follow claimSocketPath(): a host still answering on that socket could have uploads in
    // progress, and their temporary files would be removed.
    host->attachments.removeUnfinished();
    std::unique_ptr<UnixListener> unixListener;
    std::unique_ptr<TcpListener> tcpListener;
    asio::ssl::context tls(asio::ssl::context::tls_server);
    std::unique_ptr<nntp::Server> nntpServer;
    try {
        unixListener = std::make_unique<UnixListener>(*host, socketPath);
        auto& nntpSettings = host->settings.nntp;
        // A command-line value replaces the stored one for this run, and an empty value switches
        // that listener off.
        nntpSettings.listen = options.nntp.value_or(nntpSettings.listen);
        nntpSettings.tlsListen = options.nntps.value_or(nntpSettings.tlsListen);
        // The certificate and key are loaded only when a network listener is wanted, so a host
        // serving just the Unix socket starts without them. A file that cannot be loaded throws
        // and ends the startup.
        if (options.listen || !nntpSettings.listen.empty() || !nntpSettings.tlsListen.empty()) {
            tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                            asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                            asio::ssl::context::no_tlsv1_1);
            tls.use_certificate_chain_file(dir.tlsCert().string());
            tls.use_private_key_file(dir.tlsKey().string(), asio::ssl::context::pem);
        }
        if (options.listen) {
            const auto endpoint = resolveListen(io, *options.listen, error);
            if (!endpoint) {
                std::cerr << "quillpost-host: " << error << "\n";
                return 1;
            }
            tcpListener = std::make_unique<TcpListener>(*host, *endpoint, tls);
        }
        if (!nntpSettings.listen.empty() || !nntpSettings.tlsListen.empty()) {
            nntpServer = std::make_unique<nntp::Server>(
                nntp::Server::Parts{io, *host->storage, host->service, host->settings, tls},
                nntp::Identity{nntpSettings.group,
                               {},
                               nntp::messageIdDomainOf(certificateFingerprint(dir.tlsCert()))});
            for (const auto& [address, implicitTls] :
                 {std::pair{nntpSettings.listen, false}, std::pair{nntpSettings.tlsListen, true}}) {
                if (address.empty())
                    continue;
                const auto endpoint = resolveListen(io, address, error);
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
    // io.run() blocks next, so without the flush a reader on a pipe might not see these lines
    // until the host exits.
    std::cout.flush();

    asio::steady_timer grace(io);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const asio::error_code& ec, int) {
        if (ec)
            return;
        // Set before the listeners stop, so an accept that already succeeded and is waiting in the
        // queue is dropped instead of becoming a new session.
        host->stopping = true;
        unixListener->stop();
        if (tcpListener)
            tcpListener->stop();
        if (nntpServer)
            nntpServer->stop();
        // Set before the sessions are told to shut down, so the last one to close ends io.run().
        // If there are none, nobody would call it, hence the direct stop below.
        host->onLastSessionClosed = [&io] { io.stop(); };
        if (host->sessions.empty()) {
            io.stop();
            return;
        }
        // Iterates over a copy, because a session that closes erases itself from host->sessions
        // and would invalidate the loop's iterator.
        for (auto* session :
             std::vector<SessionBase*>(host->sessions.begin(), host->sessions.end()))
            session->shutdown();
        // Ends the wait for clients that do not read their last bytes: after 3 seconds the loop
        // stops even if sessions remain.
        grace.expires_after(kShutdownGrace);
        grace.async_wait([&io](const asio::error_code& timerError) {
            if (!timerError)
                io.stop();
        });
    });
    io.run();
    std::error_code ignored;
    fs::remove(socketPath, ignored);
    // Lets the remaining password checks finish while io still exists, since they post their
    // results to it. Those results are not run, as the loop has ended.
    host->passwordChecks.join();
    return 0;
}

}  // namespace host
