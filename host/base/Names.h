// SPDX-License-Identifier: GPL-3.0-or-later
// Rules for the names the administrator gives accounts, classes and keys: they
// must fit the records' fields and travel unchanged in TAB-separated lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// std::nullopt when acceptable, else what is wrong.
std::optional<std::string> checkAccountName(const std::string& name);
std::optional<std::string> checkListName(const std::string& name, const char* what);
bool containsName(const std::vector<std::string>& names, const std::string& name);
// A fully qualified domain name (RFC 1123): two labels at least, each of letters,
// digits and inner hyphens, at most 63 octets, 253 in all.
bool isFullyQualifiedName(std::string_view name);

}  // namespace host
