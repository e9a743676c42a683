// Windows code pages as RTF names them (\ansicpg, \fcharset) and decoding of the 8-bit
// text they carry.
#pragma once

#include <array>

namespace richtext::rtf {

// The table of bytes 0x80-0xFF of a single-byte code page, or nullptr when unknown.
const std::array<char16_t, 128>* codePageUpperHalf(int codePage);

// The code page of an \fcharset value; 0 when the charset means "the document's".
int codePageForCharset(int charset);

// Decodes bytes of one code page; double-byte pages (932, 936, 949, 950) are paired up
// and, lacking their tables, become U+FFFD (writers give those characters as \u too).
class ByteDecoder {
public:
    explicit ByteDecoder(int codePage = 1252);
    int codePage() const { return codePage_; }
    // Returns the character for `byte`, or 0 when it is the first half of a pair.
    char16_t decode(unsigned char byte);

private:
    int codePage_;
    const std::array<char16_t, 128>* upper_;
    bool doubleByte_;
    bool pendingLead_ = false;
};

}  // namespace richtext::rtf
