// SPDX-License-Identifier: GPL-3.0-or-later
// Texts travel as Windows-1252 bytes; the program and the host work in UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace protocol {

// A character that Windows-1252 cannot hold, or a byte that is not valid UTF-8,
// becomes "?".
std::string toCp1252(std::string_view utf8);

// Every byte has a meaning: the five bytes that Windows-1252 leaves unassigned
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same
// value, so they survive a round trip.
std::string fromCp1252(std::string_view bytes);

// One character as its Windows-1252 byte; "?" where it has none.
char toCp1252(char32_t character);

// The plain-text marker byte (code 236, "ì").
inline constexpr char kTextMarker = '\xEC';

}  // namespace protocol
