// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/Frame.h"

#include <gtest/gtest.h>

using namespace protocol;

namespace {

Frame sample(std::uint32_t id, std::size_t bodySize)
{
    Frame f{MessageType::ReplyText, id, Bytes(bodySize)};
    // The cast keeps the low byte, so i = 37 gives 259 and stores 3. The varying pattern makes
    // lost or shifted bytes show up in a comparison.
    for (std::size_t i = 0; i < bodySize; ++i)
        f.body[i] = static_cast<std::uint8_t>(i * 7);
    return f;
}

// next has two layers: the outer one is false on a decoding error, the inner one is empty when
// more bytes are needed. Both end the loop, so a failed decoder cannot keep it spinning.
std::vector<Frame> drain(FrameDecoder& decoder)
{
    std::vector<Frame> frames;
    for (;;) {
        auto next = decoder.next();
        EXPECT_TRUE(next);
        if (!next || !next->has_value())
            return frames;
        frames.push_back(std::move(**next));
    }
}

Bytes header(std::uint32_t length, std::uint8_t type)
{
    // The length goes out lowest byte first, followed by the type and request id 1. No body
    // follows, so a test can announce any length without supplying it.
    return {static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 24),
            type,
            1,
            0,
            0,
            0};
}

}  // namespace

TEST(ProtocolFrameCodec, HeaderLayout)
{
    // The length counts type, id and body but not itself: 1 + 4 + 1 = 6.
    const auto bytes = encodeFrame(Frame{MessageType::StreamEnd, 0x01020304, {0xAA}});
    const Bytes expected = {6, 0, 0, 0, 0x45, 4, 3, 2, 1, 0xAA};
    EXPECT_EQ(bytes, expected);
}

TEST(ProtocolFrameDecoder, ReassemblesFramesFromAnyChunking)
{
    const std::vector<Frame> frames = {sample(1, 0), sample(2, 3), sample(3, kChunkSize),
                                       sample(0, 1)};
    Bytes stream;
    for (const auto& f : frames)
        appendFrame(stream, f);

    // One byte at a time splits every header, 7 bytes cut across frame borders, and the last size
    // delivers all frames in one feed.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, stream.size()}) {
        SCOPED_TRACE(chunk);
        FrameDecoder decoder;
        std::vector<Frame> got;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            decoder.feed(std::span(stream).subspan(at, std::min(chunk, stream.size() - at)));
            for (auto& f : drain(decoder))
                got.push_back(std::move(f));
        }
        EXPECT_EQ(got, frames);
        EXPECT_EQ(decoder.pending(), 0u);
    }
}

TEST(ProtocolFrameDecoder, HostileHeadersFailAndStayFailed)
{
    struct Case {
        const char* what;
        Bytes bytes;
        DecodeError error;
    };
    const Case cases[] = {
        {"length beyond the limit", header(kMaxFrameSize + 1, 0x40), DecodeError::Oversized},
        {"maximal length", header(0xFFFFFFFF, 0x40), DecodeError::Oversized},
        {"length without room for type and id", header(4, 0x40), DecodeError::Malformed},
        {"zero length", header(0, 0x40), DecodeError::Malformed},
        {"unknown type", header(5, 0x7F), DecodeError::Malformed},
        {"type zero", header(5, 0x00), DecodeError::Malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FrameDecoder decoder;
        decoder.feed(c.bytes);
        auto result = decoder.next();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_TRUE(decoder.failed());
        // Even a well-formed frame must not revive the decoder.
        decoder.feed(encodeFrame(sample(1, 1)));
        EXPECT_FALSE(decoder.next());
    }
}

TEST(ProtocolFrameDecoder, WaitsForTheRestOfATruncatedFrame)
{
    const auto bytes = encodeFrame(sample(9, 100));
    FrameDecoder decoder;
    // The frame takes 4 + 5 + 100 = 109 bytes, so 108 arrive first. That is a wait, not an error.
    decoder.feed(std::span(bytes).first(bytes.size() - 1));
    auto partial = decoder.next();
    ASSERT_TRUE(partial);
    EXPECT_FALSE(partial->has_value());
    decoder.feed(std::span(bytes).last(1));
    auto whole = decoder.next();
    ASSERT_TRUE(whole && whole->has_value());
    EXPECT_EQ((*whole)->requestId, 9u);
}

TEST(ProtocolFrameDecoder, SmallerLimitForUntrustedPeers)
{
    // The body alone fills the limit, and type and id raise the length to 1029.
    FrameDecoder decoder(1024);
    decoder.feed(encodeFrame(sample(1, 1024)));
    auto result = decoder.next();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), DecodeError::Oversized);
}
