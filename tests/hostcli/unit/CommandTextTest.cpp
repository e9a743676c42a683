// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hostcli/CommandText.h"

#include <gtest/gtest.h>

namespace {

// Runs a table of texts through parseCommandText and compares the verdict, the remaining command
// and the local file. A leading (f="...") supplies the file and is removed, (h=n) is just removed,
// and an empty, unclosed, unquoted, repeated or unknown prefix rejects the whole text, as does a
// prefix with no command after it.
struct Case {
    const char* text;
    bool valid;
    const char* command;
    const char* localFile;  // nullptr: none
};

TEST(HostcliCommandText, PrefixesAreParsedAndRemoved)
{
    const Case cases[] = {
        {"sau:iseditor", true, "sau:iseditor", nullptr},
        {"(f=\"ARTICLE.RTF\")sauf:getarticlertf 42", true, "sauf:getarticlertf 42", "ARTICLE.RTF"},
        {"(f=\"C:\\TEMP\\REPORT.TXT\")sauf:articledl 42", true, "sauf:articledl 42",
         "C:\\TEMP\\REPORT.TXT"},
        {"(h=n)saul:FILEDLG.I;fdlgdnld", true, "saul:FILEDLG.I;fdlgdnld", nullptr},
        {"(f=\"\")sauf:getarticlertf 1", false, "", nullptr},
        {"(f=\"ARTICLE.RTF)sauf:getarticlertf 1", false, "", nullptr},
        {"(f=ARTICLE.RTF)sauf:getarticlertf 1", false, "", nullptr},
        {"(f=\"A\")", false, "", nullptr},
        {"(f=\"A\")(f=\"B\")sauf:x", false, "", nullptr},
        {"(x=1)sau:iseditor", false, "", nullptr},
        {"(h=n", false, "", nullptr},
        {"", false, "", nullptr},
    };
    for (const Case& c : cases) {
        const auto parsed = hostcli::parseCommandText(QString::fromLatin1(c.text));
        // Has to hold before parsed is dereferenced; for rejected texts the command column is not
        // compared.
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->command, QString::fromLatin1(c.command)) << c.text;
        // Without an f prefix the file must be absent, not an empty name.
        EXPECT_EQ(parsed->localFile.has_value(), c.localFile != nullptr) << c.text;
        if (c.localFile) {
            EXPECT_EQ(*parsed->localFile, QString::fromLatin1(c.localFile)) << c.text;
        }
    }
}

}  // namespace
