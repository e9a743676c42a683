// SPDX-License-Identifier: GPL-3.0-or-later
// The command trace: one line per received command with time, account and
// command text. Data and passwords never reach it. It tells who read what, so
// a new trace file is readable by its owner only. Safe to use from any thread.
#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>

namespace host {

class Trace {
public:
    Trace() = default;
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;
    // False when the file cannot be opened for appending.
    bool open(const std::filesystem::path& file);
    void command(std::string_view account, std::string_view commandCp1252);

private:
    std::mutex mutex_;
    int fd_ = -1;
};

}  // namespace host
