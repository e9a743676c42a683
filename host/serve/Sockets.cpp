// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/serve/Sockets.h"

#include "host/net/Admission.h"

#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>

namespace host::serving {

// Asks the kernel how many milliseconds ago TCP data last arrived, leaving the stream unread; a
// failed query counts as not lately.
bool receivedLately(asio::basic_socket<asio::ip::tcp>& socket)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    return ::getsockopt(socket.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
        std::chrono::milliseconds(info.tcpi_last_data_recv) < Admission::kMomentToSpeak;
}

bool receivedLately(asio::basic_socket<asio::local::stream_protocol>&)
{
    // TCP_INFO does not exist for Unix sockets, so these never count.
    return false;
}

}  // namespace host::serving
