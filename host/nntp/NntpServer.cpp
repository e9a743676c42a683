// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/nntp/NntpServer.h"

#include "host/base/Log.h"
#include "host/base/Names.h"
#include "host/net/LoginGuard.h"
#include "host/net/Passwords.h"
#include "host/net/Tls.h"
#include "host/nntp/NntpSession.h"
#include "host/storage/Storage.h"

#include <netdb.h>
#include <unistd.h>

#include <mutex>
#include <set>

namespace host::nntp {

using TlsStream = asio::ssl::stream<tcp::socket&>;

namespace {

// It is set on idle_ in place of the configured idle timeout while a handshake runs, for implicit
// TLS and STARTTLS alike.
constexpr auto kTlsHandshakeTimeout = std::chrono::seconds(10);
// The size of each connection's chunk_ buffer, and so the most that one read can add to input_.
constexpr std::size_t kReadChunk = 16 * 1024;
// After a failed accept (out of descriptors) the listener waits before the next.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);

std::string describe(const tcp::endpoint& endpoint)
{
    const auto address = endpoint.address();
    return (address.is_v6() ? "[" + address.to_string() + "]" : address.to_string()) + ":" +
        std::to_string(endpoint.port());
}

// The machine's canonical name as its resolver gives it (/etc/hosts, DNS).
std::string canonicalName(const std::string& name)
{
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found)
        return {};
    // The resolver puts the canonical name on the first entry, and it may be null. It is copied
    // before the list that owns it is freed. An empty result means that no name was found.
    std::string canonical = found->ai_canonname ? found->ai_canonname : "";
    ::freeaddrinfo(found);
    return canonical;
}

}  // namespace

// Takes up to 16 characters after the first colon, or from the start when there is none:
// "sha256:0123456789abcdef0123" gives "0123456789abcdef.quillpost". An empty fingerprint gives
// "host.quillpost".
std::string messageIdDomainOf(const std::string& certificateFingerprint)
{
    const auto colon = certificateFingerprint.find(':');
    const std::string hex =
        certificateFingerprint.substr(colon == std::string::npos ? 0 : colon + 1);
    return (hex.empty() ? std::string("host") : hex.substr(0, 16)) + ".quillpost";
}

std::string certificateMessageIdDomain(const DataDir& dir)
{
    return messageIdDomainOf(certificateFingerprint(dir.tlsCert()));
}

std::string sharedMessageIdDomain(SqlStorage& storage, const DataDir& dir)
{
    // A value already in storage wins without the certificate being read, so replacing the
    // certificate doesn't change the domain used in message-ids.
    if (auto kept = storage.hostValue(kMessageIdDomainKey))
        return *kept;
    // What the claim returns is used, not the value offered to it, so the caller follows whatever
    // storage settled on.
    return storage.claimHostValue(kMessageIdDomainKey, certificateMessageIdDomain(dir));
}

// Tries names in order of preference: the configured one, the resolver's canonical name, the
// machine's own name, then its first label under ".invalid". A configured name is returned as it
// is, without the check that the others go through.
std::string newsHostName(const NntpSettings& settings)
{
    if (!settings.hostName.empty())
        return settings.hostName;
    // One byte is held back from gethostname, which need not terminate a name it truncates. The
    // zeroed last byte then ends the string in every case.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost.invalid";
    const std::string machine = name;
    for (const auto& candidate : {canonicalName(machine), machine})
        if (isFullyQualifiedName(candidate))
            return candidate;
    // With neither name fully qualified, a machine called "reader" becomes "reader.invalid" if
    // that passes the check, and "localhost.invalid" otherwise.
    const std::string label = machine.substr(0, machine.find('.'));
    return isFullyQualifiedName(label + ".invalid") ? label + ".invalid" : "localhost.invalid";
}

// Kept on the heap through a unique_ptr: the pending accept handlers hold a reference to it, which
// must stay valid while the vector of listeners grows.
struct Server::Listener {
    tcp::acceptor acceptor;
    bool implicitTls;
    // Bound to a loopback address: plain text is allowed. Decided by the listener,
    // as for the host's own TCP clients, so a wildcard address wants TLS of all.
    bool loopback;
};

// Shared by the server and its connections, which keep a reference to it. The set of connections
// and whenAllClosed are reached from several threads and need the mutex; listeners, descriptions
// and stopping are used by the Server's own methods alone.
struct Server::State {
    State(Parts p, Identity identity)
        : parts(p), context{p.storage, p.service, p.settings, std::move(identity), p.logins}
    {
        context.trace = p.trace;
    }

    Parts parts;
    SessionContext context;
    std::vector<std::unique_ptr<Listener>> listeners;
    std::vector<std::string> descriptions;
    std::mutex connectionsMutex;  // closes run on the connections' own threads
    // A connection is a member from its admission until its close(), so an empty set after an
    // erase tells the last one to run whenAllClosed.
    std::set<std::shared_ptr<Connection>> connections;
    std::function<void()> whenAllClosed;  // set by stop(); under connectionsMutex
    bool stopping = false;  // on the control context
};

// One newsreader's connection: reads lines, hands them to its session, writes
// each reply whole before reading the next line, and ends at a deadline.
class Server::Connection : public std::enable_shared_from_this<Connection> {
public:
    // Members are initialised in the order of their declaration, so transportOf reads socket_
    // after the socket has been moved into it. Timers and handlers wait for start(), because
    // shared_from_this() doesn't work until a shared_ptr owns the object.
    Connection(State& state, tcp::socket socket, const Listener& listener,
               std::unique_ptr<Admission::Ticket> ticket)
        : state_(state),
          ticket_(std::move(ticket)),
          socket_(std::move(socket)),
          session_(state_.context, transportOf(socket_, listener)),
          idle_(socket_.get_executor()),
          login_(socket_.get_executor()),
          retry_(socket_.get_executor()),
          implicitTls_(listener.implicitTls)
    {
    }

    void start()
    {
        const auto& nntp = state_.parts.settings.nntp;
        // Checked once, when the time is up: a session that isn't reading by then is closed,
        // however active it has been. The timer isn't set again.
        login_.expires_after(std::chrono::seconds(nntp.loginTimeoutSeconds));
        login_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (!ec && !self->session_.reading())
                self->close();
        });
        // An evicted connection goes on its own thread.
        ticket_->onEvict([weak = std::weak_ptr<Connection>(shared_from_this()),
                          executor = socket_.get_executor()] {
            // The ticket belongs to the connection, so a strong pointer in its callback would keep
            // both alive for ever. The close is posted because the connection's members have no
            // lock and may be touched on its own executor only.
            asio::post(executor, [weak] {
                if (auto alive = weak.lock())
                    alive->close();
            });
        });
        // With implicit TLS the greeting waits for the handshake and goes out encrypted; otherwise
        // it is sent at once in the clear.
        if (implicitTls_)
            handshake([self = shared_from_this()] { self->send(self->session_.greeting()); });
        else
            send(session_.greeting());
    }

    asio::any_io_executor executor() { return socket_.get_executor(); }

    void close()
    {
        // Timers, read and write handlers, eviction and the farewell can all end up here, so later
        // calls must do nothing.
        if (closed_)
            return;
        // Set before the cancellations: handlers that were already queued still run, and they look
        // at this flag before touching the session.
        closed_ = true;
        asio::error_code ignored;
        idle_.cancel();
        login_.cancel();
        retry_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        // Moved out under the lock but called after it is released, so the callback may take the
        // mutex itself. It runs on the thread of whichever connection closes last, and is empty
        // unless stop() has stored one.
        std::function<void()> last;
        {
            std::lock_guard lock(state_.connectionsMutex);
            state_.connections.erase(shared_from_this());
            if (state_.connections.empty())
                last = std::move(state_.whenAllClosed);
        }
        if (last)
            last();
    }

    // The host stops: a reader waiting for its next command is told so (RFC 3977's
    // 400) before the connection closes; one in the middle of anything else is closed.
    void farewell()
    {
        if (closed_)
            return;
        // True only while readMore's read is pending, which means no write or handshake is in
        // progress. Starting the farewell in any other state could overlap a second write with the
        // first on the same stream.
        if (!awaitingCommand_) {
            close();
            return;
        }
        stopping_ = true;
        // Beside the pending read, which ends with the close after this write.
        send(Session::Output::line("400 The host is shutting down", true));
    }

private:
    static Transport transportOf(const tcp::socket& socket, const Listener& listener)
    {
        // The peer may be gone already. The error code keeps remote_endpoint from throwing inside
        // the constructor, and the address is then left empty.
        asio::error_code ec;
        const auto remote = socket.remote_endpoint(ec);
        Transport t;
        t.address = ec ? std::string() : admissionSource(remote.address());
        t.loopback = listener.loopback;
        t.tls = listener.implicitTls;
        t.tlsAvailable = true;
        return t;
    }

    std::chrono::seconds idleTimeout() const
    {
        return std::chrono::seconds(state_.parts.settings.nntp.idleTimeoutSeconds);
    }

    // A read or write that does not finish within the idle time ends the connection.
    void armIdle()
    {
        // Setting a new expiry cancels the wait before it, whose handler then gets an error and
        // does nothing. Each read or write therefore starts with the full idle time.
        idle_.expires_after(idleTimeout());
        idle_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (!ec)
                self->close();
        });
    }

    template <class Handler>
    void handshake(Handler done)
    {
        // The TLS stream wraps socket_ by reference, so close() still works on the socket itself.
        // Once tls_ is set, readMore and send go through it.
        tls_.emplace(socket_, state_.parts.tls);
        idle_.expires_after(kTlsHandshakeTimeout);
        idle_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (!ec)
                self->close();
        });
        tls_->async_handshake(asio::ssl::stream_base::server,
                              [self = shared_from_this(), done](const asio::error_code& ec) {
                                  if (self->closed_)
                                      return;
                                  if (ec) {
                                      self->close();
                                      return;
                                  }
                                  // The session learns of TLS before done runs, so the greeting or
                                  // the next command is already handled as encrypted.
                                  self->session_.tlsStarted();
                                  done();
                              });
    }

    void readMore()
    {
        if (closed_)
            return;
        armIdle();
        awaitingCommand_ = true;
        auto handler = [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
            self->awaitingCommand_ = false;
            // The read also completes when the farewell's close cancels it, or with a command that
            // crossed the farewell. Neither may start another reply.
            if (self->closed_ || self->stopping_)
                return;
            if (ec) {
                self->close();
                return;
            }
            self->input_.append(self->chunk_.data(), n);
            self->processLines();
        };
        if (tls_)
            tls_->async_read_some(asio::buffer(chunk_), handler);
        else
            socket_.async_read_some(asio::buffer(chunk_), handler);
    }

    // Answers the complete lines received; reads on when they are used up.
    void processLines()
    {
        // The loop ends when deliver or readMore has started something asynchronous, whose
        // completion calls processLines again. Commands sent ahead stay in input_ meanwhile, so
        // replies keep the order of their commands.
        while (!closed_) {
            // Asked anew for each line, so a limit changed by the line before applies at once.
            const std::size_t limit = session_.maxLineLength();
            const auto end = input_.find('\n');
            if (end == std::string::npos) {
                if (input_.size() >= limit) {
                    // No line end within the limit: the line is refused once and
                    // its rest dropped as it arrives.
                    const bool first = !skipping_;
                    skipping_ = true;
                    input_.clear();
                    if (first && deliver(session_.overlongLine()))
                        return;
                }
                readMore();
                return;
            }
            std::string line = input_.substr(0, end);
            // The line is removed before it is answered, so whatever runs next finds input_
            // starting at the following line.
            input_.erase(0, end + 1);
            // This is the tail of an overlong line that has already been refused. It is dropped
            // without a second reply, and normal handling resumes with the next line.
            if (std::exchange(skipping_, false))
                continue;
            // A line that ends in a bare LF is accepted as well.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            ticket_->heard();
            Session::Output out;
            // The two extra octets stand for CRLF, so a limit of 512 leaves 510 for the text. This
            // catches long lines whose end arrived in the same read and which never reached the
            // skipping above.
            if (line.size() + 2 > limit)
                out = session_.overlongLine();
            else if (const auto seat =
                         session_.readsArticles(line) ? admit() : Admission::SignIn::Admitted;
                     seat != Admission::SignIn::Admitted)
                out = tooMany(seat);
            else
                out = answer(line);
            if (deliver(std::move(out)))
                return;
        }
    }

    // A reading session holds a session's place: an anonymous one among the
    // anonymous readers, a signed-in one under its account.
    Admission::SignIn admit()
    {
        // Lower case makes spellings of one account that differ only in case count as the same
        // place.
        const std::string account = lowerCase(session_.accountName());
        // The ticket is asked only when the account differs from the one already admitted.
        // admittedAs_ is optional so that "no place yet" differs from a place under an empty name.
        if (admittedAs_ == account)
            return Admission::SignIn::Admitted;
        const auto seat = ticket_->signIn(account);
        if (seat == Admission::SignIn::Admitted)
            admittedAs_ = account;
        return seat;
    }

    static Session::Output tooMany(Admission::SignIn seat)
    {
        return Session::Output::line("400 " + Admission::refusal(seat), true);
    }

    Session::Output answer(const std::string& line)
    {
        // A storage failure costs the client this one command. Uncaught, the exception would leave
        // the asio handler and reach the thread that runs the executor.
        try {
            return session_.line(line);
        } catch (const StorageError& e) {
            logLine("NNTP storage", std::string("NNTP: ") + e.what(), LogLevel::Error);
            return Session::Output::line("403 Host storage error");
        }
    }

    // True when the connection now waits for a write, a password check or TLS.
    bool deliver(Session::Output out)
    {
        // A password check or a wait takes precedence, and any data in the same output isn't sent:
        // the reply comes once the check or the wait is over.
        if (out.passwordCheck) {
            waitingSince_.reset();
            checkPassword(std::move(*out.passwordCheck));
            return true;
        }
        if (out.waitForChecks) {
            waitForChecks();
            return true;
        }
        // The session had nothing to say to this line, so the caller goes on to the next. An empty
        // output that asks to close still goes through send, which closes after its write.
        if (out.data.empty() && !out.close)
            return false;
        send(std::move(out));
        return true;
    }

    // The sign-in asks again shortly, for a while: past that the host is busy.
    void waitForChecks()
    {
        const auto now = std::chrono::steady_clock::now();
        // Kept across retries, so the patience is measured from the first postponement and not
        // from the latest.
        if (!waitingSince_)
            waitingSince_ = now;
        if (now - *waitingSince_ > kSignInPatience) {
            waitingSince_.reset();
            send(session_.checksBusy());
            return;
        }
        retry_.expires_after(kSignInRetry);
        retry_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            // When the renewed attempt leaves nothing to wait for, the lines that piled up in
            // input_ are taken up again here.
            if (!ec && !self->closed_ && !self->deliver(self->session_.signInAgain()))
                self->processLines();
        });
    }

    void checkPassword(Session::PasswordCheck check)
    {
        // No read or write is pending during the check, so its duration, including time in the
        // queue, must not count as idleness. The send that follows arms the timer again.
        idle_.cancel();
        // Read before the call, because check is moved into the lambda and the order in which
        // arguments are evaluated isn't fixed.
        const bool first = check.known;
        const bool queued = state_.parts.passwordChecks.tryRun(
            [self = shared_from_this(), check = std::move(check)] {
                const bool matches = verifyPassword(check.hash, check.password);
                // At once, so that the next check may begin.
                self->state_.parts.logins.ended(check.account, check.source,
                                                matches && check.forAccount);
                // The check runs away from the connection's thread, so only its result is handed
                // back; the session and the socket are touched on the connection's executor.
                asio::post(self->socket_.get_executor(), [self, matches] {
                    if (self->closed_ || self->stopping_)
                        return;
                    // This comes before admit(), which needs the account name that a successful
                    // sign-in gives the session. If that account has no place left, the 400
                    // replaces the success reply and the connection closes.
                    auto out = self->session_.passwordChecked(matches);
                    if (const auto seat =
                            self->session_.signedIn() ? self->admit() : Admission::SignIn::Admitted;
                        seat != Admission::SignIn::Admitted)
                        out = tooMany(seat);
                    self->send(std::move(out));
                });
            },
            first);
        if (!queued) {
            logLine("busy", "password checks at capacity; refusing sign-ins", LogLevel::Warning);
            send(session_.checksBusy());
        }
    }

    // One reply, one write; the next line is taken when it has gone out.
    void send(Session::Output out)
    {
        if (closed_)
            return;
        // asio reads from this buffer until the write completes, so the text must live in the
        // connection and not in the local out. There is one buffer, hence one write at a time.
        outgoing_ = std::move(out.data);
        const bool closeAfter = out.close;
        const bool tlsAfter = out.startTls;
        armIdle();
        auto handler = [self = shared_from_this(), closeAfter, tlsAfter](const asio::error_code& ec,
                                                                         std::size_t) {
            if (self->closed_)
                return;
            self->outgoing_.clear();
            if (ec || closeAfter) {
                self->close();
                return;
            }
            if (tlsAfter) {
                // Whatever the client sent after STARTTLS in the clear is not used.
                self->input_.clear();
                // The session continues without a new greeting: input_ is empty here, so
                // processLines goes straight to a read through TLS.
                self->handshake([self] { self->processLines(); });
                return;
            }
            self->processLines();
        };
        if (tls_)
            asio::async_write(*tls_, asio::buffer(outgoing_), handler);
        else
            asio::async_write(socket_, asio::buffer(outgoing_), handler);
    }

    State& state_;  // the server closes every connection before it goes
    // Held until the connection object is destroyed, which can be a little after close() while
    // cancelled handlers still own it.
    std::unique_ptr<Admission::Ticket> ticket_;
    std::optional<std::string> admittedAs_;  // the account its place is under
    tcp::socket socket_;
    // Empty while the connection is plain. Declared after socket_, which it refers to, so that it
    // is destroyed first.
    std::optional<TlsStream> tls_;
    Session session_;
    asio::steady_timer idle_;
    asio::steady_timer login_;
    asio::steady_timer retry_;  // a sign-in waiting for the checks ahead of it
    std::optional<std::chrono::steady_clock::time_point> waitingSince_;
    bool implicitTls_;
    std::array<char, kReadChunk> chunk_{};
    // Bytes received but not yet taken as lines: an unfinished line, or commands the client sent
    // without waiting for replies.
    std::string input_;
    std::string outgoing_;
    // Set from the refusal of an overlong line until its line end has arrived.
    bool skipping_ = false;
    bool awaitingCommand_ = false;  // a read for the next line is pending, nothing else
    bool stopping_ = false;  // the farewell is being written
    bool closed_ = false;
};

Server::Server(Parts parts, Identity identity)
{
    state_ = std::make_unique<State>(parts, std::move(identity));
}

Server::~Server()
{
    stop();
}

void Server::listen(const tcp::endpoint& endpoint, bool implicitTls)
{
    // The acceptor's constructor opens, binds and listens, and throws if any of these fails, in
    // which case nothing has been added to the state.
    auto listener =
        std::make_unique<Listener>(Listener{tcp::acceptor(state_->parts.control, endpoint),
                                            implicitTls, endpoint.address().is_loopback()});
    const bool loopback = listener->loopback;
    // The address comes from the bound socket, so an endpoint with port 0 is described with the
    // port the system chose.
    state_->descriptions.push_back(describe(listener->acceptor.local_endpoint()) +
                                   (implicitTls    ? " (TLS)"
                                        : loopback ? " (plain or STARTTLS)"
                                                   : " (STARTTLS required)"));
    accept(*listener);
    state_->listeners.push_back(std::move(listener));
}

void Server::accept(Listener& listener)
{
    // The accepted socket is created on a connection executor, so its later work runs there, while
    // this handler runs on the acceptor's control context.
    listener.acceptor.async_accept(
        state_->parts.connectionExecutor(),
        [this, &listener](const asio::error_code& ec, tcp::socket socket) {
            if (state_->stopping || ec == asio::error::operation_aborted)
                return;
            if (ec) {
                // Out of descriptors: a silent connection makes way, and the
                // listener waits instead of spinning.
                state_->parts.admission->evictOldestSilent();
                // The handler captures the timer's shared_ptr, which keeps it alive until it
                // fires; destroying it earlier would cancel the wait and the listener would not
                // accept again.
                auto pause =
                    std::make_shared<asio::steady_timer>(state_->parts.control, kAcceptBackoff);
                pause->async_wait([this, &listener, pause](const asio::error_code& timerError) {
                    if (!timerError && !state_->stopping)
                        accept(listener);
                });
                return;
            }
            admit(std::move(socket), listener);
            accept(listener);
        });
}

void Server::admit(tcp::socket socket, const Listener& listener)
{
    asio::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    // A peer that has already disconnected has no address, so all such connections are counted
    // under the one source "unknown".
    auto ticket = state_->parts.admission->admit(
        Admission::Transport::Tcp, ec ? std::string("unknown") : admissionSource(remote.address()));
    if (!ticket)
        return;  // its source is full of connections that have spoken
    // Replies go out as single writes, so there is nothing to gain from holding back small
    // packets. A failure to set either option is ignored.
    socket.set_option(tcp::no_delay(true), ec);
    socket.set_option(asio::socket_base::keep_alive(true), ec);
    auto connection =
        std::make_shared<Connection>(*state_, std::move(socket), listener, std::move(ticket));
    {
        std::lock_guard lock(state_->connectionsMutex);
        // Registered before start() is posted, so that stop() can already find the connection and
        // close() has an entry to erase.
        state_->connections.insert(connection);
    }
    asio::post(connection->executor(), [connection] { connection->start(); });
}

std::vector<std::string> Server::describeListeners() const
{
    return state_->descriptions;
}

// True means that connections were open and whenAllClosed will run when the last one closes. False
// means it won't be called, because none was open or the server was already stopping, so the
// caller must carry on by itself.
bool Server::stop(std::function<void()> whenAllClosed)
{
    if (state_->stopping)
        return false;
    state_->stopping = true;
    asio::error_code ignored;
    for (auto& listener : state_->listeners)
        listener->acceptor.close(ignored);
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(state_->connectionsMutex);
        // Copied under the same lock that stores the callback. A connection closing at this moment
        // is either missing from the copy or finds whenAllClosed in place, so the last close can't
        // go unnoticed.
        open.assign(state_->connections.begin(), state_->connections.end());
        if (!open.empty())
            state_->whenAllClosed = std::move(whenAllClosed);
    }
    // Each farewell runs on its connection's own executor, and the captured pointer keeps the
    // connection alive until then even if it closes first.
    for (const auto& connection : open)
        asio::post(connection->executor(), [connection] { connection->farewell(); });
    return !open.empty();
}

}  // namespace host::nntp
