// SPDX-License-Identifier: GPL-3.0-or-later
// The NNTP listeners of a serving host: plain (loopback only, STARTTLS offered;
// elsewhere STARTTLS is required before anything is read) or TLS from the first
// byte. The listeners run on the host's control context, each connection on
// the I/O thread it is given, beside the Quillpost sessions.
#pragma once

#include "host/base/Trace.h"
#include "host/net/Admission.h"
#include "host/net/CheckPool.h"
#include "host/net/LoginGuard.h"
#include "host/nntp/NntpArticle.h"
#include "host/service/ArticleService.h"
#include "host/service/DataDir.h"
#include "host/storage/SqlStorage.h"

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
    Server(Parts parts, Identity identity);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Throws asio::system_error when the address cannot be bound.
    void listen(const asio::ip::tcp::endpoint& endpoint, bool implicitTls);
    // "127.0.0.1:1119 (plain or STARTTLS)", one per listener.
    std::vector<std::string> describeListeners() const;
    // Closes the listeners, tells every reader waiting for its next command that
    // the host stops, and closes every connection; whenAllClosed runs (on any
    // thread) once the last has closed. False, and whenAllClosed never runs, when
    // there was none open.
    bool stop(std::function<void()> whenAllClosed = {});

    class Connection;
    struct State;

private:
    struct Listener;
    void accept(Listener& listener);
    void admit(tcp::socket socket, const Listener& listener);
    std::unique_ptr<State> state_;
};

// The message-id domain a certificate gives.
std::string messageIdDomainOf(const std::string& certificateFingerprint);

// The message-id domain every front-end of a host shares, kept in its database
// (and copied by migrate): the first to serve stores the one its certificate gives.
inline constexpr std::string_view kMessageIdDomainKey = "nntp_message_id_domain";
std::string sharedMessageIdDomain(SqlStorage& storage, const DataDir& dir);
std::string certificateMessageIdDomain(const DataDir& dir);

// The name in Path, Xref and From: host.conf's nntp_host_name, else the machine's
// fully qualified name, else its name under ".invalid" (RFC 2606), which newsreaders
// take as a name that is never looked up.
std::string newsHostName(const NntpSettings& settings);

}  // namespace host::nntp
