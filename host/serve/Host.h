// SPDX-License-Identifier: GPL-3.0-or-later
// Everything the sessions share. Every I/O thread uses it: each connection's
// handlers run on its own thread, so a session's frames stay in order, and what
// the sessions share is locked (the storage, the registry) or immutable.
#pragma once

#include "host/base/Trace.h"
#include "host/net/Admission.h"
#include "host/net/CheckPool.h"
#include "host/net/LoginGuard.h"
#include "host/serve/IoPool.h"
#include "host/service/ArticleService.h"
#include "host/service/DataDir.h"
#include "host/storage/AttachmentStore.h"
#include "host/storage/SqlStorage.h"

#include <asio/io_context.hpp>

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace host::serving {

// What the host's registry knows of a session.
class SessionBase {
public:
    virtual ~SessionBase() = default;
    // Posts the session shutdown to the session's own thread.
    virtual void requestShutdown() = 0;
};

struct Host {
    // Opens the storage and the attachments; throws StorageError when they
    // cannot be opened.
    Host(IoPool& pool, asio::io_context& control, DataDir dataDir, HostSettings hostSettings,
         const AdmissionLimits& limits);

    void enrol(SessionBase* session, std::weak_ptr<SessionBase> handle);
    void leave(SessionBase* session);
    // Sends every session its shutdown; false when there is none.
    bool shutdownSessions(std::function<void()> whenAllClosed);

    IoPool& pool;
    // The TCP and NNTP listeners and the signals run on this context, on the
    // serving thread, so stopping never races their accepts.
    asio::io_context& control;
    DataDir dir;
    HostSettings settings;
    std::shared_ptr<Admission> admission;
    std::unique_ptr<SqlStorage> storage;
    std::unique_ptr<AttachmentStore> attachments;
    ArticleService service;
    Trace trace;
    uid_t administrator;
    LoginGuard logins;
    CheckPool passwordChecks;
    // A reload changes it while sessions read it.
    std::atomic<int> sessionIdleSeconds;
    std::atomic<bool> stopping = false;
    std::atomic<std::size_t> transfers = 0;

private:
    std::mutex sessionsMutex;
    std::map<SessionBase*, std::weak_ptr<SessionBase>> sessions;
    std::function<void()> onLastSessionClosed;
};

}  // namespace host::serving
