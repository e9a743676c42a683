// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hostcli/CommandText.h"

namespace hostcli {

// Splits an optional parenthesised prefix from a command, trying the plain form, the quoted file
// and then the dropped option.
std::optional<CommandText> parseCommandText(const QString& text)
{
    CommandText parsed;
    if (!text.startsWith(QLatin1Char('('))) {
        parsed.command = text;
    } else if (text.startsWith(QStringLiteral("(f=\""))) {
        // For (f="C:\a")get the path starts at 4, the closing quote is at 8 and the command starts
        // at 10.
        const qsizetype start = 4;
        const qsizetype quote = text.indexOf(QLatin1Char('"'), start);
        if (quote < 0 || quote + 1 >= text.size() || text[quote + 1] != QLatin1Char(')'))
            return std::nullopt;
        const QString path = text.mid(start, quote - start);
        if (path.isEmpty())
            return std::nullopt;
        parsed.localFile = path;
        parsed.command = text.mid(quote + 2);
    } else if (text.startsWith(QStringLiteral("(h="))) {
        const qsizetype close = text.indexOf(QLatin1Char(')'));
        if (close < 0)
            return std::nullopt;
        parsed.command = text.mid(close + 1);
    } else {
        return std::nullopt;
    }
    // Also rejects a second prefix, since a command may not start with a parenthesis.
    if (parsed.command.isEmpty() || parsed.command.startsWith(QLatin1Char('(')))
        return std::nullopt;
    return parsed;
}

}  // namespace hostcli
