// SPDX-License-Identifier: GPL-3.0-or-later
// Dates as the records carry them: days since 30 December 1899, the fraction
// being the time of day (local time).
#pragma once

#include <ctime>

namespace host {

inline double dayNumberOf(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    constexpr double kUnixEpochDay = 25569;  // 1 January 1970
    return kUnixEpochDay + static_cast<double>(t + local.tm_gmtoff) / 86400.0;
}

inline double today()
{
    return dayNumberOf(std::time(nullptr));
}

}  // namespace host
