// SPDX-License-Identifier: GPL-3.0-or-later
// How an article's ClassOrKey field restricts it, shared by the rights checks of
// the service and the list queries of the storage.
#pragma once

#include "protocol/Records.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace host {

// A blank restriction, or the properties dialog's "(NONE)", admits everyone.
inline std::string restrictionOf(const protocol::ArticleRecord& record)
{
    std::string value(record.ClassOrKey.trimmedBytes());
    value.erase(0, value.find_first_not_of(' '));
    return value == "(NONE)" ? std::string() : value;
}

// Class and key names compare without regard to (ASCII) letter case.
inline std::string foldedName(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

}  // namespace host
