// Who sees which article: restrictions, expiry, C/S visibility, unread state and
// the two listing streams.
#include "HostTestSupport.h"

using namespace hosttest;
using protocol::ArticleRecord;

namespace {

ArticleRecord restricted(const std::string& topic, bool byClass, const std::string& name)
{
    ArticleRecord r = newArticleRecord(topic);
    r.RestrictByClass = byClass ? protocol::kTrue : 0;
    r.ClassOrKey = name;
    return r;
}

std::vector<int> numbers(const std::vector<protocol::ArticleListEntry>& entries)
{
    std::vector<int> out;
    for (const auto& e : entries)
        out.push_back(e.isAccessDenied() ? 0 : e.Number);
    return out;
}

}  // namespace

class HostVisibility : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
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
                EXPECT_EQ(e.Topic.text(), "Access Denied" + std::string(27, ' '));
            }
        }
        for (int n = 1; n <= 4; ++n) {
            const bool allowed =
                std::find(c.readable.begin(), c.readable.end(), n) != c.readable.end();
            const std::string arg = std::to_string(n);
            EXPECT_EQ(client.replyRecord("sau:articlehead " + arg, 127).size(), allowed ? 127u : 0u)
                << n;
            EXPECT_EQ(client.replyText("sau:articletext " + arg).substr(0, 1) == "\xEC", !allowed)
                << n;
            EXPECT_EQ(client.download("sauf:getarticlertf " + arg).complete, false)
                << "no body stored";
        }
        EXPECT_EQ(client.replyText("sau:anyarticle"), "Yes");
    }
}

TEST_F(HostVisibility, ExpiredAndHiddenArticlesAreNotListed)
{
    auto reader = connect("reader");
    ASSERT_EQ(list(reader).size(), 4u);
    // Changed by another connection while the host serves: the next list sees it.
    rewriteRecord(open_, [](ArticleRecord& r) { r.PostedAt -= 31; });  // 30 days, so expired
    const int permanent = post("editor", newArticleRecord("Permanent"));
    rewriteRecord(permanent, [](ArticleRecord& r) {
        r.Permanent = protocol::kTrue;
        r.PostedAt -= 400;
    });
    ArticleRecord aaOnly = newArticleRecord("A/A only");
    aaOnly.ShowToCS = 0;
    const int hidden = post("editor", aaOnly);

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
    EXPECT_EQ(numbers(list(sysop)), (std::vector<int>{2, 3, 4, permanent}));
}

TEST_F(HostVisibility, UnreadUntilTheHeadIsRead)
{
    auto reader = connect("reader");
    auto before = list(reader);
    ASSERT_EQ(before.size(), 4u);
    EXPECT_NE(before[0].IsNew, 0);
    EXPECT_EQ(before[0].Topic.trimmed(), "For everyone");
    ASSERT_EQ(reader.replyRecord("sau:articlehead 1", 127).size(), 127u);
    EXPECT_EQ(list(reader)[0].IsNew, 0);
    auto editor = connect("editor");
    EXPECT_NE(list(editor)[0].IsNew, 0) << "unread state is per user";
}

TEST_F(HostVisibility, StreamsHonourTheLimitAndTheRights)
{
    auto reader = connect("reader");
    EXPECT_EQ(list(reader, "sau:article 000000000", 2).size(), 2u);
    EXPECT_TRUE(list(reader, "sau:article 1").empty());

    const int editors = post("editor", restricted("Editor's, by class", true, "STAFF"));
    auto editor = connect("editor");
    EXPECT_EQ(numbers(list(editor, "sau:dmarticle 000000000")), std::vector<int>{editors});
    EXPECT_TRUE(list(reader, "sau:dmarticle 000000000").empty());
    auto sysop = connect("sysop");
    EXPECT_EQ(list(sysop, "sau:dmarticle 000000000").size(), 5u);
}
