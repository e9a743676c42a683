// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/net/BlockingClient.h"

#include "host/net/Tls.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <openssl/x509.h>

namespace host {

using protocol::Bytes;
using protocol::Frame;
using protocol::MessageType;

// Carries framed requests over a Unix, TCP or TLS connection and blocks until the answer is in.
// The link classes differ only in how they connect; writing, reading and half-closing are shared
// through a template. A request takes a fresh id, is encoded and written, and then reads go
// through the frame decoder until a whole frame with that id comes out, which is decoded into the
// expected message. Transport errors, bad frames and unexpected answers all surface as
// ClientError. The decoder keeps bytes left over between calls, so frames must be taken from the
// link through receive() alone.
class BlockingClient::Link {
public:
    virtual ~Link() = default;
    virtual void write(const Bytes& bytes) = 0;
    // 0 at end of stream.
    virtual std::size_t readSome(std::uint8_t* data, std::size_t size) = 0;
    virtual void shutdownSending() = 0;
};

namespace {

// Shared transport code over an asio stream that the derived class owns and hands out through
// stream(). The io_context sits in this base so that it is built before the derived class's socket
// and destroyed after it; a socket must not outlive its context.
template <class Stream>
class StreamLink : public BlockingClient::Link {
public:
    void write(const Bytes& bytes) override
    {
        asio::error_code ec;
        // asio::write repeats partial writes, so without an error the whole buffer has gone out.
        asio::write(stream(), asio::buffer(bytes), ec);
        if (ec)
            throw ClientError("cannot send to the host: " + ec.message());
    }
    std::size_t readSome(std::uint8_t* data, std::size_t size) override
    {
        asio::error_code ec;
        const auto n = stream().read_some(asio::buffer(data, size), ec);
        // A peer that vanishes is an ordinary end of stream here, not an error: a plain close, a
        // TLS close without its closing alert and a reset all give 0. Since 0 has that meaning,
        // size must not be 0.
        if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
            ec == asio::error::connection_reset)
            return 0;
        if (ec)
            throw ClientError("cannot read from the host: " + ec.message());
        return n;
    }
    void shutdownSending() override
    {
        asio::error_code ignored;
        // lowest_layer() reaches the socket itself, also beneath TLS. A failure is ignored, as the
        // connection may already be gone.
        stream().lowest_layer().shutdown(asio::socket_base::shutdown_send, ignored);
    }

protected:
    virtual Stream& stream() = 0;
    asio::io_context io_;
};

class UnixLink final : public StreamLink<asio::local::stream_protocol::socket> {
public:
    explicit UnixLink(const std::filesystem::path& path)
    {
        asio::error_code ec;
        socket_.connect(asio::local::stream_protocol::endpoint(path.string()), ec);
        if (ec)
            throw ClientError("cannot connect to " + path.string() + ": " + ec.message());
    }

private:
    asio::local::stream_protocol::socket& stream() override { return socket_; }
    asio::local::stream_protocol::socket socket_{io_};
};

// Tries the resolved addresses in turn until one accepts, so a name with both IPv6 and IPv4
// addresses works when only one of them answers. The returned socket stays bound to io, which must
// outlive it.
asio::ip::tcp::socket connectTcp(asio::io_context& io, const std::string& host, std::uint16_t port)
{
    asio::error_code ec;
    asio::ip::tcp::resolver resolver(io);
    const auto endpoints = resolver.resolve(host, std::to_string(port), ec);
    if (ec)
        throw ClientError("cannot resolve " + host + ": " + ec.message());
    asio::ip::tcp::socket socket(io);
    asio::connect(socket, endpoints, ec);
    if (ec)
        throw ClientError("cannot connect to " + host + ":" + std::to_string(port) + ": " +
                          ec.message());
    // Sends small frames at once instead of holding them back to be merged. The result is not
    // looked at, because the connection works without the option too.
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    return socket;
}

class TcpLink final : public StreamLink<asio::ip::tcp::socket> {
public:
    // io_ can be passed here because base members are initialised before socket_.
    TcpLink(const std::string& host, std::uint16_t port) : socket_(connectTcp(io_, host, port)) { }

private:
    asio::ip::tcp::socket& stream() override { return socket_; }
    asio::ip::tcp::socket socket_;
};

std::string fingerprintOf(SSL* ssl)
{
    // The get1 call returns a reference of our own, which X509_free gives back.
    X509* cert = SSL_get1_peer_certificate(ssl);
    std::string fingerprint = certificateFingerprint(cert);
    X509_free(cert);
    return fingerprint;
}

class TlsLink final : public StreamLink<asio::ssl::stream<asio::ip::tcp::socket>> {
public:
    // Connects, shakes hands and compares the fingerprint, all in the constructor. No link exists
    // until the pin has matched, so hello() cannot send a password to a host with another
    // certificate.
    TlsLink(const std::string& host, std::uint16_t port, const std::string& fingerprint)
        : stream_(connectTcp(io_, host, port), context_)
    {
        asio::error_code ec;
        stream_.handshake(asio::ssl::stream_base::client, ec);
        if (ec)
            throw ClientError("TLS handshake with " + host + " failed: " + ec.message());
        // The certificate is self-signed and pinned: only its fingerprint counts.
        if (fingerprintOf(stream_.native_handle()) != fingerprint)
            throw ClientError("the certificate of " + host +
                              " does not have the expected fingerprint");
    }

private:
    asio::ssl::stream<asio::ip::tcp::socket>& stream() override { return stream_; }
    // Must stay declared before stream_, which is built from it and keeps using it; members are
    // initialised in declaration order.
    asio::ssl::context context_{asio::ssl::context::tls_client};
    asio::ssl::stream<asio::ip::tcp::socket> stream_;
};

}  // namespace

BlockingClient::BlockingClient(std::unique_ptr<Link> link) : link_(std::move(link))
{
}
// Defaulted here and not in the header because destroying the unique_ptr needs the complete Link.
// A moved-from client has no link and must not be used until it is assigned to.
BlockingClient::BlockingClient(BlockingClient&&) noexcept = default;
BlockingClient& BlockingClient::operator=(BlockingClient&&) noexcept = default;
BlockingClient::~BlockingClient() = default;

BlockingClient BlockingClient::unixSocket(const std::filesystem::path& socket)
{
    return BlockingClient(std::make_unique<UnixLink>(socket));
}
BlockingClient BlockingClient::tcp(const std::string& host, std::uint16_t port)
{
    return BlockingClient(std::make_unique<TcpLink>(host, port));
}
BlockingClient BlockingClient::tls(const std::string& host, std::uint16_t port,
                                   const std::string& fingerprint)
{
    return BlockingClient(std::make_unique<TlsLink>(host, port, fingerprint));
}

void BlockingClient::shutdownSending()
{
    link_->shutdownSending();
}

// Skips encodeFrame, so the bytes need not form a valid frame.
void BlockingClient::sendBytes(const Bytes& bytes)
{
    link_->write(bytes);
}
void BlockingClient::send(const Frame& frame)
{
    link_->write(protocol::encodeFrame(frame));
}

// Drains the decoder before it touches the link: one read may bring several frames, and reading
// first could block while a complete one is already waiting. Pings are answered here and never
// returned, so the client answers them only while it is receiving.
Frame BlockingClient::receive()
{
    for (;;) {
        auto next = decoder_.next();
        // The decoder has three outcomes: an error, no complete frame yet, or a frame.
        if (!next)
            throw ClientError(std::string("the host sent a bad frame: ") +
                              protocol::describe(next.error()));
        if (next->has_value()) {
            Frame frame = std::move(**next);
            if (frame.type == MessageType::Ping) {
                // The Pong carries the Ping's request id back.
                send(protocol::encodeMessage(frame.requestId, protocol::Pong{}));
                continue;
            }
            return frame;
        }
        readBuffer_.resize(64 * 1024);
        const auto n = link_->readSome(readBuffer_.data(), readBuffer_.size());
        // Part of a frame still in the decoder at this point is lost with the connection.
        if (n == 0)
            throw ClientError("the host closed the connection");
        decoder_.feed(std::span(readBuffer_).first(n));
    }
}

// SessionShutdown passes whatever its id, so a caller waiting for an answer gets it instead of
// reading on.
Frame BlockingClient::receiveFor(std::uint32_t requestId)
{
    for (;;) {
        Frame frame = receive();
        if (frame.requestId == requestId || frame.type == MessageType::SessionShutdown)
            return frame;
    }
}

// receive() reports the end of the stream by throwing, so the exception is the way out of the
// loop. Pings are still answered meanwhile.
bool BlockingClient::waitForClose()
{
    try {
        for (;;)
            receive();
    } catch (const ClientError&) {
        return true;
    }
}

namespace {

// Turns a frame into the one message type the caller can accept; a frame that does not decode as
// it becomes a ClientError naming the type that came.
template <class Message>
Message expect(const Frame& frame)
{
    auto message = protocol::decodeMessage<Message>(frame);
    if (!message)
        throw ClientError(std::string("unexpected answer ") + protocol::nameOf(frame.type) + " (" +
                          protocol::describe(message.error()) + ")");
    return std::move(*message);
}

}  // namespace

// Uses request id 0, while nextRequestId() starts at 1. A refusal is a normal result with ok left
// false; an answer that is neither Refused nor Welcome throws.
BlockingClient::Login BlockingClient::hello(const std::string& account, const std::string& password,
                                            std::uint16_t version)
{
    send(protocol::encodeMessage(0, protocol::Hello{protocol::kMagic, version, account, password}));
    const Frame answer = receive();
    Login login;
    if (answer.type == MessageType::Refused) {
        login.refusal = expect<protocol::Refused>(answer).reason;
        return login;
    }
    login.account = expect<protocol::Welcome>(answer).account;
    login.ok = true;
    return login;
}

// The pattern of the single-answer exchanges: take an id, send, then wait for the frame bearing
// that id.
std::string BlockingClient::replyText(const std::string& command)
{
    const auto id = nextRequestId();
    send(protocol::encodeMessage(id, protocol::ReplyTextRequest{command}));
    return expect<protocol::ReplyText>(receiveFor(id)).text;
}

Bytes BlockingClient::replyRecord(const std::string& command, std::uint32_t recordSize)
{
    const auto id = nextRequestId();
    send(protocol::encodeMessage(id, protocol::ReplyRecordRequest{command, recordSize}));
    return expect<protocol::ReplyRecord>(receiveFor(id)).record;
}

std::string BlockingClient::dataText(const std::string& command, const std::string& text)
{
    const auto id = nextRequestId();
    send(protocol::encodeMessage(id, protocol::DataTextRequest{command, text}));
    return expect<protocol::ReplyText>(receiveFor(id)).text;
}

std::string BlockingClient::dataRecord(const std::string& command, const Bytes& record)
{
    const auto id = nextRequestId();
    send(protocol::encodeMessage(id, protocol::DataRecordRequest{command, record}));
    return expect<protocol::ReplyText>(receiveFor(id)).text;
}

// Collects items until StreamEnd, so an empty stream gives an empty vector. Another kind of frame
// throws, and the items gathered so far are lost with it.
std::vector<Bytes> BlockingClient::stream(const std::string& command, const std::string& name,
                                          std::uint32_t limit)
{
    const auto id = nextRequestId();
    send(protocol::encodeMessage(id, protocol::StreamRequest{command, name, limit}));
    std::vector<Bytes> items;
    for (;;) {
        const Frame frame = receiveFor(id);
        if (frame.type == MessageType::StreamEnd)
            return items;
        items.push_back(expect<protocol::StreamItem>(frame).record);
    }
}

BlockingClient::Download BlockingClient::download(const std::string& command)
{
    const auto id = nextRequestId();
    send(protocol::encodeMessage(id, protocol::DownloadRequest{command}));
    Download result;
    // Stays empty without a FileBegin, which keeps "nothing announced" apart from an announced
    // size of 0.
    std::optional<std::uint64_t> total;
    for (;;) {
        const Frame frame = receiveFor(id);
        switch (frame.type) {
        case MessageType::FileBegin:
            total = expect<protocol::FileBegin>(frame).totalSize;
            break;
        case MessageType::FileChunk: {
            const auto chunk = expect<protocol::FileChunk>(frame);
            result.content.insert(result.content.end(), chunk.data.begin(), chunk.data.end());
            break;
        }
        // Whatever is neither FileBegin nor FileChunk must be the closing ReplyText.
        default:
            result.reply = expect<protocol::ReplyText>(frame).text;
            // If 1000 bytes were announced and chunks of 600 and 300 came, content holds 900 and
            // complete is false, but both content and reply are still returned. An announced 0
            // with no chunks is complete.
            result.complete = total && *total == result.content.size();
            return result;
        }
    }
}

namespace {

// Sends the first end bytes of content, which must not exceed its size. An end of two and a half
// chunks gives two full chunks and a half one; an end of 0 sends nothing.
void sendChunks(BlockingClient& client, std::uint32_t id, const Bytes& content, std::size_t end)
{
    for (std::size_t at = 0; at < end; at += protocol::kChunkSize) {
        const auto size = std::min(protocol::kChunkSize, end - at);
        client.send(protocol::encodeMessage(
            id,
            protocol::UploadChunk{
                Bytes(content.begin() + static_cast<std::ptrdiff_t>(at),
                      content.begin() + static_cast<std::ptrdiff_t>(at + size))}));
    }
}

}  // namespace

// The size is announced first, then chunks and UploadEnd follow under the same id. Nothing is read
// until all of it is sent.
std::string BlockingClient::uploadFile(const std::string& command, const Bytes& content)
{
    const auto id = nextRequestId();
    send(protocol::encodeMessage(id, protocol::FileUploadBegin{command, content.size()}));
    sendChunks(*this, id, content, content.size());
    send(protocol::encodeMessage(id, protocol::UploadEnd{}));
    return expect<protocol::ReplyText>(receiveFor(id)).text;
}

// Announces the full size even when stopAfter cuts the data short. A stopAfter of 0 sends no
// chunk, and one past the end sends everything, but both still finish with Cancel. Either way the
// answer is an UploadResult.
protocol::UploadResult BlockingClient::upload(const std::string& command, const Bytes& content,
                                              std::optional<std::size_t> stopAfter)
{
    const auto id = nextRequestId();
    send(protocol::encodeMessage(id, protocol::UploadBegin{command, content.size()}));
    sendChunks(*this, id, content, std::min(content.size(), stopAfter.value_or(content.size())));
    if (stopAfter)
        send(protocol::encodeMessage(id, protocol::Cancel{}));
    else
        send(protocol::encodeMessage(id, protocol::UploadEnd{}));
    return expect<protocol::UploadResult>(receiveFor(id));
}

}  // namespace host
