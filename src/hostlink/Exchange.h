// SPDX-License-Identifier: GPL-3.0-or-later
// The five kinds of exchange with the host, as thin calls on the host library.
// Every request the program makes goes through one of them. The command texts are
// the protocol's (protocol/CommandText.h), its ASCII or, with a name or path in
// them, UTF-8; the reply checks live in CommandText.h.
#pragma once

#include <QString>

#include <cstdint>
#include <span>
#include <string_view>

namespace hostlink {

// The limit passed with every stream request.
inline constexpr int kStreamLimit = 999;

// Reply text: "" when the request failed.
QString exchangeReplyText(std::string_view command);

// Reply record: the host's record copied into `record`; returns the bytes stored.
int exchangeReplyRecord(std::string_view command, std::span<std::uint8_t> record);

// Data with reply text: a record sent with its size as the length.
QString exchangeDataRecord(std::string_view command, std::span<const std::uint8_t> record);
// Data with reply text: a text sent with the length -1.
QString exchangeDataText(std::string_view command, const QString& text);

// Dynapak stream: the records arrive later as host events on `source`, carrying
// the stream's number, which is returned.
int startStream(std::string_view command, std::string_view dynapakName, std::int32_t source);

// Background upload of a local file, with the library's progress display shown at
// once; the outcome arrives later as a host event on `source`.
void startUpload(std::string_view command, const QString& localPath, std::int32_t source);

}  // namespace hostlink
