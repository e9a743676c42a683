// SPDX-License-Identifier: GPL-3.0-or-later
// The service manager's notifications (sd_notify's protocol, without libsystemd):
// a datagram of "NAME=value" lines to the Unix socket $NOTIFY_SOCKET names, a
// path or, beginning with "@", an abstract name. Nothing happens without it.
#pragma once

#include <string_view>

namespace host::serving {

// Sends state ("READY=1", "RELOADING=1" ...); false when it is not delivered or
// there is no service manager to tell.
bool notifyServiceManager(std::string_view state);

// "RELOADING=1" with the monotonic time in microseconds, as a reload begins.
bool notifyReloading();

}  // namespace host::serving
