// SPDX-License-Identifier: GPL-3.0-or-later
// Files written by LibreOffice Writer, read with the text LibreOffice itself shows for
// them and the formatting of the documents they were made from.
#include "RtfSupport.h"
#include "platform/richtext/DocumentFormat.h"

#include <QFile>
#include <QRegularExpression>

namespace richtext {
namespace {

using testing::blockFormatOf;
using testing::family;
using testing::formatOf;

// A missing file is reported by name and then read as empty, so the calling test goes on and fails
// there too.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(QUILLPOST_TEST_DATA "/rtf/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// LibreOffice's text export lays list labels out with spaces where the document has a
// tab; lines are compared with runs of blanks made one.
QStringList normalisedLines(QString text)
{
    // A byte order mark would otherwise count as a character of the first line and make it differ.
    text.remove(QChar(0xFEFF));
    QStringList lines = text.split('\n');
    // "2.\tNumber two" and "  2.   Number two" both become "2. Number two".
    for (QString& line : lines)
        line = line.replace(QRegularExpression("[ \t]+"), " ").trimmed();
    // Empty lines at the end are dropped, as the two sides may end differently. Empty lines in
    // between stay and must match.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

class LibreOfficeFixture : public ::testing::TestWithParam<const char*> { };

TEST_P(LibreOfficeFixture, ReadsTheTextLibreOfficeShows)
{
    const QString name = GetParam();
    QTextDocument document;
    testing::readOk(document, fixture(name + ".rtf"));
    EXPECT_EQ(normalisedLines(document.toPlainText()),
              normalisedLines(QString::fromUtf8(fixture(name + ".lo.txt"))));
}

INSTANTIATE_TEST_SUITE_P(Files, LibreOfficeFixture,
                         ::testing::Values("borders", "formatting", "tabs-lists", "unicode"),
                         [](const auto& info) {
                             // A hyphen is not allowed in a test name, so "tabs-lists" becomes
                             // "tabslists".
                             return QString(info.param).remove('-').toStdString();
                         });

TEST(LibreOfficeFiles, FormattingFile)
{
    QTextDocument d;
    testing::readOk(d, fixture("formatting.rtf"));
    EXPECT_EQ(family(formatOf(d, "Plain")), "Arial");
    EXPECT_DOUBLE_EQ(formatOf(d, "Plain").fontPointSize(), 12);
    EXPECT_EQ(formatOf(d, "Plain").fontWeight(), QFont::Normal);
    EXPECT_EQ(formatOf(d, "bold,").fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatOf(d, "italic,").fontItalic());
    EXPECT_FALSE(formatOf(d, "italic,").fontWeight() == QFont::Bold);
    EXPECT_TRUE(formatOf(d, "underlined").fontUnderline());
    EXPECT_TRUE(formatOf(d, "struck").fontStrikeOut());
    EXPECT_EQ(formatOf(d, "bold italic").fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatOf(d, "bold italic").fontItalic());
    // The file has a raised and a lowered 2. The text after each digit tells them apart.
    EXPECT_EQ(formatOf(d, "2 and").verticalAlignment(), QTextCharFormat::AlignSuperScript);
    EXPECT_EQ(formatOf(d, "2O").verticalAlignment(), QTextCharFormat::AlignSubScript);

    EXPECT_EQ(family(formatOf(d, "Times 18")), "Times New Roman");
    EXPECT_DOUBLE_EQ(formatOf(d, "Times 18").fontPointSize(), 18);
    EXPECT_EQ(family(formatOf(d, "Courier 9")), "Courier New");
    EXPECT_DOUBLE_EQ(formatOf(d, "Courier 9").fontPointSize(), 9);

    EXPECT_EQ(formatOf(d, "red").foreground().color(), QColor("#ff0000"));
    EXPECT_EQ(formatOf(d, "blue").foreground().color(), QColor("#0000ff"));
    EXPECT_EQ(formatOf(d, "highlighted").background().color(), QColor("#ffff00"));

    EXPECT_EQ(blockFormatOf(d, "Centred").alignment(), Qt::AlignHCenter);
    EXPECT_EQ(blockFormatOf(d, "Right-aligned").alignment(), Qt::AlignRight);
    EXPECT_EQ(blockFormatOf(d, "Justified").alignment(), Qt::AlignJustify);
    // The first line starts at 1440 - 720 = 720 twips and the following lines at 1440.
    const QTextBlockFormat hanging = blockFormatOf(d, "Hanging");
    EXPECT_EQ(documentUnitsToTwips(hanging.leftMargin()), 1440);
    EXPECT_EQ(documentUnitsToTwips(hanging.textIndent()), -720);
    const QTextBlockFormat indented = blockFormatOf(d, "Indented both");
    EXPECT_EQ(documentUnitsToTwips(indented.leftMargin()), 720);
    EXPECT_EQ(documentUnitsToTwips(indented.rightMargin()), 720);
    EXPECT_EQ(documentUnitsToTwips(indented.topMargin()), 240);
    EXPECT_EQ(documentUnitsToTwips(indented.bottomMargin()), 240);
}

TEST(LibreOfficeFiles, BordersFileGivesFrames)
{
    QTextDocument d;
    testing::readOk(d, fixture("borders.rtf"));
    // The four sides together, to which each expected style adds the kind of line and whether
    // neighbours are joined. The numbers after the style are the line width and the distance to
    // the text, both in twips.
    constexpr int kBox = FrameLeft | FrameRight | FrameTop | FrameBottom;
    // LibreOffice joins adjacent paragraphs with equal borders, as connected frames do.
    EXPECT_EQ(paragraphFrame(blockFormatOf(d, "Boxed")),
              (ParagraphFrame{kBox | FrameSingle | FrameConnected, 20, 80}));
    EXPECT_EQ(paragraphFrame(blockFormatOf(d, "Line on the left")),
              (ParagraphFrame{FrameLeft | FrameSingle | FrameConnected, 45, 120}));
    EXPECT_EQ(paragraphFrame(blockFormatOf(d, "Lines at the top")),
              (ParagraphFrame{FrameTop | FrameBottom | FrameSingle | FrameConnected, 10, 28}));
    EXPECT_EQ(paragraphFrame(blockFormatOf(d, "Double lines")),
              (ParagraphFrame{kBox | FrameDouble | FrameConnected, 16, 40}));
}

TEST(LibreOfficeFiles, TabsListsAndTablesFile)
{
    QTextDocument d;
    testing::readOk(d, fixture("tabs-lists.rtf"));
    EXPECT_TRUE(d.toPlainText().startsWith("Name\tDays\tClass\nFirst\t30\tMembers\n"));
    const QTextBlockFormat bullet = blockFormatOf(d, "Bullet one");
    // The bullet starts at 709 - 283 = 426 twips. The tab after it goes to the stop at 709, which
    // is also the left margin, so the first line of text is flush with the lines below it.
    EXPECT_EQ(documentUnitsToTwips(bullet.leftMargin()), 709);
    EXPECT_EQ(documentUnitsToTwips(bullet.textIndent()), -283);
    // Fatal, because the next check takes the first element of the list.
    ASSERT_EQ(bullet.tabPositions().size(), 1);
    EXPECT_EQ(documentUnitsToTwips(bullet.tabPositions()[0].position), 709);
    EXPECT_TRUE(d.toPlainText().contains(QString::fromUtf8("•\tBullet one")));
    EXPECT_TRUE(d.toPlainText().contains("2.\tNumber two"));
    // The block's own text is examined because toPlainText() turns a line separator into a
    // newline, which would look the same as the end of a paragraph. The index found in the plain
    // text serves as a document position, since both count one character for each position.
    EXPECT_TRUE(d.findBlock(int(d.toPlainText().indexOf("After the table")))
                    .text()
                    .contains(QChar::LineSeparator));
    // The order is width, height, then the left, right, top and bottom margins, in twips.
    EXPECT_EQ(pageSetup(d), (PageSetup{11906, 16838, 1134, 567, 567, 567}));
}

}  // namespace
}  // namespace richtext
