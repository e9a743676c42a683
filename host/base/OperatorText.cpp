// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/base/OperatorText.h"

#include <cstdint>
#include <cstdio>

namespace host {
namespace {

// The length of the valid UTF-8 sequence at the start of text, 0 when none is.
std::size_t sequenceLength(std::string_view text)
{
    // Callers must pass at least one byte, as the lead byte is read without a check.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80)
        return 1;
    // C0 and C1 could only start an overlong form, so two-byte leads begin at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x02, then 0x82, then 0x20AC.
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u)
            return 0;
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    // Lengths three and four can still encode a code point that fits a shorter form: E0 80 AF
    // would be "/" in three bytes.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF)
        return 0;
    return length;
}

void appendHex(std::string& out, unsigned char byte)
{
    // Backslash, "x", two digits and the terminating null fill the five bytes.
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    out += hex;
}

void appendJsonEscape(std::string& out, unsigned char code)
{
    char escape[7];
    std::snprintf(escape, sizeof escape, "\\u%04x", code);
    out += escape;
}

enum class Style { Field, Reply, Replaced, Json };

// Walks the text one valid UTF-8 sequence at a time and lets the style decide how each control or
// stray byte is written, so the four public functions share one decoder.
std::string escaped(std::string_view text, Style style)
{
    const bool field = style == Style::Field;
    const auto control = [&](std::string& out, unsigned char byte) {
        if (style == Style::Replaced)
            out += '?';
        else if (style == Style::Json)
            appendJsonEscape(out, byte);
        else
            appendHex(out, byte);
    };
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = sequenceLength(text);
        const auto lead = static_cast<unsigned char>(text[0]);
        if (length == 0) {
            // A stray byte has no code point, so JSON gets the replacement character and not an
            // escape of the byte's value.
            if (style == Style::Json)
                out += "\\ufffd";
            else
                control(out, lead);
            // Only one byte is dropped, so a valid character right after a broken sequence
            // survives: E2 followed by "A" becomes "?A" in the log.
            text.remove_prefix(1);
            continue;
        }
        if (length == 1) {
            const char c = text[0];
            // The order of the cases matters: what a style treats specially is caught here, before
            // the general test for controls. A carriage return in a reply passes only when a
            // newline follows; alone it becomes "\x0D".
            if (style == Style::Json && (c == '\\' || c == '"'))
                out += {'\\', c};
            else if (field && (c == '\\' || c == '\t' || c == '\n' || c == '\r'))
                out += c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
            else if (style == Style::Reply &&
                     (c == '\t' || c == '\n' || (c == '\r' && text.substr(1, 1) == "\n")))
                out += c;
            else if (lead < 0x20 || lead == 0x7F)
                control(out, lead);
            else
                out += c;
        } else if (lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) {
            // U+0080 to U+009F, the C1 controls: written as the code point.
            control(out, static_cast<unsigned char>(text[1]));
        } else {
            out.append(text.substr(0, length));
        }
        // Removes the whole sequence, so C2 85 gives a single "\x85".
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace

std::string escapedField(std::string_view utf8)
{
    return escaped(utf8, Style::Field);
}

std::string escapedReply(std::string_view utf8)
{
    return escaped(utf8, Style::Reply);
}

std::string withoutControls(std::string_view text)
{
    return escaped(text, Style::Replaced);
}

std::string jsonString(std::string_view utf8)
{
    return '"' + escaped(utf8, Style::Json) + '"';
}

std::size_t displayWidth(std::string_view utf8)
{
    // Counts each byte that is not a continuation byte: C3 A9 is two bytes but adds one.
    std::size_t width = 0;
    for (const char c : utf8)
        width += (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
    return width;
}

}  // namespace host
