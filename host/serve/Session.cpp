// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/serve/Session.h"

#include "host/base/Log.h"
#include "host/net/CheckPool.h"
#include "host/net/LoginGuard.h"
#include "host/net/Passwords.h"
#include "host/serve/Sockets.h"
#include "host/storage/Storage.h"

#include <asio/post.hpp>
#include <asio/write.hpp>

#include <cstring>
#include <type_traits>
#include <utility>

namespace host::serving {

using protocol::Frame;
using protocol::MessageType;

template <class Stream>
Session<Stream>::Session(Host& host, Stream stream, Peer peer,
                         std::shared_ptr<Admission::Ticket> ticket)
    : host_(host),
      stream_(std::move(stream)),
      peer_(peer),
      ticket_(std::move(ticket)),
      timer_(stream_.get_executor()),
      decoder_(kHandshakeFrameLimit)
{
}

template <class Stream>
void Session<Stream>::start()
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
    // One whose password check has not ended by then is told the host is busy,
    // as one refused a place in the checks is: the checks ahead of it took
    // longer than they were guessed to (a loaded machine).
    timer_.async_wait([self = this->shared_from_this()](const asio::error_code& ec) {
        if (ec || self->account_ || self->closed_ || self->closeWhenFlushed_)
            return;
        if (!self->authenticating_) {
            self->close();
            return;
        }
        self->checkWithdrawn_ = true;
        self->refuseBusy();
    });
    readFirst();
}

template <class Stream>
void Session<Stream>::requestShutdown()
{
    asio::post(stream_.get_executor(), [self = this->shared_from_this()] { self->shutdown(); });
}

template <class Stream>
void Session<Stream>::shutdown()
{
    if (closed_ || closeWhenFlushed_)
        return;
    downloads_.clear();  // the client fails them when the session ends
    answer(0, protocol::SessionShutdown{});
    closeWhenFlushed_ = true;
    flush();
}

// A client speaks at once, so its Hello is usually in already: it is read
// now, not after what else this thread has queued, during which a flood of
// new connections could make this one go as silent. A TLS stream may hold
// part of a record, which only the asynchronous read waits for.
template <class Stream>
void Session<Stream>::readFirst()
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

template <class Stream>
void Session<Stream>::readMore()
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

template <class Stream>
void Session<Stream>::received(const asio::error_code& ec, std::size_t n)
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
template <class Stream>
void Session<Stream>::processFrames()
{
    handling_ = true;
    handleFrames();
    handling_ = false;
    flush();
    readMore();
}

template <class Stream>
void Session<Stream>::handleFrames()
{
    while (!closed_ && !closeWhenFlushed_ && !authenticating_ && !backlogged()) {
        auto next = decoder_.next();
        if (!next) {
            logLine("malformed frame",
                    std::string("closing a connection: ") + protocol::describe(next.error()),
                    LogLevel::Warning);
            close();
            return;
        }
        if (!next->has_value())
            break;
        handle(std::move(**next));
    }
}

template <class Stream>
template <class Message>
void Session<Stream>::answer(std::uint32_t id, const Message& message)
{
    protocol::appendMessage(outgoing_, id, message);
    flush();
}

template <class Stream>
void Session<Stream>::flush()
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
    asio::async_write(stream_, asio::buffer(inFlight_),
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

template <class Stream>
void Session<Stream>::close()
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

template <class Stream>
void Session<Stream>::withdrawUnfinished()
{
    try {
        if (host_.service.withdraw(*unfinished_))
            logLine("save withdrawn",
                    "withdrew article " + std::to_string(unfinished_->number) + " of \"" +
                        printable(account_->name) + "\": its save did not finish",
                    LogLevel::Notice);
    } catch (const StorageError& e) {
        logLine("request failed", e.what(), LogLevel::Error);
    }
    unfinished_.reset();
}

// A request that changes what the host keeps is carried out only while its
// client is there to be told: one read from a connection its peer has
// already closed (a client that gave up waiting, on a stopped host, say) is
// not, and one whose client went while it ran is not answered. Either way
// the session ends as abandoned. True when it has.
template <class Stream>
bool Session<Stream>::clientGone(std::string_view request, bool carriedOut)
{
    if (!peerHasClosed(stream_.lowest_layer()))
        return false;
    abandoned_ = true;
    logLine("client gone",
            std::string(carriedOut ? "not answering " : "not carrying out ") + "\"" +
                printable(request) + "\" for \"" + printable(account_->name) +
                "\": its connection had closed",
            LogLevel::Info);
    close();
    return true;
}

template <class Stream>
void Session<Stream>::refuse(const std::string& reason)
{
    answer(0, protocol::Refused{reason});
    closeWhenFlushed_ = true;
    flush();
}

// ---- Handshake ----------------------------------------------------------
template <class Stream>
void Session<Stream>::handleHello(const Frame& frame)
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
        logLine("sign-in failed", e.what(), LogLevel::Error);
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
template <class Stream>
void Session<Stream>::checkPassword(const std::string& given, Account account, std::string password)
{
    const std::string name = lowerCase(given);
    const auto verdict = host_.logins.begin(name, peer_.address);
    if (verdict.kind == LoginGuard::Verdict::Refused) {
        authenticating_ = false;
        logLine("refused login " + peer_.address,
                "login for \"" + printable(given) + "\" from " + peer_.address +
                    " refused without a check: too many failures",
                LogLevel::Warning);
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
        if (now - *waitingSince_ > kSignInPatience) {
            refuseBusy();
            return;
        }
        auto retry = std::make_shared<asio::steady_timer>(stream_.get_executor(), kSignInRetry);
        retry->async_wait([self = this->shared_from_this(), retry, given,
                           account = std::move(account),
                           password = std::move(password)](const asio::error_code&) mutable {
            if (!self->closed_ && !self->closeWhenFlushed_)
                self->checkPassword(given, std::move(account), std::move(password));
        });
        return;
    }
    // Where the account has signed in before, its check goes first.
    const bool known = host_.logins.known(name, peer_.address);
    const bool queued = host_.passwordChecks.tryRun(
        [self = this->shared_from_this(), account = std::move(account),
         password = std::move(password), name, given]() mutable {
            if (self->checkWithdrawn_) {
                self->host_.logins.cancelled(name, self->peer_.address);
                return;
            }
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

template <class Stream>
void Session<Stream>::refuseBusy()
{
    authenticating_ = false;
    logLine("busy", "password checks at capacity; refusing sign-ins", LogLevel::Warning);
    refuse("The host is busy checking sign-ins; try again in a moment.");
}

template <class Stream>
void Session<Stream>::passwordChecked(bool ok, const std::string& given, Account account)
{
    authenticating_ = false;
    if (!ok)
        logFailedLogin(given, peer_.address);
    if (closed_ || closeWhenFlushed_)  // gone, or told already (busy, or the host stops)
        return;
    if (!ok) {
        refuse(kWrongPassword);
        return;
    }
    welcome(std::move(account));
    processFrames();
}

template <class Stream>
void Session<Stream>::welcome(Account account)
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
    answer(0, protocol::Welcome{protocol::kProtocolVersion, protocol::toCp1252(account_->name)});
}

// A signed-in session that has been silent for the idle time is dropped; the
// library pings well within it.
template <class Stream>
void Session<Stream>::watchIdle()
{
    const auto idle = std::chrono::seconds(host_.sessionIdleSeconds.load());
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
template <class Stream>
void Session<Stream>::handle(Frame frame)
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
        logLine("request failed", e.what(), LogLevel::Error);
        answerFailure(frame);
    }
}

// An operator's change to the account holds from the next request on. A
// deleted account's session (or one whose password or OS user has changed)
// ends as at a host shutdown: the client is told and closes, rather than
// meeting refusals or a dead connection.
template <class Stream>
bool Session<Stream>::accountHolds()
{
    const auto ended = account_.refresh(*host_.storage);
    if (!ended)
        return true;
    logLine("session ended",
            "ending the session of \"" + printable(account_->name) + "\": " + *ended,
            LogLevel::Notice);
    shutdown();
    return false;
}

template <class Stream>
template <class Message>
std::optional<Message> Session<Stream>::decodeRequest(const Frame& frame)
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
template <class Stream>
bool Session<Stream>::dispatch(const Frame& frame)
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
            answer(id,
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

template <class Stream>
void Session<Stream>::answerFailure(const Frame& frame)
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
        answer(frame.requestId, protocol::UploadResult{protocol::UploadOutcome::Refused, failure});
        break;
    case MessageType::UploadChunk:
    case MessageType::UploadEnd:
        endUpload(frame.requestId, protocol::UploadOutcome::Refused, failure);
        break;
    default:
        answer(frame.requestId, protocol::ReplyText{failure});
    }
}

template <class Stream>
bool Session<Stream>::transfersFull() const
{
    return uploads_.size() + downloads_.size() >= kMaxTransfersPerSession;
}

template <class Stream>
void Session<Stream>::startDownload(std::uint32_t id, ArticleService::Download result)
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
template <class Stream>
void Session<Stream>::produceDownloadChunk()
{
    Download& d = downloads_.front();
    if (d.sent == d.total) {
        protocol::appendMessage(outgoing_, d.id, protocol::ReplyText{d.reply});
        if (d.delivered)
            d.delivered();
        downloads_.pop_front();
        return;
    }
    const auto size =
        static_cast<std::size_t>(std::min<std::uint64_t>(protocol::kChunkSize, d.total - d.sent));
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

template <class Stream>
void Session<Stream>::startUpload(std::uint32_t id, const std::string& command, std::uint64_t total,
                                  bool background)
{
    auto slot =
        uploads_.count(id) || transfersFull() ? std::nullopt : TransferSlot::take(host_.transfers);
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

template <class Stream>
void Session<Stream>::receiveChunk(std::uint32_t id, const protocol::Bytes& data)
{
    auto it = uploads_.find(id);
    if (it == uploads_.end())
        return;  // refused or cancelled already
    if (!it->second.upload->append(data))
        endUpload(id, protocol::UploadOutcome::Refused, std::string(reply::kTooLarge));
}

template <class Stream>
void Session<Stream>::finishUpload(std::uint32_t id)
{
    auto it = uploads_.find(id);
    if (it == uploads_.end())
        return;
    const std::string words = it->second.upload->finish();
    const bool stored = words == reply::kUploadSuccessful;
    endUpload(id, stored ? protocol::UploadOutcome::Stored : protocol::UploadOutcome::Refused,
              words);
}

template <class Stream>
void Session<Stream>::cancel(std::uint32_t id)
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

template <class Stream>
void Session<Stream>::endUpload(std::uint32_t id, protocol::UploadOutcome outcome,
                                const std::string& words)
{
    auto it = uploads_.find(id);
    if (it == uploads_.end())
        return;
    const bool background = it->second.background;
    uploads_.erase(it);
    endUpload(id, background, outcome, words);
}

template <class Stream>
void Session<Stream>::endUpload(std::uint32_t id, bool background, protocol::UploadOutcome outcome,
                                const std::string& words)
{
    if (background)
        answer(id, protocol::UploadResult{outcome, words});
    else
        answer(id, protocol::ReplyText{words});
}
template class Session<asio::local::stream_protocol::socket>;
template class Session<asio::ip::tcp::socket>;
template class Session<SslStream>;

}  // namespace host::serving
