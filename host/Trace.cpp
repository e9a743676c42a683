/*
 * Appends UTC-stamped command lines to a file and flushes each one, and stays silent until open()
 * has succeeded.
 */
#include "host/Trace.h"

#include "protocol/Cp1252.h"

#include <ctime>

namespace host {

bool Trace::open(const std::filesystem::path& file)
{
    out_.open(file, std::ios::app);
    return static_cast<bool>(out_);
}

void Trace::command(std::string_view account, std::string_view commandCp1252)
{
    if (!out_.is_open())
        return;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    // Control characters would let a client forge trace lines.
    std::string text = protocol::fromCp1252(commandCp1252);
    // Without the cast, bytes from 128 up could be negative as char and would be replaced as if
    // below 32.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            c = '?';
    out_ << stamp << ' ' << account << ' ' << text << '\n';
    out_.flush();
}

}  // namespace host
