// SPDX-License-Identifier: GPL-3.0-or-later
// The status texts of host events: raised by the library, tested by its callers.
#pragma once

#include <QStringView>

namespace hostcli::status {

inline constexpr QStringView kDynapakReceived = u"Dynapak received";
inline constexpr QStringView kNoMoreDynapaks = u"No more dynapaks";
inline constexpr QStringView kSessionShutdown = u"Session shutdown";
inline constexpr QStringView kConnectionDown = u"Connection down";
inline constexpr QStringView kWriteOk = u"Write ok";
inline constexpr QStringView kWriteMayBeIncomplete = u"Write may be incomplete";
inline constexpr QStringView kWriteDeniedFileNotFound = u"Write denied (file not found)";
inline constexpr QStringView kWriteDeniedIoError = u"Write denied (I/O error)";
inline constexpr QStringView kRequestAborted = u"Request aborted";
inline constexpr QStringView kWriteDenied = u"Write denied";

}  // namespace hostcli::status
