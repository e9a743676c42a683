// SPDX-License-Identifier: GPL-3.0-or-later
// Lines from a newsreader, as arbitrary bytes, through the NNTP session on a real
// host database, as its unit tests drive it: whatever comes, every reply is whole
// (a status line with a reply code, and a block ended by its dot line), and a
// session never reads an article its account may not see.
#include "host/net/LoginGuard.h"
#include "host/net/Passwords.h"
#include "host/nntp/NntpSession.h"
#include "host/service/ArticleService.h"
#include "host/storage/AttachmentStore.h"
#include "host/storage/SqliteStorage.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace host;

namespace {

constexpr const char* kPassword = "fuzz";
constexpr std::size_t kMaxLines = 64;  // per input, so each run stays short

[[noreturn]] void fault()
{
    std::abort();
}

// One database for every input: three roles and articles each sees differently.
struct Board {
    Board()
    {
        std::string pattern = (fs::temp_directory_path() / "fuzz-nntp-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            fault();
        dir = pattern;
        storage = SqliteStorage::open(dir / "quillpost.db", true);
        attachments = std::make_unique<AttachmentStore>(dir / "attachments");
        service = std::make_unique<ArticleService>(*storage, *attachments, settings);
        const std::string hash = hashPassword(kPassword).value();
        storage->addClass("STAFF");
        storage->addClass("GUESTS");
        storage->addKey("NEWS");
        storage->addAccount({"sysop", hash, true, true, "STAFF", {}, {}});
        storage->addAccount({"editor", hash, true, false, "GUESTS", {"NEWS"}, {}});
        storage->addAccount({"reader", hash, false, false, "GUESTS", {}, {}});
        add("For everyone", "", true, "..dotted line, then a long one " + std::string(1500, 'w'));
        staffOnly = add("Staff only", "STAFF", true, "s");
        add("News key", "NEWS", false,
            "Gr\xC3\xBC\xC3\x9F"
            "e, 5 \xE2\x82\xAC");
        for (const auto& article : *storage->articles())
            seeded.insert(article.record.Number);
    }
    ~Board() { fs::remove_all(dir); }

    // Posts the article as the sysop's newsreader would, then restricts it.
    ArticleNumber add(const std::string& topic, const std::string& restriction, bool byClass,
                      const std::string& utf8Text)
    {
        LoginGuard logins;
        nntp::SessionContext context{*storage, *service, settings, identity(), logins};
        nntp::Session session(context, {"127.0.0.1", true, false, false});
        session.line("AUTHINFO USER sysop");
        if (session.line("AUTHINFO PASS " + std::string(kPassword)).passwordCheck)
            session.passwordChecked(true);
        for (const std::string& line : std::vector<std::string>{
                 "POST", "Newsgroups: quillpost.articles", "Subject: " + topic, "", utf8Text})
            session.line(line);
        if (session.line(".").data.rfind("240", 0) != 0)
            fault();
        auto record = storage->articles()->back().record;
        record.RestrictByClass = byClass ? protocol::kTrue : protocol::kFalse;
        record.ClassOrKey = restriction;
        storage->updateRecord(record);
        return record.Number;
    }

    static nntp::Identity identity()
    {
        return {"quillpost.articles", "board.example", "abc.quillpost"};
    }

    // What an input posted goes, so that every input meets the same board.
    void reset()
    {
        for (const auto& article : *storage->articles())
            if (!seeded.count(article.record.Number))
                storage->deleteArticle(article.record.Number);
    }

    fs::path dir;
    HostSettings settings;
    std::unique_ptr<SqliteStorage> storage;
    std::unique_ptr<AttachmentStore> attachments;
    std::unique_ptr<ArticleService> service;
    std::set<ArticleNumber> seeded;
    ArticleNumber staffOnly = 0;
};

std::string lowered(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The account a line signed in, in lower case: "AUTHINFO USER name" remembered
// until the 281 that follows its PASS.
std::optional<std::string> signInOf(std::string_view line, const std::string& reply,
                                    std::string& pendingUser)
{
    const std::string lower = lowered(line);
    if (lower.rfind("authinfo user ", 0) == 0 && reply.rfind("381", 0) == 0)
        pendingUser = lower.substr(14);
    if (reply.rfind("281", 0) == 0)
        return pendingUser;
    return std::nullopt;
}

// The reply carries the article: its text, headers or overview, by number or id.
bool showsArticle(const std::string& reply, ArticleNumber number)
{
    const std::string n = std::to_string(number);
    const std::string status = reply.substr(0, reply.find("\r\n"));
    for (const char* code : {"220 ", "221 ", "222 ", "223 "})
        if (status.rfind(code, 0) == 0 &&
            (status.rfind(std::string(code) + n + " ", 0) == 0 ||
             status.find(" <" + n + ".") != std::string::npos))
            return true;
    return (reply.rfind("224", 0) == 0 && reply.find("\r\n" + n + "\t") != std::string::npos) ||
        ((reply.rfind("225", 0) == 0 || reply.rfind("221", 0) == 0) &&
         reply.find("\r\n" + n + " ") != std::string::npos);
}

// A reply is one status line ("NNN text"), and a block after the codes that carry
// one ends in a line of a single dot.
void checkReply(const std::string& data)
{
    if (data.empty())
        return;
    if (data.size() < 5 || data.compare(data.size() - 2, 2, "\r\n") != 0 || data[0] < '1' ||
        data[0] > '5' || !std::isdigit(static_cast<unsigned char>(data[1])) ||
        !std::isdigit(static_cast<unsigned char>(data[2])))
        fault();
    const std::string code = data.substr(0, 3);
    static const std::set<std::string> kBlocks = {"100", "101", "211", "215", "220", "221",
                                                  "222", "224", "225", "230", "231"};
    const bool block =
        kBlocks.count(code) && (code != "211" || data.find("list follows") != std::string::npos);
    if (block && (data.size() < 3 || data.compare(data.size() - 3, 3, ".\r\n") != 0))
        fault();
    if (!block && data.find("\r\n") + 2 != data.size())
        fault();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Board board;
    if (size == 0)
        return 0;
    // The first byte chooses the connection and whether anonymous reading is allowed.
    const std::uint8_t flags = data[0];
    board.settings.nntp.anonymousReading = (flags & 1) != 0;
    nntp::Transport transport{"127.0.0.1", (flags & 2) == 0, (flags & 4) != 0, true};
    LoginGuard logins;
    nntp::SessionContext context{*board.storage, *board.service, board.settings, Board::identity(),
                                 logins};
    nntp::Session session(context, transport);
    checkReply(session.greeting().data);
    std::string pendingUser;
    std::string signedInAs;

    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (std::size_t count = 0; !input.empty() && count < kMaxLines; ++count) {
        const auto end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        auto out =
            line.size() + 2 > session.maxLineLength() ? session.overlongLine() : session.line(line);
        if (out.waitForChecks)  // nothing runs ahead of it here
            out = session.signInAgain();
        if (out.waitForChecks)
            out = session.checksBusy();
        if (const auto& check = out.passwordCheck) {  // Argon2 stands aside: the password is known
            const bool matches = check->password == kPassword;
            logins.ended(check->account, check->source, matches && check->forAccount);
            out = session.passwordChecked(matches);
        }
        checkReply(out.data);
        if (out.startTls)
            session.tlsStarted();
        signedInAs = signInOf(line, out.data, pendingUser).value_or(signedInAs);
        if (signedInAs != "sysop" && showsArticle(out.data, board.staffOnly))
            fault();
        if (out.close)
            break;
    }
    board.storage->flushReads();
    board.reset();
    return 0;
}
