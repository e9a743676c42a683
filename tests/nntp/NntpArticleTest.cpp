// What newsreaders send in a posting, as the host reads it: encoded header words,
// transfer encodings and charsets of the body; and the message-ids it makes.
#include "host/nntp/NntpArticle.h"

#include <gtest/gtest.h>

using namespace host::nntp;

namespace {

// In order: the group a posting must name, the host's name, and the part after the @ in its
// message-ids.
const Identity kIdentity{"quillpost.articles", "board.example", "abc.quillpost"};

}  // namespace

TEST(NntpArticle, HeaderWordsDecodeToUtf8)
{
    // A blank between two encoded words is dropped, so the one in the ISO-8859-1 case comes from
    // the underscore. A blank before plain text stays, as in the case with "Bern". The literals
    // are split before "e" because a hex escape would take that letter as a further digit.
    const struct {
        const char* value;
        const char* text;
    } cases[] = {
        {"plain subject", "plain subject"},
        {"=?UTF-8?B?R3LDvMOfZQ==?=",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"=?utf-8?q?Gr=C3=BC=C3=9Fe_aus?= Bern",
         "Gr\xC3\xBC\xC3\x9F"
         "e aus Bern"},
        {"=?ISO-8859-1?Q?caf=E9?= =?ISO-8859-1?Q?_cr=E8me?=", "caf\xC3\xA9 cr\xC3\xA8me"},
        {"=?KOI8-R?B?8NLJ18XU?=", "=?KOI8-R?B?8NLJ18XU?="},  // unknown charset: as it came
        {"raw caf\xE9", "raw caf\xC3\xA9"},  // 8-bit that is not UTF-8: Latin
        {"=?UTF-8?B?broken", "=?UTF-8?B?broken"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeHeaderText(c.value), c.text) << c.value;
    // A long text becomes several words; the euro sign straddles the first cut.
    const std::string longText = std::string(44, 'x') + "\xE2\x82\xAC end";
    // The 44 letters put the euro sign's three bytes at 45 to 47, so the pieces must be joined
    // again without damaging the character.
    const std::string encoded = encodeHeaderText(longText);
    EXPECT_NE(encoded.find("?= =?UTF-8?B?"), std::string::npos) << encoded;
    EXPECT_EQ(decodeHeaderText(encoded), longText);
}

TEST(NntpArticle, PostedBodiesAreDecodedByTheirHeaders)
{
    // In the base64 case the line break comes from the encoded bytes: "DQpuZXh0" is CR LF and
    // "next". The end of the input line itself adds none. The soft break of quoted-printable
    // likewise joins its two lines.
    const struct {
        const char* what;
        std::vector<std::string> headers;
        std::vector<std::string> body;
        std::string text;
    } cases[] = {
        {"8bit UTF-8", {}, {"sch\xC3\xB6n", "", "end"}, "sch\xC3\xB6n\r\n\r\nend\r\n"},
        {"quoted-printable",
         {"Content-Type: text/plain; charset=\"utf-8\"",
          "Content-Transfer-Encoding: quoted-printable"},
         {"sch=C3=B6n and a soft=", " break"},
         "sch\xC3\xB6n and a soft break\r\n"},
        {"base64",
         {"Content-Transfer-Encoding: base64"},
         {"c2Now7Zu", "DQpuZXh0"},
         "sch\xC3\xB6n\r\nnext\r\n"},
        {"Latin-1",
         {"Content-Type: text/plain; charset=ISO-8859-1"},
         {"sch\xF6n"},
         "sch\xC3\xB6n\r\n"},
        {"folded subject header", {" continued"}, {"x"}, "x\r\n"},
    };
    for (const auto& c : cases) {
        // Naming the host's group among others is enough. Subject stands last, so that the folded
        // case, whose line starts with a blank, continues it.
        std::vector<std::string> lines = {"Newsgroups: other.group, quillpost.articles",
                                          "Subject: Topic"};
        lines.insert(lines.end(), c.headers.begin(), c.headers.end());
        // The empty line ends the headers.
        lines.emplace_back();
        lines.insert(lines.end(), c.body.begin(), c.body.end());
        const auto parsed = parsePostedArticle(lines, kIdentity);
        ASSERT_TRUE(parsed.article) << c.what << ": " << parsed.refusal;
        EXPECT_EQ(parsed.article->body, c.text) << c.what;
    }
    const auto folded = parsePostedArticle(
        {"Newsgroups: quillpost.articles", "Subject: one", "\ttwo", ""}, kIdentity);
    ASSERT_TRUE(folded.article);
    EXPECT_EQ(folded.article->subject, "one two") << "a folded header is one line";
}

TEST(NntpArticle, MessageIdsNameNumberAndPostingTimeOfThisHost)
{
    host::StoredArticle article;
    article.record.Number = 42;
    // The half day checks that the time of day survives the way through the message-id.
    article.record.PostedAt = 46000.5;
    const std::string id = messageId(article, kIdentity);
    const auto parts = parseMessageId(id, kIdentity);
    ASSERT_TRUE(parts) << id;
    EXPECT_EQ(parts->number, 42);
    EXPECT_EQ(parts->postedAt, postingTime(46000.5));
    // These fail for another host, a number that is not numeric, missing angle brackets, number 0
    // and a missing time part.
    for (const std::string other :
         {"<42.1@other.host>", "<x.1@abc.quillpost>", "42.1@abc.quillpost", "<0.1@abc.quillpost>",
          "<42@abc.quillpost>"})
        EXPECT_FALSE(parseMessageId(other, kIdentity)) << other;
}
