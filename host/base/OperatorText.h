// SPDX-License-Identifier: GPL-3.0-or-later
// Texts shown to the operator, on a terminal or read by a script, never carry a
// raw control character: a topic an editor wrote cannot forge a row of a list or
// reach the terminal as an escape sequence.
#pragma once

#include <string>
#include <string_view>

namespace host {

// A field of the operator's tables and a message: UTF-8 in and out, with a
// backslash written "\\", TAB "\t", newline "\n", carriage return "\r", and every
// other control character (C0, DEL, C1) and every byte that is not UTF-8 "\xHH".
// A field never holds a TAB or a newline, so each line of --tsv is one row.
std::string escapedField(std::string_view utf8);

// A reply of the host printed by `call`: TAB and line ends (LF, CR LF), its own
// layout, stay as they are, and so does a backslash; every other control character and every
// byte that is not UTF-8 is written "\xHH".
std::string escapedReply(std::string_view utf8);

// A line of the host's log: every control character and every byte that is
// not UTF-8 becomes "?" (a backslash stays).
std::string withoutControls(std::string_view text);

// A JSON string literal, quotes included: a quote and a backslash escaped, every
// control character (C0, DEL, C1) written "\u00HH", and every byte that is not
// UTF-8 "\ufffd", so a script's parser always reads it.
std::string jsonString(std::string_view utf8);

// The characters a field takes on a terminal: one for each code point.
std::size_t displayWidth(std::string_view utf8);

}  // namespace host
