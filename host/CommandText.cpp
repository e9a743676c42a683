/*
 * Turns a command text into its parts and checks article number arguments. Parsing eats the text
 * from the front: option groups, then the family prefix, then the word and its argument, so
 * "(f=1)sau:articlehead 12" gives Article, "articlehead" and "12".
 */
#include "host/CommandText.h"

#include <charconv>

namespace host {

std::optional<CommandText> parseCommand(std::string_view text)
{
    CommandText command;
    while (!text.empty() && text.front() == '(') {
        const auto close = text.find(')');
        if (close == std::string_view::npos)
            return std::nullopt;
        if (text.substr(0, 3) == "(f=")
            command.localFilePrefix = true;
        text.remove_prefix(close + 1);
    }
    struct Prefix {
        std::string_view text;
        CommandText::Family family;
    };
    static constexpr Prefix kPrefixes[] = {{"sau:", CommandText::Family::Article},
                                           {"sauf:", CommandText::Family::File},
                                           {"saul:", CommandText::Family::Setting}};
    bool known = false;
    for (const auto& prefix : kPrefixes) {
        // The colon is part of each prefix, so "sauf:" cannot match "sau:" and the order of the
        // table does not matter.
        if (text.substr(0, prefix.text.size()) == prefix.text) {
            command.family = prefix.family;
            text.remove_prefix(prefix.text.size());
            known = true;
            break;
        }
    }
    if (!known || text.empty())
        return std::nullopt;
    // A setting key may itself contain blanks, so it is kept whole and never split into word and
    // argument.
    if (command.family == CommandText::Family::Setting) {
        command.word = std::string(text);
        return command;
    }
    const auto blank = text.find(' ');
    command.word = std::string(text.substr(0, blank));
    if (blank != std::string_view::npos) {
        command.hasArgument = true;
        command.argument = std::string(text.substr(blank + 1));
    }
    return command;
}

std::optional<short> parseArticleNumber(std::string_view argument)
{
    // Five characters are enough for 32767 and cannot overflow the int. Leading zeros pass
    // ("00012" is 12), while "32768" fails the range check that makes the cast to short lossless.
    if (argument.empty() || argument.size() > 5)
        return std::nullopt;
    int value = 0;
    const auto [end, ec] =
        std::from_chars(argument.data(), argument.data() + argument.size(), value);
    if (ec != std::errc() || end != argument.data() + argument.size() || argument.front() == '-' ||
        argument.front() == '+' || value < 1 || value > 32767)
        return std::nullopt;
    return static_cast<short>(value);
}

}  // namespace host
