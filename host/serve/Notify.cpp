// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/serve/Notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace host::serving {

// Sends one datagram to the socket named in the environment, and builds the reload message on top
// of that. The socket is opened and closed within each call, so nothing is kept between calls, and
// a missing name or a failed send comes back as false.
bool notifyServiceManager(std::string_view state)
{
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (!name || (name[0] != '/' && name[0] != '@'))
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(name);
    // Refuses a bare / or @ and a path that would leave no room for its terminating zero.
    if (length < 2 || length >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name, length);
    if (name[0] == '@')
        address.sun_path[0] = '\0';  // an abstract name has no terminating zero
    // Every byte within the length belongs to an abstract name, so the padding must not be
    // counted.
    const socklen_t addressLength = name[0] == '@'
        ? static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length)
        : static_cast<socklen_t>(sizeof address);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const ssize_t sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), addressLength);
    ::close(fd);
    return sent == static_cast<ssize_t>(state.size());
}

bool notifyReloading()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // 5 s and 2500 ns give 5000002.
    const long long micros = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    return notifyServiceManager("RELOADING=1\nMONOTONIC_USEC=" + std::to_string(micros));
}

}  // namespace host::serving
