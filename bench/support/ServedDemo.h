// SPDX-License-Identifier: GPL-3.0-or-later
// What the program benchmarks share: a served demo host, made without its report of
// users and passwords on standard output, and the program pointed at it through a
// private profile and drive, signed in as sysop (the account of this OS user).
#pragma once

#include "ServedHost.h"

#include "host/admin/Demo.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace bench {

// Serves a demo host with `generatedArticles` more articles; `adjust` may change the
// new data directory (host.conf) before it serves.
inline std::unique_ptr<ServedHost>
serveDemo(int generatedArticles, const std::function<void(const host::DataDir&)>& adjust = {})
{
    auto served = std::make_unique<ServedHost>(
        [&](const host::DataDir& dir) {
            std::cout.flush();
            const int saved = ::dup(STDOUT_FILENO);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            const int status =
                host::createDemo(dir, std::string("bench-password"), {}, generatedArticles);
            std::cout.flush();
            ::dup2(saved, STDOUT_FILENO);
            ::close(saved);
            ::close(null);
            if (status != 0)
                throw std::runtime_error("the demo host could not be made");
            if (adjust)
                adjust(dir);
        },
        host::ServeOptions{});
    const auto socket = served->dir().root() / "host.sock";
    for (int i = 0; i < 1000 && !std::filesystem::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const auto config = served->root() / "config";
    std::filesystem::create_directories(config / "hostcli");
    std::ofstream(config / "hostcli" / "profiles.ini")
        << "[default]\nsocket=" << socket.string() << "\naccount=sysop\n";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_DATA_HOME", (served->root() / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (served->root() / "state").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return served;
}

}  // namespace bench
