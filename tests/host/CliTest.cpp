// SPDX-License-Identifier: GPL-3.0-or-later
// The administrator's command line: subcommands, options in any position, help,
// clear errors, and call's exchange kinds.
#include "HostTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using namespace hosttest;

using HostCli = HostTest;

TEST_F(HostCli, EverySubcommandHasHelp)
{
    for (const std::vector<std::string>& args : {std::vector<std::string>{"init"},
                                                 {"user"},
                                                 {"class"},
                                                 {"key"},
                                                 {"serve"},
                                                 {"user", "add"},
                                                 {"user", "passwd"},
                                                 {"class", "add"},
                                                 {"key", "add"},
                                                 {"call"},
                                                 {"demo"},
                                                 {"article"},
                                                 {"user", "list"},
                                                 {"user", "show"},
                                                 {"user", "set"},
                                                 {"user", "delete"},
                                                 {"class", "list"},
                                                 {"class", "remove"},
                                                 {"key", "list"},
                                                 {"key", "remove"},
                                                 {"article", "list"},
                                                 {"article", "delete"}}) {
        auto withHelp = args;
        withHelp.push_back("--help");
        const auto result = host_.run(withHelp);
        EXPECT_EQ(result.status, 0) << args[0];
        EXPECT_EQ(result.output.rfind("Usage: quillpost-host " + args[0], 0), 0u) << result.output;
    }
}

TEST_F(HostCli, AdministrationErrorsAreClear)
{
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"user", "add", "newuser", "--class", "NOPE"}, "there is no class NOPE"},
        {{"user", "add", "newuser", "--key", "NOPE"}, "there is no key NOPE"},
        {{"user", "add", "editor"}, "the account editor exists already"},
        {{"user", "add", "EDITOR"}, "the account EDITOR exists already"},
        {{"user", "add", "sysop."}, "an account name may not end with '.'"},
        {{"user", "add", "-rf"}, "a account name may not start with '-'"},
        {{"user", "add", "--", "--editor"}, "a account name may not start with '-'"},
        {{"class", "add", "-STAFF"}, "a class name may not start with '-'"},
        {{"user", "frob"}, "unknown command 'user frob'"},
        {{"user", "add", "bad name"}, "a account name has 1 to 30"},
        {{"user", "add", "x", "--os-user", "no-such-os-user"},
         "there is no OS user no-such-os-user"},
        {{"class", "add", "GUESTS"}, "the class GUESTS exists already"},
        {{"key", "add", "TOO-LONG-FOR-A-KEY"}, "a key name has 1 to 16"},
        {{"user", "passwd", "nosuchuser"}, "there is no account nosuchuser"},
        {{"user", "add", "y", "--bogus"}, "unknown option --bogus"},
        {{"init"}, "already holds a host"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"demo", "--as", "nobody"}, "--as wants sysop, editor or reader"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const auto result = host_.run(c.args, "pw\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.errors.find(c.error), std::string::npos) << result.errors;
    }
}

// An operator changes what `user add` made, and lists what is there, while the
// host serves; what a script reads is tab-separated.
TEST_F(HostCli, OperatorCommandsChangeAccountsListsAndArticles)
{
    auto run = [&](const std::vector<std::string>& args) {
        const auto result = host_.run(args);
        EXPECT_EQ(result.status, 0) << result.errors;
        return result.output;
    };
    EXPECT_EQ(run({"user", "list", "--tsv"}),
              "editor\teditor\tMEMBERS\tNEWS\t\tno\n"
              "editor2\teditor\t\t\t\tno\n"
              "guest\treader\t\t\t\tno\n"
              "reader\treader\tGUESTS\tNEWS\t\tno\n"
              "sysop\tsysop\tSTAFF\tBOARD\t\tno\n");

    run({"user", "set", "READER", "--editor", "--class", "STAFF", "--add-key", "BOARD",
         "--remove-key", "news"});
    EXPECT_EQ(run({"user", "show", "reader", "--tsv"}), "reader\teditor\tSTAFF\tBOARD\t\tno\t0\n");
    EXPECT_EQ(connect("reader").replyText("sau:iseditor"), "Yes");
    EXPECT_EQ(connect("reader").replyText("sau:keylist"), "BOARD");

    const int kept = post("editor2", newArticleRecord("Stays with its author"));
    const int gone = post("editor", newArticleRecord("Deleted by the operator"));
    auto reader = connect("reader");
    ASSERT_EQ(list(reader).size(), 2u);
    run({"user", "delete", "editor2"});
    run({"article", "delete", std::to_string(gone)});
    const auto entries = list(reader);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Number, kept);
    const std::string articles = run({"article", "list", "--all", "--tsv"});
    EXPECT_NE(articles.find(std::to_string(kept) + "\t"), std::string::npos) << articles;
    EXPECT_NE(articles.find("\teditor2\tlive\t\t\tStays with its author\n"), std::string::npos)
        << articles;
    EXPECT_EQ(run({"key", "list", "--tsv"}),
              "BOARD\taccounts reader, sysop\nNEWS\taccounts editor\n");

    struct Refusal {
        std::vector<std::string> args;
        std::string error;
    };
    const Refusal refusals[] = {
        {{"class", "remove", "STAFF"}, "the class STAFF is in use by accounts reader, sysop"},
        {{"key", "remove", "NEWS"}, "the key NEWS is in use by accounts editor"},
        {{"user", "set", "reader", "--remove-key", "NEWS"}, "the account reader holds no key NEWS"},
        {{"user", "set", "reader", "--class", "NOPE"}, "there is no class NOPE"},
        {{"user", "set", "reader", "--sysop", "--no-sysop"}, "contradict each other"},
        {{"user", "show", "editor2"}, "there is no account editor2"},
        {{"article", "delete", "0"}, "an article number is 1 to 32767"},
        {{"article", "delete", std::to_string(gone)}, "there is no article"},
    };
    for (const auto& r : refusals) {
        const auto result = host_.run(r.args);
        EXPECT_EQ(result.status, 1) << r.args[0];
        EXPECT_NE(result.errors.find(r.error), std::string::npos) << result.errors;
    }
    run({"class", "remove", "GUESTS"});
    EXPECT_EQ(connect("sysop").replyText("sau:classlist"), "MEMBERS\tSTAFF");
}

// What an editor wrote into a topic, or an operator typed as a name, reaches the
// operator's terminal and scripts with its control characters escaped: it cannot
// forge a row of a list or send the terminal an escape sequence.
TEST_F(HostCli, OperatorOutputNeverCarriesRawControlCharacters)
{
    const int forged = post("editor", newArticleRecord("Honest"));
    post("editor", newArticleRecord("Second"));
    rewriteRecord(forged, [](protocol::ArticleRecord& r) {  // written before topics were checked
        r.Topic.setBytes("Fake\tsysop\tperm\n9\x1b[2J\x07\\end\x9d");
    });
    const std::string escaped = "Fake\\tsysop\\tperm\\n9\\x1B[2J\\x07\\\\end\\x9D";
    const auto raw = [](const std::string& text) {
        return std::any_of(text.begin(), text.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return (byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7F;
        });
    };
    const auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    };
    struct Case {
        std::vector<std::string> args;
        std::size_t rows;  // lines of output
        std::size_t tabsPerRow;  // with --tsv: one fewer than the fields
    };
    const Case cases[] = {
        {{"article", "list", "--tsv"}, 2, 6},
        {{"article", "list"}, 3, 0},
        {{"call", "--as", "editor", "--stream", "--", "sau:article 000000000"}, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back());
        const auto result = host_.run(c.args);
        ASSERT_EQ(result.status, 0) << result.errors;
        EXPECT_FALSE(raw(result.output)) << result.output;
        EXPECT_NE(result.output.find(escaped), std::string::npos) << result.output;
        const auto rows = lines(result.output);
        EXPECT_EQ(rows.size(), c.rows) << result.output;
        for (const auto& row : rows) {
            if (c.tabsPerRow) {
                EXPECT_EQ(static_cast<std::size_t>(std::count(row.begin(), row.end(), '\t')),
                          c.tabsPerRow)
                    << row;
            }
        }
    }
    const auto refused = host_.run({"user", "add", "\x1b]0;owned\x07\x1b[2Jname"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_FALSE(raw(refused.errors)) << refused.errors;
    EXPECT_NE(refused.errors.find("\\x1B]0;owned\\x07\\x1B[2Jname"), std::string::npos)
        << refused.errors;
}

namespace {

// An operator's change holds from a session's next request: on SQLite at once, on
// PostgreSQL (notified) once the database's notification has come.
bool takesEffect(bool notified, const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (!notified || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The client's next request is answered with the end of its session.
bool sessionEnds(host::BlockingClient& client, bool notified)
{
    return takesEffect(notified, [&] {
        const auto id = client.nextRequestId();
        client.send(protocol::encodeMessage(id, protocol::ReplyTextRequest{"sau:iseditor"}));
        return client.receiveFor(id).type == protocol::MessageType::SessionShutdown;
    });
}

}  // namespace

// Signed-in sessions take an operator's change to their account at their next
// request, and end when the account is deleted or the password they signed in
// with changes.
TEST_F(HostCli, AnAccountsChangeReachesItsSessionsAtTheirNextRequest)
{
    auto run = [&](const std::vector<std::string>& args) {
        const auto result = host_.run(args);
        EXPECT_EQ(result.status, 0) << result.errors;
    };
    const bool notified = !host_.database().empty();
    const auto record = protocol::encode(newArticleRecord("Editors only"));
    const protocol::Bytes bytes(record.begin(), record.end());

    auto editor = connect("editor");
    ASSERT_EQ(editor.replyText("sau:iseditor"), "Yes");
    run({"user", "set", "editor", "--no-editor", "--add-key", "BOARD"});
    EXPECT_TRUE(takesEffect(notified, [&] { return editor.replyText("sau:iseditor") == "No"; }));
    EXPECT_EQ(editor.dataRecord("sau:newarticle", bytes), "Access denied");
    EXPECT_EQ(editor.replyText("sau:keylist"), "BOARD\tNEWS");
    run({"user", "set", "editor", "--editor"});
    EXPECT_TRUE(takesEffect(notified, [&] { return editor.replyText("sau:iseditor") == "Yes"; }));
    EXPECT_EQ(editor.dataRecord("sau:newarticle", bytes).rfind("Article added", 0), 0u);

    run({"user", "delete", "editor"});
    EXPECT_TRUE(sessionEnds(editor, notified));
    EXPECT_TRUE(editor.waitForClose());
    EXPECT_NE(host_.serveLog().find("ending the session of \"editor\": the account was deleted"),
              std::string::npos)
        << host_.serveLog();

    // On TCP the password let the session in: a new one ends it.
    host_.stop();
    host_.start("127.0.0.1:0");
    host_.setPassword("editor2", "first password");
    const auto address = host_.tcpAddress();
    auto tcp = host::BlockingClient::tcp(
        "127.0.0.1", static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1))));
    ASSERT_TRUE(tcp.hello("editor2", "first password").ok);
    run({"user", "set", "editor2", "--no-editor"});
    EXPECT_TRUE(takesEffect(notified, [&] { return tcp.replyText("sau:iseditor") == "No"; }));
    host_.setPassword("editor2", "second password");
    EXPECT_TRUE(sessionEnds(tcp, notified));
}

// On the Unix socket the OS user's mapping let the session in (unless it is the
// administrator's): once the mapping goes, so does the session.
TEST_F(HostCli, AMappedSessionEndsWhenItsOsUserIsTakenAway)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another OS user";
    ASSERT_EQ(host_.run({"user", "add", "mapped", "--os-user", "nobody"}).status, 0);
    const bool notified = !host_.database().empty();
    int signedIn[2];
    int changed[2];
    ASSERT_EQ(::pipe(signedIn), 0);
    ASSERT_EQ(::pipe(changed), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        char outcome = 'n';
        constexpr uid_t kNobody = 65534;
        if (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) {
            try {
                auto client = host::BlockingClient::unixSocket(host_.socketPath());
                const bool in = client.hello("").ok && client.replyText("sau:iseditor") == "No";
                char byte = in ? 'y' : 'n';
                if (::write(signedIn[1], &byte, 1) == 1 && ::read(changed[0], &byte, 1) == 1 && in)
                    outcome = sessionEnds(client, notified) ? 'y' : 'n';
            } catch (...) {
            }
        }
        ::_exit(outcome == 'y' ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(::read(signedIn[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y') << "nobody signs in as mapped";
    EXPECT_EQ(host_.run({"user", "set", "mapped", "--os-user", ""}).status, 0);
    EXPECT_EQ(::write(changed[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the session ends";
    for (int fd : {signedIn[0], signedIn[1], changed[0], changed[1]})
        ::close(fd);
    EXPECT_NE(host_.serveLog().find("its OS user is no longer mapped to the account"),
              std::string::npos)
        << host_.serveLog();
}

// A front-end sharing its machine serves on fewer threads; nonsense stops serve.
TEST_F(HostCli, IoThreadsSetHowManyThreadsServe)
{
    host_.stop();
    setSetting("io_threads = 1");
    host_.start();
    auto editor = connect("editor");
    auto reader = connect("reader");
    EXPECT_EQ(editor.replyText("sau:iseditor"), "Yes");
    EXPECT_EQ(reader.replyText("sau:iseditor"), "No");
    host_.stop();
    setSetting("io_threads = 0");
    const auto serve = host_.run({"serve"});
    EXPECT_EQ(serve.status, 1);
    EXPECT_NE(serve.errors.find("bad setting \"io_threads = 0\""), std::string::npos)
        << serve.errors;
}

TEST_F(HostCli, CallStreamsListsAndUploadsInTheBackground)
{
    auto record = newArticleRecord("Listed");
    record.AttachedFile = "NOTES.TXT";
    const int number = post("editor", record);
    EXPECT_EQ(host_.run({"call", "--as", "reader", "--stream", "sau:article 000000000"}).output,
              std::to_string(number) + "\tnew\tListed\n");
    const std::string file = host_.dataDir() + "/notes.txt";
    std::ofstream(file) << "Some notes";
    EXPECT_EQ(host_
                  .run({"call", "--as", "editor", "--upload", file,
                        "sauf:articleul " + std::to_string(number)})
                  .output,
              "Upload successful\n");
    const auto download = connect("reader").download("sauf:articledl " + std::to_string(number));
    EXPECT_EQ(textOf(download.content), "Some notes");
}

TEST_F(HostCli, DataDirectoryInAnyPosition)
{
    const std::string binary = QUILLPOST_HOST_BINARY;
    const std::string dir = host_.dataDir();
    EXPECT_EQ(std::system((binary + " class add MIDDLE --data " + dir + " >/dev/null").c_str()), 0);
    EXPECT_EQ(std::system((binary + " key --data=" + dir + " add LATE >/dev/null").c_str()), 0);
    EXPECT_EQ(connect("sysop").replyText("sau:classlist"), "GUESTS\tMEMBERS\tMIDDLE\tSTAFF");
    EXPECT_EQ(connect("sysop").replyText("sau:keylist"), "BOARD\tLATE\tNEWS");
    const auto twice = host_.run({"class", "add", "X", "--data", dir});
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.errors.find("--data given twice"), std::string::npos) << twice.errors;
}

TEST_F(HostCli, CallUsesTheExchangeTheOptionsChoose)
{
    EXPECT_EQ(host_.call("editor", "sau:iseditor"), "Yes");
    const auto record = protocol::encode(newArticleRecord("From call"));
    const std::string recordFile = host_.dataDir() + "/record.bin";
    std::ofstream(recordFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(record.data()), record.size());
    EXPECT_EQ(host_.call("editor", "sau:newarticle", {-1, recordFile, false}),
              "Article added 00000001");

    const std::string textFile = host_.dataDir() + "/text.txt";
    std::ofstream(textFile) << "Caf\xE9 \xEC";  // the file's bytes go as they are: Windows-1252
    EXPECT_EQ(host_.call("editor", "sau:newarticletext 1", {-1, textFile, true}), "Text received");
    EXPECT_EQ(host_.call("reader", "sau:articletext 1"), "Caf\xC3\xA9");

    const std::string hex = host_.call("reader", "sau:articlehead 1", {127, {}, false});
    ASSERT_EQ(hex.size(), 254u);
    EXPECT_EQ(hex.substr(0, 4), "0100");
    EXPECT_EQ(host_.call("reader", "saul:HOSTCLI.R;Main", {33, {}, false}), "");
}

TEST_F(HostCli, CallIsOnlyForTheDirectoryOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another OS user";
    const std::string command = "su -s /bin/sh nobody -c '" + std::string(QUILLPOST_HOST_BINARY) +
        " call --data " + host_.dataDir() + " --as editor sau:iseditor' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    EXPECT_NE(::pclose(pipe), 0);
    EXPECT_NE(output.find("may not use the account editor"), std::string::npos) << output;
}

TEST(HostDemo, AReadyHostToExplore)
{
    HostProcess demo(HostProcess::Contents::Demo);
    demo.start();
    auto reader = host::BlockingClient::unixSocket(demo.socketPath());
    ASSERT_TRUE(reader.hello("reader").ok);
    std::vector<protocol::ArticleListEntry> entries;
    for (const auto& item : reader.stream("sau:article 000000000", "article", 999))
        entries.push_back(*protocol::decodeArticleListEntry(item));
    const auto denied = std::count_if(entries.begin(), entries.end(),
                                      [](const auto& e) { return e.isAccessDenied(); });
    const auto unread =
        std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.IsNew != 0; });
    EXPECT_GE(entries.size(), 15u);
    EXPECT_GE(denied, 2);
    EXPECT_GE(unread, 10);

    // The OS user who made it is the sysop; TCP logins use the chosen password.
    auto mapped = host::BlockingClient::unixSocket(demo.socketPath());
    ASSERT_TRUE(mapped.hello("").ok);
    EXPECT_EQ(mapped.replyText("sau:hassysop"), "Sysop");
    EXPECT_EQ(demo.fingerprint().size(), 7u + 64u);

    // A rich-text article, a plain-text one and the attachment.
    const auto first = protocol::decodeArticleRecord(reader.replyRecord("sau:articlehead 1", 127));
    ASSERT_TRUE(first);
    EXPECT_NE(first->HasText, 0);
    const auto rtf = reader.download("sauf:getarticlertf 1");
    EXPECT_TRUE(rtf.complete);
    EXPECT_EQ(textOf(rtf.content).rfind("{\\rtf1", 0), 0u);
    bool plainOnly = false;
    bool attached = false;
    for (const auto& e : entries) {
        if (e.isAccessDenied())
            continue;
        const auto record = protocol::decodeArticleRecord(
            reader.replyRecord("sau:articlehead " + std::to_string(e.Number), 127));
        ASSERT_TRUE(record);
        plainOnly = plainOnly ||
            (record->HasText == 0 &&
             !reader.replyText("sau:articletext " + std::to_string(e.Number)).empty());
        attached = attached ||
            (!record->AttachedFile.startsBlank() &&
             reader.download("sauf:articledl " + std::to_string(e.Number)).complete);
    }
    EXPECT_TRUE(plainOnly);
    EXPECT_TRUE(attached);
}

// The OS user running demo signs in over the socket, naming no account, as the
// account it chose.
TEST(HostDemo, TheOsUserIsMappedToTheChosenAccount)
{
    struct Case {
        std::vector<std::string> options;
        std::string account;
        const char* editor;
        const char* sysop;
    };
    const Case cases[] = {
        {{}, "sysop", "Yes", "Sysop"},
        {{"--as", "editor"}, "editor", "Yes", "No"},
        {{"--as", "reader"}, "reader", "No", "No"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        HostProcess demo(HostProcess::Contents::Demo, {}, c.options);
        demo.start();
        auto mapped = host::BlockingClient::unixSocket(demo.socketPath());
        const auto login = mapped.hello("");
        ASSERT_TRUE(login.ok) << login.refusal;
        EXPECT_EQ(login.account, c.account);
        EXPECT_EQ(mapped.replyText("sau:iseditor"), c.editor);
        EXPECT_EQ(mapped.replyText("sau:hassysop"), c.sysop);
    }
}

TEST(HostProcessFixture, AHostEndsWithTheTestThatStartedIt)
{
    int path[2];
    ASSERT_EQ(::pipe(path), 0);
    const pid_t test = ::fork();
    if (test == 0) {
        auto* host = new HostProcess;  // never destroyed: the test "crashes"
        host->start();
        const std::string socket = host->socketPath();
        if (::write(path[1], socket.data(), socket.size()) < 0)
            ::_exit(2);
        ::_exit(0);
    }
    ::close(path[1]);
    char buffer[256] = {};
    ASSERT_GT(::read(path[0], buffer, sizeof buffer - 1), 0);
    ::close(path[0]);
    ::waitpid(test, nullptr, 0);
    const std::string socket = buffer;
    bool gone = false;
    for (int i = 0; i < 1000 && !gone; ++i) {
        try {
            host::BlockingClient::unixSocket(socket);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } catch (const host::ClientError&) {
            gone = true;
        }
    }
    EXPECT_TRUE(gone) << "serve outlived the test process";
    std::error_code ignored;  // the host may still be closing its database
    std::filesystem::remove_all(std::filesystem::path(socket).parent_path(), ignored);
}
