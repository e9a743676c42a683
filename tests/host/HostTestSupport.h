// A running host with the accounts the host tests use, and small helpers.
#pragma once

#include "HostProcess.h"
#include "host/BlockingClient.h"
#include "host/SqlStorage.h"
#include "protocol/Records.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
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

// What another front-end or process does reaches this one through notifications
// or a later look: waits for condition, at most ten seconds; no time is asserted.
bool eventually(const std::function<bool()>& condition);

protocol::Bytes bytesOf(const std::string& text);
std::string textOf(const protocol::Bytes& bytes);

}  // namespace hosttest
