// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/net/Admission.h"

#include <algorithm>

namespace host {

std::string admissionSource(const asio::ip::address& address)
{
    if (address.is_v4())
        return address.to_string();
    auto bytes = address.to_v6().to_bytes();
    // Clears the last 8 of the 16 bytes, so peers that differ only there count as one source.
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

std::shared_ptr<Admission> Admission::create(const AdmissionLimits& limits)
{
    return std::shared_ptr<Admission>(new Admission(limits));
}

Admission::Ticket::~Ticket()
{
    // The ticket's shared pointer keeps the Admission alive until this has run.
    admission_->release(*this);
}

void Admission::Ticket::onEvict(std::function<void()> evict)
{
    std::lock_guard lock(mutex());
    evict_ = std::move(evict);
}

void Admission::Ticket::heard()
{
    std::lock_guard lock(mutex());
    // An evicting ticket has already left the silent lists, so only a silent one is taken out. A
    // signed-in ticket keeps its state, and with it the place that release gives back.
    if (state_ == State::Silent)
        admission_->leaveSilent(*this);
    if (state_ == State::Silent || state_ == State::Evicting)
        state_ = State::Heard;
}

bool Admission::Ticket::spare()
{
    std::lock_guard lock(mutex());
    if (state_ != State::Evicting || forced_)
        return false;
    // The wait starts afresh, so the ticket again has its moment to speak before an ordinary
    // eviction can choose it.
    since_ = Clock::now();
    admission_->enterSilent(*this);
    state_ = State::Silent;
    return true;
}

std::string Admission::refusal(SignIn outcome)
{
    switch (outcome) {
    case SignIn::Admitted:
        break;
    case SignIn::HostFull:
        return "The host is serving too many connections; try again later.";
    case SignIn::SourceFull:
        return "Too many sessions from this address; try again later.";
    case SignIn::AccountFull:
        return "Too many sessions of this account; try again later.";
    case SignIn::AnonymousFull:
        return "Too many anonymous readers; try again later.";
    }
    return {};
}

Admission::SignIn Admission::Ticket::signIn(const std::string& account)
{
    auto& a = *admission_;
    std::lock_guard lock(mutex());
    // TCP's share is the total less the reserve, but never under one place while the total is at
    // least one: 500 and 50 leave 450, while 10 and 50 leave 10 - 9 = 1.
    const bool tcp = transport_ == Transport::Tcp;
    const std::size_t tcpRoom =
        a.limits_.sessions - std::min(a.limits_.sessions - 1, a.limits_.unixReserve);
    {
        std::lock_guard sessions(a.sessionsMutex_);
        // A move between accounts leaves the session and source counts alone. The same account
        // returns first, or a full account would refuse a session it already holds.
        if (state_ == State::SignedIn) {
            if (account == account_)
                return SignIn::Admitted;
            // Checked before the old place is given up, so a refusal changes nothing.
            if (!a.roomFor(account))
                return account.empty() ? SignIn::AnonymousFull : SignIn::AccountFull;
            a.leaveAccount(account_);
            a.enterAccount(account);
            account_ = account;
            return SignIn::Admitted;
        }
        // Every limit is tested before any count is raised, so a refused sign-in has nothing to
        // undo.
        if (a.sessions_ >= a.limits_.sessions || (tcp && a.tcpSessions_ >= tcpRoom))
            return SignIn::HostFull;
        if (tcp) {
            const auto from = a.sessionsBySource_.find(source_);
            if (from != a.sessionsBySource_.end() && from->second >= a.limits_.sessionsPerSource)
                return SignIn::SourceFull;
        }
        if (!a.roomFor(account))
            return account.empty() ? SignIn::AnonymousFull : SignIn::AccountFull;
        ++a.sessions_;
        if (tcp) {
            ++a.tcpSessions_;
            ++a.sessionsBySource_[source_];
        }
        a.enterAccount(account);
        account_ = account;
    }
    if (state_ == State::Silent)
        a.leaveSilent(*this);
    state_ = State::SignedIn;
    return SignIn::Admitted;
}

// An account without an entry has no sessions yet and is let in whatever its limit.
bool Admission::roomFor(const std::string& account) const
{
    if (account.empty())
        return anonymousSessions_ < limits_.anonymousSessions;
    const auto it = sessionsByAccount_.find(account);
    return it == sessionsByAccount_.end() || it->second < limits_.sessionsPerAccount;
}

void Admission::enterAccount(const std::string& account)
{
    if (account.empty())
        ++anonymousSessions_;
    else
        ++sessionsByAccount_[account];
}

// The account must hold a place, as the entry is used without a check. Entries that reach zero are
// erased, so the map holds only accounts with sessions.
void Admission::leaveAccount(const std::string& account)
{
    if (account.empty()) {
        --anonymousSessions_;
        return;
    }
    const auto it = sessionsByAccount_.find(account);
    if (--it->second == 0)
        sessionsByAccount_.erase(it);
}

std::unique_ptr<Admission::Ticket> Admission::admit(Transport transport, const std::string& source)
{
    // Filled under the lock but called after it: an evict function that destroys its ticket ends
    // in release, which takes the same non-recursive mutex.
    std::function<void()> victim;
    std::unique_ptr<Ticket> ticket;
    {
        auto& p = pool(transport);
        std::lock_guard lock(p.mutex);
        // The count excludes the new connection. With a limit of 32, the 33rd to 64th connection
        // of a source evicts only one that has waited 200 ms; from the 65th on, the oldest goes
        // whatever its age. When nobody can go, the new one is still let in.
        const auto mine = p.silentBySource.find(source);
        const std::size_t fromSource = mine == p.silentBySource.end() ? 0 : mine->second.size();
        // Past the limit the oldest silent one goes once it has had a moment to
        // speak; past twice the limit at once.
        if (fromSource >= limits_.pendingPerSource)
            victim = takeVictim(p, source, fromSource >= 2 * limits_.pendingPerSource);
        else if (p.silent >= limits_.pending)
            victim = takeVictim(p, {}, p.silent >= 2 * limits_.pending);
        ticket.reset(new Ticket(shared_from_this(), transport, source));
        enterSilent(*ticket);
    }
    if (victim)
        victim();
    return ticket;
}

std::function<void()> Admission::takeVictim(Pool& p, const std::string& source, bool anyAge)
{
    // With no source given, the one with the longest list is taken; an empty map yields end, which
    // the next check catches.
    auto from = source.empty() ? std::max_element(p.silentBySource.begin(), p.silentBySource.end(),
                                                  [](const auto& a, const auto& b) {
                                                      return a.second.size() < b.second.size();
                                                  })
                               : p.silentBySource.find(source);
    if (from == p.silentBySource.end() || from->second.empty())
        return {};
    Ticket* oldest = from->second.front();
    if (!anyAge && Clock::now() - oldest->since_ < kMomentToSpeak)
        return {};
    // Leaves the lists here and not when the connection closes, so its room is free at once for
    // the newcomer.
    leaveSilent(*oldest);
    oldest->state_ = Ticket::State::Evicting;  // not chosen twice
    oldest->forced_ = anyAge;
    // A ticket without an evict function yets gives a callable that does nothing, because callers
    // take an empty result to mean that no ticket was chosen.
    return oldest->evict_ ? oldest->evict_ : [] {};
}

void Admission::enterSilent(Ticket& ticket)
{
    auto& p = pool(ticket.transport_);
    auto& silent = p.silentBySource[ticket.source_];
    // New tickets go to the back, which keeps the oldest in front. The stored iterator stays valid
    // while others come and go, so leaving needs no search of the list.
    ticket.silentAt_ = silent.insert(silent.end(), &ticket);
    ++p.silent;
}

void Admission::leaveSilent(Ticket& ticket)
{
    auto& p = pool(ticket.transport_);
    const auto it = p.silentBySource.find(ticket.source_);
    it->second.erase(ticket.silentAt_);
    // Sources without silent tickets are dropped, so the map does not grow with each address ever
    // seen.
    if (it->second.empty())
        p.silentBySource.erase(it);
    --p.silent;
}

void Admission::release(Ticket& ticket)
{
    // Only silent and signed-in tickets hold something to give back; an evicting one left the
    // lists when it was chosen, and one merely heard is in no count. The sessions lock comes
    // second, as in signIn.
    std::lock_guard lock(ticket.mutex());
    if (ticket.state_ == Ticket::State::Silent) {
        leaveSilent(ticket);
    } else if (ticket.state_ == Ticket::State::SignedIn) {
        std::lock_guard sessions(sessionsMutex_);
        --sessions_;
        if (ticket.transport_ == Transport::Tcp) {
            --tcpSessions_;
            const auto from = sessionsBySource_.find(ticket.source_);
            if (--from->second == 0)
                sessionsBySource_.erase(from);
        }
        leaveAccount(ticket.account_);
    }
}

std::size_t Admission::sessions() const
{
    std::lock_guard lock(sessionsMutex_);
    return sessions_;
}

void Admission::setLimits(const AdmissionLimits& limits)
{
    // Readers of the limits hold just a pool's lock or the sessions lock, so a change needs all
    // three. Taking them together avoids a deadlock with signIn.
    std::scoped_lock lock(unix_.mutex, tcp_.mutex, sessionsMutex_);
    limits_ = limits;
}

bool Admission::evictOldestSilent()
{
    std::function<void()> victim;
    // TCP goes first; a Unix connection is chosen only when TCP has no silent one. Passing true
    // ignores age and marks the ticket as forced, so it cannot be spared.
    for (auto* p : {&tcp_, &unix_}) {
        std::lock_guard lock(p->mutex);
        victim = takeVictim(*p, {}, true);
        if (victim)
            break;
    }
    if (!victim)
        return false;
    // Runs with no lock held, as in admit.
    victim();
    return true;
}

}  // namespace host
