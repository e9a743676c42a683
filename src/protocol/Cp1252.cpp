// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/Cp1252.h"

#include <array>
#include <cstdint>

namespace protocol {
namespace {

// Code points of the bytes 0x80..0x9F; the rest of the page equals Latin-1.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Only 0x80..0x9F needs the table: byte 0x80 gives U+20AC, while 0xE9 is returned unchanged as
// U+00E9.
char32_t codePointOf(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return kHighControls[byte - 0x80];
    return byte;
}

// Returns the byte for a code point, or '?' when the page has none.
char byteOf(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<char>(cp);
    // U+0080..U+009F get here too: U+0081 is in the table and keeps its value, but U+0080 is not
    // and becomes '?'.
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == cp)
            return static_cast<char>(0x80 + i);
    return '?';
}

// Three bytes are the longest form needed, as the code points come from codePointOf, whose largest
// is U+2122.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[pos]; advances pos. Returns U+FFFD for an
// invalid sequence (consuming one byte), which then maps to '?'.
char32_t nextCodePoint(std::string_view text, std::size_t& pos)
{
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80)
        return lead;
    int extra = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0xFFFD;
    }
    // At this point pos has moved past the lead byte only, so the bytes after a cut-off or broken
    // sequence are decoded afresh.
    if (pos + extra > text.size())
        return 0xFFFD;
    for (int i = 0; i < extra; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80)
            return 0xFFFD;
        // For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (next & 0x3F);
    }
    pos += extra;
    // Refuses overlong forms, surrogates and values above U+10FFFF: C1 81 would give 0x41, below
    // the minimum of 0x80. The whole sequence is already consumed here, so it yields a single '?'.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    return cp;
}

}  // namespace

std::string toCp1252(std::string_view utf8)
{
    std::string out;
    // Each decoded character takes at least one input byte and gives exactly one, so the output
    // cannot outgrow this reserve.
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size())
        out += byteOf(nextCodePoint(utf8, pos));
    return out;
}

std::string fromCp1252(std::string_view bytes)
{
    std::string out;
    // The extra quarter is only an estimate: one byte can become up to three, and the string then
    // grows by itself.
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes)
        appendUtf8(out, codePointOf(static_cast<unsigned char>(c)));
    return out;
}

char toCp1252(char32_t character)
{
    return byteOf(character);
}

}  // namespace protocol
