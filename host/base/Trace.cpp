// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/base/Trace.h"

#include "host/base/Log.h"
#include "protocol/Cp1252.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace host {

// Takes no lock, so no other thread may still be using the trace.
Trace::~Trace()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool Trace::open(const std::filesystem::path& file)
{
    // Opened before the lock is taken, so a failure leaves the current file untouched. The mode
    // counts only when the file is created.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::lock_guard lock(mutex_);
    // Closed under the lock, so no command is in the middle of writing to the old descriptor.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    return true;
}

void Trace::command(std::string_view account, std::string_view commandCp1252)
{
    if (fd_ < 0)
        return;
    // Control characters would let a client forge trace lines.
    std::string text = protocol::fromCp1252(commandCp1252);
    // Going byte by byte is harmless to UTF-8, as every byte of a longer sequence is above 127.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            c = '?';
    const std::string line = utcTimestamp() + ' ' + std::string(account) + ' ' + text + '\n';
    std::lock_guard lock(mutex_);
    // Read again under the lock, since open may have replaced the descriptor meanwhile.
    const int fd = fd_;
    // One write per line: O_APPEND keeps lines whole even beside another writer.
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace host
