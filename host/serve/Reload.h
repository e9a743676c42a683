// SPDX-License-Identifier: GPL-3.0-or-later
// What a reload (SIGHUP) changes in a serving host: host.conf read again, the
// connection and session limits and the session idle time applied at once, and
// a line on stderr for each other setting that changed, as it takes a restart.
#pragma once

#include "host/serve/Host.h"
#include "host/service/DataDir.h"

#include <string>
#include <vector>

namespace host::serving {

class Reloader {
public:
    // inUse: the settings the host was started with.
    Reloader(Host& host, HostSettings inUse) : host_(host), inUse_(std::move(inUse)) { }
    // Applies what can change of fresh and returns one message per changed setting
    // that waits for a restart, such as "io_threads changed to 4; it takes effect
    // when the host is started again". Runs on the control thread.
    std::vector<std::string> apply(const HostSettings& fresh);

private:
    Host& host_;
    HostSettings inUse_;
};

}  // namespace host::serving
