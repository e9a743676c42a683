// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of one subcommand: options in any position ("--name value",
// "--name=value", flags), the rest positional.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct OptionDef {
    std::string name;  // without the dashes
    bool takesValue = false;
    bool repeatable = false;
};

struct ParsedArgs {
    std::map<std::string, std::vector<std::string>> options;  // flags hold one empty value
    std::vector<std::string> positional;
    bool has(const std::string& name) const { return options.count(name) != 0; }
    std::optional<std::string> value(const std::string& name) const;
};

// std::nullopt with error set for an unknown option, a missing value or a
// repeated single option. "--" ends the options.
std::optional<ParsedArgs> parseArgs(const std::vector<std::string>& args,
                                    const std::vector<OptionDef>& definitions, std::string& error);

}  // namespace host
