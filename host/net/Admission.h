// SPDX-License-Identifier: GPL-3.0-or-later
// Who may hold a connection. A connection that has not sent its Hello yet is
// silent: silent connections have room of their own, per transport (TCP never
// takes the Unix socket's room) and per source (a TCP address, a /64 for IPv6,
// or a Unix peer's uid), apart from the signed-in sessions, which max_connections
// bounds. When a source or a transport is full, the oldest silent connection of
// the fullest source makes way for the new one, so a flood of silent connections
// costs only the flood and a client that speaks at once gets in. One that is
// still sending (a slow TLS handshake, a Hello trickling in) may be spared and
// waits again as the newest; at twice a limit it goes all the same. A connection
// whose password is being checked is bounded by the check queue instead, so many
// users behind one address can sign in at once. Of the signed-in sessions, one
// TCP source and one account may each hold only a share, and anonymous
// newsreaders a budget of their own, so no one source takes every place.
#pragma once

#include <asio/ip/address.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace host {

// The source a TCP peer counts under: its IPv4 address, or the /64 of its IPv6 one.
std::string admissionSource(const asio::ip::address& address);

struct AdmissionLimits {
    std::size_t pending = 512;  // silent connections per transport
    std::size_t pendingPerSource = 32;
    std::size_t sessions = 500;
    // Sessions the Unix socket keeps for itself: TCP sessions stop short of them.
    std::size_t unixReserve = 50;
    // Signed-in TCP sessions of one source, sessions of one account on any
    // transport, and anonymous newsreader sessions in all.
    std::size_t sessionsPerSource = 125;
    std::size_t sessionsPerAccount = 125;
    std::size_t anonymousSessions = 125;
};

class Admission : public std::enable_shared_from_this<Admission> {
public:
    using Clock = std::chrono::steady_clock;
    enum class Transport { Unix, Tcp };
    // How long a new connection has to speak before it may be made to go.
    static constexpr auto kMomentToSpeak = std::chrono::milliseconds(200);
    static std::shared_ptr<Admission> create(const AdmissionLimits& limits);

    enum class SignIn { Admitted, HostFull, SourceFull, AccountFull, AnonymousFull };
    // Why a session was refused, as a sentence for its client.
    static std::string refusal(SignIn outcome);

    // A connection's place; giving it up (destroying it) frees the place.
    class Ticket {
    public:
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        // What makes this connection go when it is evicted; runs on no lock.
        void onEvict(std::function<void()> evict);
        // Called instead of going, by a connection evicted while it is still
        // sending: it is silent again, as the newest of its source. False when
        // it was evicted past twice a limit, or has gone meanwhile: it must go.
        bool spare();
        // Its Hello has arrived: it is no longer silent and cannot be evicted.
        void heard();
        // Takes a session's place for account (its name in lower case; empty: an
        // anonymous newsreader), or says which limit is reached: the connection
        // is then refused. A ticket signed in already moves to the new account
        // (a newsreader who signs in after reading anonymously), or keeps its
        // place when refused.
        SignIn signIn(const std::string& account);
        const std::string& source() const { return source_; }

    private:
        friend class Admission;
        Ticket(std::shared_ptr<Admission> admission, Transport transport, std::string source)
            : admission_(std::move(admission)), transport_(transport), source_(std::move(source))
        {
        }
        std::mutex& mutex() const { return admission_->pool(transport_).mutex; }
        std::shared_ptr<Admission> admission_;
        Transport transport_;
        std::string source_;
        // Evicting: chosen to make way, and on its way out unless it is spared.
        enum class State { Silent, Evicting, Heard, SignedIn } state_ = State::Silent;
        bool forced_ = false;  // chosen past twice a limit: it cannot be spared
        std::function<void()> evict_;
        std::string account_;  // while signed in; empty: anonymous
        std::list<Ticket*>::iterator silentAt_;
        std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
    };

    // A new connection's ticket; it may make an older silent connection go.
    std::unique_ptr<Ticket> admit(Transport transport, const std::string& source);

    std::size_t sessions() const;
    // New limits for the connections and sessions that come from now on: those
    // held already keep their places, also beyond a lowered limit.
    void setLimits(const AdmissionLimits& limits);
    // Evicts the oldest silent connection of the fullest source of any transport,
    // to free a descriptor; false when there is none.
    bool evictOldestSilent();

private:
    explicit Admission(const AdmissionLimits& limits) : limits_(limits) { }
    // Each transport's silent connections, and the state of its tickets, under
    // a lock of its own: a flood on one transport does not queue the other's
    // connections behind its lock.
    struct Pool {
        std::mutex mutex;
        std::size_t silent = 0;
        std::map<std::string, std::list<Ticket*>> silentBySource;  // oldest first
    };
    Pool& pool(Transport t) { return t == Transport::Unix ? unix_ : tcp_; }
    // Takes the oldest silent ticket of source (or of the fullest source when
    // empty) out of the silent lists; its evict function, or empty. With the
    // pool's lock held. anyAge: also one that has only just connected.
    std::function<void()> takeVictim(Pool& pool, const std::string& source, bool anyAge);
    void leaveSilent(Ticket& ticket);
    void enterSilent(Ticket& ticket);
    void release(Ticket& ticket);
    // With sessionsMutex_ held: a signed-in session's place under its account,
    // or among the anonymous ones.
    bool roomFor(const std::string& account) const;
    void enterAccount(const std::string& account);
    void leaveAccount(const std::string& account);

    AdmissionLimits limits_;  // changed by setLimits under every lock above
    Pool unix_;
    Pool tcp_;
    // Taken after a pool's lock, never before it.
    mutable std::mutex sessionsMutex_;
    std::size_t sessions_ = 0;
    std::size_t tcpSessions_ = 0;
    std::size_t anonymousSessions_ = 0;
    std::map<std::string, std::size_t> sessionsBySource_;  // TCP only
    std::map<std::string, std::size_t> sessionsByAccount_;
};

}  // namespace host
