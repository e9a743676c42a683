// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostlink/Exchange.h"

#include "platform/hostcli/HostLibrary.h"

namespace hostlink {

QString exchangeReplyText(const QString& command)
{
    return hostcli::hostLibrary().sreadpkv(command);
}

int exchangeReplyRecord(const QString& command, std::span<std::uint8_t> record)
{
    return hostcli::hostLibrary().sreadpk(command, record);
}

QString exchangeDataRecord(const QString& command, std::span<const std::uint8_t> record)
{
    return hostcli::hostLibrary().SWrtDpkV(command, static_cast<int>(record.size()), record);
}

QString exchangeDataText(const QString& command, const QString& text)
{
    return hostcli::hostLibrary().SWrtDpkV(command, -1, text);
}

int startStream(const QString& command, const QString& dynapakName, std::int32_t source)
{
    return hostcli::hostLibrary().rgtdpk(command, dynapakName, kStreamLimit, source);
}

void startUpload(const QString& command, const QString& localPath, std::int32_t source)
{
    auto& library = hostcli::hostLibrary();
    library.dspprg(library.WrtDpk(command, -1, localPath, source));
}

}  // namespace hostlink
