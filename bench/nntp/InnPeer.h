// SPDX-License-Identifier: GPL-3.0-or-later
// A throw-away INN 2.7 (Debian's inn2) on loopback to measure the host beside:
// its own configuration, history, spool and overview in a temporary directory,
// innd on a free port for the articles fed to it, and nnrpd as a standalone
// reader daemon on another. Both run in process groups of their own and are
// stopped, and the directory removed, when the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bench {

class InnPeer {
public:
    // Where Debian installs INN's programs.
    static constexpr const char* kPrograms = "/usr/lib/news/bin";
    static constexpr const char* kGroup = "quillpost.articles";

    // Why INN2 cannot be measured here (not installed), or nothing.
    static std::optional<std::string> unavailable();

    // Configures and starts innd; throws with what went wrong.
    InnPeer();
    ~InnPeer();
    InnPeer(const InnPeer&) = delete;
    InnPeer& operator=(const InnPeer&) = delete;

    // Feeds the articles (whole, CRLF lines, dot-stuffed, without the ending dot)
    // to innd by IHAVE, in order; they get the numbers 1, 2, ... of kGroup. Then
    // starts the reader daemon.
    void feed(const std::vector<std::string>& articles);

    std::uint16_t readerPort() const { return readerPort_; }

private:
    void prepareAndStart();
    void writeConfiguration() const;
    pid_t start(const std::vector<std::string>& arguments, const std::string& log) const;
    void waitForPort(std::uint16_t port, pid_t process, const std::string& log) const;
    // Ends the process group and waits for its leader.
    static void stop(pid_t& process);
    // Whether the child exited (and was reaped) within millis.
    static bool exited(pid_t process, int millis);

    std::filesystem::path root_;
    std::uint16_t feedPort_ = 0;
    std::uint16_t readerPort_ = 0;
    pid_t innd_ = -1;
    pid_t nnrpd_ = -1;
};

}  // namespace bench
