// SPDX-License-Identifier: GPL-3.0-or-later
// `migrate`: a host kept in SQLite copied into PostgreSQL answers every command
// of the catalogue as before, and its directory is left as it was.
#include "HostTestSupport.h"
#include "PostgresServer.h"

#include <sysexits.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace hosttest;

namespace {

// Copies a demo host from SQLite to PostgreSQL and checks that clients cannot tell the two apart.
// catalogueReplies turns what three accounts can read into a list of strings, nntpMessageIds does
// the same for newsreaders, and filesIn takes a snapshot of the data directory. The test collects
// all three from the first host, migrates, then compares them with the directory and with a second
// host on the new database. Binary replies pass through hexOf, so that a mismatch prints readably.
std::string hexOf(const protocol::Bytes& bytes)
{
    std::ostringstream out;
    for (auto b : bytes)
        out << std::hex << static_cast<int>(b) << ' ';
    return out.str();
}

// Every reply of the catalogue's reading commands for each demo account, as text.
std::vector<std::string> catalogueReplies(const HostProcess& host)
{
    std::vector<std::string> replies;
    for (const char* account : {"sysop", "editor", "reader"}) {
        auto client = host::BlockingClient::unixSocket(host.socketPath());
        EXPECT_TRUE(client.hello(account).ok);
        // Each entry starts with the account and the command, so a difference between two lists
        // shows where it arose.
        auto note = [&](const std::string& what, const std::string& reply) {
            replies.push_back(std::string(account) + " " + what + ": " + reply);
        };
        for (const char* command :
             {"sau:anyarticle", "sau:iseditor", "sau:hassysop", "sau:defaultdays", "sau:classlist",
              "sau:keylist", "saul:HOSTCLI.R;Main"})
            note(command, client.replyText(command));
        std::vector<int> numbers;
        for (const char* list : {"sau:article 000000000", "sau:dmarticle 000000000"})
            for (const auto& item : client.stream(list, "article", 999)) {
                // The raw bytes are noted before decoding, so an item that does not decode is
                // still compared.
                note(list, hexOf(item));
                if (const auto entry = protocol::decodeArticleListEntry(item))
                    numbers.push_back(entry->Number);
            }
        for (int number : numbers) {
            const std::string n = std::to_string(number);
            note("head " + n, hexOf(client.replyRecord("sau:articlehead " + n, 127)));
            note("text " + n, client.replyText("sau:articletext " + n));
            for (const char* file : {"sauf:getarticlertf ", "sauf:articledl "}) {
                const auto download = client.download(file + n);
                // The reply is kept beside the content, so a refused download is compared by its
                // words.
                note(file + n, download.reply + " " + textOf(download.content));
            }
        }
    }
    return replies;
}

std::map<std::string, std::string> filesIn(const std::string& dir)
{
    std::map<std::string, std::string> out;
    // serve.log holds the host's output, not its data, so it is left out. Sockets and directories
    // are passed over as well.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().filename() != "serve.log") {
            std::ifstream in(entry.path(), std::ios::binary);
            // With the path as key, comparing two maps shows files added, removed or changed.
            out[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    return out;
}

}  // namespace

TEST(HostMigrate, EveryReplyIsTheSameOnPostgresqlAndTheDirectoryIsLeftAsItWas)
{
    HostProcess sqlite(HostProcess::Contents::Demo);
    serveNntp(sqlite);
    sqlite.start();
    // Newsreaders know the articles by their message-ids, which the copy keeps.
    const auto messageIds = nntpMessageIds(sqlite, "sysop", HostProcess::kDemoPassword);
    ASSERT_FALSE(messageIds.empty());
    {
        auto reader = host::BlockingClient::unixSocket(sqlite.socketPath());
        ASSERT_TRUE(reader.hello("reader").ok);
        // Stores a setting for one account; catalogueReplies reads the same name back, so the copy
        // has to carry it.
        ASSERT_EQ(reader.dataText("saul:HOSTCLI.R;Main", "0 0 300 400"), "Setting saved");
    }
    // The first round marks what it reads as read; the second shows the state
    // the copy carries.
    catalogueReplies(sqlite);
    const auto before = catalogueReplies(sqlite);
    // The host is stopped before the snapshot, so that only the migration could change the files
    // between the two calls of filesIn.
    ASSERT_EQ(sqlite.stop(), 0);
    const auto filesBefore = filesIn(sqlite.dataDir());

    const auto database = PostgresServer::shared().createDatabase();
    const auto migrated = sqlite.run({"migrate", "--to", database});
    ASSERT_EQ(migrated.status, 0) << migrated.errors;
    EXPECT_NE(migrated.output.find("3 accounts"), std::string::npos) << migrated.output;
    EXPECT_NE(migrated.output.find("the counts agree"), std::string::npos) << migrated.output;
    EXPECT_EQ(filesIn(sqlite.dataDir()), filesBefore);

    HostProcess postgres(HostProcess::Contents::Empty, database);
    // host.conf belongs to the data directory and not to the database, so the second host needs
    // the NNTP lines in its own.
    serveNntp(postgres);
    postgres.start();
    EXPECT_EQ(catalogueReplies(postgres), before);
    // The vectors are compared element by element, so the order of the message-ids must match too.
    EXPECT_EQ(nntpMessageIds(postgres, "sysop", HostProcess::kDemoPassword), messageIds);
    // Numbering goes on where it was: a new article takes the next number.
    auto editor = host::BlockingClient::unixSocket(postgres.socketPath());
    ASSERT_TRUE(editor.hello("editor").ok);
    const auto bytes = protocol::encode(newArticleRecord("After the move"));
    // The expected 21 means that numbering had reached 20 before the move.
    EXPECT_EQ(editor.dataRecord("sau:newarticle", {bytes.begin(), bytes.end()}),
              "Article added 00000021");

    // The database now holds the first copy, so a second run must refuse it with EX_CANTCREAT.
    const auto again = sqlite.run({"migrate", "--to", database});
    EXPECT_EQ(again.status, EX_CANTCREAT);
    EXPECT_NE(again.errors.find("is not empty"), std::string::npos) << again.errors;
}
