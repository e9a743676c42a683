// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes, cut into arbitrary chunks, through the frame decoder; every
// frame through every message decoder and the record decoders. A decoded message
// must encode back to exactly the frame it came from.
#include "protocol/Messages.h"
#include "protocol/Records.h"

#include <algorithm>
#include <cstdlib>
#include <span>

namespace {

template <class Message>
void checkMessage(const protocol::Frame& frame)
{
    const auto message = protocol::decodeMessage<Message>(frame);
    if (message && !(protocol::encodeMessage(frame.requestId, *message) == frame))
        std::abort();
}

template <class... Messages>
void checkAll(const protocol::Frame& frame)
{
    (checkMessage<Messages>(frame), ...);
}

// A record that decodes encodes back to the same bytes.
template <class Decode>
void checkRecord(std::span<const std::uint8_t> bytes, Decode decode)
{
    if (const auto record = decode(bytes)) {
        const auto again = protocol::encode(*record);
        if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end()))
            std::abort();
    }
}

void checkRecords(std::span<const std::uint8_t> bytes)
{
    checkRecord(bytes, protocol::decodeArticleRecord);
    checkRecord(bytes, protocol::decodeArticleListEntry);
    checkRecord(bytes, protocol::decodePlacementEntry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the chunk size, so frames straddle feed() calls.
    const std::size_t chunk = 1 + data[0] % 64;
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    protocol::FrameDecoder decoder(64 * 1024);
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        decoder.feed(input.subspan(at, std::min(chunk, input.size() - at)));
        for (;;) {
            auto next = decoder.next();
            if (!next || !next->has_value())
                break;
            const protocol::Frame& frame = **next;
            checkAll<protocol::Hello, protocol::Welcome, protocol::Refused, protocol::Ping,
                     protocol::Pong, protocol::SessionShutdown, protocol::ReplyTextRequest,
                     protocol::ReplyRecordRequest, protocol::DataTextRequest,
                     protocol::DataRecordRequest, protocol::FileUploadBegin, protocol::UploadBegin,
                     protocol::UploadChunk, protocol::UploadEnd, protocol::DownloadRequest,
                     protocol::StreamRequest, protocol::Cancel, protocol::ReplyText,
                     protocol::ReplyRecord, protocol::FileBegin, protocol::FileChunk,
                     protocol::StreamItem, protocol::StreamEnd, protocol::UploadResult>(frame);
            checkRecords(frame.body);
        }
    }
    return 0;
}
