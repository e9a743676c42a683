// SPDX-License-Identifier: GPL-3.0-or-later
// A small blocking client of the host protocol: the `call` subcommand, the host's
// tests and the load benchmark use it. One request at a time; frames of other
// requests that arrive meanwhile are dropped.
#pragma once

#include "protocol/Messages.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

class ClientError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BlockingClient {
public:
    // Each throws ClientError when the connection cannot be made.
    static BlockingClient unixSocket(const std::filesystem::path& socket);
    static BlockingClient tcp(const std::string& host, std::uint16_t port);
    // TLS; the certificate must have the given "sha256:<hex>" fingerprint.
    static BlockingClient tls(const std::string& host, std::uint16_t port,
                              const std::string& fingerprint);

    BlockingClient(BlockingClient&&) noexcept;
    BlockingClient& operator=(BlockingClient&&) noexcept;
    ~BlockingClient();

    // The handshake: Welcome's account name, or the Refused reason in refusal.
    struct Login {
        bool ok = false;
        std::string account;
        std::string refusal;
    };
    Login hello(const std::string& account, const std::string& password = {},
                std::uint16_t version = protocol::kProtocolVersion);

    // The exchanges. Texts are Windows-1252 bytes as on the wire.
    std::string replyText(const std::string& command);
    protocol::Bytes replyRecord(const std::string& command, std::uint32_t recordSize);
    std::string dataText(const std::string& command, const std::string& text);
    std::string dataRecord(const std::string& command, const protocol::Bytes& record);
    std::vector<protocol::Bytes> stream(const std::string& command, const std::string& name,
                                        std::uint32_t limit);

    struct Download {
        bool complete = false;  // FileBegin came and every announced byte arrived
        protocol::Bytes content;
        std::string reply;
    };
    Download download(const std::string& command);

    // "sauf:" data command whose data is a file: the reply text.
    std::string uploadFile(const std::string& command, const protocol::Bytes& content);
    // Background upload. stopAfter sends Cancel after that many bytes instead of
    // the rest.
    protocol::UploadResult upload(const std::string& command, const protocol::Bytes& content,
                                  std::optional<std::size_t> stopAfter = std::nullopt);

    // Raw access for tests of hostile input and for the benchmark.
    void sendBytes(const protocol::Bytes& bytes);
    // Half-closes the connection: the host sees the end of the stream but may still answer.
    void shutdownSending();
    void send(const protocol::Frame& frame);
    // Throws ClientError when the connection ends first.
    protocol::Frame receive();
    // The next frame of that request id; others are dropped.
    protocol::Frame receiveFor(std::uint32_t requestId);
    std::uint32_t nextRequestId() { return ++lastId_; }
    // True when the host closed the connection (reads until EOF; frames are dropped).
    bool waitForClose();

    class Link;  // the transport, defined in the implementation

private:
    explicit BlockingClient(std::unique_ptr<Link> link);
    std::unique_ptr<Link> link_;
    protocol::FrameDecoder decoder_;
    protocol::Bytes readBuffer_;
    std::uint32_t lastId_ = 0;
};

}  // namespace host
