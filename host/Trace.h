// The command trace: one line per received command with time, account and
// command text. Data and passwords never reach it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string_view>

namespace host {

class Trace {
public:
    Trace() = default;
    // False when the file cannot be opened for appending.
    bool open(const std::filesystem::path& file);
    void command(std::string_view account, std::string_view commandCp1252);

private:
    std::ofstream out_;
};

}  // namespace host
