// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/serve/Host.h"

#include <utility>
#include <vector>

namespace host::serving {

// Members are initialized in the order Host.h declares them: storage needs dir and settings,
// attachments need storage, and service needs both stores.
Host::Host(IoPool& pool, asio::io_context& control, DataDir dataDir, HostSettings hostSettings,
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
      passwordChecks(settings.passwordCheckThreads, settings.maxQueuedPasswordChecks),
      sessionIdleSeconds(settings.sessionIdleSeconds)
{
}

void Host::enrol(SessionBase* session, std::weak_ptr<SessionBase> handle)
{
    std::lock_guard lock(sessionsMutex);
    sessions.emplace(session, std::move(handle));
}

void Host::leave(SessionBase* session)
{
    // Copied under the lock but called after it, so the callback may use the registry without
    // deadlocking on sessionsMutex.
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

bool Host::shutdownSessions(std::function<void()> whenAllClosed)
{
    // Strong references keep each session alive until its request is made, outside the lock.
    std::vector<std::shared_ptr<SessionBase>> open;
    {
        std::lock_guard lock(sessionsMutex);
        // Set before any shutdown is requested, so the last leave() finds it.
        onLastSessionClosed = std::move(whenAllClosed);
        for (auto& [session, handle] : sessions)
            if (auto alive = handle.lock())
                open.push_back(std::move(alive));
    }
    for (auto& session : open)
        session->requestShutdown();
    // False also when every handle has expired; whenAllClosed is not called from here.
    return !open.empty();
}

}  // namespace host::serving
