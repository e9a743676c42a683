// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/Cp1252.h"

#include <gtest/gtest.h>

using namespace protocol;

TEST(ProtocolCp1252, EveryByteSurvivesARoundTrip)
{
    std::string all;
    // The counter is an int because an 8-bit one would wrap before reaching 256.
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(toCp1252(fromCp1252(all)), all);
}

TEST(ProtocolCp1252, MapsCharactersBothWays)
{
    struct Case {
        const char* utf8;
        const char* cp1252;
    };
    const Case cases[] = {
        {"plain ASCII\t", "plain ASCII\t"},
        {"\xC3\xAC", "\xEC"},  // U+00EC, the text marker
        {"\xE2\x82\xAC", "\x80"},  // euro sign
        {"\xE2\x80\x9Cq\xE2\x80\x9D", "\x93q\x94"},
        {"\xC5\xBD\xC5\xB8", "\x8E\x9F"},  // Z caron, Y diaeresis
        {"\xC3\xBF", "\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(toCp1252(c.utf8), c.cp1252);
        EXPECT_EQ(fromCp1252(c.cp1252), c.utf8);
    }
    // The cast matters where char is signed: byte 0xEC would compare as -20, not 236.
    EXPECT_EQ(static_cast<unsigned char>(kTextMarker), 236);
}

TEST(ProtocolCp1252, UnrepresentableAndInvalidInputBecomesQuestionMark)
{
    struct Case {
        std::string utf8;
        std::string cp1252;
    };
    // A whole bad sequence yields one mark, as with the three surrogate bytes. The "a\xFF" literal
    // is split because b would be read as another hex digit.
    const Case cases[] = {
        {"\xE6\xBC\xA2\xE5\xAD\x97", "??"},  // CJK
        {"\xF0\x9F\x98\x80!", "?!"},  // emoji
        {"a\xFF"
         "b",
         "a?b"},  // invalid lead byte
        {"\xC3", "?"},  // cut sequence
        {"\xC0\xAF", "?"},  // overlong
        {"\xED\xA0\x80", "?"},  // surrogate
        {"\xC2\x80", "?"},  // U+0080 has no 1252 byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.utf8));
        EXPECT_EQ(toCp1252(c.utf8), c.cp1252);
    }
}
