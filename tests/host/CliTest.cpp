// SPDX-License-Identifier: GPL-3.0-or-later
// The administrator's command line: subcommands, options in any position, help,
// clear errors, and call's exchange kinds.
#include "HostTestSupport.h"
#include "host/service/DataDir.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sysexits.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

using namespace hosttest;
namespace fs = std::filesystem;

using HostCli = HostTest;

// Each command gets --help where its other arguments would stand. `user show` without a name is an
// error in AdministrationErrorsAreClear, so status 0 here also shows that help is answered before
// the arguments are counted.
TEST_F(HostCli, EverySubcommandHasHelp)
{
    // The first element spells out its type because the loop deduces the list's element type from
    // it; a bare {"user"} has no type of its own to deduce from.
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
        // rfind with position 0 can match only at the very start, so this is a starts-with test.
        // Only the first word is compared: `user add` passes with any usage text that begins with
        // the command `user`.
        EXPECT_EQ(result.output.rfind("Usage: quillpost-host " + args[0], 0), 0u) << result.output;
    }
}

// Each error says what is wrong, and its exit status which kind of failure it is,
// as sysexits.h numbers them.
TEST_F(HostCli, AdministrationErrorsAreClear)
{
    // The error is looked for as a part of what is printed, so a row can name just the telling
    // words, while the status has to match exactly.
    struct Case {
        std::vector<std::string> args;
        std::string error;
        int status;
    };
    // Every row fails, so none changes the host for the rows after it. EDITOR clashes with editor
    // because names are compared without regard to case; "--" ends the options, which makes
    // "--editor" a name; TOO-LONG-FOR-A-KEY has 18 characters against a limit of 16.
    const Case cases[] = {
        {{"user", "add", "newuser", "--class", "NOPE"}, "there is no class NOPE", EX_NOUSER},
        {{"user", "add", "newuser", "--key", "NOPE"}, "there is no key NOPE", EX_NOUSER},
        {{"user", "add", "editor"}, "the account editor exists already", EX_DATAERR},
        {{"user", "add", "EDITOR"}, "the account EDITOR exists already", EX_DATAERR},
        {{"user", "add", "sysop."}, "an account name may not end with '.'", EX_DATAERR},
        {{"user", "add", "-rf"}, "a account name may not start with '-'", EX_DATAERR},
        {{"user", "add", "--", "--editor"}, "a account name may not start with '-'", EX_DATAERR},
        {{"class", "add", "-STAFF"}, "a class name may not start with '-'", EX_DATAERR},
        {{"user", "frob"}, "unknown command 'user frob'", EX_USAGE},
        {{"user", "add", "bad name"}, "a account name has 1 to 30", EX_DATAERR},
        {{"user", "add", "x", "--os-user", "no-such-os-user"},
         "there is no OS user no-such-os-user",
         EX_NOUSER},
        {{"class", "add", "GUESTS"}, "the class GUESTS exists already", EX_DATAERR},
        {{"key", "add", "TOO-LONG-FOR-A-KEY"}, "a key name has 1 to 16", EX_DATAERR},
        {{"user", "passwd", "nosuchuser"}, "there is no account nosuchuser", EX_NOUSER},
        {{"user", "passwd", "editor"}, "a password has at least 8 characters", EX_DATAERR},
        {{"user", "add", "y", "--bogus"}, "unknown option --bogus", EX_USAGE},
        {{"user", "list", "--tsv", "--json"}, "--tsv and --json contradict each other", EX_USAGE},
        {{"user", "show"}, "wrong number of arguments", EX_USAGE},
        {{"init"}, "already holds a host", EX_CANTCREAT},
        {{"frobnicate"}, "unknown command 'frobnicate'", EX_USAGE},
        {{"demo", "--as", "nobody"}, "--as wants sysop, editor or reader", EX_USAGE},
        {{"call", "--as", "nosuchuser", "sau:iseditor"},
         "the host refused the connection",
         EX_NOPERM},
        {{"serve", "--listen", "127.0.0.1:99999"},
         "--listen 127.0.0.1:99999: the port is a number from 0 to 65535",
         EX_USAGE},
        {{"serve", "--nntps", "[::1]"}, "--nntps [::1] is not HOST:PORT", EX_USAGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.error);
        // Every command gets the same input, but it matters to `user passwd editor`: "pw" has 2
        // characters where 8 are the least, so the row fails on length and not on missing input.
        const auto result = host_.run(c.args, "pw\n");
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.errors.find(c.error), std::string::npos) << result.errors;
    }
    // With no input there is no line to take as a password. That is told apart from a password
    // that is too short: EX_NOINPUT here, EX_DATAERR in the table.
    const auto none = host_.run({"user", "passwd", "editor"});
    EXPECT_EQ(none.status, EX_NOINPUT);
    EXPECT_NE(none.errors.find("no password on standard input"), std::string::npos);

    // A refusal of the host is printed as every reply is, and fails the command.
    const int number = post("editor", newArticleRecord("Attach here"));
    const std::string file = host_.dataDir() + "/notes.txt";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before any command reads it.
    std::ofstream(file) << "notes";
    struct Refusal {
        std::vector<std::string> args;
        std::string reply;
        int status;
    };
    // A refusal's text decides the exit status, so a script need not read the reply. The last row
    // is the counterpart: an ordinary answer takes the same path and exits with 0. Article 999
    // cannot exist, since one article has been posted.
    const Refusal refusals[] = {
        {{"--as", "editor", "sau:frobnicate"}, "Unknown command", EX_USAGE},
        {{"--as", "reader", "--data-file", file, "sauf:articleul " + std::to_string(number)},
         "Access denied",
         EX_NOPERM},
        {{"--as", "editor", "sauf:articledl 999"}, "No such article", EX_NOUSER},
        {{"--as", "editor", "sau:iseditor"}, "Yes", 0},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.args.back());
        auto args = r.args;
        // The rows leave out the command itself; it goes in front, because the options belong to
        // `call`.
        args.insert(args.begin(), "call");
        const auto result = host_.run(args);
        // The whole of standard output is compared: a refusal is the reply and a newline, with
        // nothing added around it.
        EXPECT_EQ(result.output, r.reply + "\n");
        EXPECT_EQ(result.status, r.status);
    }
    // Nothing listens at this path, so no reply can come. The status for a host that cannot be
    // reached differs from those for a host that says no.
    const auto unreachable = host_.run(
        {"call", "--as", "editor", "--socket", host_.dataDir() + "/nothing.sock", "sau:iseditor"});
    EXPECT_EQ(unreachable.status, EX_UNAVAILABLE) << unreachable.errors;
}

// The binary is started directly and without a data directory, so the version has to be printed
// without a host to open.
TEST_F(HostCli, VersionIsPrinted)
{
    for (const char* option : {"--version", "-V"}) {
        const std::string binary = QUILLPOST_HOST_BINARY;
        FILE* out = ::popen((binary + " " + option).c_str(), "r");
        ASSERT_NE(out, nullptr);
        char line[128] = {};
        // The result is kept and asserted only after pclose, so the pipe is closed and the child
        // reaped even when nothing could be read.
        const bool read = std::fgets(line, sizeof line, out) != nullptr;
        EXPECT_EQ(::pclose(out), 0);
        ASSERT_TRUE(read);
        EXPECT_EQ(std::string(line), std::string("quillpost-host ") + QUILLPOST_VERSION + "\n");
    }
}

// An operator changes what `user add` made, and lists what is there, while the
// host serves; what a script reads is tab-separated.
TEST_F(HostCli, OperatorCommandsChangeAccountsListsAndArticles)
{
    // Uses EXPECT and not ASSERT because the lambda returns the output, and a fatal assertion
    // needs a function that returns nothing. A failed command is therefore reported and the test
    // goes on.
    auto run = [&](const std::vector<std::string>& args) {
        const auto result = host_.run(args);
        EXPECT_EQ(result.status, 0) << result.errors;
        return result.output;
    };
    // The columns are name, role, class, keys, OS user and whether there is a password, in order
    // of name. An empty field keeps its tab, so editor2, with no class, key or OS user, still has
    // five tabs and a script can count on the positions.
    EXPECT_EQ(run({"user", "list", "--tsv"}),
              "editor\teditor\tMEMBERS\tNEWS\t\tno\n"
              "editor2\teditor\t\t\t\tno\n"
              "guest\treader\t\t\t\tno\n"
              "reader\treader\tGUESTS\tNEWS\t\tno\n"
              "sysop\tsysop\tSTAFF\tBOARD\t\tno\n");

    // One command makes four changes, and READER and news are typed in another case than they are
    // stored in. `user show` then prints the stored spelling, with the number of the account's
    // articles as a seventh column.
    run({"user", "set", "READER", "--editor", "--class", "STAFF", "--add-key", "BOARD",
         "--remove-key", "news"});
    EXPECT_EQ(run({"user", "show", "reader", "--tsv"}), "reader\teditor\tSTAFF\tBOARD\t\tno\t0\n");
    // These sessions are opened after the change, so they show that the running host sees what a
    // separate process wrote. Changes under an open session are the subject of
    // AnAccountsChangeReachesItsSessionsAtTheirNextRequest.
    EXPECT_EQ(connect("reader").replyText("sau:iseditor"), "Yes");
    EXPECT_EQ(connect("reader").replyText("sau:keylist"), "BOARD");

    const int kept = post("editor2", newArticleRecord("Stays with its author"));
    const int gone = post("editor", newArticleRecord("Deleted by the operator"));
    // This session is opened before the deletions and used again after them, so the second list
    // shows that an open session sees an article go.
    auto reader = connect("reader");
    ASSERT_EQ(list(reader).size(), 2u);
    run({"user", "delete", "editor2"});
    run({"article", "delete", std::to_string(gone)});
    const auto entries = list(reader);
    // Fatal, because the next line reads the first entry. The article left is the one by editor2:
    // deleting an account keeps its articles, and deleting an article takes just that one.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Number, kept);
    // The time of posting stands between the number and the owner and cannot be foretold, so the
    // row is checked in two pieces around it.
    const std::string articles = run({"article", "list", "--all", "--tsv"});
    EXPECT_NE(articles.find(std::to_string(kept) + "\t"), std::string::npos) << articles;
    EXPECT_NE(articles.find("\teditor2\tlive\t\t\tStays with its author\n"), std::string::npos)
        << articles;
    EXPECT_EQ(run({"key", "list", "--tsv"}),
              "BOARD\taccounts reader, sysop\nNEWS\taccounts editor\n");

    struct Refusal {
        std::vector<std::string> args;
        std::string error;
        int status;
    };
    // The rows build on the changes above: reader is in STAFF and has lost NEWS, editor2 is
    // deleted, and the article `gone` is no longer there. Number 0 is outside the range and so a
    // usage error, while a number in range that has no article gives EX_NOUSER.
    const Refusal refusals[] = {
        {{"class", "remove", "STAFF"},
         "the class STAFF is in use by accounts reader, sysop",
         EX_DATAERR},
        {{"key", "remove", "NEWS"}, "the key NEWS is in use by accounts editor", EX_DATAERR},
        {{"user", "set", "reader", "--remove-key", "NEWS"},
         "the account reader holds no key NEWS",
         EX_NOUSER},
        {{"user", "set", "reader", "--class", "NOPE"}, "there is no class NOPE", EX_NOUSER},
        {{"user", "set", "reader", "--sysop", "--no-sysop"}, "contradict each other", EX_USAGE},
        {{"user", "show", "editor2"}, "there is no account editor2", EX_NOUSER},
        {{"article", "delete", "0"}, "an article number is 1 to 32767", EX_USAGE},
        {{"article", "delete", std::to_string(gone)}, "there is no article", EX_NOUSER},
        {{"key", "remove", "NOPE"}, "there is no key NOPE", EX_NOUSER},
    };
    for (const auto& r : refusals) {
        const auto result = host_.run(r.args);
        EXPECT_EQ(result.status, r.status) << r.args[0];
        EXPECT_NE(result.errors.find(r.error), std::string::npos) << result.errors;
    }
    // GUESTS can go because reader, its one member, was moved to STAFF above; STAFF itself was
    // refused as in use.
    run({"class", "remove", "GUESTS"});
    EXPECT_EQ(connect("sysop").replyText("sau:classlist"), "MEMBERS\tSTAFF");
}

// What an editor wrote into a topic, or an operator typed as a name, reaches the
// operator's terminal and scripts with its control characters escaped: it cannot
// forge a row of a list or send the terminal an escape sequence.
TEST_F(HostCli, OperatorOutputNeverCarriesRawControlCharacters)
{
    // The article is posted with a plain topic and its stored record is changed afterwards, so the
    // bytes below get past whatever the host checks when an article is posted. The second article
    // shows that rows are still told apart next to the forged one.
    const int forged = post("editor", newArticleRecord("Honest"));
    post("editor", newArticleRecord("Second"));
    rewriteRecord(forged, [](protocol::ArticleRecord& r) {  // written before topics were checked
        r.Topic.setBytes("Fake\tsysop\tperm\n9\x1b[2J\x07\\end\x9d");
    });
    // Tab and newline become \t and \n, other control bytes \x and two capital hex digits. The
    // backslash is doubled, so a topic that really contains the two characters \t cannot be
    // mistaken for an escaped tab. 0x9D counts as a control character too.
    const std::string escaped = "Fake\\tsysop\\tperm\\n9\\x1B[2J\\x07\\\\end\\x9D";
    // Looks for control bytes other than tab and newline, which the output itself uses between
    // fields and rows. The cast matters where char is signed: a byte of 0x80 or more, as in UTF-8
    // text, would be negative there and wrongly count as less than 0x20.
    const auto raw = [](const std::string& text) {
        return std::any_of(text.begin(), text.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return (byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7F;
        });
    };
    // getline gives no extra empty line for the newline that ends the text, so the size of the
    // result is the number of rows printed.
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
    // Two articles make two rows; the list without --tsv has one line more. Seven fields give 6
    // tabs, and the three of a streamed list (number, state, topic) give 2. The 0 means that tabs
    // are not counted for that row. A newline or tab let through from the topic would raise one of
    // these counts.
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
    // Here the bytes come from the command line and return in the error message, so standard error
    // is held to the same rule as the listings.
    const auto refused = host_.run({"user", "add", "\x1b]0;owned\x07\x1b[2Jname"});
    EXPECT_EQ(refused.status, EX_DATAERR);
    EXPECT_FALSE(raw(refused.errors)) << refused.errors;
    EXPECT_NE(refused.errors.find("\\x1B]0;owned\\x07\\x1B[2Jname"), std::string::npos)
        << refused.errors;
}

// Every listing prints one JSON array of objects with --json, its texts escaped so
// that any parser reads them, whatever an editor put into a topic.
TEST_F(HostCli, ListingsPrintJson)
{
    // The fixture starts without articles. An empty listing is still a whole JSON document, on one
    // line, and not empty output.
    EXPECT_EQ(host_.run({"article", "list", "--json"}).output, "[]\n");
    const int number = post("editor", newArticleRecord("Honest"));
    // The topic holds what JSON must escape (tab, quotes, newline, escape, backslash), a control
    // byte above 0x7F, and 0xE9, which is é in Windows-1252.
    rewriteRecord(number, [](protocol::ArticleRecord& r) {
        r.Topic.setBytes("Tab\t\"quoted\"\n\x1b\\\x9d\xe9");
    });
    const std::string topic = R"("Tab\u0009\"quoted\"\u000a\u001b\\\u009d)"
                              "\xC3\xA9\"";
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    // The outputs are compared whole, which fixes the order of the fields, one object to a line,
    // and the types: keys is a list even when empty, has_password a boolean, articles a number.
    // The newlines stand in ordinary literals because a raw literal would print \n as two
    // characters.
    const Case cases[] = {
        {{"user", "list", "--json"},
         "[\n"
         R"( {"name": "editor", "role": "editor", "class": "MEMBERS", "keys": ["NEWS"], )"
         R"("os_user": "", "has_password": false},)"
         "\n"
         R"( {"name": "editor2", "role": "editor", "class": "", "keys": [], "os_user": "", )"
         R"("has_password": false},)"
         "\n"
         R"( {"name": "guest", "role": "reader", "class": "", "keys": [], "os_user": "", )"
         R"("has_password": false},)"
         "\n"
         R"( {"name": "reader", "role": "reader", "class": "GUESTS", "keys": ["NEWS"], )"
         R"("os_user": "", "has_password": false},)"
         "\n"
         R"( {"name": "sysop", "role": "sysop", "class": "STAFF", "keys": ["BOARD"], )"
         R"("os_user": "", "has_password": false})"
         "\n]\n"},
        {{"user", "show", "editor", "--json"},
         "[\n"
         R"( {"name": "editor", "role": "editor", "class": "MEMBERS", "keys": ["NEWS"], )"
         R"("os_user": "", "has_password": false, "articles": 1})"
         "\n]\n"},
        {{"key", "list", "--json"},
         "[\n"
         R"( {"name": "BOARD", "used_by": "accounts sysop"},)"
         "\n"
         R"( {"name": "NEWS", "used_by": "accounts editor, reader"})"
         "\n]\n"},
        {{"call", "--as", "reader", "--stream", "--json", "sau:article 000000000"},
         "[\n {\"number\": " + std::to_string(number) +
             ", \"state\": \"new\", \"topic\": " + topic + "}\n]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const auto result = host_.run(c.args);
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(result.output, c.output);
    }
    // The time of posting differs from run to run, so the object is checked up to the opening
    // quote of that value and again from the owner on.
    const auto articles = host_.run({"article", "list", "--json"});
    EXPECT_NE(
        articles.output.find(R"("number": )" + std::to_string(number) + R"(, "posted_utc": ")"),
        std::string::npos)
        << articles.output;
    EXPECT_NE(articles.output.find(R"("owner": "editor", "state": ["live"], "restricted_to": "", )"
                                   R"("file": "", "topic": )" +
                                   topic + "}"),
              std::string::npos)
        << articles.output;
}

namespace {

// An operator's change holds from a session's next request: on SQLite at once, on
// PostgreSQL (notified) once the database's notification has come.
bool takesEffect(bool notified, const std::function<bool()>& condition)
{
    // The steady clock is used because a change of the system time cannot stretch or cut the five
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        // Without notifications the condition gets a single try, so a change that came late on
        // SQLite would fail the test instead of being waited for. With them it is tried about
        // every 10 ms until the deadline. The condition runs again each time, so it must be
        // something that can be asked repeatedly.
        if (!notified || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The client's next request is answered with the end of its session.
bool sessionEnds(host::BlockingClient& client, bool notified)
{
    // Sends the request by hand because the type of the answer is what counts. A session still
    // alive gives an ordinary reply, which makes the condition false and, on PostgreSQL, leads to
    // another request with a new id.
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
    // A database is named when the tests run on PostgreSQL; it is empty on SQLite.
    const bool notified = !host_.database().empty();
    const auto record = protocol::encode(newArticleRecord("Editors only"));
    const protocol::Bytes bytes(record.begin(), record.end());

    // The session is opened before any change and its first answer asserted, so the "No" further
    // down can only come from the change and not from how the session began.
    auto editor = connect("editor");
    ASSERT_EQ(editor.replyText("sau:iseditor"), "Yes");
    run({"user", "set", "editor", "--no-editor", "--add-key", "BOARD"});
    EXPECT_TRUE(takesEffect(notified, [&] { return editor.replyText("sau:iseditor") == "No"; }));
    // The role and the key were changed by one command, and takesEffect has already waited for it,
    // so these two are asked once. The refusal shows that the new role governs what the session
    // may do as well as what it is told.
    EXPECT_EQ(editor.dataRecord("sau:newarticle", bytes), "Access denied");
    EXPECT_EQ(editor.replyText("sau:keylist"), "BOARD\tNEWS");
    run({"user", "set", "editor", "--editor"});
    EXPECT_TRUE(takesEffect(notified, [&] { return editor.replyText("sau:iseditor") == "Yes"; }));
    // Only the start is compared, because the article's number follows it.
    EXPECT_EQ(editor.dataRecord("sau:newarticle", bytes).rfind("Article added", 0), 0u);

    run({"user", "delete", "editor"});
    EXPECT_TRUE(sessionEnds(editor, notified));
    // The shutdown message is the answer to the request; the connection itself has to be closed
    // after it as well.
    EXPECT_TRUE(editor.waitForClose());
    EXPECT_NE(host_.serveLog().find("ending the session of \"editor\": the account was deleted"),
              std::string::npos)
        << host_.serveLog();

    // On TCP the password let the session in: a new one ends it.
    host_.stop();
    // Port 0 lets the system pick a free port, so tests running side by side do not collide.
    // tcpAddress then tells which one it was.
    host_.start("127.0.0.1:0");
    host_.setPassword("editor2", "first password");
    const auto address = host_.tcpAddress();
    auto tcp = host::BlockingClient::tcp(
        "127.0.0.1", static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1))));
    ASSERT_TRUE(tcp.hello("editor2", "first password").ok);
    // A change of role leaves the session open and is merely seen by it. The new password two
    // lines on ends the same session, which sets the two kinds of change apart.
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
    // Two pipes keep parent and child in step: over signedIn the child says that it has its
    // session, over changed the parent says that the mapping is gone. Both are made before the
    // fork, so that both processes hold them.
    int signedIn[2];
    int changed[2];
    ASSERT_EQ(::pipe(signedIn), 0);
    ASSERT_EQ(::pipe(changed), 0);
    const pid_t child = ::fork();
    // The child reports through its exit status alone. It leaves by _exit, so it does not run the
    // test framework's or the fixture's cleanup a second time, which belongs to the parent. The
    // outcome starts as 'n' and turns to 'y' only when every step has worked.
    if (child == 0) {
        char outcome = 'n';
        constexpr uid_t kNobody = 65534;
        // The group goes first: once the process has given up being root it may no longer change
        // its group.
        if (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) {
            try {
                auto client = host::BlockingClient::unixSocket(host_.socketPath());
                // An empty name asks for the account mapped to the OS user. "No" fits the account
                // made above, which was added without --editor.
                const bool in = client.hello("").ok && client.replyText("sau:iseditor") == "No";
                char byte = in ? 'y' : 'n';
                // The answer is written even when the sign-in was refused, so the parent is not
                // left waiting for it. The read then holds the child until the mapping has been
                // taken away; asking sooner would find the session still valid.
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
    // An empty OS user takes the mapping away. The command has finished before the byte is
    // written, so the child's next request comes after the change.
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
    // The setting is changed while the host is stopped, as serve reads it when it starts.
    host_.stop();
    setSetting("io_threads = 1");
    host_.start();
    // Both sessions are open at once on the single thread, so an answer to each shows that an idle
    // connection does not keep the thread from the other.
    auto editor = connect("editor");
    auto reader = connect("reader");
    EXPECT_EQ(editor.replyText("sau:iseditor"), "Yes");
    EXPECT_EQ(reader.replyText("sau:iseditor"), "No");
    host_.stop();
    setSetting("io_threads = 0");
    // This run returns because serve gives up at its start; with a setting it accepted it would go
    // on serving.
    const auto serve = host_.run({"serve"});
    EXPECT_EQ(serve.status, 1);
    EXPECT_NE(serve.errors.find("bad setting \"io_threads = 0\""), std::string::npos)
        << serve.errors;
}

// A settings file given with --config, and then the drop-ins NAME.conf beside it
// in conf.d, are read over the data directory's host.conf, and the command line
// over them all. They take what serve's options set, and name the data directory.
TEST_F(HostCli, ASettingsFileAndItsDropInsComeOverHostConf)
{
    host_.stop();
    namespace fs = std::filesystem;
    const fs::path site = fs::path(host_.dataDir()) / "site";
    fs::create_directories(site / "conf.d");
    const std::string config = (site / "host.conf").string();
    const fs::path trace = site / "trace";
    // Each value shows which source won. Days 21 and port 1 are to be replaced by drop-ins, and
    // the socket by the command line; data and trace stand nowhere else in this test and have to
    // come from this file.
    std::ofstream(config) << "# the packaged host's file, elsewhere\n"
                          << "data = " << host_.dataDir() << "\n"
                          << "default_days = 21\n"
                          << "listen = 127.0.0.1:1\n"
                          << "trace = " << trace.string() << "\n"
                          << "socket = /nonexistent/host.sock\n";
    std::ofstream(site / "conf.d" / "10-tcp.conf") << "listen = 127.0.0.1:0\n";
    std::ofstream(site / "conf.d" / "20-days.conf") << "default_days = 30\n";
    // Its value is not a number, so reading this file would stop the host from starting.
    std::ofstream(site / "conf.d" / "notes.txt") << "default_days = many\n";  // not a drop-in

    // --socket on the command line over the file's; listen from the last drop-in.
    host_.start({}, {}, {"--config", config, "--socket", host_.socketPath()});
    std::string listening;
    // Waits up to about 10 seconds (1000 times 10 ms) for the log to name the address, as serve
    // writes it from another process.
    for (int attempt = 0; attempt < 1000 && listening.empty(); ++attempt) {
        const std::string log = host_.serveLog();
        const auto at = log.find("listening on 127.0.0.1:");
        if (at != std::string::npos)
            listening = log.substr(at + 23, log.find_first_not_of("0123456789", at + 23) - at - 23);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(listening.empty()) << host_.serveLog();
    // Port 1 is the site file's value; seeing it would mean that the drop-in had not been read
    // over it.
    EXPECT_NE(listening, "1");

    // call takes the data directory and the socket from the file as well.
    const auto fileSocket =
        host_.runWithoutData({"call", "--config", config, "--as", "reader", "sau:defaultdays"});
    EXPECT_EQ(fileSocket.status, EX_UNAVAILABLE);
    EXPECT_NE(fileSocket.errors.find("/nonexistent/host.sock"), std::string::npos)
        << fileSocket.errors;
    const auto days =
        host_.runWithoutData({"call", "--config", config, "--socket", host_.socketPath(), "--as",
                              "reader", "sau:defaultdays"});
    // 30 is the drop-in's value over the file's 21, and it is the serving host that answers, so
    // this checks what serve read.
    EXPECT_EQ(days.output, "30\n") << days.errors;
    EXPECT_GT(fs::file_size(trace), 0u);
    // Given only --data, call reads that directory's host.conf alone, and so finds
    // its socket rather than the site file's.
    EXPECT_EQ(host_.call("reader", "sau:defaultdays"), "30");

    // A bad line in a drop-in names that file.
    std::ofstream(site / "conf.d" / "30-bad.conf") << "\nmax_connections = many\n";
    const auto bad = host_.runWithoutData({"user", "list", "--config", config});
    EXPECT_EQ(bad.status, EX_CONFIG);
    EXPECT_NE(bad.errors.find((site / "conf.d" / "30-bad.conf").string() +
                              " line 2: bad setting \"max_connections = many\""),
              std::string::npos)
        << bad.errors;
    // The bad drop-in was written after serve had read its settings, so the running host still
    // ends with status 0.
    EXPECT_EQ(host_.stop(), 0);
}

TEST_F(HostCli, CallStreamsListsAndUploadsInTheBackground)
{
    auto record = newArticleRecord("Listed");
    record.AttachedFile = "NOTES.TXT";
    const int number = post("editor", record);
    // A streamed entry is printed as number, state and topic with tabs between them. The state is
    // "new" because this reader has not read the article.
    EXPECT_EQ(host_.run({"call", "--as", "reader", "--stream", "sau:article 000000000"}).output,
              std::to_string(number) + "\tnew\tListed\n");
    const std::string file = host_.dataDir() + "/notes.txt";
    std::ofstream(file) << "Some notes";
    EXPECT_EQ(host_
                  .run({"call", "--as", "editor", "--upload", file,
                        "sauf:articleul " + std::to_string(number)})
                  .output,
              "Upload successful\n");
    // The reply to the upload does not show what was stored, so the attachment is fetched again,
    // by another account and over another connection, and its bytes compared.
    const auto download = connect("reader").download("sauf:articledl " + std::to_string(number));
    EXPECT_EQ(textOf(download.content), "Some notes");
}

TEST_F(HostCli, DataDirectoryInAnyPosition)
{
    // The binary is run directly because host_.run puts in --data itself, and here its place on
    // the command line is what is tested.
    const std::string binary = QUILLPOST_HOST_BINARY;
    const std::string dir = host_.dataDir();
    EXPECT_EQ(std::system((binary + " class add MIDDLE --data " + dir + " >/dev/null").c_str()), 0);
    // The option stands between the two words of the command and in its --data=DIR form; the line
    // above has it last and as two words.
    EXPECT_EQ(std::system((binary + " key --data=" + dir + " add LATE >/dev/null").c_str()), 0);
    EXPECT_EQ(connect("sysop").replyText("sau:classlist"), "GUESTS\tMEMBERS\tMIDDLE\tSTAFF");
    EXPECT_EQ(connect("sysop").replyText("sau:keylist"), "BOARD\tLATE\tNEWS");
    // host_.run gives --data already, so this makes it the second one. It is refused even though
    // both name the same directory.
    const auto twice = host_.run({"class", "add", "X", "--data", dir});
    EXPECT_EQ(twice.status, EX_USAGE);
    EXPECT_NE(twice.errors.find("--data given twice"), std::string::npos) << twice.errors;
}

TEST_F(HostCli, CallUsesTheExchangeTheOptionsChoose)
{
    EXPECT_EQ(host_.call("editor", "sau:iseditor"), "Yes");
    const auto record = protocol::encode(newArticleRecord("From call"));
    const std::string recordFile = host_.dataDir() + "/record.bin";
    // The record is binary: the stream is opened so that no byte is changed, and it is closed at
    // the end of the statement, before call reads the file.
    std::ofstream(recordFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(record.data()), record.size());
    // The braces choose the exchange: the length of a record wanted in reply, with -1 for a text
    // reply, then the file to send, then whether it goes as text or as a data record. It is the
    // first article of a new host, hence number 1, printed with eight digits.
    EXPECT_EQ(host_.call("editor", "sau:newarticle", {-1, recordFile, false}),
              "Article added 00000001");

    const std::string textFile = host_.dataDir() + "/text.txt";
    std::ofstream(textFile) << "Caf\xE9 \xEC";  // the file's bytes go as they are: Windows-1252
    EXPECT_EQ(host_.call("editor", "sau:newarticletext 1", {-1, textFile, true}), "Text received");
    // The one byte E9 that was sent comes back as the two bytes C3 A9, so call turns the host's
    // text into UTF-8. The space and the 0xEC that followed it are not part of the answer.
    EXPECT_EQ(host_.call("reader", "sau:articletext 1"), "Caf\xC3\xA9");

    // A record is printed in hex with two digits to a byte, so 127 bytes make 254 characters.
    const std::string hex = host_.call("reader", "sau:articlehead 1", {127, {}, false});
    ASSERT_EQ(hex.size(), 254u);
    EXPECT_EQ(hex.substr(0, 4), "0100");
    // An answer without a record prints nothing; one of the 33 bytes asked for would be 66 digits.
    EXPECT_EQ(host_.call("reader", "saul:HOSTCLI.R;Main", {33, {}, false}), "");
}

TEST_F(HostCli, CallIsOnlyForTheDirectoryOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another OS user";
    // su needs a shell named for it, as the account nobody often has one that refuses to log in.
    // popen reads standard output only, so the error has to be sent there as well.
    const std::string command = "su -s /bin/sh nobody -c '" + std::string(QUILLPOST_HOST_BINARY) +
        " call --data " + host_.dataDir() + " --as editor sau:iseditor' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    // Reads to the end before pclose, so the command cannot be stuck writing to a pipe that nobody
    // empties.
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
    // A streamed item is one encoded entry. An article the reader may not open is still in the
    // list, marked as access denied, which is what the first count below relies on.
    std::vector<protocol::ArticleListEntry> entries;
    for (const auto& item : reader.stream("sau:article 000000000", "article", 999))
        entries.push_back(*protocol::decodeArticleListEntry(item));
    const auto denied = std::count_if(entries.begin(), entries.end(),
                                      [](const auto& e) { return e.isAccessDenied(); });
    const auto unread =
        std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.IsNew != 0; });
    // Lower bounds, so articles can be added to the demo's contents without a change here.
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
    // The loop looks for one article of each kind, whichever they are, so this does not depend on
    // where they stand among the demo's articles.
    bool plainOnly = false;
    bool attached = false;
    for (const auto& e : entries) {
        // The head of such an article is refused to this reader, and decoding it below is asserted
        // to succeed.
        if (e.isAccessDenied())
            continue;
        const auto record = protocol::decodeArticleRecord(
            reader.replyRecord("sau:articlehead " + std::to_string(e.Number), 127));
        ASSERT_TRUE(record);
        // Once one is found the "or" stops before further text is fetched. An article counts as
        // plain-text only when its head says that it has no rich text and yet a plain text is
        // returned for it.
        plainOnly = plainOnly ||
            (record->HasText == 0 &&
             !reader.replyText("sau:articletext " + std::to_string(e.Number)).empty());
        // The download is tried only where the head names a file, and until one has come through
        // completely.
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
    // Without --as the account is sysop, who counts as an editor too; an editor is not a sysop,
    // and a reader is neither. The two answers together tell the three roles apart.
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
        // The client sent no name, so the account in the answer is the one the host chose from the
        // OS user.
        EXPECT_EQ(login.account, c.account);
        EXPECT_EQ(mapped.replyText("sau:iseditor"), c.editor);
        EXPECT_EQ(mapped.replyText("sau:hassysop"), c.sysop);
    }
}

TEST(HostProcessFixture, AHostEndsWithTheTestThatStartedIt)
{
    // The child plays the part of the test that crashes, and this pipe brings the path of its
    // host's socket to the parent, which outlives it.
    int path[2];
    ASSERT_EQ(::pipe(path), 0);
    const pid_t test = ::fork();
    if (test == 0) {
        auto* host = new HostProcess;  // never destroyed: the test "crashes"
        host->start();
        const std::string socket = host->socketPath();
        // The path is sent after start, so the parent begins to look only at a host that was up.
        // _exit then ends the child without destructors, which leaves the host to notice the end
        // by itself.
        if (::write(path[1], socket.data(), socket.size()) < 0)
            ::_exit(2);
        ::_exit(0);
    }
    ::close(path[1]);
    // Filled with zeros and read with one byte to spare, so the path is ended by a zero whatever
    // its length and can be used as a string below.
    char buffer[256] = {};
    ASSERT_GT(::read(path[0], buffer, sizeof buffer - 1), 0);
    ::close(path[0]);
    ::waitpid(test, nullptr, 0);
    const std::string socket = buffer;
    bool gone = false;
    // A connection that succeeds means that the host is still there; a ClientError means that
    // nothing accepts any more. It has about 10 seconds for that, in steps of 10 ms.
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
    // The HostProcess was never destroyed, so its directory is removed here, found as the one that
    // holds the socket.
    std::filesystem::remove_all(std::filesystem::path(socket).parent_path(), ignored);
}

namespace {

// The arguments of quillpost-host for a command on the host's directory, for execv.
class HostArgv {
public:
    HostArgv(const HostProcess& host, const std::vector<std::string>& args)
        : words_{QUILLPOST_HOST_BINARY, "--data", host.dataDir()}
    {
        // All the words are in place before the first pointer is taken. A vector that grew later
        // would move its strings and leave argv_ pointing at memory that is gone.
        words_.insert(words_.end(), args.begin(), args.end());
        for (auto& word : words_)
            argv_.push_back(word.data());
        // execv finds the end of the arguments by this null pointer.
        argv_.push_back(nullptr);
    }
    // A copy would have its own words_ but pointers into those of the original, so copying is
    // ruled out.
    HostArgv(const HostArgv&) = delete;
    HostArgv& operator=(const HostArgv&) = delete;
    // The pointers are good for as long as this object lives and words_ is left alone.
    char** get() { return argv_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> argv_;
};

// The status stays -1 for a program that did not exit by itself, for example one ended by a
// signal, so it cannot be taken for an exit status.
struct TerminalRun {
    int status = -1;
    std::string screen;  // what the terminal showed
    bool echoRestored = false;
};

// Runs quillpost-host on a terminal of its own (a pty), answering each prompt
// with its line once the prompt has been shown; every wait is bounded.
TerminalRun runOnTerminal(const HostProcess& host, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& dialogue)
{
    // Built before the fork, so the child has nothing to do but replace itself with the program.
    HostArgv argv(host, args);
    int master = -1;
    // The child gets the new terminal as its standard input, output and error, which is what makes
    // the program ask with a prompt instead of reading a pipe.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::execv(argv.get()[0], argv.get());
        ::_exit(127);
    }
    TerminalRun run;
    // Adds what has arrived to the screen. False means the end of the conversation: nothing came
    // for 30 seconds, or the read failed or found the end because the program has closed its side.
    const auto readSome = [&] {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 30000) <= 0)
            return false;
        char buffer[256];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        run.screen.append(buffer, static_cast<std::size_t>(n));
        return true;
    };
    // The search for a prompt starts behind the one before it, so text already answered cannot be
    // matched again.
    std::size_t seen = 0;
    for (const auto& [prompt, answer] : dialogue) {
        std::size_t at;
        // The answer has to wait for its prompt: a line typed sooner could be echoed by the
        // terminal before the program has switched echo off, and the test would then find the
        // password on the screen.
        while ((at = run.screen.find(prompt, seen)) == std::string::npos)
            if (!readSome())
                break;
        // The prompt never came. The steps below still collect the output and reap the child, so
        // the caller can report what was on the screen.
        if (at == std::string::npos)
            break;
        seen = at + prompt.size();
        const std::string line = answer + "\n";
        if (::write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            break;
    }
    // Reads on until the program has finished, which also keeps it from being stuck on a full
    // terminal buffer while waitpid waits for it.
    while (readSome()) { }
    termios mode{};
    // The terminal's mode outlives the program while the master side is open, so this sees what
    // the program left behind. A missing ECHO would leave an operator typing blind.
    run.echoRestored = ::tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

// On a terminal a password is asked for twice and never shown; a pipe gives its
// first line. Either way it has at least min_password_length characters.
TEST_F(HostCli, PasswordsAreAskedForOnATerminalWithoutEcho)
{
    const std::string first = "Password for editor2: ";
    const std::string again = "Password for editor2 again: ";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> dialogue;
        int status;
        std::string shown;
    };
    // The rows run against one host, in order. The failing ones for editor2 come first and the
    // last row sets the password that is used to sign in at the end. An empty line means "no
    // password" to `user add`, but is an error to `user passwd`; neither then asks a second time.
    const Case cases[] = {
        {{"user", "passwd", "editor2"},
         {{first, "typed secret"}, {again, "typed secrex"}},
         EX_DATAERR,
         "the two passwords differ"},
        {{"user", "passwd", "editor2"},
         {{first, "short"}, {again, "short"}},
         EX_DATAERR,
         "a password has at least 8 characters"},
        {{"user", "passwd", "editor2"}, {{first, ""}}, EX_NOINPUT, "no password given"},
        {{"user", "add", "newbie"},
         {{"Password for newbie (Enter for none): ", ""}},
         0,
         "Added the account newbie"},
        {{"user", "add", "other"},
         {{"Password for other (Enter for none): ", "other secret"},
          {"Password for other again: ", "other secret"}},
         0,
         "Added the account other"},
        {{"user", "passwd", "editor2"},
         {{first, "typed secret"}, {again, "typed secret"}},
         0,
         "Set the password of editor2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.shown);
        const auto run = runOnTerminal(host_, c.args, c.dialogue);
        EXPECT_EQ(run.status, c.status) << run.screen;
        EXPECT_NE(run.screen.find(c.shown), std::string::npos) << run.screen;
        EXPECT_TRUE(run.echoRestored);
        for (const auto& [prompt, answer] : c.dialogue) {
            // An empty answer is passed over because an empty string is found in any text, so the
            // check would fail without anything having been echoed.
            if (!answer.empty()) {
                EXPECT_EQ(run.screen.find(answer), std::string::npos) << "echoed: " << run.screen;
            }
        }
    }
    // The sixth column tells whether there is a password: "no" after a bare Enter, "yes" after one
    // typed twice.
    EXPECT_EQ(host_.run({"user", "show", "newbie", "--tsv"}).output,
              "newbie\treader\t\t\t\tno\t0\n");
    EXPECT_EQ(host_.run({"user", "show", "other", "--tsv"}).output,
              "other\treader\t\t\t\tyes\t0\n");

    setSetting("min_password_length = 16");
    // The text has 15 characters, one fewer than the new setting asks for. The running host has
    // not been restarted, so the command reads the setting for itself.
    const auto piped = host_.run({"user", "passwd", "editor"}, "fifteen chars!!\n");
    EXPECT_EQ(piped.status, EX_DATAERR);
    EXPECT_NE(piped.errors.find("a password has at least 16 characters"), std::string::npos)
        << piped.errors;

    host_.stop();
    host_.start("127.0.0.1:0");
    const auto address = host_.tcpAddress();
    const auto port = static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    // "typed secret" has 12 characters and was set before the minimum became 16. It still signs
    // in, so the length is checked when a password is set and not when it is used.
    EXPECT_TRUE(host::BlockingClient::tcp("127.0.0.1", port).hello("editor2", "typed secret").ok);
}

namespace {

// quillpost-host as a user who may not use the data directory: as nobody when the
// test runs as root (whom no permission stops), else with the directory closed.
HostProcess::Result runAsStranger(const HostProcess& host, const std::vector<std::string>& args)
{
    if (::geteuid() != 0) {
        // With every permission gone even the owner cannot enter the directory. They are given
        // back right after the run, as the fixture still needs the directory.
        fs::permissions(host.dataDir(), fs::perms::none);
        auto result = host.run(args);
        fs::permissions(host.dataDir(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        return result;
    }
    int err[2];
    if (::pipe(err) != 0)
        return {};
    // Made before the fork, as in runOnTerminal, so the child need not build anything.
    HostArgv argv(host, args);
    const pid_t pid = ::fork();
    if (pid == 0) {
        constexpr uid_t kNobody = 65534;
        ::dup2(err[1], 2);
        // Standard input is empty, so a command that got as far as asking for a password would
        // find none, and standard output is dropped, as the pipe is for errors alone.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        // As in the mapped-session test, the group is changed while the process is still root. If
        // either step fails nothing is run, and the status is 127.
        if (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0)
            ::execv(argv.get()[0], argv.get());
        ::_exit(127);
    }
    ::close(err[1]);
    HostProcess::Result result;
    char buffer[512];
    // Reads until every writing end is closed. That is why the parent has closed its own end
    // first; otherwise this loop would wait for itself.
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
        result.errors.append(buffer, static_cast<std::size_t>(n));
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace

// A directory the user may not use is named as such, by every command that opens
// it, never as a directory without a host nor with an abort.
TEST_F(HostCli, ADataDirectoryTheUserMayNotUseIsSaidToBe)
{
    if (!host_.database().empty())
        GTEST_SKIP() << "the directory's permissions matter on SQLite";
    // The list mixes commands that read, that write and that serve. Article 1 does not exist and
    // the password command has no input, so getting the permission error shows that the directory
    // is checked before either matters.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"user", "list"},
                                                 {"article", "list", "--json"},
                                                 {"class", "add", "NEW"},
                                                 {"user", "passwd", "editor"},
                                                 {"article", "delete", "1"},
                                                 {"serve", "--socket", "/tmp/never-made.sock"}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const auto result = runAsStranger(host_, args);
        EXPECT_EQ(result.status, EX_NOPERM) << result.errors;
        EXPECT_NE(result.errors.find("permission denied: " + host_.dataDir()), std::string::npos)
            << result.errors;
    }
}

// A bad line of host.conf is named with what is wrong with it.
TEST_F(HostCli, ABadSettingSaysWhichAndWhy)
{
    const std::string conf = host_.dataDir() + "/host.conf";
    std::string original;
    {
        // The whole file is kept, because each case rewrites it as the good contents and one bad
        // line.
        std::ifstream in(conf);
        original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    struct Case {
        std::string line;
        std::string error;
    };
    // The numbers lie just outside or well outside their ranges (0 where 1 is the least, 400 where
    // 365 is the most), and a value that cannot be read at all gets the same message, which states
    // what is expected.
    const Case cases[] = {
        {"frobnicate = 1", "unknown setting \"frobnicate\""},
        {"default_days = 400", "bad value for default_days, expected a whole number from 1 to 365"},
        {"max_connections = many",
         "bad value for max_connections, expected a whole number from 1 to 100000"},
        {"nntp_anonymous_reading = maybe",
         "bad value for nntp_anonymous_reading, expected yes or no"},
        {"nntp_group = Big.Group", "bad value for nntp_group, expected a newsgroup name"},
        {"min_password_length = 0",
         "bad value for min_password_length, expected a whole number from 1 to 1024"},
        {"just words", "bad setting \"just words\": not name = value"},
        {"nntp_listen = 127.0.0.1:99999",
         "bad value for nntp_listen, expected HOST:PORT or [IPv6]:PORT with a port from 0 to "
         "65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Opening the file for writing empties it, so the bad line of the case before is gone and
        // each error has a single cause.
        std::ofstream(conf) << original << c.line << "\n";
        const auto result = host_.run({"user", "list"});
        EXPECT_EQ(result.status, EX_CONFIG);
        // The line's number is left open, as it depends on how long the fixture's own file is.
        EXPECT_NE(result.errors.find("host.conf line "), std::string::npos) << result.errors;
        EXPECT_NE(result.errors.find(c.error), std::string::npos) << result.errors;
    }
    // Puts back the file as it was, so whatever opens the directory after the loop finds valid
    // settings.
    std::ofstream(conf) << original;
}

// An init that fails (here: no database server to reach) removes what it made.
TEST_F(HostCli, AFailedInitLeavesNothingBehind)
{
    const std::string binary = QUILLPOST_HOST_BINARY;
    const fs::path existing = fs::path(host_.dataDir()) / "existing";
    const fs::path fresh = fs::path(host_.dataDir()) / "fresh";
    // Only the first directory is made here. init finds one that exists and one that it has to
    // create itself, and has to leave each as it found it.
    fs::create_directory(existing);
    for (const auto& dir : {existing, fresh}) {
        SCOPED_TRACE(dir.string());
        // A host that begins with a slash is to PostgreSQL's client library a directory with a
        // Unix socket. This one does not exist, so the connection fails at once and without a
        // network.
        const int status = std::system((binary + " init --data " + dir.string() +
                                        " --database 'host=/nonexistent dbname=none' 2>/dev/null")
                                           .c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EX_CANTCREAT) << status;
    }
    EXPECT_TRUE(fs::is_empty(existing));
    EXPECT_FALSE(fs::exists(fresh));
}

// A backup taken while editors post is the host at one moment: restored, it holds
// every article up to some number and none after, each attachment with its bytes.
TEST_F(HostCli, ABackupWhileServingRestoresTheHostAtOneMoment)
{
    const std::string binary = QUILLPOST_HOST_BINARY;
    const fs::path backup = fs::path(host_.dataDir()) / "backup";
    const fs::path restored = fs::path(host_.dataDir()) / "restored";
    // system returns a wait status, not an exit status, so it is taken apart here; -1 stands for a
    // command that did not exit by itself.
    const auto runBinary = [&](const std::string& words) {
        const int status = std::system((binary + " " + words + " >/dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    auto record = newArticleRecord("With notes");
    record.AttachedFile = "NOTES.TXT";
    const int attached = post("editor", record);
    ASSERT_EQ(host_.attachFile("editor", attached, "the notes"), "Upload successful");
    // On PostgreSQL the command refuses and names pg_dump as the tool for the database, so the
    // rest of the test, which needs a backup made, applies to SQLite only.
    if (!host_.database().empty()) {
        const auto refused = host_.run({"backup", "--to", backup.string()});
        EXPECT_EQ(refused.status, EX_UNAVAILABLE);
        EXPECT_NE(refused.errors.find("pg_dump"), std::string::npos) << refused.errors;
        return;
    }
    std::atomic<bool> done{false};
    // Posts up to 40 articles over a session of its own, so the backup is taken while the host is
    // being written to. How many it holds in the end is left to chance, and the checks below do
    // not depend on it.
    std::thread poster([&] {
        auto editor = connect("editor");
        const auto bytes = protocol::encode(newArticleRecord("Meanwhile"));
        for (int i = 0; i < 40 && !done; ++i)
            editor.dataRecord("sau:newarticle", {bytes.begin(), bytes.end()});
    });
    const auto made = host_.run({"backup", "--to", backup.string()});
    // The thread is stopped and joined before anything is asserted: a fatal assertion leaves the
    // function, and destroying a thread that has not been joined ends the whole process.
    done = true;
    poster.join();
    ASSERT_EQ(made.status, 0) << made.errors;
    EXPECT_EQ(runBinary("restore --from " + backup.string() + " --data " + restored.string()), 0);
    // The same command again, now onto the directory just filled, so a restore cannot overwrite a
    // host.
    EXPECT_EQ(runBinary("restore --from " + backup.string() + " --data " + restored.string()),
              EX_CANTCREAT)
        << "a target that is not empty is refused";

    const std::string listing = (restored / "listing").string();
    EXPECT_EQ(
        std::system(
            (binary + " article list --tsv --data " + restored.string() + " >" + listing).c_str()),
        0);
    std::ifstream in(listing);
    std::vector<int> numbers;
    // stoi stops at the first character that is no digit, so it takes the number in the first
    // column and ignores the rest of the row.
    for (std::string line; std::getline(in, line);)
        numbers.push_back(std::stoi(line));
    ASSERT_FALSE(numbers.empty());
    // The numbers have to be 1, 2, 3 and so on without a gap. A list of 1, 2, 4 fails at index 2,
    // where 3 is expected: it would mean a backup that caught a later article but missed an
    // earlier one.
    for (std::size_t i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], static_cast<int>(i) + 1) << "no article missing before the last";
    // The file is named by the article's storage id, which is looked up in the original host,
    // while the bytes are read from the restored directory.
    std::ifstream notes(host::DataDir(restored).attachments() /
                        ("article-" + std::to_string(openStorage()->article(attached)->id)));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), {}), "the notes");
    // Only the bits for other users are looked at: the restored private key must not be open to
    // them, however the file was copied.
    EXPECT_EQ(fs::status(restored / "tls" / "key.pem").permissions() & fs::perms::others_all,
              fs::perms::none);
}

// A listener serve cannot make is named with the reason: the address or the path.
TEST_F(HostCli, AListenerThatCannotBeMadeIsNamed)
{
    // With the fixture's host gone, the listener named in each row is what serve fails on, and not
    // one that is already in use by that host.
    host_.stop();
    // The test takes a port itself and keeps it. The address was zeroed, so the port asked for is
    // 0 and the system picks a free one; getsockname then tells which, in network byte order.
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string inUse = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // The directory "missing" is not there, so the socket's file cannot be made in it.
    const std::string missing = host_.dataDir() + "/missing/host.sock";
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Each text ends with the colon and space after the address; the reason that follows comes
    // from the system and is not compared.
    const Case cases[] = {
        {{"serve", "--listen", inUse}, "cannot listen on " + inUse + ": "},
        {{"serve", "--nntp", inUse}, "cannot listen on " + inUse + ": "},
        {{"serve", "--socket", missing}, "cannot listen on " + missing + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        // The port stays taken until the loop is over, as the socket is closed only after it. Each
        // run returns because serve gives up.
        const auto result = host_.run(c.args);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.errors.find(c.error), std::string::npos) << result.errors;
    }
    ::close(taken);
}
