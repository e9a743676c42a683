// SPDX-License-Identifier: GPL-3.0-or-later
// What a connection, a session and the host as a whole may take: the sizes and
// times the listeners and sessions hold to, the I/O threads, and the connection
// limits fitted into the process's file descriptors.
#pragma once

#include "host/net/Admission.h"
#include "host/net/LoginGuard.h"
#include "host/service/DataDir.h"

#include <chrono>
#include <cstddef>

namespace host::serving {

// Before the handshake a peer gets little room and little time.
inline constexpr std::size_t kHandshakeFrameLimit = 4096;
inline constexpr auto kHandshakeTimeout = std::chrono::seconds(10);
// A sign-in that waits for the password checks ahead of it is told the host is
// busy before its handshake's deadline closes the connection.
static_assert(kSignInPatience < kHandshakeTimeout);
// How long a stopping host waits for its clients to close.
inline constexpr auto kShutdownGrace = std::chrono::seconds(3);

inline constexpr std::size_t kMaxTransfersPerSession = 8;
// Heavy transfers the host runs at once, over all sessions: uploads, which hold
// a temporary file, and downloads of a file or of a body over a mebibyte. An
// ordinary body goes out at once and is not held back by them.
inline constexpr std::size_t kMaxTransfers = 64;
inline constexpr std::size_t kLightDownloadBytes = 1024 * 1024;
inline constexpr std::size_t kReadBufferSize = 64 * 1024;
inline constexpr std::size_t kMaxCommandBytes = 1024;
// A client that sends requests but does not read the answers is not read from
// until it has taken them, so it cannot make the host hoard memory.
inline constexpr std::size_t kMaxBacklogBytes = 4 * 1024 * 1024;

// Descriptors kept for the database, listeners, the trace and standard streams.
inline constexpr std::size_t kReservedDescriptors = 64;

// The I/O threads: host.conf's, or one a core (at least 2, at most 256).
std::size_t ioThreads(const HostSettings& settings);

// Raises the soft descriptor limit to the hard one and fits the connection
// limits into it: every pending connection and session holds a descriptor, and
// each transfer one more.
AdmissionLimits limitsWithinDescriptors(const HostSettings& settings);

}  // namespace host::serving
