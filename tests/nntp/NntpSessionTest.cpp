// SPDX-License-Identifier: GPL-3.0-or-later
// The NNTP session on a real host database, without sockets: what each role
// sees, signing in, posting, and the replies to bad input.
#include "host/nntp/NntpSession.h"
#include "HostProcess.h"
#include "host/base/DayNumber.h"
#include "host/net/Passwords.h"
#include "host/service/ArticleService.h"
#include "host/storage/SqliteStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace host;
using namespace host::nntp;
using protocol::ArticleRecord;

namespace {

// Shared by the accounts of the fixture, so a single hash serves them.
constexpr const char* kPassword = "correct horse";
// After the address come three flags: whether the peer is on loopback, whether TLS is already
// running, and whether TLS can be started. Loopback allows signing in without TLS.
const Transport kLoopback{"127.0.0.1", true, false, true};

// A reply shorter than three characters comes back as it is, so the silence during a posting gives
// an empty code.
std::string code(const std::string& reply)
{
    return reply.substr(0, 3);
}

// The lines of a multi-line block after its status line, without the final ".".
std::vector<std::string> blockLines(const std::string& reply)
{
    // Needs a multi-line reply: with a lone status line nothing would be collected and back()
    // would have no element. Dot-stuffing is left in place, so a caller sees the lines as they
    // were sent.
    std::vector<std::string> lines;
    std::size_t start = reply.find("\r\n") + 2;
    while (start < reply.size()) {
        const auto end = reply.find("\r\n", start);
        lines.push_back(reply.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(lines.back(), ".");
    lines.pop_back();
    return lines;
}

// Gives each test a database of its own in a fresh directory, with three accounts of different
// rights. Sessions get the shared context, and the context sees settings_ as it is at the time, so
// a test can change a setting after SetUp. There are no sockets: send() plays the part of the
// server between the session and the password check.
class NntpSession : public ::testing::Test {
protected:
    // Made once for the suite and not for each test; addAccount copies it into the accounts.
    static void SetUpTestSuite() { hash_ = new std::string(hashPassword(kPassword).value()); }
    static void TearDownTestSuite() { delete hash_; }

    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, hence a string that can be changed
        // and its data().
        std::string pattern = (fs::temp_directory_path() / "nntp-session-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        dir_ = pattern;
        storage_ = SqliteStorage::open(dir_ / "quillpost.db", true);
        service_ = std::make_unique<ArticleService>(*storage_, attachments_, settings_);
        // The classes and the key come first, as the accounts below name them.
        for (const char* name : {"STAFF", "MEMBERS", "GUESTS"})
            storage_->addClass(name);
        storage_->addKey("NEWS");
        // The two flags are editor and sysop. Editor and reader both hold the key NEWS but are in
        // different classes, which lets the tests tell a restriction by class from one by key.
        addAccount("sysop", true, true, "STAFF", {});
        addAccount("editor", true, false, "MEMBERS", {"NEWS"});
        addAccount("reader", false, false, "GUESTS", {"NEWS"});
        // Comes last because it dereferences storage_ and service_, which have to exist by then.
        context_.emplace(SessionContext{
            *storage_, *service_, settings_,
            Identity{"quillpost.articles", "board.example", "abc.quillpost"}, logins_});
    }
    void TearDown() override
    {
        // Closes the database before the directory that holds it is removed.
        storage_.reset();
        fs::remove_all(dir_);
    }

    void addAccount(const std::string& name, bool editor, bool sysop, const std::string& className,
                    std::vector<std::string> keys)
    {
        Account a{name, *hash_, editor, sysop, className, std::move(keys), {}};
        ASSERT_TRUE(storage_->addAccount(a));
    }

    // Creates the article as the sysop with this plain text; change adjusts the record.
    int article(const std::string& topic, const std::function<void(ArticleRecord&)>& change = {},
                const std::string& text = "Body\r\n")
    {
        // The article takes the host's own way in: the encoded record goes to the service as a
        // "sau:newarticle" upload by the sysop, and the text is stored separately once the number
        // is known.
        ArticleRecord r = newArticleRecord(topic);
        r.HasText = protocol::kFalse;
        if (change)
            change(r);
        const auto bytes = protocol::encode(r);
        const auto added =
            service_->dataRecord(*storage_->account("sysop"), "sau:newarticle", bytes);
        // Skips "Article added" and its separator, 13 characters and one, so "Article added 7"
        // gives 7.
        const int n = std::stoi(added.substr(14));
        storage_->setPlainText(static_cast<ArticleNumber>(n), text);
        return n;
    }

    // Nobody is signed in on the new session. The default transport is loopback, where a password
    // may be sent without TLS.
    Session open(Transport transport = kLoopback)
    {
        return Session(*context_, std::move(transport));
    }
    // Sends one line and runs a password check the way the server does.
    std::string send(Session& s, const std::string& line, bool* closed = nullptr)
    {
        // The session does not verify a password itself. It hands out a check, whose result goes
        // first to the login guard, which counts failures by account and source, and then back to
        // the session, which makes the real reply. A match counts as a success only if the check
        // was for an account.
        auto out = s.line(line);
        if (const auto& check = out.passwordCheck) {
            const bool matches = verifyPassword(check->hash, check->password);
            logins_.ended(check->account, check->source, matches && check->forAccount);
            out = s.passwordChecked(matches);
        }
        // Callers that do not care whether the connection ends leave the pointer null.
        if (closed)
            *closed = out.close;
        return out.data;
    }
    Session signedIn(const std::string& account)
    {
        // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a
        // value. After a failure the test goes on with a session that is not signed in.
        Session s = open();
        EXPECT_EQ(code(send(s, "AUTHINFO USER " + account)), "381");
        EXPECT_EQ(code(send(s, std::string("AUTHINFO PASS ") + kPassword)), "281");
        return s;
    }
    std::string messageIdOf(int n)
    {
        // Computed from the stored record at each call. The id contains the posting time, so one
        // taken before PostedAt is changed no longer fits the article.
        return messageId(*storage_->article(static_cast<ArticleNumber>(n)), context_->identity);
    }

    static inline std::string* hash_ = nullptr;
    fs::path dir_;
    std::unique_ptr<SqliteStorage> storage_;
    AttachmentStore attachments_{fs::temp_directory_path() / "nntp-session-attachments"};
    HostSettings settings_;
    std::unique_ptr<ArticleService> service_;
    // New with each test, so failed sign-ins of one test do not block an address in the next.
    LoginGuard logins_;
    std::optional<SessionContext> context_;  // made once storage_ and service_ exist
};

}  // namespace

TEST_F(NntpSession, BeforeSigningInOnlyTheSessionCommandsAnswer)
{
    // 480 means that the command is known but needs a sign-in, 500 that there is no such command.
    // AUTHINFO PASS gets 482 because no USER came before it. The lower-case row shows that the
    // case of a verb does not matter.
    const struct {
        const char* line;
        const char* code;
    } cases[] = {
        {"CAPABILITIES", "101"},
        {"capabilities", "101"},
        {"DATE", "111"},
        {"HELP", "100"},
        {"MODE READER", "201"},
        {"MODE STREAM", "501"},
        {"GROUP quillpost.articles", "480"},
        {"LIST", "480"},
        {"LISTGROUP", "480"},
        {"ARTICLE 1", "480"},
        {"HEAD 1", "480"},
        {"OVER", "480"},
        {"XHDR subject", "480"},
        {"NEWNEWS * 20200101 000000", "480"},
        {"POST", "480"},
        {"FROBNICATE", "500"},
        {"", "500"},
        {"AUTHINFO PASS x", "482"},
        {"AUTHINFO SASL PLAIN", "503"},
        {"STARTTLS", "382"},
    };
    // A session for each row, since STARTTLS or AUTHINFO would change what the next row finds.
    for (const auto& c : cases) {
        Session s = open();
        EXPECT_EQ(code(send(s, c.line)), c.code) << c.line;
    }
    Session s = open();
    EXPECT_EQ(code(s.greeting().data), "200");
    // A line that is too long costs a 501 but not the connection: QUIT is still answered after it.
    EXPECT_EQ(code(s.overlongLine().data), "501");
    bool closed = false;
    EXPECT_EQ(code(send(s, "QUIT", &closed)), "205");
    EXPECT_TRUE(closed);
}

TEST_F(NntpSession, EachRoleSeesWhatTheHostListsForItAmongTheArticlesForTextUsers)
{
    // A new record restricts by class, so setting ClassOrKey alone names a class. For a key,
    // RestrictByClass has to be cleared as well.
    const int everyone = article("For everyone");
    const int members = article("Members", [](ArticleRecord& r) { r.ClassOrKey = "MEMBERS"; });
    const int news = article("News key", [](ArticleRecord& r) {
        r.RestrictByClass = 0;
        r.ClassOrKey = "NEWS";
    });
    const int staff = article("Staff", [](ArticleRecord& r) { r.ClassOrKey = "STAFF"; });
    const int expired = article("Expired", [](ArticleRecord& r) { r.Days = 30; });
    const int notForText = article("C/S only", [](ArticleRecord& r) { r.ShowToAA = 0; });
    const int notForCs = article("A/A only", [](ArticleRecord& r) { r.ShowToCS = 0; });
    // The posting time is put back after the article was made: 40 days old with 30 days to live,
    // it expired 10 days ago. This happens before a message-id is taken, as the id depends on the
    // time.
    storage_->updateRecord([&] {
        auto r = storage_->article(static_cast<ArticleNumber>(expired))->record;
        r.PostedAt = today() - 40;
        return r;
    }());
    // In order of creation, and so of number, which the expected listings rely on.
    const std::vector<int> all = {everyone, members, news, staff, expired, notForText, notForCs};

    // The sysop sees articles of each class but neither the expired one nor the two that are
    // switched off for A/A or C/S. The reader is not in MEMBERS but holds the key NEWS, and so
    // sees the article for the key and not the one for the class.
    const struct {
        const char* account;
        std::vector<int> visible;
    } cases[] = {
        {"sysop", {everyone, members, news, staff}},
        {"editor", {everyone, members, news}},
        {"reader", {everyone, news}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        Session s = signedIn(c.account);
        // The status line gives count, lowest and highest number. With the editor's three articles
        // it starts "211 3", followed by the numbers of the first and the third.
        const std::string listing = send(s, "LISTGROUP quillpost.articles");
        std::vector<std::string> expected;
        for (int n : c.visible)
            expected.push_back(std::to_string(n));
        EXPECT_EQ(blockLines(listing), expected);
        EXPECT_EQ(listing.substr(0, listing.find("\r\n")),
                  "211 " + std::to_string(c.visible.size()) + " " + expected.front() + " " +
                      expected.back() + " quillpost.articles list follows");
        for (int n : all) {
            const bool visible =
                std::find(c.visible.begin(), c.visible.end(), n) != c.visible.end();
            // The first letter of the verb picks the code expected for a visible article. A hidden
            // one gets 423, the same answer as a number that does not exist.
            const std::string number = std::to_string(n);
            for (const char* verb : {"ARTICLE ", "HEAD ", "BODY ", "STAT "})
                EXPECT_EQ(code(send(s, verb + number)),
                          visible ? verb[0] == 'A' ? "220"
                                  : verb[0] == 'H' ? "221"
                                  : verb[0] == 'B' ? "222"
                                                   : "223"
                                  : "423")
                    << verb << n;
            // By message-id a hidden article is answered with 430, as an unknown id is, so the
            // reply does not tell that the article exists.
            EXPECT_EQ(code(send(s, "STAT " + messageIdOf(n))), visible ? "223" : "430") << n;
            EXPECT_EQ(code(send(s, "OVER " + number)), visible ? "224" : "423") << n;
        }
    }
}

// GROUP, LISTGROUP and ARTICLE answer from what the reader sees, which follows every
// change of the articles, an expiry on the way, and is that of each reader's rights
// (two sessions of one account, and another account, at once).
TEST_F(NntpSession, WhatAReaderSeesFollowsEveryChangeOfTheArticles)
{
    const int first = article("First");
    const int second = article("Second");
    Session s = signedIn("reader");
    Session again = signedIn("reader");
    Session sysop = signedIn("sysop");
    // GROUP is sent again for each check, because its counts are those of the moment it is
    // answered.
    auto group = [&](Session& session) { return send(session, "GROUP quillpost.articles"); };
    // An empty group is reported as "211 0 1 0": the lowest number is one above the highest.
    auto status = [](const std::vector<int>& seen) {
        return "211 " + std::to_string(seen.size()) + " " +
            (seen.empty() ? "1 0"
                          : std::to_string(seen.front()) + " " + std::to_string(seen.back())) +
            " quillpost.articles\r\n";
    };
    EXPECT_EQ(group(s), status({first, second}));

    const int third = article("Third");
    EXPECT_EQ(group(s), status({first, second, third})) << "a new article";
    EXPECT_EQ(code(send(s, "ARTICLE " + std::to_string(third))), "220");
    ASSERT_TRUE(storage_->deleteArticle(static_cast<ArticleNumber>(second)));
    EXPECT_EQ(group(s), status({first, third})) << "a deleted article";
    EXPECT_EQ(code(send(s, "ARTICLE " + std::to_string(second))), "423");
    // Read afresh from storage, so that the update changes nothing but the class.
    auto record = storage_->article(static_cast<ArticleNumber>(first))->record;
    record.ClassOrKey = "STAFF";
    ASSERT_TRUE(storage_->updateRecord(record));
    EXPECT_EQ(group(s), status({third})) << "restricted to a class the reader is not in";
    // The second session has sent no GROUP until now. It must give the same answer as the first,
    // while the sysop's keeps the article.
    EXPECT_EQ(group(again), status({third}));
    EXPECT_EQ(group(sysop), status({first, third}));
    EXPECT_EQ(code(send(s, "ARTICLE " + std::to_string(first))), "423");
    EXPECT_EQ(code(send(sysop, "ARTICLE " + std::to_string(first))), "220");

    // An article that expires in a few seconds goes when it has, with nothing else changed.
    const int brief = article("Brief", [](ArticleRecord& r) { r.Days = 1; });
    record = storage_->article(static_cast<ArticleNumber>(brief))->record;
    // Day numbers count days, so four seconds are 4/86400. With Days = 1 and a posting time one
    // day before expiresAt, the article runs out exactly then.
    const double expiresAt = today() + 4.0 / 86400;
    record.PostedAt = expiresAt - 1;
    ASSERT_TRUE(storage_->updateRecord(record));
    EXPECT_EQ(group(s), status({third, brief}));
    // Waits until 0.2 seconds after the expiry, in steps of 50 milliseconds. The bound of 200
    // steps, ten seconds, keeps a clock that stands still from hanging the test.
    for (int i = 0; i < 200 && today() <= expiresAt + 0.2 / 86400; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Nothing was stored between the two GROUP commands, so a view kept from the first has to be
    // dropped because of the time alone.
    EXPECT_EQ(group(s), status({third})) << "expired";
    EXPECT_EQ(code(send(again, "ARTICLE " + std::to_string(brief))), "423");
}

TEST_F(NntpSession, AnonymousReadingWhenAllowedSeesOnlyUnrestrictedArticles)
{
    const int everyone = article("For everyone");
    article("Members", [](ArticleRecord& r) { r.ClassOrKey = "MEMBERS"; });
    Session refused = open();
    // Anonymous reading is off unless the operator turns it on.
    EXPECT_EQ(code(send(refused, "GROUP quillpost.articles")), "480");

    settings_.nntp.anonymousReading = true;
    Session s = open();
    EXPECT_EQ(blockLines(send(s, "LISTGROUP quillpost.articles")),
              std::vector<std::string>{std::to_string(everyone)});
    EXPECT_EQ(code(send(s, "BODY " + std::to_string(everyone))), "222");
    // Reading without an account does not extend to posting. The answer is 480, sign in first, and
    // not the 440 that a signed-in reader gets.
    EXPECT_EQ(code(send(s, "POST")), "480");
}

TEST_F(NntpSession, SigningInChecksThePasswordAndLimitsFailures)
{
    {
        // An unknown name is answered like a wrong password, 381 and then 481, and counts as a
        // failure: wrong, unknown and wrong again make the three that close the connection.
        Session s = open();
        EXPECT_EQ(code(send(s, "AUTHINFO USER reader")), "381");
        EXPECT_EQ(code(send(s, "AUTHINFO PASS wrong")), "481");
        EXPECT_EQ(code(send(s, "AUTHINFO USER nobody")), "381");
        EXPECT_EQ(code(send(s, std::string("AUTHINFO PASS ") + kPassword)), "481");
        send(s, "AUTHINFO USER reader");
        bool closed = false;
        EXPECT_EQ(code(send(s, "AUTHINFO PASS wrong again", &closed)), "481");
        EXPECT_TRUE(closed) << "the third failure ends the connection";
    }
    {
        // A second sign-in is refused, but the session stays signed in under its first account.
        Session s = signedIn("reader");
        EXPECT_EQ(code(send(s, "AUTHINFO USER editor")), "502");
        EXPECT_EQ(code(send(s, "GROUP quillpost.articles")), "211");
    }
    // An address with too many failures is soon refused without a check, even
    // the right password; others are not.
    const Transport far{"192.0.2.9", false, true, false};
    int checked = 0;
    for (; checked < 12; ++checked) {
        // A new session for each guess, so the limit of three failures in a connection does not
        // get in the way of the count by address.
        Session s = open(far);
        send(s, "AUTHINFO USER reader");
        if (send(s, "AUTHINFO PASS guess").starts_with("481 Too many failed sign-ins"))
            break;
    }
    // The count stops at the first guess refused unchecked, so at most six guesses were really
    // verified. Without such a refusal it would be 12.
    EXPECT_LE(checked, 6);
    Session blocked = open(far);
    send(blocked, "AUTHINFO USER reader");
    bool closed = false;
    EXPECT_TRUE(send(blocked, std::string("AUTHINFO PASS ") + kPassword, &closed)
                    .starts_with("481 Too many failed sign-ins"));
    EXPECT_TRUE(closed);
    // The same account signs in from loopback without trouble: the block belongs to the address
    // and not to the account. 201 tells that this reader may not post.
    EXPECT_EQ(code(signedIn("reader").greeting().data), "201");
}

// What CAPABILITIES lists follows what the session may do now, in one order.
TEST_F(NntpSession, CapabilitiesFollowWhatTheSessionMayDo)
{
    const std::vector<std::string> head = {"VERSION 2", "IMPLEMENTATION Quillpost host"};
    const std::vector<std::string> reading = {
        "READER", "HDR", "OVER", "LIST ACTIVE HEADERS NEWSGROUPS OVERVIEW.FMT", "NEWNEWS"};
    // Puts the parts behind the two fixed lines in the order given. The result is compared as a
    // whole, so order matters as much as content.
    const auto joined = [&](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> lines = head;
        for (const auto& part : parts)
            lines.insert(lines.end(), part.begin(), part.end());
        return lines;
    };
    // These differ in the three flags and show their effect: STARTTLS is offered while TLS can be
    // started and is not running, AUTHINFO USER on loopback or once TLS runs.
    const Transport remote{"192.0.2.7", false, false, true};
    const Transport remoteTls{"192.0.2.7", false, true, true};
    const Transport loopbackWithoutTls{"127.0.0.1", true, false, false};
    // Anonymous reading changes nothing for a remote session in plain text: READER stays away
    // until TLS is on. After a sign-in STARTTLS, AUTHINFO and MODE-READER are gone, and POST
    // appears for the editor and the sysop but not for the reader.
    const struct {
        const char* name;
        Transport transport;
        bool anonymousReading;
        std::string account;  // signed in as, or none
        std::vector<std::string> lines;
    } cases[] = {
        {"remote, plain text", remote, false, "", joined({{"STARTTLS", "MODE-READER"}})},
        {"remote, plain text, anonymous reading", remote, true, "",
         joined({{"STARTTLS", "MODE-READER"}})},
        {"remote over TLS", remoteTls, false, "", joined({{"AUTHINFO USER", "MODE-READER"}})},
        {"loopback", kLoopback, false, "", joined({{"STARTTLS", "AUTHINFO USER", "MODE-READER"}})},
        {"loopback without TLS", loopbackWithoutTls, false, "",
         joined({{"AUTHINFO USER", "MODE-READER"}})},
        {"loopback, anonymous reading", kLoopback, true, "",
         joined({{"STARTTLS", "AUTHINFO USER"}, reading})},
        {"a reader", kLoopback, false, "reader", joined({reading})},
        {"an editor", kLoopback, false, "editor", joined({reading, {"POST"}})},
        {"a sysop", kLoopback, false, "sysop", joined({reading, {"POST"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each row before its session is opened, as the rows before may have left it on.
        settings_.nntp.anonymousReading = c.anonymousReading;
        Session s = open(c.transport);
        if (!c.account.empty()) {
            ASSERT_EQ(code(send(s, "AUTHINFO USER " + c.account)), "381");
            ASSERT_EQ(code(send(s, std::string("AUTHINFO PASS ") + kPassword)), "281");
        }
        const auto reply = send(s, "CAPABILITIES");
        EXPECT_EQ(code(reply), "101");
        EXPECT_EQ(blockLines(reply), c.lines);
    }
}

// HELP names every command the session answers, in order of name, each with its
// arguments; a verb it does not name is unknown.
TEST_F(NntpSession, HelpNamesEveryCommandItAnswers)
{
    // Signed in as the sysop, so that missing rights do not stand in the way of a command.
    Session s = signedIn("sysop");
    const auto help = send(s, "HELP");
    ASSERT_EQ(code(help), "100");
    const auto lines = blockLines(help);
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
    std::vector<std::string> verbs;
    // The verb ends at the first blank; a line without one is taken whole.
    for (const auto& line : lines)
        verbs.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(verbs,
              (std::vector<std::string>{"ARTICLE", "AUTHINFO",  "BODY", "CAPABILITIES", "DATE",
                                        "GROUP",   "HDR",       "HEAD", "HELP",         "LAST",
                                        "LIST",    "LISTGROUP", "MODE", "NEWGROUPS",    "NEWNEWS",
                                        "NEXT",    "OVER",      "POST", "QUIT",         "STARTTLS",
                                        "STAT",    "XHDR",      "XOVER"}));
    EXPECT_EQ(lines[0], "ARTICLE [message-id|number]");
    EXPECT_EQ(lines[1], "AUTHINFO USER name|PASS password");
    // Sent without arguments, many verbs are answered with an error. That is enough here, as 500
    // alone would mean that the verb is unknown.
    for (const auto& verb : verbs) {
        if (verb == "POST" || verb == "QUIT")
            continue;  // the one waits for an article, the other closes
        EXPECT_NE(code(send(s, verb)), "500") << verb;
    }
    // LISTGROUPS begins with a known verb, so it shows that verbs are compared whole.
    for (const char* unknown : {"IHAVE", "CHECK", "TAKETHIS", "XPAT", "LISTGROUPS"})
        EXPECT_EQ(code(send(s, unknown)), "500") << unknown;
}

TEST_F(NntpSession, PlainTextAwayFromLoopbackWaitsForStartTls)
{
    Session s = open(Transport{"192.0.2.7", false, false, true});
    const auto capabilities = send(s, "CAPABILITIES");
    // The line ends on both sides make sure that a whole line is found and not part of another.
    EXPECT_NE(capabilities.find("\r\nSTARTTLS\r\n"), std::string::npos);
    EXPECT_EQ(capabilities.find("AUTHINFO"), std::string::npos);
    // 483 asks for encryption first. Reading gets it as well, and not the 480 that loopback would
    // give.
    EXPECT_EQ(code(send(s, "AUTHINFO USER reader")), "483");
    EXPECT_EQ(code(send(s, "GROUP quillpost.articles")), "483");
    // Calls the session directly, because send() passes on the text but not the startTls flag.
    const auto start = s.line("STARTTLS");
    EXPECT_EQ(code(start.data), "382");
    EXPECT_TRUE(start.startTls);
    // The server's part again: the session learns here that TLS is running. From then on STARTTLS
    // is no longer offered and a second one gets 502, while signing in is allowed.
    s.tlsStarted();
    EXPECT_EQ(send(s, "CAPABILITIES").find("STARTTLS"), std::string::npos);
    EXPECT_EQ(code(send(s, "STARTTLS")), "502");
    EXPECT_EQ(code(send(s, "AUTHINFO USER reader")), "381");
    EXPECT_EQ(code(send(s, std::string("AUTHINFO PASS ") + kPassword)), "281");
}

TEST_F(NntpSession, AnArticleIsUtf8WithCrlfLinesDotStuffedAndItsHeaders)
{
    // The text mixes the three kinds of line end, LF, CR and CRLF, and has none after its last
    // line. It is stored as Windows-1252 and has to come out as UTF-8 with CRLF throughout.
    const int n = article("Caf\xC3\xA9 news", {},
                          protocol::toCp1252(".dot line\n..two\rLine \xC3\xBC\r\nlast"));
    Session s = signedIn("reader");
    send(s, "GROUP quillpost.articles");
    const std::string reply = send(s, "ARTICLE " + std::to_string(n));
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")),
              "220 " + std::to_string(n) + " " + messageIdOf(n));
    for (std::size_t i = 0; i < reply.size(); ++i) {
        if (reply[i] == '\n') {
            ASSERT_EQ(reply[i - 1], '\r') << "bare LF at " << i;
        }
    }
    const auto lines = blockLines(reply);
    // The first empty line divides the headers from the body.
    const auto blank = std::find(lines.begin(), lines.end(), "");
    ASSERT_NE(blank, lines.end());
    // A line that starts with a dot gets one more, so ".dot line" goes out with two and "..two"
    // with three.
    EXPECT_EQ(std::vector<std::string>(blank + 1, lines.end()),
              (std::vector<std::string>{"..dot line", "...two", "Line \xC3\xBC", "last"}));
    const std::vector<std::string> headers(lines.begin(), blank);
    // Bytes counts the text before dot-stuffing: 9, 5, 7 and 4 octets, the "ü" taking two, plus a
    // CRLF for each of the four lines, 33 in all.
    for (const std::string& expected : std::vector<std::string>{
             "From: sysop <sysop@board.example>", "Newsgroups: quillpost.articles",
             "Path: board.example!not-for-mail", "Message-ID: " + messageIdOf(n), "Lines: 4",
             "Bytes: " + std::to_string(std::string(".dot line..twoLine \xC3\xBClast").size() + 8),
             "Content-Type: text/plain; charset=UTF-8"})
        EXPECT_NE(std::find(headers.begin(), headers.end(), expected), headers.end()) << expected;
    const auto subject = std::find_if(headers.begin(), headers.end(), [](const std::string& h) {
        return h.rfind("Subject: ", 0) == 0;
    });
    ASSERT_NE(subject, headers.end());
    EXPECT_EQ(subject->substr(0, 19), "Subject: =?UTF-8?B?");
    // "Subject: " is nine characters long; the rest is the encoded value.
    EXPECT_EQ(decodeHeaderText(subject->substr(9)), "Caf\xC3\xA9 news");
    const auto date = std::find_if(headers.begin(), headers.end(),
                                   [](const std::string& h) { return h.rfind("Date: ", 0) == 0; });
    ASSERT_NE(date, headers.end());
    // The moment of posting varies, so only the length is compared. The fields have fixed widths,
    // with two digits for the day, and so one sample date will do.
    EXPECT_EQ(date->size(), std::string("Date: Tue, 22 Dec 2026 08:15:00 +0100").size()) << *date;
}

TEST_F(NntpSession, ReadingTheBodyMarksTheArticleRead)
{
    const int a = article("First");
    const int b = article("Second");
    const int c = article("Third");
    Session s = signedIn("reader");
    send(s, "GROUP quillpost.articles");
    // HEAD and STAT leave the article unread. BODY marks it, and so does ARTICLE, also when the
    // article is named by its message-id.
    send(s, "HEAD " + std::to_string(a));
    send(s, "STAT " + std::to_string(a));
    send(s, "BODY " + std::to_string(b));
    send(s, "ARTICLE " + messageIdOf(c));
    EXPECT_EQ(
        storage_->readArticles("reader"),
        (std::set<ArticleNumber>{static_cast<ArticleNumber>(b), static_cast<ArticleNumber>(c)}));
    // The mark belongs to the account that read, not to the article.
    EXPECT_TRUE(storage_->readArticles("editor").empty());
}

TEST_F(NntpSession, NavigationOverviewHeadersAndNews)
{
    const int a = article("First");
    // Lies between the two others and is not for text users, so ranges and NEXT have to step over
    // a gap.
    const int b = article("Second", [](ArticleRecord& r) { r.ShowToAA = 0; });
    const int c = article("Third");
    const std::string na = std::to_string(a), nc = std::to_string(c);
    Session s = signedIn("reader");
    // 412 says that no group is selected. The refused GROUP below does not select one either.
    EXPECT_EQ(code(send(s, "NEXT")), "412");
    EXPECT_EQ(code(send(s, "OVER")), "412");
    EXPECT_EQ(code(send(s, "GROUP other.group")), "411");
    EXPECT_EQ(send(s, "GROUP quillpost.articles"),
              "211 2 " + na + " " + nc + " quillpost.articles\r\n");
    // GROUP made the first article the current one, which STAT without an argument shows.
    EXPECT_EQ(send(s, "STAT"), "223 " + na + " " + messageIdOf(a) + "\r\n");
    EXPECT_EQ(code(send(s, "LAST")), "422");
    EXPECT_EQ(send(s, "NEXT"), "223 " + nc + " " + messageIdOf(c) + " Article found\r\n")
        << "the article not for text users is skipped";
    // At the end NEXT fails and leaves the current article where it is, so the LAST that follows
    // goes back to the first.
    EXPECT_EQ(code(send(s, "NEXT")), "421");
    EXPECT_EQ(code(send(s, "LAST")), "223");

    const auto overview = blockLines(send(s, "XOVER " + na + "-"));
    ASSERT_EQ(overview.size(), 2u);
    // The fields are number, subject, author, date, message-id, references, bytes, lines and Xref.
    // References are empty, hence the two tabs in a row, and "Body" with its CRLF makes 6 bytes.
    EXPECT_EQ(overview[0],
              na + "\tFirst\tsysop <sysop@board.example>\t" +
                  rfc5322Date(postingTime(storage_->article(a)->record.PostedAt)) + "\t" +
                  messageIdOf(a) + "\t\t6\t1\tXref: board.example quillpost.articles:" + na);
    // An article asked for by message-id is numbered 0, here and in the HDR reply below.
    EXPECT_EQ(blockLines(send(s, "OVER " + messageIdOf(c)))[0].substr(0, 8), "0\tThird\t");
    EXPECT_EQ(blockLines(send(s, "LIST OVERVIEW.FMT")),
              (std::vector<std::string>{"Subject:", "From:", "Date:", "Message-ID:", "References:",
                                        "Bytes:", "Lines:", "Xref:full"}));
    EXPECT_EQ(blockLines(send(s, "HDR Subject " + na + "-" + nc)),
              (std::vector<std::string>{na + " First", nc + " Third"}));
    // Without an argument the current article is meant, the first one since the last LAST.
    EXPECT_EQ(code(send(s, "XHDR subject")), "221");
    EXPECT_EQ(blockLines(send(s, "HDR :lines " + messageIdOf(a))), std::vector<std::string>{"0 1"});
    EXPECT_EQ(code(send(s, "OVER " + std::to_string(b))), "423");
    // A range that runs backwards is valid but empty and gets 423; one that is not made of numbers
    // is a syntax error, 501.
    EXPECT_EQ(code(send(s, "OVER 9-1")), "423");
    EXPECT_EQ(code(send(s, "OVER x-y")), "501");
    EXPECT_EQ(code(send(s, "ARTICLE 99999")), "423");
    EXPECT_EQ(code(send(s, "ARTICLE abc")), "501");
    EXPECT_EQ(code(send(s, "ARTICLE <nonsense@x>")), "430");

    // Here the highest number comes before the lowest, the other way round than in the reply to
    // GROUP. The "n" tells this reader that posting is not allowed.
    EXPECT_EQ(blockLines(send(s, "LIST ACTIVE quillpost.*")),
              std::vector<std::string>{"quillpost.articles " + nc + " " + na + " n"});
    EXPECT_TRUE(blockLines(send(s, "LIST ACTIVE other.*")).empty());
    EXPECT_EQ(blockLines(send(s, "LIST NEWSGROUPS")),
              std::vector<std::string>{"quillpost.articles\tQuillpost articles"});
    EXPECT_EQ(code(send(s, "LIST DISTRIBUTIONS")), "501");
    EXPECT_EQ(blockLines(send(s, "NEWNEWS quillpost.* 19700101 000000 GMT")),
              (std::vector<std::string>{messageIdOf(a), messageIdOf(c)}));
    // Nothing new is an empty list and not an error. The next line uses the short date with a
    // two-digit year, and there the wildmat is what leaves nothing.
    EXPECT_TRUE(blockLines(send(s, "NEWNEWS * 20991231 000000")).empty());
    EXPECT_TRUE(blockLines(send(s, "NEWNEWS !quillpost.* 700101 000000")).empty());
    EXPECT_TRUE(blockLines(send(s, "NEWGROUPS 700101 000000 GMT")).empty());
    EXPECT_EQ(code(send(s, "NEWGROUPS yesterday")), "501");
}

// HDR over a range is served from the overview's shared entries: each field the
// same as OVER gives it, a long-lined article's counts as it is sent, before and
// after a change makes a new snapshot.
// HEAD gives the headers ARTICLE gives, before and after the text changes to one
// sent as quoted-printable.
TEST_F(NntpSession, HeadGivesTheHeadersOfTheArticle)
{
    const int a = article("Short");
    Session s = signedIn("reader");
    send(s, "GROUP quillpost.articles");
    const std::string number = std::to_string(a);
    // The second text is one line of 2000 characters, over the 998 allowed, so the transfer
    // encoding and the counts in the headers change.
    for (const std::string& text : {std::string("Body\r\n"), std::string(2000, 'x') + "\r\n"}) {
        storage_->setPlainText(static_cast<ArticleNumber>(a), text);
        auto whole = blockLines(send(s, "ARTICLE " + number));
        // Cuts from the first empty line to the end, which leaves the headers of the ARTICLE
        // reply.
        whole.erase(std::find(whole.begin(), whole.end(), std::string()), whole.end());
        EXPECT_EQ(blockLines(send(s, "HEAD " + number)), whole) << text.size();
    }
}

TEST_F(NntpSession, HdrOfARangeAgreesWithOverForEveryField)
{
    article("Short");
    // Sent as quoted-printable, so its counts differ from those of the stored text.
    const int longLined = article("Long", {}, std::string(2000, 'x') + "\r\n");
    Session s = signedIn("reader");
    send(s, "GROUP quillpost.articles");
    // Column 0 is the article number. Bytes and Lines are asked for both as headers and as
    // metadata and must give the same columns.
    const struct {
        const char* field;
        std::size_t column;  // of the overview line
    } fields[] = {{"Subject", 1}, {"From", 2},   {"Date", 3},  {"Message-ID", 4},
                  {":bytes", 6},  {":lines", 7}, {"Bytes", 6}, {"Lines", 7}};
    // The second round sees the article that was added at the end of the first, hence three lines
    // after two.
    for (int round = 0; round < 2; ++round) {
        std::vector<std::vector<std::string>> columns;
        for (const auto& line : blockLines(send(s, "OVER 1-"))) {
            std::vector<std::string> cells;
            // Splits at the tabs and keeps empty cells, as the empty references would otherwise
            // shift the columns behind them. The last cell runs to the end of the line, where find
            // returns npos and ends the loop.
            for (std::size_t at = 0, tab = 0; tab != std::string::npos; at = tab + 1) {
                tab = line.find('\t', at);
                cells.push_back(line.substr(at, tab - at));
            }
            columns.push_back(cells);
        }
        ASSERT_EQ(columns.size(), round == 0 ? 2u : 3u);
        for (const auto& f : fields) {
            std::vector<std::string> expected;
            // HDR gives the number, a blank and the value.
            for (const auto& cells : columns)
                expected.push_back(cells[0] + " " + cells[f.column]);
            EXPECT_EQ(blockLines(send(s, std::string("HDR ") + f.field + " 1-")), expected)
                << f.field;
        }
        // 26 lines of 75 characters hold 1950, and the remaining 50 make the 27th.
        EXPECT_EQ(columns[1][7], "27") << "2000 characters sent in lines of 75 and a soft break";
        EXPECT_EQ(columns[1][0], std::to_string(longLined));
        article("Added later");  // a new snapshot
    }
}

TEST(NntpWildmat, StarsQuestionMarksAndNegationsMatchAsRfc3977Says)
{
    const std::string stars(60, '*');
    // Of the patterns in a list the last one that matches decides, so a later "quillpost.*" takes
    // back the exclusion by "!*.articles". A "?" needs exactly one character. The capital L in the
    // last row is not found, because case counts.
    const struct {
        std::string wildmat;
        bool matches;
    } cases[] = {
        {"quillpost.articles", true},
        {"quillpost.*", true},
        {"*.articles", true},
        {"*", true},
        {"quillpost.?rticles", true},
        {"q*p*s*t*.*a*r*t*", true},
        {"*articles*", true},
        {"quillpost.article", false},
        {"quillpost.articles?", false},
        {"other.*", false},
        {"", false},
        {"other.*,quillpost.*", true},
        {"quillpost.*,!quillpost.articles", false},
        {"!quillpost.*", false},
        {"*,!*.articles,quillpost.*", true},
        // Many stars before a letter that is not there: refused at once, not by
        // trying every way to share the text among the stars.
        {stars + "x", false},
        {stars + "s", true},
        {stars + "?" + stars + "L", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildmatMatches(c.wildmat, "quillpost.articles"), c.matches) << c.wildmat;
}

TEST_F(NntpSession, ListKeywordsAreCheckedBeforeAnyWildmatAndWildmatsAreBounded)
{
    Session s = signedIn("reader");
    // One character over the limit. The row with kMaxWildmat - 1 stars and an "x" is exactly as
    // long as allowed and is accepted, though nothing matches it.
    const std::string longWildmat(kMaxWildmat + 1, '*');
    const struct {
        std::string line;
        const char* code;
    } cases[] = {
        {"LIST EWNS ************L", "501"},
        {"LIST ACTIVE " + longWildmat, "501"},
        {"LIST NEWSGROUPS " + longWildmat, "501"},
        {"NEWNEWS " + longWildmat + " 20200101 000000", "501"},
        {"LIST ACTIVE " + std::string(kMaxWildmat - 1, '*') + "x", "215"},
        {"LIST HEADERS", "215"},
        {"LIST HEADERS MSGID", "215"},
        {"LIST HEADERS range", "215"},
        {"LIST HEADERS quillpost.*", "501"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(code(send(s, c.line)), c.code) << c.line.substr(0, 40);
    // RFC 3977 asks for LIST HEADERS beside HDR; HDR takes any header.
    EXPECT_NE(send(s, "CAPABILITIES").find("\r\nLIST ACTIVE HEADERS NEWSGROUPS OVERVIEW.FMT\r\n"),
              std::string::npos);
    // The lone ":" stands for HDR taking any metadata item and is listed beside the two that
    // exist; the headers themselves need no entry.
    EXPECT_EQ(blockLines(send(s, "LIST HEADERS")),
              (std::vector<std::string>{":", ":bytes", ":lines"}));
}

TEST_F(NntpSession, AnEditorPostsAPlainTextArticleAReaderMayNot)
{
    Session reader = signedIn("reader");
    // Searched for without line ends, so that POST may not appear anywhere in the list.
    EXPECT_EQ(send(reader, "CAPABILITIES").find("POST"), std::string::npos);
    // 440 and not 480: the reader is signed in, and signing in again would not help.
    EXPECT_EQ(code(send(reader, "POST")), "440");

    Session s = signedIn("editor");
    EXPECT_NE(send(s, "CAPABILITIES").find("\r\nPOST\r\n"), std::string::npos);
    EXPECT_EQ(code(send(s, "MODE READER")), "200");
    // From here on the lines are article text. Each is answered with nothing until the lone dot
    // ends the posting.
    EXPECT_EQ(code(send(s, "POST")), "340");
    // A subject of 47 characters is cut to the record's 40.
    for (const std::string& line : std::vector<std::string>{
             "From: Somebody Else <else@example.org>", "Newsgroups: quillpost.articles",
             "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?= from a newsreader, at some greater length",
             "Content-Type: text/plain; charset=UTF-8", "", "..starts with a dot",
             "Gr\xC3\xBC\xC3\x9F"
             "e"})
        EXPECT_EQ(send(s, line), "") << line;
    EXPECT_EQ(code(send(s, ".")), "240");

    const auto articles = *storage_->articles();
    // Checked first, as the next line takes the first element.
    ASSERT_EQ(articles.size(), 1u);
    const auto& stored = articles[0];
    // The cut counts characters and not bytes: the 40 that are kept take 42 bytes of UTF-8, since
    // "ü" and "ß" need two each.
    EXPECT_EQ(stored.record.Topic.trimmed(),
              "Gr\xC3\xBC\xC3\x9F"
              "e from a newsreader, at some greater");
    // Author and owner come from the signed-in account. The From header of the posting has no say.
    EXPECT_EQ(stored.record.Author.trimmed(), "editor");
    EXPECT_EQ(stored.owner, "editor");
    EXPECT_EQ(stored.record.HasText, protocol::kFalse);
    EXPECT_EQ(stored.record.ShowToAA, protocol::kTrue);
    EXPECT_EQ(stored.record.ShowToCS, protocol::kTrue);
    // A posting cannot choose its lifetime or a restriction: it gets the host's default days and a
    // blank class.
    EXPECT_EQ(stored.record.Days, settings_.defaultDays);
    EXPECT_TRUE(stored.record.ClassOrKey.isBlank());
    // The dot added for sending is gone again, and the text is stored as Windows-1252 with CRLF
    // line ends.
    EXPECT_EQ(storage_->plainText(stored.record.Number),
              protocol::toCp1252(".starts with a dot\r\nGr\xC3\xBC\xC3\x9F"
                                 "e\r\n"));
    const std::string number = std::to_string(stored.record.Number);
    // The reader's session was opened before the posting and still finds the article.
    EXPECT_EQ(blockLines(send(reader, "LISTGROUP quillpost.articles")),
              std::vector<std::string>{number});
}

// What an operator changes holds from the session's next command; a deleted
// account, or a new password, ends it.
TEST_F(NntpSession, AnAccountsChangeHoldsFromTheNextCommand)
{
    // Restricted to a key, so that taking the key away from the account changes what the open
    // session sees.
    const int news = article("News key", [](ArticleRecord& r) {
        r.RestrictByClass = 0;
        r.ClassOrKey = "NEWS";
    });
    Session s = signedIn("editor");
    EXPECT_EQ(code(send(s, "MODE READER")), "200");
    EXPECT_EQ(blockLines(send(s, "LISTGROUP quillpost.articles")),
              std::vector<std::string>{std::to_string(news)});

    // A changed copy of the account: nothing holds until updateAccount has stored it.
    auto changed = *storage_->account("editor");
    changed.editor = false;
    changed.keys.clear();
    ASSERT_TRUE(storage_->updateAccount("editor", changed));
    // The same session, without a new sign-in, now answers as for a reader: 201 instead of 200, no
    // posting and an empty list.
    EXPECT_EQ(code(send(s, "MODE READER")), "201");
    EXPECT_EQ(code(send(s, "POST")), "440");
    EXPECT_TRUE(blockLines(send(s, "LISTGROUP quillpost.articles")).empty());

    Session other = signedIn("reader");
    // The reader loses the session through a new password, the editor through the deletion of the
    // account.
    ASSERT_TRUE(storage_->setPasswordHash("reader", hashPassword("another").value()));
    ASSERT_TRUE(storage_->deleteAccount("editor"));
    for (Session* ended : {&s, &other}) {
        bool closed = false;
        // DATE needs no sign-in, yet it is answered with 400 and the connection closes: the
        // account is looked at before the command is carried out.
        EXPECT_EQ(code(send(*ended, "DATE", &closed)), "400");
        EXPECT_TRUE(closed);
    }
}

TEST_F(NntpSession, BadPostsAreRefusedAndStoreNothing)
{
    settings_.maxPlainTextBytes = 64;
    // One byte more than the limit set above.
    const std::string body(65, 'x');
    // The NUL row gives its length, 3, because the string would otherwise end at the NUL and the
    // row would test a harmless "a".
    const struct {
        const char* what;
        std::vector<std::string> lines;
    } cases[] = {
        {"no subject", {"Newsgroups: quillpost.articles", "", "text"}},
        {"another group", {"Newsgroups: alt.test", "Subject: s", "", "text"}},
        {"malformed header",
         {"Newsgroups: quillpost.articles", "Subject: s", "No colon here", "", "t"}},
        {"NUL in the body",
         {"Newsgroups: quillpost.articles", "Subject: s", "", std::string("a\0b", 3)}},
        {"over the limit", {"Newsgroups: quillpost.articles", "Subject: s", "", body}},
        {"not plain text",
         {"Newsgroups: quillpost.articles", "Subject: s", "Content-Type: text/html", "", "<p>"}},
    };
    Session s = signedIn("editor");
    // One session serves all rows. The refusal comes after the lone dot and not at the offending
    // line, and the next POST is accepted again.
    for (const auto& c : cases) {
        EXPECT_EQ(code(send(s, "POST")), "340") << c.what;
        for (const auto& line : c.lines)
            send(s, line);
        EXPECT_EQ(code(send(s, ".")), "441") << c.what;
    }
    EXPECT_EQ(code(send(s, "POST")), "340");
    // The limit for a line depends on the state: the longer one holds while an article is being
    // received, and the one for commands returns when the posting has ended.
    EXPECT_EQ(s.maxLineLength(), kMaxArticleLine);
    // The line itself is dropped, but it spoils the posting, which is refused as a whole at the
    // dot.
    s.overlongLine();
    EXPECT_EQ(code(send(s, ".")), "441") << "a line over the limit";
    EXPECT_EQ(s.maxLineLength(), kMaxCommandLine);
    EXPECT_TRUE(storage_->articles()->empty());
}

TEST_F(NntpSession, TheTraceKeepsCommandsButNoPasswordOrArticleText)
{
    // Declared before the session, so it is still there when the session is destroyed.
    Trace trace;
    ASSERT_TRUE(trace.open(dir_ / "trace"));
    context_->trace = &trace;
    Session s = signedIn("editor");
    send(s, "GROUP quillpost.articles");
    send(s, "POST");
    // Sent while the posting is open, so these lines are article text and must not show up in the
    // trace.
    for (const char* line :
         {"Newsgroups: quillpost.articles", "Subject: Traced", "", "secret text"})
        send(s, line);
    EXPECT_EQ(code(send(s, ".")), "240");
    // The trace is still open at this point, so what it was given has to be in the file already.
    std::ifstream in(dir_ / "trace");
    std::vector<std::string> commands;
    // Drops the first word of each line and compares what follows it.
    for (std::string line; std::getline(in, line);)
        commands.push_back(line.substr(line.find(' ') + 1));
    // A "-" stands in for the account until the sign-in has succeeded, and the password is
    // replaced by stars. After POST nothing follows: neither the lines of the article nor the dot
    // that ends it.
    EXPECT_EQ(
        commands,
        (std::vector<std::string>{"- NNTP AUTHINFO USER editor", "- NNTP AUTHINFO PASS ****",
                                  "editor NNTP GROUP quillpost.articles", "editor NNTP POST"}));
}
