// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/admin/ArgParser.h"

#include <algorithm>

namespace host {

// Gives the first value of an option; a flag that was given yields an empty string, not an empty
// optional.
std::optional<std::string> ParsedArgs::value(const std::string& name) const
{
    const auto it = options.find(name);
    if (it == options.end() || it->second.empty())
        return std::nullopt;
    return it->second.front();
}

std::optional<ParsedArgs> parseArgs(const std::vector<std::string>& args,
                                    const std::vector<OptionDef>& definitions, std::string& error)
{
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Arguments such as - and -x do not count as options and are kept as positional.
        if (optionsEnded || arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            if (arg == "--")
                optionsEnded = true;
            else
                parsed.positional.push_back(arg);
            continue;
        }
        const auto eq = arg.find('=');
        // Splits at the first equals sign: --to=a=b has it at index 4, so the name is the 2
        // characters from index 2, to, and the value is a=b.
        const std::string name =
            arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        const auto definition = std::find_if(definitions.begin(), definitions.end(),
                                             [&](const OptionDef& s) { return s.name == name; });
        if (definition == definitions.end()) {
            error = "unknown option --" + name;
            return std::nullopt;
        }
        std::string value;
        if (definition->takesValue) {
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is taken as it is, even when it starts with dashes, and the
                // index moves on so that it is not parsed again.
                value = args[++i];
            } else {
                error = "--" + name + " needs a value";
                return std::nullopt;
            }
        } else if (eq != std::string::npos) {
            error = "--" + name + " takes no value";
            return std::nullopt;
        }
        auto& values = parsed.options[name];
        // Flags store an empty value, so a repeated flag is noticed here as well.
        if (!values.empty() && !definition->repeatable) {
            error = "--" + name + " given twice";
            return std::nullopt;
        }
        values.push_back(value);
    }
    return parsed;
}

}  // namespace host
