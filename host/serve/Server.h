// SPDX-License-Identifier: GPL-3.0-or-later
// The serving loop: a Unix socket always (the data directory's, or another path),
// TCP when asked (plain or TLS on loopback, TLS only elsewhere). Runs until SIGTERM
// or SIGINT, then tells every client "SessionShutdown" and returns; SIGHUP reloads
// (host.conf, the trace file: see Reload.h). Tells systemd when it serves.
#pragma once

#include "host/service/DataDir.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct ServeOptions {
    std::filesystem::path dataDir;
    std::vector<std::filesystem::path> siteFiles;  // read over its host.conf (DataDir)
    std::optional<std::filesystem::path> socket;  // the data directory's host.sock if unset
    std::optional<std::string> listen;  // HOST:PORT
    std::optional<std::string> nntp,
        nntps;  // HOST:PORT, over host.conf's nntp_listen, nntps_listen
    std::optional<std::filesystem::path> trace;
};

// Returns the exit status; messages go to stderr, the listening addresses to stdout.
int serve(const ServeOptions& options);

}  // namespace host
