// The NNTP listeners of a serving host: plain (loopback only, STARTTLS offered;
// elsewhere STARTTLS is required before anything is read) or TLS from the first
// byte. The listeners run on the host's control context, each connection on
// the I/O thread it is given, beside the Quillpost sessions.
#pragma once

#include "host/Admission.h"
#include "host/ArticleService.h"
#include "host/CheckPool.h"
#include "host/LoginGuard.h"
#include "host/Trace.h"
#include "host/nntp/NntpArticle.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host::nntp {

using asio::ip::tcp;

class Server {
public:
    struct Parts {
        asio::io_context::executor_type control;  // the listeners' and stop()'s
        // The context the next connection runs on, wholly.
        std::function<asio::io_context::executor_type()> connectionExecutor;
        Storage& storage;
        ArticleService& service;
        const HostSettings& settings;
        asio::ssl::context& tls;  // the host's certificate
        // Room for connections, shared with the host's own TCP clients: one that has
        // not sent a command may be evicted by a newer one from its source, and a
        // signed-in one counts as a session against max_connections.
        std::shared_ptr<Admission> admission;
        // The host's failed sign-in counts and password check threads, shared with
        // its own TCP clients: a newsreader's guesses count as theirs do, and its
        // checks wait in the same bounded queue.
        LoginGuard& logins;
        CheckPool& passwordChecks;
        Trace* trace = nullptr;  // the host's command trace
    };
    // identity.messageIdDomain and pathHost are filled from the certificate and
    // the machine's name when empty.
    Server(Parts parts, Identity identity);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Throws asio::system_error when the address cannot be bound.
    void listen(const asio::ip::tcp::endpoint& endpoint, bool implicitTls);
    // "127.0.0.1:1119 (plain or STARTTLS)", one per listener.
    std::vector<std::string> describeListeners() const;
    // Closes the listeners and every connection.
    void stop();

    class Connection;
    struct State;

private:
    struct Listener;
    void accept(Listener& listener);
    void admit(tcp::socket socket, const Listener& listener);
    std::unique_ptr<State> state_;
};

// The message-id domain of a host: stable as long as its certificate is.
std::string messageIdDomainOf(const std::string& certificateFingerprint);

}  // namespace host::nntp
