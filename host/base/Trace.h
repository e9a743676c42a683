// SPDX-License-Identifier: GPL-3.0-or-later
// The command trace: one line per received command with time, account and
// command text. Data and passwords never reach it. It tells who read what, so
// a new trace file is readable by its owner only. Safe to use from any thread.
#pragma once

#include <atomic>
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
    // False when the file cannot be opened for appending. Opening again (after
    // logrotate moved the file) goes on in the new file; on failure the old one
    // stays in use.
    bool open(const std::filesystem::path& file);
    void command(std::string_view account, std::string_view commandCp1252);

private:
    std::mutex mutex_;
    std::atomic<int> fd_ = -1;  // written under mutex_, read before it to skip the work
};

}  // namespace host
