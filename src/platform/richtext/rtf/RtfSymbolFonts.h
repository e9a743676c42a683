// SPDX-License-Identifier: GPL-3.0-or-later
// The symbol fonts whose bytes stand for symbols rather than letters: Symbol
// (Greek letters, mathematical signs, the bullet of ordinary bulleted lists) and
// Wingdings (whose common list bullets are mapped). Known by the font's name, as
// their \fcharset 2 says only "symbol".
#pragma once

#include <QString>

namespace richtext::rtf {

enum class SymbolSet { None, Symbol, Wingdings };

SymbolSet symbolSetOfFont(const QString& fontName);

// The Unicode character of a byte in a symbol font. A byte without a Unicode
// counterpart keeps the private-use code U+F000 + byte, under which such fonts
// hold their glyphs.
char16_t symbolCharacter(SymbolSet set, unsigned char byte);

// Code points U+F020-U+F0FF of a symbol font are its bytes again.
inline bool isSymbolFontPrivateUse(char16_t c)
{
    return c >= 0xF020 && c <= 0xF0FF;
}

}  // namespace richtext::rtf
