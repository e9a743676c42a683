// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostlink/Exchange.h"

#include "platform/hostcli/HostLibrary.h"

namespace hostlink {
namespace {

// Decoding as Latin-1 instead would split a non-ASCII letter of a name or path into several wrong
// characters.
QString qtext(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

QString exchangeReplyText(std::string_view command)
{
    return hostcli::hostLibrary().sreadpkv(qtext(command));
}

int exchangeReplyRecord(std::string_view command, std::span<std::uint8_t> record)
{
    return hostcli::hostLibrary().sreadpk(qtext(command), record);
}

QString exchangeDataRecord(std::string_view command, std::span<const std::uint8_t> record)
{
    // The length is passed as an int beside the span, so both come from the same record and cannot
    // disagree.
    return hostcli::hostLibrary().SWrtDpkV(qtext(command), static_cast<int>(record.size()), record);
}

QString exchangeDataText(std::string_view command, const QString& text)
{
    return hostcli::hostLibrary().SWrtDpkV(qtext(command), -1, text);
}

int startStream(std::string_view command, std::string_view dynapakName, std::int32_t source)
{
    return hostcli::hostLibrary().rgtdpk(qtext(command), qtext(dynapakName), kStreamLimit, source);
}

void startUpload(std::string_view command, const QString& localPath, std::int32_t source)
{
    auto& library = hostcli::hostLibrary();
    // WrtDpk runs first, as its result is the argument of dspprg: the upload is under way before
    // its progress display is requested.
    library.dspprg(library.WrtDpk(qtext(command), -1, localPath, source));
}

}  // namespace hostlink
