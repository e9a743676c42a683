// SPDX-License-Identifier: GPL-3.0-or-later
// Who sees which article: restrictions, expiry, C/S visibility, unread state and
// the two listing streams.
#include "HostTestSupport.h"

#include <functional>

using namespace hosttest;
using protocol::ArticleRecord;

namespace {

// The flag decides how the name is read: restricted("Members", true, "MEMBERS") asks for the class
// MEMBERS, restricted("News", false, "NEWS") for the key NEWS.
ArticleRecord restricted(const std::string& topic, bool byClass, const std::string& name)
{
    ArticleRecord r = newArticleRecord(topic);
    r.RestrictByClass = byClass ? protocol::kTrue : 0;
    r.ClassOrKey = name;
    return r;
}

// Turns a listing into numbers that can be compared, with 0 for each refusal record. Positions are
// kept, so a guest's list of four articles of which only the first is open gives {1, 0, 0, 0}.
// Real articles count from 1, so 0 is never ambiguous.
std::vector<int> numbers(const std::vector<protocol::ArticleListEntry>& entries)
{
    std::vector<int> out;
    for (const auto& e : entries)
        out.push_back(e.isAccessDenied() ? 0 : e.Number);
    return out;
}

}  // namespace

// Four articles, one open and three restricted by class or key, are the common ground of all tests
// here.
class HostVisibility : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // The order fixes the numbers 1 to 4, which the tables below write out. All four are
        // posted by sysop, so no other account sees one of them merely as its author.
        open_ = post("sysop", newArticleRecord("For everyone"));
        membersOnly_ = post("sysop", restricted("Members", true, "MEMBERS"));
        newsKey_ = post("sysop", restricted("News", false, "NEWS"));
        boardKey_ = post("sysop", restricted("Board", false, "BOARD"));
    }
    int open_ = 0, membersOnly_ = 0, newsKey_ = 0, boardKey_ = 0;
};

TEST_F(HostVisibility, RestrictionsDecideTheStreamAndReads)
{
    struct Case {
        const char* account;
        std::vector<int> listed;  // 0 = the refusal record
        std::vector<int> readable;
    };
    // A restricted article still takes a place in the listing, as a refusal record. Sysop holds no
    // special entry here: it reads everything, whatever the class or key.
    const Case cases[] = {
        {"sysop", {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"editor", {1, 2, 3, 0}, {1, 2, 3}},  // class MEMBERS, key NEWS
        {"reader", {1, 0, 3, 0}, {1, 3}},  // class GUESTS, key NEWS
        {"guest", {1, 0, 0, 0}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        auto client = connect(c.account);
        const auto entries = list(client);
        EXPECT_EQ(numbers(entries), c.listed);
        for (const auto& e : entries) {
            if (e.isAccessDenied()) {
                // 13 letters and 27 spaces fill a topic of 40 characters; the real topic must not
                // show through.
                EXPECT_EQ(e.Topic.text(), "Access Denied" + std::string(27, ' '));
            }
        }
        for (int n = 1; n <= 4; ++n) {
            const bool allowed =
                std::find(c.readable.begin(), c.readable.end(), n) != c.readable.end();
            const std::string arg = std::to_string(n);
            // A granted record is 127 bytes long, a refused one empty. For the text, a reply that
            // starts with the byte EC is a refusal.
            EXPECT_EQ(client.replyRecord("sau:articlehead " + arg, 127).size(), allowed ? 127u : 0u)
                << n;
            EXPECT_EQ(client.replyText("sau:articletext " + arg).substr(0, 1) == "\xEC", !allowed)
                << n;
            // Expected to fail for every account, even where the article is readable, since no
            // rich text was uploaded.
            EXPECT_EQ(client.download("sauf:getarticlertf " + arg).complete, false)
                << "no body stored";
        }
        // Yes even for guest, who can read article 1.
        EXPECT_EQ(client.replyText("sau:anyarticle"), "Yes");
    }
}

TEST_F(HostVisibility, ExpiredAndHiddenArticlesAreNotListed)
{
    auto reader = connect("reader");
    // Counts refusal records too: the reader's list is {1, 0, 3, 0}.
    ASSERT_EQ(list(reader).size(), 4u);
    // Changed by another connection while the host serves: the next list sees it.
    rewriteRecord(open_, [](ArticleRecord& r) { r.PostedAt -= 31; });  // 30 days, so expired
    const int permanent = post("editor", newArticleRecord("Permanent"));
    // Far older than the 31 days that expired the first article, yet it stays listed because it is
    // marked permanent.
    rewriteRecord(permanent, [](ArticleRecord& r) {
        r.Permanent = protocol::kTrue;
        r.PostedAt -= 400;
    });
    ArticleRecord aaOnly = newArticleRecord("A/A only");
    aaOnly.ShowToCS = 0;
    const int hidden = post("editor", aaOnly);

    // The expired and the hidden article are left out altogether, while 2 and 4, which the reader
    // has no right to, still appear as refusals.
    EXPECT_EQ(numbers(list(reader)), (std::vector<int>{0, 3, 0, permanent}));
    EXPECT_TRUE(reader.replyRecord("sau:articlehead " + std::to_string(open_), 127).empty());
    EXPECT_EQ(reader.replyText("sau:articletext " + std::to_string(hidden)),
              "\xEC"
              "No such article");

    // Their authors can still open them for modification, and sysops can.
    auto editor = connect("editor");
    EXPECT_EQ(editor.replyRecord("sau:articlehead " + std::to_string(hidden), 127).size(), 127u);
    auto sysop = connect("sysop");
    EXPECT_EQ(sysop.replyRecord("sau:articlehead " + std::to_string(open_), 127).size(), 127u);
    // Being able to open them does not bring them back into the list: sysop's listing leaves out
    // both as well.
    EXPECT_EQ(numbers(list(sysop)), (std::vector<int>{2, 3, 4, permanent}));
}

// Read once the body has gone out: a record fetched alone, or a body that fails
// to arrive, leaves the article unread.
TEST_F(HostVisibility, ReadOnceTheBodyHasBeenSent)
{
    auto sysop = connect("sysop");
    const std::string rtf = "{\\rtf1 body\\par}";
    // Stored on the NEWS article because reader holds that key and can fetch it; the open article
    // stays without rich text for the second case.
    ASSERT_EQ(sysop.uploadFile("sauf:articlertf " + std::to_string(newsKey_), bytesOf(rtf)),
              "Upload successful");
    // Reads the flag from a fresh listing, which itself leaves the article unread. An article that
    // is not listed fails the test, so the false returned then cannot pass for "read".
    const auto isNew = [&](host::BlockingClient& client, int number) {
        for (const auto& e : list(client))
            if (e.Number == number)
                return e.IsNew != 0;
        ADD_FAILURE() << number << " not listed";
        return false;
    };
    struct Case {
        const char* what;
        int article;
        std::function<void(host::BlockingClient&, const std::string&)> fetch;
        bool staysNew;
    };
    // The first three cases share one article and one reader, so the one that marks it read must
    // come after the two that leave it unread. The rich text case needs an article of its own,
    // still unread.
    const Case cases[] = {
        {"the record alone", open_,
         [](auto& c, const auto& n) { c.replyRecord("sau:articlehead " + n, 127); }, true},
        {"a rich text that is not there", open_,
         [](auto& c, const auto& n) {
             c.replyRecord("sau:articlehead " + n, 127);
             EXPECT_FALSE(c.download("sauf:getarticlertf " + n).complete);
         },
         true},
        {"the plain text", open_,
         [](auto& c, const auto& n) {
             c.replyRecord("sau:articlehead " + n, 127);
             c.replyText("sau:articletext " + n);
         },
         false},
        {"the rich text", newsKey_,
         [](auto& c, const auto& n) {
             c.replyRecord("sau:articlehead " + n, 127);
             EXPECT_TRUE(c.download("sauf:getarticlertf " + n).complete);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new connection each round: the unread state belongs to the account and outlasts the
        // connection.
        auto reader = connect("reader");
        ASSERT_TRUE(isNew(reader, c.article));
        c.fetch(reader, std::to_string(c.article));
        EXPECT_EQ(isNew(reader, c.article), c.staysNew);
    }
    auto editor = connect("editor");
    EXPECT_TRUE(isNew(editor, open_)) << "unread state is per user";
    const int own = post("editor", newArticleRecord("Editor's own"));
    EXPECT_FALSE(isNew(editor, own)) << "an author has read his own article";
    EXPECT_TRUE(isNew(sysop, own));
}

TEST_F(HostVisibility, StreamsHonourTheLimitAndTheRights)
{
    // Refusal records do not count: the limit is of articles the user may read.
    struct Case {
        const char* account;
        std::uint32_t limit;
        std::vector<int> listed;
    };
    // With limit 2 the reader's stream ends at article 3, the second readable one, so the refusal
    // for 4 is not sent. A guest can read only one article, never reaches 2, and gets the stream
    // to its end.
    const Case cases[] = {
        {"reader", 1, {1}},
        {"reader", 2, {1, 0, 3}},
        {"guest", 1, {1}},
        {"guest", 2, {1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.account) + " " + std::to_string(c.limit));
        auto client = connect(c.account);
        EXPECT_EQ(numbers(list(client, "sau:article 000000000", c.limit)), c.listed);
    }
    auto reader = connect("reader");
    EXPECT_TRUE(list(reader, "sau:article 1").empty());

    // The editor posts this fifth article himself. The sau:dmarticle stream then gives him only
    // that one, although he can read 1 to 3 as well; reader gets nothing and sysop all five.
    const int editors = post("editor", restricted("Editor's, by class", true, "STAFF"));
    auto editor = connect("editor");
    EXPECT_EQ(numbers(list(editor, "sau:dmarticle 000000000")), std::vector<int>{editors});
    EXPECT_TRUE(list(reader, "sau:dmarticle 000000000").empty());
    auto sysop = connect("sysop");
    EXPECT_EQ(list(sysop, "sau:dmarticle 000000000").size(), 5u);
}

TEST_F(HostVisibility, FindArticleStreamsWhatEachMayReadMarkedUnreadTillRead)
{
    struct Case {
        const char* account;
        std::vector<int> found;  // of the four topics, each looked for alone
    };
    const Case cases[] = {
        {"sysop", {1, 2, 3, 4}},
        {"editor", {1, 2, 3}},
        {"reader", {1, 3}},
        {"guest", {1}},
    };
    const char* topics[] = {"everyone", "members", "news", "board"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        auto client = connect(c.account);
        std::vector<int> found;
        // Each topic matches one article, so the numbers come out in article order. Unlike the
        // listing, a search sends no refusal record: an article the account may not read is simply
        // missing.
        for (const char* topic : topics)
            for (const auto& e : list(client, std::string("sau:findarticle 7 ") + topic))
                found.push_back(e.Number);
        EXPECT_EQ(found, c.found);
    }
    auto reader = connect("reader");
    // EVERY finds "For everyone", so case is ignored and part of a word is enough. Indexing with
    // [0] relies on that match; an empty list would be undefined behaviour.
    auto isNew = [&] { return list(reader, "sau:findarticle 1 EVERY")[0].IsNew; };
    EXPECT_NE(isNew(), 0);
    reader.replyText("sau:articletext " + std::to_string(open_));
    EXPECT_EQ(isNew(), 0);
    // Words found only in the text, and the stream's limit.
    auto sysop = connect("sysop");
    // Three articles get the word, one more than the limit of 2 used below, so the limit is what
    // cuts the result.
    for (const int number : {open_, newsKey_, boardKey_})
        ASSERT_EQ(
            sysop.dataText("sau:newarticletext " + std::to_string(number), "The text of it \xEC"),
            "Text received");
    // The number selects where to look: 3 leaves the text out and finds nothing, 4 searches it.
    EXPECT_EQ(list(sysop, "sau:findarticle 3 text").size(), 0u);
    EXPECT_EQ(numbers(list(sysop, "sau:findarticle 4 text", 2)).size(), 2u);
    // What is no search answers with an empty stream.
    for (const char* command : {"sau:findarticle 0 news", "sau:findarticle 8 news",
                                "sau:findarticle 7", "sau:findarticle 7 ", "sau:findarticle 7 !?",
                                "sau:findarticle news", "sau:findarticle 7 a b c d e f g h news"})
        EXPECT_TRUE(list(sysop, command).empty()) << command;
}
