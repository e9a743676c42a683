// SPDX-License-Identifier: GPL-3.0-or-later
// The option prefix a command may carry: "(f="PATH")" names the local file a
// download is written to; "(h=n)" is accepted and dropped. Only the library sees
// either: the host gets the bare command.
#pragma once

#include <QString>

#include <optional>

namespace hostcli {

struct CommandText {
    QString command;  // as sent to the host, prefix removed
    std::optional<QString> localFile;  // the DOS path of "(f=...)", unquoted
};

// nullopt for a malformed or unknown prefix, or an empty command.
std::optional<CommandText> parseCommandText(const QString& text);

}  // namespace hostcli
