// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/Frame.h"

#include "protocol/ByteOrder.h"

namespace protocol {

// Writes message frames as bytes and reads them back from input that arrives in pieces of any
// size. For sending, appendFrame adds header and body to the caller's buffer, and encodeFrame
// wraps it for a single frame. A receiver passes bytes to FrameDecoder::feed, then calls next
// until it returns an empty optional, since one feed can complete several frames. Both work on one
// buffer and an offset of what was already returned. The first error is kept: feed then ignores
// input and next repeats the error.
const char* describe(DecodeError error)
{
    switch (error) {
    case DecodeError::Truncated:
        return "truncated input";
    case DecodeError::Oversized:
        return "size beyond the limit";
    case DecodeError::Malformed:
        return "malformed input";
    case DecodeError::WrongSize:
        return "record of the wrong size";
    case DecodeError::WrongType:
        return "unexpected message type";
    }
    return "unknown error";
}

// The null result for a value without a case is what isKnownMessageType tests, so a new message
// type missing here is rejected by FrameDecoder::next as Malformed.
const char* nameOf(MessageType type)
{
    switch (type) {
    case MessageType::Hello:
        return "Hello";
    case MessageType::Welcome:
        return "Welcome";
    case MessageType::Refused:
        return "Refused";
    case MessageType::Ping:
        return "Ping";
    case MessageType::Pong:
        return "Pong";
    case MessageType::SessionShutdown:
        return "SessionShutdown";
    case MessageType::ReplyTextRequest:
        return "ReplyTextRequest";
    case MessageType::ReplyRecordRequest:
        return "ReplyRecordRequest";
    case MessageType::DataTextRequest:
        return "DataTextRequest";
    case MessageType::DataRecordRequest:
        return "DataRecordRequest";
    case MessageType::FileUploadBegin:
        return "FileUploadBegin";
    case MessageType::UploadBegin:
        return "UploadBegin";
    case MessageType::UploadChunk:
        return "UploadChunk";
    case MessageType::UploadEnd:
        return "UploadEnd";
    case MessageType::DownloadRequest:
        return "DownloadRequest";
    case MessageType::StreamRequest:
        return "StreamRequest";
    case MessageType::Cancel:
        return "Cancel";
    case MessageType::ReplyText:
        return "ReplyText";
    case MessageType::ReplyRecord:
        return "ReplyRecord";
    case MessageType::FileBegin:
        return "FileBegin";
    case MessageType::FileChunk:
        return "FileChunk";
    case MessageType::StreamItem:
        return "StreamItem";
    case MessageType::StreamEnd:
        return "StreamEnd";
    case MessageType::UploadResult:
        return "UploadResult";
    }
    return nullptr;
}

bool isKnownMessageType(std::uint8_t type)
{
    return nameOf(static_cast<MessageType>(type)) != nullptr;
}

void appendFrame(Bytes& out, const Frame& frame)
{
    const auto start = out.size();
    // Resizing may move the storage, so the writes below take out.data() afresh and add the
    // offset.
    out.resize(start + kFrameHeaderSize);
    // The length leaves out its own four bytes: a 3-byte body gives 1 + 4 + 3 = 8, for 12 bytes in
    // all.
    storeLittle(out.data() + start, static_cast<std::uint32_t>(1 + 4 + frame.body.size()));
    out[start + 4] = static_cast<std::uint8_t>(frame.type);
    storeLittle(out.data() + start + 5, frame.requestId);
    out.insert(out.end(), frame.body.begin(), frame.body.end());
}

Bytes encodeFrame(const Frame& frame)
{
    Bytes out;
    out.reserve(kFrameHeaderSize + frame.body.size());
    appendFrame(out, frame);
    return out;
}

FrameDecoder::FrameDecoder(std::size_t maxFrameSize) : maxFrameSize_(maxFrameSize)
{
}

void FrameDecoder::feed(std::span<const std::uint8_t> bytes)
{
    if (failed())
        return;
    // Drop what was returned already before the buffer grows again.
    if (consumed_ > 0 && consumed_ * 2 >= buffer_.size()) {
        // Waiting until at least half is spent means no more bytes are moved than dropped: with 60
        // of 100 returned, 40 move.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_));
        consumed_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

Expected<std::optional<Frame>> FrameDecoder::next()
{
    if (failure_)
        return *failure_;
    const std::size_t available = pending();
    if (available < 4)
        return std::optional<Frame>{};
    const std::uint8_t* head = buffer_.data() + consumed_;
    const auto length = loadLittle<std::uint32_t>(head);
    if (length > maxFrameSize_) {
        failure_ = DecodeError::Oversized;
        return *failure_;
    }
    // The length must cover type and request id, 9 - 4 = 5 bytes; a smaller one would put the end
    // of the body before its start in the copy below.
    if (length < kFrameHeaderSize - 4) {
        failure_ = DecodeError::Malformed;
        return *failure_;
    }
    // The type is checked as soon as it arrives, so junk fails fast.
    if (available >= 5 && !isKnownMessageType(head[4])) {
        failure_ = DecodeError::Malformed;
        return *failure_;
    }
    if (available < 4 + static_cast<std::size_t>(length))
        return std::optional<Frame>{};
    Frame frame;
    frame.type = static_cast<MessageType>(head[4]);
    frame.requestId = loadLittle<std::uint32_t>(head + 5);
    // The body is copied out because head points into buffer_, which the clear below or a later
    // feed changes.
    frame.body.assign(head + kFrameHeaderSize, head + 4 + length);
    consumed_ += 4 + length;
    if (consumed_ == buffer_.size()) {
        buffer_.clear();
        consumed_ = 0;
    }
    return std::optional<Frame>{std::move(frame)};
}

}  // namespace protocol
