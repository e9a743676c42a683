/*
 * Hands out tickets that bound how many connections wait for sign-in, in total and per source, and
 * how many are signed in. A ticket counts as pending in its transport's pool until signIn() turns
 * that place into a session, and its destructor gives back whichever place it holds. heard() takes
 * it off the list of silent tickets, from which a full pool picks the one that must go. One mutex
 * guards the counts, lists and ticket states; eviction callbacks run after it is released.
 */
#include "host/Admission.h"

#include <algorithm>

namespace host {

std::string admissionSource(const asio::ip::address& address)
{
    if (address.is_v4())
        return address.to_string();
    // An IPv6 host can usually choose any address within its /64, so the lower eight bytes are
    // cleared and the whole prefix counts as one source.
    auto bytes = address.to_v6().to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

std::shared_ptr<Admission> Admission::create(const AdmissionLimits& limits)
{
    // admit() calls shared_from_this(), which needs the object to be owned by a shared_ptr from
    // the start.
    return std::shared_ptr<Admission>(new Admission(limits));
}

Admission::Ticket::~Ticket()
{
    admission_->release(*this);
}

void Admission::Ticket::onEvict(std::function<void()> evict)
{
    std::lock_guard lock(admission_->mutex_);
    evict_ = std::move(evict);
}

void Admission::Ticket::heard()
{
    std::lock_guard lock(admission_->mutex_);
    // A ticket that was evicted or signed in has already left the silent list; unlinking it again
    // would use a dead iterator.
    if (state_ == State::Silent) {
        admission_->unlinkSilent(*this);
        state_ = State::Heard;
    }
}

bool Admission::Ticket::signIn()
{
    auto& a = *admission_;
    std::lock_guard lock(a.mutex_);
    if (state_ == State::SignedIn)
        return true;
    const bool tcp = transport_ == Transport::Tcp;
    // The reserve holds back places that TCP cannot take, but leaves TCP at least one: 100
    // sessions with a reserve of 10 give 90, and 5 sessions with that reserve give 5 - 4 = 1.
    const std::size_t tcpRoom =
        a.limits_.sessions - std::min(a.limits_.sessions - 1, a.limits_.unixReserve);
    if (a.sessions_ >= a.limits_.sessions || (tcp && a.tcpSessions_ >= tcpRoom))
        return false;
    if (state_ == State::Silent)
        a.unlinkSilent(*this);
    auto& pool = a.pool(transport_);
    --pool.pending;
    if (--pool.pendingBySource[source_] == 0)
        pool.pendingBySource.erase(source_);
    state_ = State::SignedIn;
    ++a.sessions_;
    if (tcp)
        ++a.tcpSessions_;
    return true;
}

std::unique_ptr<Admission::Ticket> Admission::admit(Transport transport, const std::string& source)
{
    std::function<void()> victim;
    std::unique_ptr<Ticket> ticket;
    {
        std::lock_guard lock(mutex_);
        auto& p = pool(transport);
        // operator[] adds a zero entry for a new source; the refusals below erase it again, so
        // refused sources do not pile up in the map.
        if (p.pendingBySource[source] >= limits_.pendingPerSource) {
            victim = takeVictim(p, source);
            if (!victim) {
                if (p.pendingBySource[source] == 0)
                    p.pendingBySource.erase(source);
                return nullptr;
            }
        } else if (p.pending >= limits_.pending) {
            victim = takeVictim(p, {});
            if (!victim) {
                if (p.pendingBySource[source] == 0)
                    p.pendingBySource.erase(source);
                return nullptr;
            }
        }
        ticket.reset(new Ticket(shared_from_this(), transport, source));
        ++p.pending;
        ++p.pendingBySource[source];
        // Looked up only now, because takeVictim() may have erased this source's list. New tickets
        // go to the end, which keeps the oldest in front.
        auto& silent = p.silentBySource[source];
        ticket->silentAt_ = silent.insert(silent.end(), ticket.get());
    }
    // Called without the lock: a callback that destroys its ticket reaches release(), which takes
    // the same mutex.
    if (victim)
        victim();
    return ticket;
}

std::function<void()> Admission::takeVictim(Pool& p, const std::string& source)
{
    auto from = p.silentBySource.end();
    if (!source.empty()) {
        from = p.silentBySource.find(source);
    } else {
        // With no source named, the one with the most silent tickets gives up its oldest.
        from = std::max_element(
            p.silentBySource.begin(), p.silentBySource.end(),
            [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
    }
    if (from == p.silentBySource.end() || from->second.empty())
        return {};
    Ticket* oldest = from->second.front();
    unlinkSilent(*oldest);
    oldest->state_ = Ticket::State::Heard;  // on its way out; not chosen twice
    // Until its connection has gone it still holds its place, so the new one
    // may briefly exceed the limit by the evicted ones.
    auto evict = std::move(oldest->evict_);
    oldest->evict_ = nullptr;
    // An empty function tells the caller that nobody can be evicted, so a ticket without a
    // callback yields one that does nothing.
    return evict ? evict : [] {};
}

void Admission::unlinkSilent(Ticket& ticket)
{
    auto& p = pool(ticket.transport_);
    const auto it = p.silentBySource.find(ticket.source_);
    it->second.erase(ticket.silentAt_);
    if (it->second.empty())
        p.silentBySource.erase(it);
}

void Admission::release(Ticket& ticket)
{
    std::lock_guard lock(mutex_);
    // signIn() has already given back the pending place of such a ticket.
    if (ticket.state_ == Ticket::State::SignedIn) {
        --sessions_;
        if (ticket.transport_ == Transport::Tcp)
            --tcpSessions_;
        return;
    }
    if (ticket.state_ == Ticket::State::Silent)
        unlinkSilent(ticket);
    auto& p = pool(ticket.transport_);
    --p.pending;
    if (--p.pendingBySource[ticket.source_] == 0)
        p.pendingBySource.erase(ticket.source_);
}

std::size_t Admission::sessions() const
{
    std::lock_guard lock(mutex_);
    return sessions_;
}

bool Admission::evictOldestSilent()
{
    std::function<void()> victim;
    {
        std::lock_guard lock(mutex_);
        // The Unix pool is asked only when TCP has no silent ticket to give up.
        for (auto* p : {&tcp_, &unix_})
            if (!victim)
                victim = takeVictim(*p, {});
    }
    if (!victim)
        return false;
    victim();
    return true;
}

}  // namespace host
