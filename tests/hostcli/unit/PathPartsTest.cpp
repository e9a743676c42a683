// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hostcli/HostLibrary.h"

#include <gtest/gtest.h>

namespace {

// Checks three string services of the shared library object: splitting a path, matching a name
// against a pattern, and raising a numbered run-time error. The first two are driven by tables,
// where a row holds the inputs and the expected answer and a loop passes it to the library. The
// inputs are streamed into the failure message, so the row that broke can be found.
struct Split {
    const char* path;
    const char* directory;
    const char* file;
};

TEST(HostcliPaths, SplitsAtTheLastBackslashAndJoinsBack)
{
    // Only a backslash separates: C:REPORT.TXT has none, so the drive stays in the file part and
    // the directory is empty. A trailing backslash leaves an empty file part, and .. after the
    // last backslash counts as a file name.
    const Split cases[] = {
        {"C:\\HOSTCLI\\QLPST\\ARTICLE.RTF", "C:\\HOSTCLI\\QLPST\\", "ARTICLE.RTF"},
        {"ARTICLE.RTF", "", "ARTICLE.RTF"},
        {"C:REPORT.TXT", "", "C:REPORT.TXT"},
        {"\\TEMP\\", "\\TEMP\\", ""},
        {"\\", "\\", ""},
        {"\\README", "\\", "README"},
        {"TEMP\\SUB\\*.TXT", "TEMP\\SUB\\", "*.TXT"},
        {"C:\\..", "C:\\", ".."},
        {"", "", ""},
    };
    auto& library = hostcli::hostLibrary();
    for (const Split& c : cases) {
        const QString path = QString::fromLatin1(c.path);
        EXPECT_EQ(library.pppart(path), QString::fromLatin1(c.directory)) << c.path;
        EXPECT_EQ(library.fnpart(path), QString::fromLatin1(c.file)) << c.path;
        // The directory keeps its trailing backslash, so plain concatenation has to restore the
        // path with nothing inserted.
        EXPECT_EQ(library.pppart(path) + library.fnpart(path), path) << c.path;
    }
}

struct Match {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(HostcliPaths, RequestNamesMatchAPrefixPatternWithDosWildcards)
{
    // The pattern only has to match the start of the name, so an empty one accepts anything. Case
    // is ignored, * may stand for no characters, and ? needs exactly one: sau:?article fails on
    // sau:article because ? uses up the a.
    const Match cases[] = {
        {"sauf:articleul ", "sauf:articleul 42", true},
        {"sauf:articleul ", "sauf:articleul ", true},
        {"sauf:articleul ", "sauf:articleul", false},
        {"sauf:articleul ", "sauf:articlertf 42", false},
        {"sauf:articleul ", "sau:article 000000000", false},
        {"SAUF:ArticleUL ", "sauf:articleul 7", true},
        {"sau:*article ", "sau:dmarticle 000000000", true},
        {"sau:*article ", "sau:article 000000000", true},
        {"sau:?article ", "sau:article 000000000", false},
        {"sau:??article", "sau:dmarticle", true},
        {"sauf:articleul ?", "sauf:articleul ", false},
        {"sauf:*ul *2", "sauf:articleul 42", true},
        {"sauf:*ul *3", "sauf:articleul 42", false},
        {"*", "", true},
        {"", "anything", true},
    };
    auto& library = hostcli::hostLibrary();
    for (const Match& c : cases) {
        // samepato returns a number, and any value but zero counts as a match.
        EXPECT_EQ(library.samepato(QString::fromLatin1(c.pattern), QString::fromLatin1(c.name)) !=
                      0,
                  c.matches)
            << '"' << c.pattern << "\" against \"" << c.name << '"';
    }
}

TEST(HostcliPaths, RterrRaisesTheNumberAndText)
{
    try {
        hostcli::hostLibrary().rterr(25002, QStringLiteral("Cancel was selected."));
        // Without this line a call that simply returned would pass, since the checks below run
        // only after a throw.
        FAIL() << "rterr returned";
    } catch (const winsys::RuntimeError& error) {
        EXPECT_EQ(error.number(), 25002);
        EXPECT_EQ(error.text(), QStringLiteral("Cancel was selected."));
        EXPECT_STREQ(error.what(), "Cancel was selected.");
    }
}

}  // namespace
