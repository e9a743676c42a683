// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/Messages.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace protocol;

namespace {

// Uses EXPECT rather than ASSERT because the function returns a value. If decoding fails it hands
// back a default M, so the caller's field checks still run instead of dereferencing an empty
// result.
template <class M>
M roundTrip(const M& message, std::uint32_t id = 77)
{
    const auto frame = encodeMessage(id, message);
    EXPECT_EQ(frame.type, M::kType);
    EXPECT_EQ(frame.requestId, id);
    auto back = decodeMessage<M>(frame);
    EXPECT_TRUE(back);
    return back ? *back : M{};
}

}  // namespace

TEST(ProtocolMessages, FieldsSurviveEncoding)
{
    // The literal is split because the c of "cret" is a hex digit and would be read as part of the
    // \xE9 escape. A lone 0xE9 is not valid UTF-8, so it survives only if strings travel as plain
    // bytes.
    const auto hello = roundTrip(Hello{kMagic, 3, "editor",
                                       "s\xE9"
                                       "cret"});
    EXPECT_EQ(hello.magic, kMagic);
    EXPECT_EQ(hello.version, 3);
    EXPECT_EQ(hello.account, "editor");
    EXPECT_EQ(hello.password,
              "s\xE9"
              "cret");

    const auto stream = roundTrip(StreamRequest{"sau:article 000000000", "article", 999});
    EXPECT_EQ(stream.command, "sau:article 000000000");
    EXPECT_EQ(stream.name, "article");
    EXPECT_EQ(stream.limit, 999u);

    const auto record = roundTrip(DataRecordRequest{"sau:newarticle", Bytes(127, 0xEC)});
    EXPECT_EQ(record.record, Bytes(127, 0xEC));

    // The size is above 4,294,967,295, so a field cut to 32 bits would come back as 705,032,704.
    const auto begin = roundTrip(UploadBegin{"sauf:articleul 4", 5'000'000'000ull});
    EXPECT_EQ(begin.totalSize, 5'000'000'000ull);

    const auto result = roundTrip(UploadResult{UploadOutcome::Aborted, "x"});
    EXPECT_EQ(result.outcome, UploadOutcome::Aborted);

    const auto empty = roundTrip(ReplyRecord{});
    EXPECT_TRUE(empty.record.empty());
    EXPECT_TRUE(encodeMessage(0, Ping{}).body.empty());
}

TEST(ProtocolMessages, BadBodiesAreErrors)
{
    auto frame = encodeMessage(1, ReplyRecordRequest{"saul:HOSTCLI.R;Main", 33});

    auto truncated = frame;
    // The string stays whole and the last field loses a byte.
    truncated.body.pop_back();
    auto result = decodeMessage<ReplyRecordRequest>(truncated);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), DecodeError::Truncated);

    auto trailing = frame;
    // A decoder that stopped after the last field would miss this byte; the body must be used up
    // exactly.
    trailing.body.push_back(0);
    result = decodeMessage<ReplyRecordRequest>(trailing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), DecodeError::Malformed);

    auto hugeString = frame;
    // Index 3 is the high byte of the length, so 19 becomes 0x7F000013, far more than the bytes
    // that follow.
    hugeString.body[3] = 0x7F;  // the command's length field claims 2 GiB
    result = decodeMessage<ReplyRecordRequest>(hugeString);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), DecodeError::Truncated);

    auto otherType = decodeMessage<ReplyTextRequest>(frame);
    ASSERT_FALSE(otherType);
    EXPECT_EQ(otherType.error(), DecodeError::WrongType);

    auto outcome = encodeMessage(1, UploadResult{UploadOutcome::Stored, ""});
    // The outcome is the first byte of the body, and 9 is not one of its values.
    outcome.body[0] = 9;
    auto badOutcome = decodeMessage<UploadResult>(outcome);
    ASSERT_FALSE(badOutcome);
    EXPECT_EQ(badOutcome.error(), DecodeError::Malformed);
}

TEST(ProtocolMessages, FramesAppendedInPlaceMatchTheirEncodedFrames)
{
    Bytes appended{0xAA};  // what the buffer already holds stays first
    Bytes expected{0xAA};
    for (const Bytes& record : {Bytes{}, Bytes(44, 0x5C), Bytes(3, 0x01)}) {
        appendStreamItem(appended, 12345, record);
        appendFrame(expected, encodeMessage(12345, StreamItem{record}));
        // appendFileChunk makes room for the payload and returns that room for the caller to fill.
        // It is filled at once, before another append can move the buffer.
        std::ranges::copy(record, appendFileChunk(appended, 7, record.size()).begin());
        appendFrame(expected, encodeMessage(7, FileChunk{record}));
    }
    appendMessage(appended, 9, ReplyText{"Text received"});
    appendFrame(expected, encodeMessage(9, ReplyText{"Text received"}));
    appendMessage(appended, 0, SessionShutdown{});
    appendFrame(expected, encodeMessage(0, SessionShutdown{}));
    appendMessage(appended, 3, UploadResult{UploadOutcome::Stored, "Upload successful"});
    appendFrame(expected,
                encodeMessage(3, UploadResult{UploadOutcome::Stored, "Upload successful"}));
    EXPECT_EQ(appended, expected);
}
