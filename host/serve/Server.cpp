// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/serve/Server.h"

#include "host/base/Log.h"
#include "host/net/Tls.h"
#include "host/nntp/NntpServer.h"
#include "host/serve/Host.h"
#include "host/serve/IoPool.h"
#include "host/serve/Limits.h"
#include "host/serve/Notify.h"
#include "host/serve/Reload.h"
#include "host/serve/TcpListener.h"
#include "host/serve/UnixListener.h"
#include "host/storage/Storage.h"

#include <asio/posix/stream_descriptor.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>

#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace host {
namespace {

namespace fs = std::filesystem;
using serving::Host;
using serving::IoPool;
using serving::SocketFile;
using serving::TcpListener;
using serving::UnixListener;

constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305";

// A listener that cannot be made (an address in use, a socket path whose folder
// is missing or closed) is named in the message.
class ListenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class Make>
auto listeningOn(const std::string& where, Make make)
{
    try {
        return make();
    } catch (const std::system_error& e) {
        throw ListenError("cannot listen on " + where + ": " + e.code().message());
    }
}

// The signals read from a signalfd, on the context that owns it: handler gets
// each one's number until it returns false.
class Signals {
public:
    Signals(asio::io_context& io, int fd) : descriptor_(io, fd) { }
    void wait(std::function<bool(int)> handler)
    {
        descriptor_.async_wait(asio::posix::descriptor::wait_read,
                               [this, handler = std::move(handler)](const asio::error_code& ec) {
                                   if (ec)
                                       return;
                                   signalfd_siginfo info{};
                                   if (::read(descriptor_.native_handle(), &info, sizeof info) !=
                                           static_cast<ssize_t>(sizeof info) ||
                                       handler(static_cast<int>(info.ssi_signo)))
                                       wait(std::move(handler));
                               });
    }

private:
    asio::posix::stream_descriptor descriptor_;
};

}  // namespace

int serve(const ServeOptions& options)
{
    std::signal(SIGPIPE, SIG_IGN);
    // SIGINT and SIGTERM (stop) and SIGHUP (reload) stay blocked on every thread
    // for the whole run (every thread made inherits the mask) and are read from a
    // signalfd on the control context: one sent at any moment, also before the
    // host serves, waits there as pending and is read once the host runs; none
    // goes to a handler that a thread could miss.
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    const int signalFd = ::signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd < 0) {
        logEvent(LogLevel::Error, std::string("cannot watch for signals: ") + std::strerror(errno));
        return 1;
    }
    asio::io_context control(1);
    Signals signals(control, signalFd);
    const DataDir dir(options.dataDir, options.siteFiles);
    // host.conf as the host reads it at start and on every reload.
    const auto readSettings = [&dir, &options] {
        auto loaded = dir.loadSettings();
        auto& nntpSettings = loaded.settings.nntp;
        nntpSettings.listen = options.nntp.value_or(nntpSettings.listen);
        nntpSettings.tlsListen = options.nntps.value_or(nntpSettings.tlsListen);
        return loaded;
    };
    const auto loaded = readSettings();
    if (!loaded.error.empty()) {
        logEvent(LogLevel::Error, loaded.error);
        return 1;
    }
    IoPool pool(serving::ioThreads(loaded.settings));
    std::unique_ptr<Host> host;
    try {
        host = std::make_unique<Host>(pool, control, dir, loaded.settings,
                                      serving::limitsWithinDescriptors(loaded.settings));
    } catch (const StorageError& e) {
        logEvent(LogLevel::Error,
                 foldedLine(e.what()) +
                     (loaded.settings.database.empty()
                          ? " (make one with: quillpost-host init --data DIR)"
                          : ""));
        return 1;
    }
    if (options.trace && !host->trace.open(*options.trace)) {
        logEvent(LogLevel::Error, "cannot open the trace file " + options.trace->string());
        return 1;
    }

    const fs::path socketPath = options.socket.value_or(dir.socket());
    std::string error;
    if (!serving::claimSocketPath(control, socketPath, error)) {
        logEvent(LogLevel::Error, error);
        return 1;
    }
    host->attachments->removeUnfinished();
    // Declared before the listener, so the socket goes after it, on every return.
    struct MadeSocket {
        const fs::path& path;
        std::optional<SocketFile> file;
        ~MadeSocket() { serving::releaseSocketPath(path, file); }
    } madeSocket{socketPath, std::nullopt};
    std::unique_ptr<UnixListener> unixListener;
    std::unique_ptr<TcpListener> tcpListener;
    asio::ssl::context tls(asio::ssl::context::tls_server);
    std::unique_ptr<nntp::Server> nntpServer;
    try {
        unixListener = listeningOn(
            socketPath.string(), [&] { return std::make_unique<UnixListener>(*host, socketPath); });
        madeSocket.file = serving::socketFileAt(socketPath);
        const auto& nntpSettings = host->settings.nntp;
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
            const auto endpoint = serving::resolveListen(control, *options.listen, error);
            if (!endpoint) {
                logEvent(LogLevel::Error, error);
                return 1;
            }
            tcpListener = listeningOn(*options.listen, [&] {
                return std::make_unique<TcpListener>(*host, *endpoint, tls);
            });
        }
        if (!nntpSettings.listen.empty() || !nntpSettings.tlsListen.empty()) {
            nntpServer = std::make_unique<nntp::Server>(
                nntp::Server::Parts{control.get_executor(), [&pool] { return pool.next(); },
                                    *host->storage, host->service, host->settings, tls,
                                    host->admission, host->logins, host->passwordChecks,
                                    &host->trace},
                nntp::Identity{nntpSettings.group, nntp::newsHostName(nntpSettings),
                               nntp::sharedMessageIdDomain(*host->storage, dir)});
            for (const auto& listener :
                 {std::pair{nntpSettings.listen, false}, std::pair{nntpSettings.tlsListen, true}}) {
                // Named, not bound: clang 14 cannot capture a structured binding.
                const std::string& address = listener.first;
                const bool implicitTls = listener.second;
                if (address.empty())
                    continue;
                const auto endpoint = serving::resolveListen(control, address, error);
                if (!endpoint) {
                    logEvent(LogLevel::Error, "NNTP: " + error);
                    return 1;
                }
                listeningOn(address, [&] { nntpServer->listen(*endpoint, implicitTls); });
            }
        }
    } catch (const ListenError& e) {
        logEvent(LogLevel::Error, e.what());
        return 1;
    } catch (const std::exception& e) {
        logEvent(LogLevel::Error, std::string("cannot listen: ") + e.what());
        return 1;
    }

    announce("serving " + dir.root().string() + " on " + socketPath.string());
    if (tcpListener) {
        const auto endpoint = tcpListener->endpoint();
        announce("listening on " +
                 (endpoint.address().is_v6() ? "[" + endpoint.address().to_string() + "]"
                                             : endpoint.address().to_string()) +
                 ":" + std::to_string(endpoint.port()) +
                 (tcpListener->loopback() ? " (plain or TLS)" : " (TLS)") + ", certificate " +
                 certificateFingerprint(dir.tlsCert()));
    }
    if (nntpServer)
        for (const auto& listener : nntpServer->describeListeners())
            announce("NNTP on " + listener);

    asio::steady_timer grace(control);
    serving::Reloader reloader(*host, loaded.settings);
    const auto reload = [&] {
        serving::notifyReloading();
        const auto fresh = readSettings();
        if (!fresh.error.empty())
            logEvent(LogLevel::Error, "reload: " + fresh.error + "; the settings in use stay");
        else
            for (const auto& line : reloader.apply(fresh.settings))
                logEvent(LogLevel::Notice, "reload: " + line);
        if (options.trace && !host->trace.open(*options.trace))
            logEvent(LogLevel::Error,
                     "reload: cannot open the trace file " + options.trace->string() +
                         "; tracing goes on in the old one");
        serving::notifyServiceManager("READY=1");
    };
    signals.wait([&](int signal) {
        if (signal == SIGHUP) {
            reload();
            return true;
        }
        serving::notifyServiceManager("STOPPING=1");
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
        grace.expires_after(serving::kShutdownGrace);
        grace.async_wait([&control](const asio::error_code& timerError) {
            if (!timerError)
                control.stop();
        });
        return false;
    });
    pool.start();
    unixListener->start();
    // systemd's Type=notify: the host serves once its listeners accept.
    serving::notifyServiceManager("READY=1");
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
