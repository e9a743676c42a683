// SPDX-License-Identifier: GPL-3.0-or-later
// Frames on the stream connection between the host client library and the host:
//   u32 little-endian length of what follows, u8 message type, u32 request id, body.
// The request id is chosen by the client and echoed on every frame that answers the
// request (replies, file chunks, stream items, upload results); session-level
// messages use 0.
#pragma once

#include "protocol/Expected.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace protocol {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kMagic = 0x48504C51;  // "QLPH" on the wire
inline constexpr std::uint16_t kProtocolVersion = 1;
// Largest value of the length field: type, request id and body together.
inline constexpr std::size_t kMaxFrameSize = 1 << 20;
inline constexpr std::size_t kFrameHeaderSize = 4 + 1 + 4;
// Size of the file chunks both sides send; well below the frame limit.
inline constexpr std::size_t kChunkSize = 64 * 1024;

enum class MessageType : std::uint8_t {
    // Session
    Hello = 0x01,  // client: Hello
    Welcome = 0x02,  // host: Welcome
    Refused = 0x03,  // host: Refused, then closes
    Ping = 0x04,  // either side; answered by Pong with the same id
    Pong = 0x05,
    SessionShutdown = 0x06,  // host: it is stopping; the connection closes next

    // Requests, client -> host
    ReplyTextRequest = 0x10,  // -> ReplyText
    ReplyRecordRequest = 0x11,  // -> ReplyRecord
    DataTextRequest = 0x12,  // data of length -1 (a text) -> ReplyText
    DataRecordRequest = 0x13,  // data of the record's length -> ReplyText
    FileUploadBegin = 0x14,  // "sauf:" data command: begin, chunks, end -> ReplyText
    UploadBegin = 0x15,  // background upload: begin, chunks, end -> UploadResult
    UploadChunk = 0x16,  // a chunk of either upload kind
    UploadEnd = 0x17,  // all chunks sent
    DownloadRequest = 0x18,  // -> FileBegin, FileChunk..., ReplyText; refused: ReplyText only
    StreamRequest = 0x19,  // -> StreamItem..., StreamEnd
    Cancel = 0x1A,  // the request id names the transfer to abort

    // Answers, host -> client
    ReplyText = 0x40,
    ReplyRecord = 0x41,
    FileBegin = 0x42,
    FileChunk = 0x43,
    StreamItem = 0x44,
    StreamEnd = 0x45,
    UploadResult = 0x46,
};

bool isKnownMessageType(std::uint8_t type);
const char* nameOf(MessageType type);

struct Frame {
    MessageType type = MessageType::Ping;
    std::uint32_t requestId = 0;
    Bytes body;

    friend bool operator==(const Frame&, const Frame&) = default;
};

// Appends the frame's bytes to out. The body must fit kMaxFrameSize.
void appendFrame(Bytes& out, const Frame& frame);
Bytes encodeFrame(const Frame& frame);

// Decodes a stream of frames from byte chunks of any size. After an error the
// decoder stays failed: the connection cannot be resynchronised.
class FrameDecoder {
public:
    explicit FrameDecoder(std::size_t maxFrameSize = kMaxFrameSize);

    void feed(std::span<const std::uint8_t> bytes);
    // Raises or lowers the limit for the frames still to come (e.g. after a handshake).
    void setMaxFrameSize(std::size_t maxFrameSize) { maxFrameSize_ = maxFrameSize; }

    // The next complete frame, std::nullopt when more bytes are needed, or an error
    // (Oversized for a length field beyond the limit, Malformed for a length too
    // short to hold the header or an unknown message type).
    Expected<std::optional<Frame>> next();

    bool failed() const { return failure_.has_value(); }
    // Bytes received but not yet returned as frames.
    std::size_t pending() const { return buffer_.size() - consumed_; }

private:
    std::size_t maxFrameSize_;
    Bytes buffer_;
    std::size_t consumed_ = 0;
    std::optional<DecodeError> failure_;
};

}  // namespace protocol
