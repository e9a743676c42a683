// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/Messages.h"

#include "protocol/ByteOrder.h"

#include <algorithm>
#include <array>

namespace protocol::detail {
namespace {

// Turns message fields into bytes at the end of a buffer and reads them back from a frame's body.
// The put functions grow the buffer, while BodyReader moves one shared position through the body,
// so fields must be read in the order they were written. A frame's header holds its length, so
// closeFrame can run only once the buffer has reached the frame's full size. The two append
// functions at the end write frames with a single byte block directly, without a message object.
template <class T>
void putValue(Bytes& out, T v)
{
    const auto at = out.size();
    out.resize(at + sizeof(T));
    storeLittle(out.data() + at, v);
}

}  // namespace

void putU8(Bytes& out, std::uint8_t v)
{
    out.push_back(v);
}
void putU16(Bytes& out, std::uint16_t v)
{
    putValue(out, v);
}
void putU32(Bytes& out, std::uint32_t v)
{
    putValue(out, v);
}
void putU64(Bytes& out, std::uint64_t v)
{
    putValue(out, v);
}

// A block of 3 bytes adds 7: the length 3 in four bytes, then the data. The size must fit 32 bits,
// and data must not point into out, because writing the length may reallocate it.
void putBlock(Bytes& out, const void* data, std::size_t size)
{
    putU32(out, static_cast<std::uint32_t>(size));
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

namespace {

template <class T>
bool readValue(const Bytes& body, std::size_t& pos, T& v)
{
    // pos never passes the end of the body, so the subtraction can't wrap. On failure both pos and
    // v stay as they were.
    if (body.size() - pos < sizeof(T))
        return false;
    v = loadLittle<T>(body.data() + pos);
    pos += sizeof(T);
    return true;
}

}  // namespace

bool BodyReader::read(std::uint8_t& v)
{
    return readValue(body_, pos_, v);
}
bool BodyReader::read(std::uint16_t& v)
{
    return readValue(body_, pos_, v);
}
bool BodyReader::read(std::uint32_t& v)
{
    return readValue(body_, pos_, v);
}
bool BodyReader::read(std::uint64_t& v)
{
    return readValue(body_, pos_, v);
}

// Leaves pos_ on the block's first byte and checks the length against what remains after the
// length field itself: at the start of a 10-byte body, 6 is accepted and 7 is not. The callers can
// therefore copy without a further check, and a false length never causes a large allocation.
bool BodyReader::readLength(std::size_t& length)
{
    std::uint32_t value = 0;
    if (!readValue(body_, pos_, value) || value > body_.size() - pos_)
        return false;
    length = value;
    return true;
}

bool BodyReader::read(std::string& v)
{
    std::size_t length = 0;
    if (!readLength(length))
        return false;
    v.assign(reinterpret_cast<const char*>(body_.data() + pos_), length);
    pos_ += length;
    return true;
}

bool BodyReader::read(Bytes& v)
{
    std::size_t length = 0;
    if (!readLength(length))
        return false;
    v.assign(body_.begin() + static_cast<std::ptrdiff_t>(pos_),
             body_.begin() + static_cast<std::ptrdiff_t>(pos_ + length));
    pos_ += length;
    return true;
}

bool BodyReader::read(UploadOutcome& v)
{
    std::uint8_t raw = 0;
    if (!readValue(body_, pos_, raw))
        return false;
    // Relies on Aborted being the highest value. A 3 sets malformed_, which makes decodeMessage
    // answer Malformed instead of Truncated.
    if (raw > static_cast<std::uint8_t>(UploadOutcome::Aborted)) {
        malformed_ = true;
        return false;
    }
    v = static_cast<UploadOutcome>(raw);
    return true;
}

void closeFrame(Bytes& out, std::size_t start, MessageType type, std::uint32_t requestId)
{
    std::uint8_t* at = out.data() + start;
    // The length leaves out its own four bytes: a frame from 100 to the buffer's end at 120 stores
    // 16.
    storeLittle(at, static_cast<std::uint32_t>(out.size() - start - 4));
    at[4] = static_cast<std::uint8_t>(type);
    storeLittle(at + 5, requestId);
}

namespace {

// A frame whose body is one byte block (a StreamItem's record, a FileChunk's data).
std::span<std::uint8_t> appendBlockFrame(Bytes& out, MessageType type, std::uint32_t requestId,
                                         std::size_t size)
{
    const auto start = out.size();
    out.resize(start + kFrameHeaderSize + 4 + size);
    closeFrame(out, start, type, requestId);
    storeLittle(out.data() + start + kFrameHeaderSize, static_cast<std::uint32_t>(size));
    // The span points into out, so it must be filled before anything else is appended, which may
    // move the buffer.
    return std::span(out).subspan(start + kFrameHeaderSize + 4, size);
}

}  // namespace

}  // namespace protocol::detail

namespace protocol {

void appendStreamItem(Bytes& out, std::uint32_t requestId, std::span<const std::uint8_t> record)
{
    // Inserted rather than resized and copied over: a list read is thousands of
    // small items, and zero-filling each first took a sixth of its time.
    std::array<std::uint8_t, kFrameHeaderSize + 4> head;
    // The same length closeFrame would compute; head already includes the block's own four length
    // bytes.
    storeLittle(head.data(), static_cast<std::uint32_t>(head.size() - 4 + record.size()));
    head[4] = static_cast<std::uint8_t>(MessageType::StreamItem);
    storeLittle(head.data() + 5, requestId);
    storeLittle(head.data() + kFrameHeaderSize, static_cast<std::uint32_t>(record.size()));
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), record.begin(), record.end());
}

std::span<std::uint8_t> appendFileChunk(Bytes& out, std::uint32_t requestId, std::size_t size)
{
    return detail::appendBlockFrame(out, MessageType::FileChunk, requestId, size);
}

}  // namespace protocol
