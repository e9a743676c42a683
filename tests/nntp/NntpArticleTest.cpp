// SPDX-License-Identifier: GPL-3.0-or-later
// What newsreaders send in a posting, as the host reads it: encoded header words,
// transfer encodings and charsets of the body; and the message-ids it makes.
#include "host/nntp/NntpArticle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using namespace host::nntp;

namespace {

// The first string is the group a posting must name, and the last is the part after "@" in the
// message-ids of this host.
const Identity kIdentity{"quillpost.articles", "board.example", "abc.quillpost"};

}  // namespace

TEST(NntpArticle, HeaderWordsDecodeToUtf8)
{
    // Expected texts are UTF-8 bytes. Literals are split after \x9F because a following "e" would
    // be read as one more hex digit. Between two adjacent encoded words the blank is dropped, so
    // the one in "café crème" comes from the underscore that starts the second word.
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
        {"=?KOI8-R?B?8NLJ18XU?=", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"=?ISO-8859-15?Q?5_=A4,_=A6koda_=BDuvre?=", "5 \xE2\x82\xAC, \xC5\xA0koda \xC5\x93uvre"},
        {"=?X-UNHEARD-OF?B?8NLJ18XU?=", "=?X-UNHEARD-OF?B?8NLJ18XU?="},  // unknown: as it came
        {"=?UTF-8//TRANSLIT?B?eA==?=", "=?UTF-8//TRANSLIT?B?eA==?="},
        {"raw caf\xE9", "raw caf\xC3\xA9"},  // 8-bit that is not UTF-8: Latin
        {"=?UTF-8?B?broken", "=?UTF-8?B?broken"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeHeaderText(c.value), c.text) << c.value;
    // A long text becomes several words; the euro sign straddles the first cut.
    const std::string longText = std::string(44, 'x') + "\xE2\x82\xAC end";
    // 45 bytes make 60 Base64 characters, 72 with the frame around them, which fits the 75 that
    // RFC 2047 allows for a word; three bytes more would not. A plain cut at 45 bytes would fall
    // after the first byte of the euro sign.
    const std::string encoded = encodeHeaderText(longText);
    // The end of one word followed by the start of the next proves that the text was split, so the
    // round trip below covers the join.
    EXPECT_NE(encoded.find("?= =?UTF-8?B?"), std::string::npos) << encoded;
    EXPECT_EQ(decodeHeaderText(encoded), longText);
}

TEST(NntpArticle, PostedBodiesAreDecodedByTheirHeaders)
{
    // The expected text ends each line with CRLF, also where the body had none. In the Base64 row
    // the two lines are decoded as one stream: the second starts with the CR and LF that end
    // "schön". The ISO-2022-JP row switches character sets by escape sequences, so its bytes make
    // sense only when read in order.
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
        {"ISO-8859-15, tin's default",
         {"Content-Type: text/plain; charset=ISO-8859-15", "Content-Transfer-Encoding: 8bit"},
         {"5 \xA4, \xA6koda \xBDuvre"},
         "5 \xE2\x82\xAC, \xC5\xA0koda \xC5\x93uvre\r\n"},
        {"KOI8-R",
         {"Content-Type: text/plain; charset=koi8-r"},
         {"\xF0\xD2\xC9"},
         "\xD0\x9F\xD1\x80\xD0\xB8\r\n"},
        {"ISO-2022-JP, a stateful charset",
         {"Content-Type: text/plain; charset=iso-2022-jp"},
         {"\x1B$B$3$s\x1B(B!"},
         "\xE3\x81\x93\xE3\x82\x93!\r\n"},
        {"folded subject header", {" continued"}, {"x"}, "x\r\n"},
    };
    for (const auto& c : cases) {
        // The group stands second in its list, so the parser has to look through the whole header.
        // Subject comes last because the row with a folded header adds " continued" directly below
        // it.
        std::vector<std::string> lines = {"Newsgroups: other.group, quillpost.articles",
                                          "Subject: Topic"};
        lines.insert(lines.end(), c.headers.begin(), c.headers.end());
        // The empty line ends the headers; what follows is body.
        lines.emplace_back();
        lines.insert(lines.end(), c.body.begin(), c.body.end());
        const auto parsed = parsePostedArticle(lines, kIdentity);
        // Ends the test here, since the next line reads through the article.
        ASSERT_TRUE(parsed.article) << c.what << ": " << parsed.refusal;
        EXPECT_EQ(parsed.article->body, c.text) << c.what;
    }
    // A charset the host cannot decode is refused, not guessed.
    const struct {
        // "//TRANSLIT" is an iconv option and not part of a charset name, so it is refused
        // although plain utf-8 is accepted. In the last row the charset is known but the text is
        // not: 0x82 starts a two-byte character whose second byte never comes.
        const char* charset;
        std::string body;
        const char* refusal;
    } refused[] = {
        {"x-unheard-of", "text", "Unsupported charset x-unheard-of"},
        {"utf-8//TRANSLIT", "text", "Unsupported charset utf-8//TRANSLIT"},
        {"shift_jis", "\x82", "The text is not valid shift_jis"},
    };
    for (const auto& r : refused) {
        const auto parsed = parsePostedArticle(
            {"Newsgroups: quillpost.articles", "Subject: s",
             std::string("Content-Type: text/plain; charset=") + r.charset, "", r.body},
            kIdentity);
        EXPECT_FALSE(parsed.article) << r.charset;
        EXPECT_EQ(parsed.refusal, r.refusal) << r.charset;
    }
    // The line break and the tab that folds the header become a single blank. The lines end at the
    // empty one, so a posting without any body is accepted as well.
    const auto folded = parsePostedArticle(
        {"Newsgroups: quillpost.articles", "Subject: one", "\ttwo", ""}, kIdentity);
    ASSERT_TRUE(folded.article);
    EXPECT_EQ(folded.article->subject, "one two") << "a folded header is one line";
}

TEST(NntpArticle, MessageIdsNameNumberAndPostingTimeOfThisHost)
{
    // PostedAt counts days, with the time of day as the fraction: 46000.5 is noon on 9 December
    // 2025.
    host::StoredArticle article;
    article.record.Number = 42;
    article.record.PostedAt = 46000.5;
    const std::string id = messageId(article, kIdentity);
    const auto parts = parseMessageId(id, kIdentity);
    ASSERT_TRUE(parts) << id;
    EXPECT_EQ(parts->number, 42);
    EXPECT_EQ(parts->postedAt, postingTime(46000.5));
    // Each id fails for its own reason: another host's domain, a number that is not one, no angle
    // brackets, the number 0, and no posting time.
    for (const std::string other :
         {"<42.1@other.host>", "<x.1@abc.quillpost>", "42.1@abc.quillpost", "<0.1@abc.quillpost>",
          "<42@abc.quillpost>"})
        EXPECT_FALSE(parseMessageId(other, kIdentity)) << other;
}

// The posting time and Date of an article are what the C library makes of the local
// zone, also on the days its clocks change, in zones of half-hour offsets and
// changes, and after the zone has been set again.
TEST(NntpArticle, PostingTimesAndDatesFollowTheZoneOnEveryDay)
{
    // The value is copied at once, because the setenv calls below may change what getenv's pointer
    // shows.
    const char* was = std::getenv("TZ");
    const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
    for (const char* zone :
         {"UTC", "Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe", "America/Havana"}) {
        setenv("TZ", zone, 1);
        // Makes the C library take up the new TZ before the first conversion.
        tzset();
        // Some 9,000 moments over 13 months, at steps of 59 minutes 2 seconds:
        // every hour of every change of the clocks in 2026, at changing minutes.
        for (double day = 46000.0; day < 46400.0; day += 0.041) {
            std::tm tm{};
            // 25569 is the day number of 1 January 1970, so day 46000 becomes 20431 days, or
            // 1765238400 seconds. These are wall clock seconds, not a moment yet: gmtime_r merely
            // splits them into fields, and mktime then reads the fields as local time.
            const auto wall = static_cast<std::time_t>(std::llround((day - 25569) * 86400.0));
            gmtime_r(&wall, &tm);
            // Lets mktime find out whether summer time holds. The 0 that gmtime_r leaves would
            // claim standard time and put summer moments an hour off.
            tm.tm_isdst = -1;
            const std::time_t expected = std::mktime(&tm);
            const std::time_t moment = postingTime(day);
            ASSERT_EQ(moment, expected) << zone << " day " << day;
            std::tm local{};
            localtime_r(&moment, &local);
            char date[64];
            std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S %z", &local);
            ASSERT_EQ(rfc5322Date(moment), date) << zone << " day " << day;
        }
    }
    // An unset TZ and an empty one are different, so the variable is removed if there was none
    // before.
    if (saved)
        setenv("TZ", saved->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(NntpArticle, LinesOverTheMessageLimitGoAsQuotedPrintableAndReadBackWhole)
{
    host::StoredArticle article;
    article.record.Number = 7;
    article.record.PostedAt = 46000.5;
    article.record.Topic = "Long";
    // Windows-1252 as stored: "Grüße = 5 €" and a word with no blank to break at.
    const std::string word(1495, 'w');
    // The limit is 998 octets in a line, without its CRLF: exactly 998 still goes as 8bit. The
    // literal splits keep "e" out of the hex escapes, as above.
    const struct {
        const char* what;
        std::string stored;
        const char* encoding;
    } cases[] = {
        {"short lines stay as they are",
         "Gr\xFC\xDF"
         "e\r\nsecond line \r\n",
         "8bit"},
        {"one word over the limit", word + "\r\n", "quoted-printable"},
        {"a long line of text and marks",
         "Gr\xFC\xDF"
         "e = 5 \x80 " +
             std::string(1000, 'x') + " trailing blank \r\n.dot\r\n",
         "quoted-printable"},
        {"998 octets fit", std::string(998, 'y') + "\r\n", "8bit"},
        {"a paragraph of words",
         [] {
             // 43 times "a " and 257 times "word " make one line of 1371 characters, over the
             // limit. The uneven words let the breaks fall at different places.
             std::string words;
             for (int i = 0; i < 300; ++i)
                 words += i % 7 ? "word " : "a ";
             return words + "\r\n";
         }(),
         "quoted-printable"},
    };
    for (const auto& c : cases) {
        const auto f = formatArticle(article, c.stored, kIdentity);
        EXPECT_EQ(headerValue(f, "Content-Transfer-Encoding"), c.encoding) << c.what;
        std::size_t bytes = 0;
        // 76 is the longest line that quoted-printable allows.
        const std::size_t limit = std::string(c.encoding) == "8bit" ? 998 : 76;
        for (const auto& line : f.body) {
            EXPECT_LE(line.size(), limit) << c.what;
            // The two octets are the CRLF that ends each line when it is sent.
            bytes += line.size() + 2;
        }
        // Lines and Bytes count what is sent.
        EXPECT_EQ(headerValue(f, "Lines"), std::to_string(f.body.size())) << c.what;
        // The metadata name with a colon has to give the same value as the header.
        EXPECT_EQ(headerValue(f, ":lines"), std::to_string(f.body.size())) << c.what;
        EXPECT_EQ(headerValue(f, "Bytes"), std::to_string(bytes)) << c.what;
        // A reader decoding it as MIME says gets the text back.
        std::vector<std::string> sent = f.headers;
        // Headers, an empty line and the body make up a posting again, so the parser can serve as
        // the reader of what was formatted.
        sent.emplace_back();
        sent.insert(sent.end(), f.body.begin(), f.body.end());
        const auto read = parsePostedArticle(sent, kIdentity);
        ASSERT_TRUE(read.article) << c.what << ": " << read.refusal;
        // The stored text is Windows-1252 and the parsed body is UTF-8; bodyLines supplies the
        // lines without their ends, so CRLF is added here.
        std::string expected;
        for (const auto& line : bodyLines(c.stored))
            expected += line + "\r\n";
        EXPECT_EQ(read.article->body, expected) << c.what;
    }
}
