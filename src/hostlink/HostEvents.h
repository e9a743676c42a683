// SPDX-License-Identifier: GPL-3.0-or-later
// The status texts that host events carry, as the host client library names them.
#pragma once

#include "platform/hostcli/StatusTexts.h"

namespace hostlink {

namespace event = hostcli::status;

}  // namespace hostlink
