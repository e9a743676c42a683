// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/base/Names.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace host {
namespace {

bool plainName(const std::string& name)
{
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    });
}

std::optional<std::string> check(const std::string& name, const std::string& what,
                                 std::size_t maximum)
{
    if (name.empty() || name.size() > maximum || !plainName(name))
        return "a " + what + " name has 1 to " + std::to_string(maximum) +
            " letters, digits, '_', '-' or '.': " + name;
    // "-x" would read as an option to every command that takes the name.
    if (name.front() == '-')
        return "a " + what + " name may not start with '-': " + name;
    return std::nullopt;
}

}  // namespace

// The record's Author field holds 30 characters. A trailing dot is refused, as
// "sysop." beside "sysop" would pass for the same account to a reader.
std::optional<std::string> checkAccountName(const std::string& name)
{
    if (auto problem = check(name, "account", 30))
        return problem;
    if (name.back() == '.')
        return "an account name may not end with '.': " + name;
    return std::nullopt;
}

// The record's ClassOrKey field holds 16 characters.
std::optional<std::string> checkListName(const std::string& name, const char* what)
{
    return check(name, what, 16);
}

bool containsName(const std::vector<std::string>& names, const std::string& name)
{
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
        return ::strcasecmp(n.c_str(), name.c_str()) == 0;
    });
}

bool isFullyQualifiedName(std::string_view name)
{
    if (name.empty() || name.size() > 253)
        return false;
    int labels = 0;
    while (true) {
        const auto dot = name.find('.');
        const std::string_view label = name.substr(0, dot);
        const bool valid = !label.empty() && label.size() <= 63 && label.front() != '-' &&
            label.back() != '-' && std::all_of(label.begin(), label.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
            });
        if (!valid)
            return false;
        ++labels;
        if (dot == std::string_view::npos)
            return labels >= 2;
        name.remove_prefix(dot + 1);
    }
}

}  // namespace host
