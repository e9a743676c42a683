// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/TextUtilities.h"

#include "platform/winsys/Twips.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Checks the text helpers for file names, paths, separated lists and suffixes, and the two
// functions that measure and set the distance between the edges of widgets. The text tests run
// tables of inputs with expected results and print the failing input. The edge tests share a
// fixture with a control inside a frame inside a window. There MeasureEdgeGap and AnchorToEdge
// take the same edge codes, so a measured gap can be handed back to restore a layout.
struct NameCase {
    const char* name;
    bool allowWildcards;
    bool valid;
};

TEST(IsValidFileName, AcceptsOnlyEightDotThreeNames)
{
    // A name has at most one dot, one to eight characters before it and up to three after it. The
    // empty name is accepted all the same, although an empty base with an extension is not.
    // Wildcards count as ordinary characters once they are allowed.
    const NameCase cases[] = {
        {"README", false, true},
        {"READ.ME", false, true},
        {"", false, true},
        {"ABCDEFGH", false, true},
        {"ABCDEFGH.TXT", false, true},  // 12 characters, 8 + 1 + 3
        {"NAME.", false, true},  // empty extension
        {"TOOLONGNAME", false, false},
        {"ABCDEFGHI.TX", false, false},  // base of 9
        {"ABCDEFGH.TEXT", false, false},  // 13 characters
        {"A.B.C", false, false},
        {".TXT", false, false},
        {"NAME.TEXT", false, false},
        {"MY FILE", false, false},
        {"*.TXT", false, false},
        {"*.TXT", true, true},
        {"FILE?.DOC", true, true},
        {"FILE?.DOC", false, false},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(IsValidFileName(c.name, c.allowWildcards), c.valid) << '"' << c.name << '"';
}

TEST(IsValidFileName, RejectsEveryForbiddenCharacter)
{
    // Wildcards are allowed in both checks, so a rejection can only come from the character
    // itself.
    for (const QChar c : QStringLiteral(" /\\:;,><|+=\"[]")) {
        EXPECT_FALSE(IsValidFileName(QStringLiteral("A") + c + QStringLiteral("B"), true))
            << QString(c).toStdString();
        // An empty extension is valid, so it is the character after the dot that makes this name
        // fail.
        EXPECT_FALSE(IsValidFileName(QStringLiteral("A.") + c, true)) << QString(c).toStdString();
    }
}

struct PathCase {
    const char* path;
    bool allowWildcards;
    bool valid;
    const char* after;  // the caller's text afterwards
};

TEST(IsValidPath, ChecksDriveDirectoriesAndName)
{
    // Trailing blanks are cut from the caller's text, while a leading blank makes the path invalid
    // and stays. A name of dots is accepted as the last item but not as a directory on the way. A
    // drive letter may stand alone or directly before a name.
    const PathCase cases[] = {
        {"c:\\docs\\a.txt   ", false, true, "c:\\docs\\a.txt"},
        {" c:\\docs\\a.txt", false, false, " c:\\docs\\a.txt"},
        {"1:\\a.txt", false, false, "1:\\a.txt"},
        {"c:\\..\\a.txt", false, false, "c:\\..\\a.txt"},
        {"c:", false, true, "c:"},
        {"C:  ", false, true, "C:"},
        {"\\docs\\..", false, true, "\\docs\\.."},
        {"\\docs\\.", false, true, "\\docs\\."},
        {"a.txt", false, true, "a.txt"},
        {"", false, true, ""},
        {"c:\\", false, true, "c:\\"},
        {"docs\\sub\\file.txt", false, true, "docs\\sub\\file.txt"},
        {"c:\\toolongdir\\a.txt", false, false, "c:\\toolongdir\\a.txt"},
        {"c:\\docs\\*.txt", false, false, "c:\\docs\\*.txt"},
        {"c:\\docs\\*.txt", true, true, "c:\\docs\\*.txt"},
        {"c:\\do*s\\a.txt", true, false, "c:\\do*s\\a.txt"},  // wildcards only in the last item
        {"c:\\my docs\\a.txt", false, false, "c:\\my docs\\a.txt"},
        {"c:\\docs\\\\a.txt", false, true, "c:\\docs\\\\a.txt"},  // an empty item is acceptable
        {"c:a.txt", false, true, "c:a.txt"},
        {"?:\\a.txt", true, false, "?:\\a.txt"},
    };
    for (const PathCase& c : cases) {
        // A fresh copy for each case, because IsValidPath may change the text it is given.
        QString path = c.path;
        EXPECT_EQ(IsValidPath(path, c.allowWildcards), c.valid) << '"' << c.path << '"';
        EXPECT_EQ(path, QString(c.after)) << '"' << c.path << '"';
    }
}

struct TokenCase {
    const char* text;
    const char* separator;
    int count;
    int index;
    const char* token;
};

TEST(Tokens, CountAndPick)
{
    // The count is one more than the separators found, so an empty text still has one item. An
    // index past the end gives an empty text, just like an empty item, and only the count tells
    // them apart. Separators are matched from the left: x---y splits after the first two dashes
    // and leaves -y.
    const TokenCase cases[] = {
        {"a,b,,c", ",", 4, 2, ""},
        {"a,b,,c", ",", 4, 3, "c"},
        {"a,b,,c", ",", 4, 0, "a"},
        {"a,b", ",", 2, 5, ""},
        {"", ",", 1, 0, ""},
        {"x--y", "--", 2, 0, "x"},
        {"x--y", "--", 2, 1, "y"},
        {"x---y", "--", 2, 1, "-y"},
        {",", ",", 2, 1, ""},
        {"abc", ",", 1, 0, "abc"},
        {"abc", ",", 1, -1, "abc"},  // a negative index picks the first
                                     // item
        {"abc", "", 1, 0, "abc"},  // an empty separator never splits
        {"abc", "", 1, 1, ""},
    };
    for (const TokenCase& c : cases) {
        EXPECT_EQ(CountTokens(c.text, c.separator), c.count) << c.text << " / " << c.separator;
        EXPECT_EQ(GetToken(c.text, c.index, c.separator), QString(c.token))
            << c.text << " #" << c.index;
    }
}

TEST(Tokens, TabItemsSplitAtTab)
{
    // Three tabs make four items. The two adjacent tabs enclose an empty one at index 2.
    const QString classes = QStringLiteral("Staff\tPublic\t\tGuests");
    EXPECT_EQ(CountTabItems(classes), 4);
    EXPECT_EQ(GetTabItem(classes, 0), "Staff");
    EXPECT_EQ(GetTabItem(classes, 2), "");
    EXPECT_EQ(GetTabItem(classes, 3), "Guests");
    EXPECT_EQ(GetTabItem(classes, 4), "");
    // A comma is ordinary text here, so the whole string is one item.
    EXPECT_EQ(CountTabItems("Staff,Public"), 1);
}

TEST(EndsWithText, IgnoresLetterCase)
{
    // An empty suffix fits every text, even an empty one. A suffix longer than the text does not
    // fit, and a match further inside the text does not count.
    const struct {
        const char* text;
        const char* suffix;
        bool ends;
    } cases[] = {
        {"REPORT.Txt", ".TXT", true}, {"report.txt", ".txt", true},
        {"REPORT.TXT", "", true},     {"", "", true},
        {"TXT", ".TXT", false},       {"REPORT.TXT.BAK", ".TXT", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EndsWithText(c.text, c.suffix), c.ends) << c.text << " / " << c.suffix;
}

// A window with a frame control and a control inside it, all in whole pixels of
// twips so the expected values are exact.
class EdgeLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(px(9000), px(6000));
        frame = new QWidget(&window);
        // The frame's position is relative to the window, the control's to the frame. This is why
        // the edge codes come with and without 1024.
        winsys::setTwipsRect(frame, {tx(600), ty(300), tx(3000), ty(3000)});
        control = new QWidget(frame);
        winsys::setTwipsRect(control, {tx(150), ty(600), tx(1200), ty(900)});
    }
    // Twips that are whole pixels in both directions.
    static float tx(float twips)
    {
        // Goes to pixels and back: at 15 twips per pixel 600 becomes 40 and then 600 again. At
        // another scale the value moves to a whole pixel, which lets the tests compare without
        // rounding errors.
        return winsys::pixelsToTwipsX(static_cast<float>(winsys::twipsToPixelsX(twips)));
    }
    static float ty(float twips)
    {
        return winsys::pixelsToTwipsY(static_cast<float>(winsys::twipsToPixelsY(twips)));
    }
    static int px(float twips) { return winsys::twipsToPixelsX(twips); }

    // Parent of the frame and through it of the control, so both are deleted along with it.
    QWidget window;
    QWidget* frame = nullptr;
    QWidget* control = nullptr;
};

TEST_F(EdgeLayout, MeasuresEveryEdgeCode)
{
    const winsys::TwipsRect r = winsys::twipsRect(frame);
    const winsys::TwipsRect c = winsys::twipsRect(control);
    // Codes 1 to 8 measure from the control's top or left edge, 16 to 128 from its bottom or right
    // edge. Adding 1024 takes the frame as the container, so its own top and left count as 0. At
    // 15 twips per pixel code 32 gives 300 + 3000 - 1500 = 1800, and with 1024 it gives 3000 -
    // 1500 = 1500. Centring codes and unknown ones such as 3 give 0.
    const struct {
        int code;
        float gap;
    } cases[] = {
        {1, r.top - c.top},
        {1 + 1024, c.top},
        {2, r.top + r.height - c.top},
        {2 + 1024, r.height - c.top},
        {4, r.left + r.width - c.left},
        {8, r.left - c.left},
        {8 + 1024, c.left},
        {16, r.top - (c.top + c.height)},
        {32, r.top + r.height - (c.top + c.height)},
        {32 + 1024, r.height - (c.top + c.height)},
        {64, r.left - (c.left + c.width)},
        {128, r.left + r.width - (c.left + c.width)},
        {128 + 1024, r.width - (c.left + c.width)},
        {256, 0},
        {512, 0},
        {3, 0},
        {0, 0},
    };
    for (const auto& k : cases)
        EXPECT_FLOAT_EQ(MeasureEdgeGap(control, frame, k.code), k.gap) << "code " << k.code;
}

TEST_F(EdgeLayout, AnchorsEveryEdgeCode)
{
    const winsys::TwipsRect r = winsys::twipsRect(frame);
    const winsys::TwipsRect c = winsys::twipsRect(control);
    const float d = tx(300);
    // Codes 1 to 8 move the control and keep its size. Codes 16 to 128 keep its top left corner
    // and change its height or width, never below 0: 32 + 1024 gives a height of 3000 - 600 - 300
    // = 2100 at 15 twips per pixel. Codes 256 and 512 centre it and ignore the distance. An
    // unknown code changes nothing.
    const struct {
        int code;
        winsys::TwipsRect expected;
    } cases[] = {
        {1, {c.left, r.top - d, c.width, c.height}},
        {1 + 1024, {c.left, d, c.width, c.height}},
        {2 + 1024, {c.left, r.height - d, c.width, c.height}},
        {4 + 1024, {r.width - d, c.top, c.width, c.height}},
        {8 + 1024, {d, c.top, c.width, c.height}},
        {16 + 1024, {c.left, c.top, c.width, 0}},  // above its own top: height 0
        {32 + 1024, {c.left, c.top, c.width, r.height - c.top - d}},
        {64 + 1024, {c.left, c.top, 0, c.height}},
        {128 + 1024, {c.left, c.top, r.width - c.left - d, c.height}},
        {256 + 1024, {c.left, (r.height - c.height) / 2, c.width, c.height}},
        {512 + 1024, {(r.width - c.width) / 2, c.top, c.width, c.height}},
        {3, c},
    };
    for (const auto& k : cases) {
        // Puts the control back first, as the case before has moved or resized it.
        winsys::setTwipsRect(control, c);
        AnchorToEdge(control, frame, k.code, d);
        const winsys::TwipsRect got = winsys::twipsRect(control);
        // One pixel of tolerance, because a centred position is a halved value and may fall
        // between two pixels.
        EXPECT_NEAR(got.left, k.expected.left, winsys::twipsPerPixelX()) << "code " << k.code;
        EXPECT_NEAR(got.top, k.expected.top, winsys::twipsPerPixelY()) << "code " << k.code;
        EXPECT_NEAR(got.width, k.expected.width, winsys::twipsPerPixelX()) << "code " << k.code;
        EXPECT_NEAR(got.height, k.expected.height, winsys::twipsPerPixelY()) << "code " << k.code;
    }
}

TEST_F(EdgeLayout, AnchoredGapMeasuresBackAndNeverGoesNegative)
{
    // The file dialogs' use: keep a measured gap to the frame's bottom.
    const float gap = MeasureEdgeGap(control, frame, 32 + 1024);
    // Changes the height so the anchoring has something to restore. At 15 twips per pixel the
    // measured gap is 1500, and the height goes from 300 back to 3000 - 600 - 1500 = 900.
    winsys::setHeight(control, ty(300));
    AnchorToEdge(control, frame, 32 + 1024, gap);
    EXPECT_FLOAT_EQ(MeasureEdgeGap(control, frame, 32 + 1024), gap);

    // A gap far larger than the frame would need a negative height, so the control ends at 0.
    AnchorToEdge(control, frame, 32 + 1024, 1e6f);
    EXPECT_EQ(control->height(), 0);
}

TEST_F(EdgeLayout, NoReferenceMeansTheWindowsClientArea)
{
    auto* button = new QWidget(&window);
    winsys::setTwipsRect(button, {tx(300), ty(300), tx(1200), ty(450)});
    // With no reference the right edge is that of the window's client area, so the button moves to
    // 9000 - 1500 = 7500 at 15 twips per pixel.
    AnchorToEdge(button, nullptr, 4, tx(1500));
    EXPECT_NEAR(winsys::left(button), winsys::clientWidth(&window) - tx(1500),
                winsys::twipsPerPixelX());
    // No 1024 is needed here, as the client area begins at 0 and the gap is simply its height less
    // the button's top.
    EXPECT_FLOAT_EQ(MeasureEdgeGap(button, nullptr, 2),
                    winsys::clientHeight(&window) - winsys::top(button));
}

}  // namespace
