// SPDX-License-Identifier: GPL-3.0-or-later
// The typed bodies of the frames. Each message lists its fields once, in wire order
// (fieldsOf); encodeMessage and decodeMessage derive the bytes from that list.
// Integers are little-endian; strings and byte blocks are a u32 length followed by
// the bytes. Texts (commands, replies, account names) are Windows-1252 bytes.
#pragma once

#include "protocol/Frame.h"

#include <cstdint>
#include <span>
#include <string>
#include <tuple>

namespace protocol {

// ---- Session ---------------------------------------------------------------

struct Hello {
    static constexpr MessageType kType = MessageType::Hello;
    std::uint32_t magic = kMagic;
    std::uint16_t version = kProtocolVersion;
    std::string account;  // may be empty: the account mapped to the peer's OS user
    std::string password;  // only over TCP; empty on the Unix socket
    static auto fieldsOf(auto& m) { return std::tie(m.magic, m.version, m.account, m.password); }
};

struct Welcome {
    static constexpr MessageType kType = MessageType::Welcome;
    std::uint16_t version = kProtocolVersion;
    std::string account;  // the account the session runs as
    static auto fieldsOf(auto& m) { return std::tie(m.version, m.account); }
};

struct Refused {
    static constexpr MessageType kType = MessageType::Refused;
    std::string reason;  // a sentence for the user, UTF-8
    static auto fieldsOf(auto& m) { return std::tie(m.reason); }
};

struct Ping {
    static constexpr MessageType kType = MessageType::Ping;
    static auto fieldsOf(auto&) { return std::tie(); }
};

struct Pong {
    static constexpr MessageType kType = MessageType::Pong;
    static auto fieldsOf(auto&) { return std::tie(); }
};

struct SessionShutdown {
    static constexpr MessageType kType = MessageType::SessionShutdown;
    static auto fieldsOf(auto&) { return std::tie(); }
};

// ---- Requests (client -> host) ----------------------------------------------

struct ReplyTextRequest {
    static constexpr MessageType kType = MessageType::ReplyTextRequest;
    std::string command;
    static auto fieldsOf(auto& m) { return std::tie(m.command); }
};

struct ReplyRecordRequest {
    static constexpr MessageType kType = MessageType::ReplyRecordRequest;
    std::string command;
    std::uint32_t recordSize = 0;  // the caller's buffer; the reply holds at most this
    static auto fieldsOf(auto& m) { return std::tie(m.command, m.recordSize); }
};

struct DataTextRequest {
    static constexpr MessageType kType = MessageType::DataTextRequest;
    std::string command;
    std::string text;
    static auto fieldsOf(auto& m) { return std::tie(m.command, m.text); }
};

struct DataRecordRequest {
    static constexpr MessageType kType = MessageType::DataRecordRequest;
    std::string command;
    Bytes record;  // length = record.size()
    static auto fieldsOf(auto& m) { return std::tie(m.command, m.record); }
};

// A "sauf:" data command whose data is a local file: the library reads the file
// and sends FileUploadBegin, UploadChunk..., UploadEnd; the host answers ReplyText.
struct FileUploadBegin {
    static constexpr MessageType kType = MessageType::FileUploadBegin;
    std::string command;
    std::uint64_t totalSize = 0;
    static auto fieldsOf(auto& m) { return std::tie(m.command, m.totalSize); }
};

// A background upload: UploadBegin, UploadChunk..., UploadEnd -> UploadResult.
// The client may send Cancel with the same request id instead of the rest.
struct UploadBegin {
    static constexpr MessageType kType = MessageType::UploadBegin;
    std::string command;
    std::uint64_t totalSize = 0;
    static auto fieldsOf(auto& m) { return std::tie(m.command, m.totalSize); }
};

struct UploadChunk {
    static constexpr MessageType kType = MessageType::UploadChunk;
    Bytes data;  // at most kChunkSize
    static auto fieldsOf(auto& m) { return std::tie(m.data); }
};

struct UploadEnd {
    static constexpr MessageType kType = MessageType::UploadEnd;
    static auto fieldsOf(auto&) { return std::tie(); }
};

// A command that carried the local-file prefix (stripped by the library). The host
// answers FileBegin, FileChunk... and then ReplyText; when it refuses, only a
// ReplyText with its failure reply and no file.
struct DownloadRequest {
    static constexpr MessageType kType = MessageType::DownloadRequest;
    std::string command;
    static auto fieldsOf(auto& m) { return std::tie(m.command); }
};

struct StreamRequest {
    static constexpr MessageType kType = MessageType::StreamRequest;
    std::string command;
    std::string name;  // the dynapak name
    std::uint32_t limit = 0;  // most items to deliver
    static auto fieldsOf(auto& m) { return std::tie(m.command, m.name, m.limit); }
};

// The frame's request id names the transfer to abort.
struct Cancel {
    static constexpr MessageType kType = MessageType::Cancel;
    static auto fieldsOf(auto&) { return std::tie(); }
};

// ---- Answers (host -> client) ----------------------------------------------

struct ReplyText {
    static constexpr MessageType kType = MessageType::ReplyText;
    std::string text;
    static auto fieldsOf(auto& m) { return std::tie(m.text); }
};

struct ReplyRecord {
    static constexpr MessageType kType = MessageType::ReplyRecord;
    Bytes record;  // empty when nothing is stored or the read failed
    static auto fieldsOf(auto& m) { return std::tie(m.record); }
};

struct FileBegin {
    static constexpr MessageType kType = MessageType::FileBegin;
    std::uint64_t totalSize = 0;
    static auto fieldsOf(auto& m) { return std::tie(m.totalSize); }
};

struct FileChunk {
    static constexpr MessageType kType = MessageType::FileChunk;
    Bytes data;
    static auto fieldsOf(auto& m) { return std::tie(m.data); }
};

struct StreamItem {
    static constexpr MessageType kType = MessageType::StreamItem;
    Bytes record;
    static auto fieldsOf(auto& m) { return std::tie(m.record); }
};

struct StreamEnd {
    static constexpr MessageType kType = MessageType::StreamEnd;
    static auto fieldsOf(auto&) { return std::tie(); }
};

enum class UploadOutcome : std::uint8_t {
    Stored = 0,  // the host stored the file; reply holds its reply text
    Refused = 1,  // the host refused it (rights, size, unknown article)
    Aborted = 2,  // cancelled by the client
};

struct UploadResult {
    static constexpr MessageType kType = MessageType::UploadResult;
    UploadOutcome outcome = UploadOutcome::Stored;
    std::string reply;
    static auto fieldsOf(auto& m) { return std::tie(m.outcome, m.reply); }
};

// ---- Encoding --------------------------------------------------------------

namespace detail {

void putU8(Bytes& out, std::uint8_t v);
void putU16(Bytes& out, std::uint16_t v);
void putU32(Bytes& out, std::uint32_t v);
void putU64(Bytes& out, std::uint64_t v);
void putBlock(Bytes& out, const void* data, std::size_t size);

class BodyReader {
public:
    explicit BodyReader(const Bytes& body) : body_(body) { }
    bool read(std::uint8_t& v);
    bool read(std::uint16_t& v);
    bool read(std::uint32_t& v);
    bool read(std::uint64_t& v);
    bool read(std::string& v);
    bool read(Bytes& v);
    bool read(UploadOutcome& v);
    bool atEnd() const { return pos_ == body_.size(); }
    // A field held a value outside its range (as opposed to missing bytes).
    bool malformed() const { return malformed_; }

private:
    bool readLength(std::size_t& length);
    const Bytes& body_;
    std::size_t pos_ = 0;
    bool malformed_ = false;
};

inline void put(Bytes& out, std::uint8_t v)
{
    putU8(out, v);
}
inline void put(Bytes& out, std::uint16_t v)
{
    putU16(out, v);
}
inline void put(Bytes& out, std::uint32_t v)
{
    putU32(out, v);
}
inline void put(Bytes& out, std::uint64_t v)
{
    putU64(out, v);
}
inline void put(Bytes& out, const std::string& v)
{
    putBlock(out, v.data(), v.size());
}
inline void put(Bytes& out, const Bytes& v)
{
    putBlock(out, v.data(), v.size());
}
inline void put(Bytes& out, UploadOutcome v)
{
    putU8(out, static_cast<std::uint8_t>(v));
}

// Fills in the header of the frame that starts at out[start] and runs to the end.
void closeFrame(Bytes& out, std::size_t start, MessageType type, std::uint32_t requestId);

}  // namespace detail

template <class Message>
Frame encodeMessage(std::uint32_t requestId, const Message& message)
{
    Frame frame{Message::kType, requestId, {}};
    std::apply([&](const auto&... field) { (detail::put(frame.body, field), ...); },
               Message::fieldsOf(message));
    return frame;
}

// The frame of message appended to out as appendFrame would append encodeMessage's
// frame, without the frame and body in between: an answer goes straight into the
// outgoing buffer.
template <class Message>
void appendMessage(Bytes& out, std::uint32_t requestId, const Message& message)
{
    const auto start = out.size();
    out.resize(start + kFrameHeaderSize);
    std::apply([&](const auto&... field) { (detail::put(out, field), ...); },
               Message::fieldsOf(message));
    detail::closeFrame(out, start, Message::kType, requestId);
}

// The frame of a StreamItem carrying record, appended to out the same way: a long
// list goes straight into the outgoing buffer.
void appendStreamItem(Bytes& out, std::uint32_t requestId, std::span<const std::uint8_t> record);
// A FileChunk frame of size bytes appended to out; the returned bytes of it are
// the chunk's, for the caller to fill (from a file, with no buffer in between).
std::span<std::uint8_t> appendFileChunk(Bytes& out, std::uint32_t requestId, std::size_t size);

// WrongType when the frame is another message; Truncated or Malformed (trailing
// bytes, a bad enumeration value) for a bad body.
template <class Message>
Expected<Message> decodeMessage(const Frame& frame)
{
    if (frame.type != Message::kType)
        return DecodeError::WrongType;
    Message message;
    detail::BodyReader reader(frame.body);
    const bool complete = std::apply([&](auto&... field) { return (reader.read(field) && ...); },
                                     Message::fieldsOf(message));
    if (reader.malformed() || (complete && !reader.atEnd()))
        return DecodeError::Malformed;
    if (!complete)
        return DecodeError::Truncated;
    return message;
}

}  // namespace protocol
