// SPDX-License-Identifier: GPL-3.0-or-later
// The one place where the library's texts become the host's Windows-1252 bytes.
#pragma once

#include "protocol/Cp1252.h"

#include <QString>

#include <string>

namespace hostcli {

inline std::string toWire(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return protocol::toCp1252(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

inline QString fromWire(const std::string& bytes)
{
    const std::string utf8 = protocol::fromCp1252(bytes);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace hostcli
