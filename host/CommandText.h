// A command text as the host receives it, split into its parts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

struct CommandText {
    enum class Family { Article, File, Setting };  // "sau:", "sauf:", "saul:"
    Family family = Family::Article;
    std::string word;  // "articlehead"; for settings the whole key ("HOSTCLI.R;Main")
    std::string argument;  // after the single blank; empty when there is none
    bool hasArgument = false;
    bool localFilePrefix = false;  // a "(f=" prefix the library should have stripped
};

// Option groups "(name=value)" in front are skipped; std::nullopt for a text that
// is no command (no known family, an unterminated group).
std::optional<CommandText> parseCommand(std::string_view text);

// An article number argument: decimal digits, 1 to 32767.
std::optional<short> parseArticleNumber(std::string_view argument);

}  // namespace host
