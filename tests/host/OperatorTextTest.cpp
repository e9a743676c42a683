// SPDX-License-Identifier: GPL-3.0-or-later
// The escaping of what the operator's terminal and scripts are shown.
#include "host/base/OperatorText.h"

#include <gtest/gtest.h>

namespace {

// Runs one table of texts through the three escapers and compares each result. escapedField also
// escapes tabs, line breaks and backslashes, escapedReply keeps these but escapes a carriage
// return without a line feed, and withoutControls puts a question mark for each control character
// or invalid byte. The last check is on display width.
TEST(OperatorText, ControlCharactersAndBytesThatAreNotUtf8AreEscaped)
{
    struct Case {
        const char* what;
        std::string text;
        std::string field;  // a table cell or message
        std::string reply;  // a reply printed by call
        std::string logged;  // in a line of the host's log
    };
    // A C1 control encoded as two bytes counts as one character and gives one question mark, while
    // three invalid bytes give three.
    const Case cases[] = {
        {"plain text", "Plain text, 5 \u20ac", "Plain text, 5 \u20ac", "Plain text, 5 \u20ac",
         "Plain text, 5 \u20ac"},
        {"layout", "a\tb\nc\r\nd", "a\\tb\\nc\\r\\nd", "a\tb\nc\r\nd", "a?b?c??d"},
        {"a lone carriage return", "shown\rhidden", "shown\\rhidden", "shown\\x0Dhidden",
         "shown?hidden"},
        {"a backslash", "C:\\dir", "C:\\\\dir", "C:\\dir", "C:\\dir"},
        {"escape and bell", "\x1b[2J\x07", "\\x1B[2J\\x07", "\\x1B[2J\\x07", "?[2J?"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7F", "a\\x00b\\x7F", "a?b?"},
        {"a C1 control",
         "\xc2\x9b"
         "31m",
         "\\x9B31m", "\\x9B31m", "?31m"},
        {"no-break space after C1", "\xc2\xa0", "\xc2\xa0", "\xc2\xa0", "\xc2\xa0"},
        {"bytes that are not UTF-8", "\x9b\xff\xc3", "\\x9B\\xFF\\xC3", "\\x9B\\xFF\\xC3", "???"},
        {"an overlong form", "\xc0\xaf", "\\xC0\\xAF", "\\xC0\\xAF", "??"},
        {"a surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80", "???"},
        {"four bytes", "\xf0\x9f\x93\xb0", "\xf0\x9f\x93\xb0", "\xf0\x9f\x93\xb0",
         "\xf0\x9f\x93\xb0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(host::escapedField(c.text), c.field);
        EXPECT_EQ(host::escapedReply(c.text), c.reply);
        EXPECT_EQ(host::withoutControls(c.text), c.logged);
    }
    // Width counts characters, not bytes: these seven take ten bytes in UTF-8.
    EXPECT_EQ(host::displayWidth("\u0160koda \u20ac"), 7u);
}

}  // namespace
