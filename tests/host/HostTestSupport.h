// SPDX-License-Identifier: GPL-3.0-or-later
// A running host with the accounts the host tests use, and small helpers.
#pragma once

#include "HostProcess.h"
#include "host/net/BlockingClient.h"
#include "host/storage/SqlStorage.h"
#include "protocol/Records.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hosttest {

// Accounts: sysop (sysop + editor, class STAFF), editor (class MEMBERS, key NEWS),
// editor2 (editor, no class), reader (class GUESTS, key NEWS), guest (nothing).
class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Runs before start(): adjust host.conf or the accounts.
    virtual void prepare() { }

    host::BlockingClient connect(const std::string& account);
    // Creates an article through the protocol and returns its number.
    int post(const std::string& author, const protocol::ArticleRecord& record);
    std::vector<protocol::ArticleListEntry>
    list(host::BlockingClient& client, const std::string& command = "sau:article 000000000",
         std::uint32_t limit = 999);
    // Changes a stored record behind the host's back (e.g. to age an article).
    void rewriteRecord(int number, const std::function<void(protocol::ArticleRecord&)>& change);
    void setSetting(const std::string& line);  // appends "name = value" to host.conf
    // Runs SQL on the host's database behind its back.
    void execSql(const std::string& script);
    // The host's storage, opened beside the running host as an operator would.
    std::unique_ptr<host::SqlStorage> openStorage();

    HostProcess host_;
};

// A newsreader's connection to the host's NNTP listener from a loopback source
// address, line by line, every read bounded by a timeout.
class NewsClient {
public:
    explicit NewsClient(std::uint16_t port, const char* source = "127.0.0.1");
    ~NewsClient();
    NewsClient(const NewsClient&) = delete;
    NewsClient& operator=(const NewsClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    // The next line without its CRLF; nullopt when the connection has ended.
    std::optional<std::string> line();
    // Sends the line, without waiting for an answer; false when it cannot.
    bool send(const std::string& text);
    // Sends the line and returns the status line of its answer.
    std::string command(const std::string& text);
    // The lines of a multi-line reply, up to its final dot.
    std::size_t block();

private:
    int fd_;
    std::string input_;
};

// The NNTP port the host prints once it serves (its socket may accept first); 0
// when it prints none.
std::uint16_t nntpPort(const HostProcess& host);

// What another front-end or process does reaches this one through notifications
// or a later look: waits for condition, at most ten seconds; no time is asserted.
bool eventually(const std::function<bool()>& condition);

// Before start: the host also serves newsreaders, plain on a loopback port, and
// lets them read without signing in.
void serveNntp(const HostProcess& host);
// The message-ids NEWNEWS lists for every article an anonymous reader may see, or
// the account signed in with the password.
std::vector<std::string> nntpMessageIds(const HostProcess& host, const std::string& account = {},
                                        const std::string& password = {});

// Begins an upload of size bytes for command, as a background transfer
// (UploadBegin) or as a file the client saves while it waits (FileUploadBegin).
void beginUpload(host::BlockingClient& client, std::uint32_t id, const std::string& command,
                 std::uint64_t size, bool background);
// The upload was refused with words: a background transfer's UploadResult says so,
// a waiting client's ReplyText holds them.
void expectUploadRefused(const protocol::Frame& answer, bool background, const std::string& words);

protocol::Bytes bytesOf(const std::string& text);
std::string textOf(const protocol::Bytes& bytes);

}  // namespace hosttest
