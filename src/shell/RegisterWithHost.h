// SPDX-License-Identifier: GPL-3.0-or-later
// Registration with the host client library.
#pragma once

#include <QString>

#include <cstdint>

// Makes <home>\<appName> the current directory (home being the host client's home)
// and registers `appName` with the event source `source`. False when the client
// has no home or refuses the registration.
bool RegisterWithHost(const QString& appName, std::int32_t source);
