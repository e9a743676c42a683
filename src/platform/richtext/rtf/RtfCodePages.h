// SPDX-License-Identifier: GPL-3.0-or-later
// Windows code pages as RTF names them (\ansicpg, \fcharset) and decoding of the 8-bit
// text they carry.
#pragma once

#include "platform/richtext/rtf/RtfSymbolFonts.h"

#include <QString>
#include <QStringDecoder>

#include <array>
#include <optional>

namespace richtext::rtf {

// The table of bytes 0x80-0xFF of a single-byte code page, or nullptr when unknown.
const std::array<char16_t, 128>* codePageUpperHalf(int codePage);

// The code page of an \fcharset value; 0 when the charset means "the document's".
int codePageForCharset(int charset);

// Decodes the bytes of one code page, one at a time as RTF gives them: single-byte
// pages from their tables, the others (the double-byte Asian pages among them) through
// the system's converters, which keep a lead byte until its second half arrives.
// Unknown pages decode as 1252. In a symbol font the font's own table decides.
class ByteDecoder {
public:
    explicit ByteDecoder(int codePage = 1252, SymbolSet symbols = SymbolSet::None);
    int codePage() const { return codePage_; }
    SymbolSet symbols() const { return symbols_; }
    // Appends what `byte` completes to `out`: usually one character, none for the
    // first half of a pair.
    void decode(unsigned char byte, QString& out);

private:
    int codePage_;
    SymbolSet symbols_;
    const std::array<char16_t, 128>* upper_;
    std::optional<QStringDecoder> converter_;
};

}  // namespace richtext::rtf
