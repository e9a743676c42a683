// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/Records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace protocol;

namespace {

// Sets one field to a value whose encoding differs from the default record's in
// every byte of the field, then checks that exactly those bytes changed.
template <class Record>
struct FieldCase {
    const char* field;
    // Byte position in the encoded record. In each table below it is the previous row's offset
    // plus its size, so a new field shifts every row after it.
    std::size_t offset;
    std::size_t size;
    // Must change this one field only, and no byte of its encoding may match the default's, or the
    // comparison fails even though the layout is right.
    std::function<void(Record&)> set;
};

// Encodes a default record and one altered by the case's setter, then compares them byte by byte.
// A field that is misplaced, too short or too long shows up as a wrong byte, inside or outside the
// expected range.
template <class Record>
void expectLayout(const FieldCase<Record>& c)
{
    SCOPED_TRACE(c.field);
    const Record blank{};
    Record changed{};
    c.set(changed);
    const auto before = encode(blank);
    const auto after = encode(changed);
    for (std::size_t i = 0; i < Record::kSize; ++i) {
        // Half-open range: PostedAt at offset 2 with size 8 covers bytes 2 to 9, and byte 10
        // already belongs to NewFlag.
        const bool inField = i >= c.offset && i < c.offset + c.size;
        EXPECT_EQ(before[i] != after[i], inField) << "byte " << i;
    }
}

// As long as the widest text field, the 40-byte Topic, so it leaves no padding in any field;
// narrower fields cut it. X also differs from the blank that pads a default field.
const std::string kFullText(40, 'X');

}  // namespace

TEST(ProtocolArticleRecordLayout, EveryFieldAtItsOffset)
{
    using R = ArticleRecord;
    // Integers are set to -1 because all its bytes are 0xFF, and PostedAt to -1/3 because no byte
    // of that double is zero.
    const FieldCase<R> cases[] = {
        {"Number", 0, 2, [](R& r) { r.Number = -1; }},
        {"PostedAt", 2, 8, [](R& r) { r.PostedAt = -1.0 / 3.0; }},
        {"NewFlag", 10, 2, [](R& r) { r.NewFlag = kTrue; }},
        {"RestrictByClass", 12, 2, [](R& r) { r.RestrictByClass = kTrue; }},
        {"Permanent", 14, 2, [](R& r) { r.Permanent = kTrue; }},
        {"ShowToCS", 16, 2, [](R& r) { r.ShowToCS = kTrue; }},
        {"ShowToAA", 18, 2, [](R& r) { r.ShowToAA = kTrue; }},
        {"HasText", 20, 2, [](R& r) { r.HasText = kTrue; }},
        {"Days", 22, 2, [](R& r) { r.Days = -1; }},
        {"BackColor", 24, 4, [](R& r) { r.BackColor = -1; }},
        {"ClassOrKey", 28, 16, [](R& r) { r.ClassOrKey = kFullText; }},
        {"Topic", 44, 40, [](R& r) { r.Topic = kFullText; }},
        {"Author", 84, 30, [](R& r) { r.Author = kFullText; }},
        {"AttachedFile", 114, 13, [](R& r) { r.AttachedFile = kFullText; }},
    };
    for (const auto& c : cases)
        expectLayout(c);
    // The last field ends the record: 114 + 13 = 127. The loop alone would not notice extra bytes
    // after it.
    EXPECT_EQ(encode(R{}).size(), 127u);
}

TEST(ProtocolArticleListEntryLayout, EveryFieldAtItsOffset)
{
    using E = ArticleListEntry;
    const FieldCase<E> cases[] = {
        {"Number", 0, 2, [](E& e) { e.Number = -1; }},
        {"Topic", 2, 40, [](E& e) { e.Topic = kFullText; }},
        {"IsNew", 42, 2, [](E& e) { e.IsNew = -1; }},
    };
    for (const auto& c : cases)
        expectLayout(c);
    EXPECT_EQ(encode(E{}).size(), 44u);
}

TEST(ProtocolPlacementEntryLayout, EveryFieldAtItsOffset)
{
    using P = PlacementEntry;
    // -1/3 has no zero byte in its float encoding.
    const float third = -1.0f / 3.0f;
    // The offsets are unaligned, such as a float at 15, so the encoding has no padding between
    // fields.
    const FieldCase<P> cases[] = {
        {"name", 0, 15, [](P& p) { p.name = kFullText; }},
        {"top", 15, 4, [=](P& p) { p.top = third; }},
        {"left", 19, 4, [=](P& p) { p.left = third; }},
        {"height", 23, 4, [=](P& p) { p.height = third; }},
        {"width", 27, 4, [=](P& p) { p.width = third; }},
        {"maximised", 31, 2, [](P& p) { p.maximised = -1; }},
    };
    for (const auto& c : cases)
        expectLayout(c);
    EXPECT_EQ(encode(P{}).size(), 33u);
}

TEST(ProtocolRecords, IntegersAreLittleEndian)
{
    ArticleRecord r;
    // Two different bytes, so a swapped order cannot pass: 0x34 comes first, then 0x12.
    r.Number = 0x1234;
    r.BackColor = 0x00FF8040;  // red 0x40 in the low byte
    const auto bytes = encode(r);
    EXPECT_EQ(bytes[0], 0x34);
    EXPECT_EQ(bytes[1], 0x12);
    EXPECT_EQ(bytes[24], 0x40);
    EXPECT_EQ(bytes[25], 0x80);
    EXPECT_EQ(bytes[26], 0xFF);
    EXPECT_EQ(bytes[27], 0x00);
}

TEST(ProtocolRecords, RoundTripKeepsEveryField)
{
    // RestrictByClass and ShowToAA stay at their defaults, so the flags are a mix and a decoder
    // that confuses two of them can be caught.
    ArticleRecord r;
    r.Number = 32767;
    // Exactly representable in binary, like 840.5f below, so comparing with == is sound.
    r.PostedAt = 46000.75;
    r.NewFlag = kTrue;
    r.Permanent = kTrue;
    r.ShowToCS = kTrue;
    r.HasText = kTrue;
    r.Days = 365;
    r.BackColor = 0x00C0C0C0;
    r.ClassOrKey = "STAFF";
    r.Topic = "Café opening hours";
    r.Author = "editor";
    r.AttachedFile = "MENU.TXT";
    const auto bytes = encode(r);
    const auto back = decodeArticleRecord(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, r);
    EXPECT_EQ(back->Topic.trimmed(), "Café opening hours");

    PlacementEntry p;
    p.name = "Browser";
    p.top = 2475;
    p.left = 840.5f;
    p.height = 2415;
    p.width = 7695;
    p.maximised = -1;
    const auto placement = decodePlacementEntry(encode(p));
    ASSERT_TRUE(placement);
    EXPECT_EQ(*placement, p);
}

TEST(ProtocolRecords, WrongSizeIsAnError)
{
    // One byte more than an article record's 127, so both neighbours of the right size, 126 and
    // 128, can be cut from it.
    const std::vector<std::uint8_t> bytes(128, 0x20);
    for (std::size_t size : {0u, 126u, 128u}) {
        auto result = decodeArticleRecord(std::span(bytes).first(size));
        ASSERT_FALSE(result) << size;
        EXPECT_EQ(result.error(), DecodeError::WrongSize);
    }
    // One byte short of 44 here, and one byte over 33 on the next line.
    EXPECT_FALSE(decodeArticleListEntry(std::span(bytes).first(43)));
    EXPECT_FALSE(decodePlacementEntry(std::span(bytes).first(34)));
}

TEST(ProtocolRecords, AccessDeniedEntry)
{
    const auto denied = ArticleListEntry::accessDenied();
    EXPECT_EQ(denied.Number, 0);
    // 13 characters plus 27 blanks fill the 40-byte topic; text() keeps the padding.
    EXPECT_EQ(denied.Topic.text(), "Access Denied" + std::string(27, ' '));
    EXPECT_TRUE(denied.isAccessDenied());
    // The topic alone does not make an entry a refusal: with the same text but a nonzero number it
    // is an ordinary article.
    auto numbered = denied;
    numbered.Number = 5;
    EXPECT_FALSE(numbered.isAccessDenied());
}

TEST(ProtocolFixedText, PadsCutsAndConverts)
{
    struct Case {
        std::string assigned;
        std::string bytes;  // the field's 8 bytes
        std::string trimmed;  // read back as UTF-8
    };
    // The euro sign takes three bytes in UTF-8 but one, 0x80, in the field, so six blanks follow
    // the 5. Its literals are split because a hex escape would otherwise swallow the 5 as another
    // digit.
    const Case cases[] = {
        {"", "        ", ""},
        {"abc", "abc     ", "abc"},
        {"exactly8", "exactly8", "exactly8"},
        {"longer than eight", "longer t", "longer t"},
        {"caf\xC3\xA9", "caf\xE9    ", "caf\xC3\xA9"},
        {"\xE2\x82\xAC"
         "5",
         "\x80"
         "5      ",
         "\xE2\x82\xAC"
         "5"},
        {"\xE6\xBC\xA2x", "?x      ", "?x"},  // outside 1252
        {"  lead", "  lead  ", "  lead"},  // leading blanks kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assigned);
        FixedText<8> field;
        field = c.assigned;
        EXPECT_EQ(field.bytes(), c.bytes);
        EXPECT_EQ(field.trimmed(), c.trimmed);
        // Unlike trimmed(), text() includes the padding, so its length is that of all eight bytes
        // converted.
        EXPECT_EQ(field.text().size(), fromCp1252(c.bytes).size());
    }
}

TEST(ProtocolFixedText, BlankFirstCharacterMeansEmptyAttachment)
{
    FixedText<13> file;
    EXPECT_TRUE(file.startsBlank());
    EXPECT_TRUE(file.isBlank());
    file = "REPORT.TXT";
    EXPECT_FALSE(file.startsBlank());
    // Only the first character decides startsBlank(), while isBlank() needs the whole field blank,
    // so this value tells the two apart.
    file = " X";
    EXPECT_TRUE(file.startsBlank());
    EXPECT_FALSE(file.isBlank());
}
