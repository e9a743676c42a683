// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/richtext/rtf/RtfWriter.h"
#include "RtfSupport.h"
#include "platform/richtext/DocumentFormat.h"
#include "platform/richtext/rtf/RtfReader.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextImageFormat>
#include <QUrl>

namespace richtext {
namespace {

// What a user can see of one character: every attribute the reader and the format
// dialogs deal in.
QString describeCharacter(const QTextCharFormat& f)
{
    // Family and size are written even when unset, as an empty string and 0, so the parts after
    // them are never taken for one of the two.
    QStringList parts{testing::family(f), QString::number(f.fontPointSize())};
    // Weights from 600 up all read as bold, so a semi-bold and a bold character compare equal
    // here.
    if (f.fontWeight() >= QFont::DemiBold)
        parts << "bold";
    if (f.fontItalic())
        parts << "italic";
    if (f.fontUnderline())
        parts << "underline";
    if (f.fontStrikeOut())
        parts << "strike";
    if (f.verticalAlignment() != QTextCharFormat::AlignNormal)
        parts << QString("valign%1").arg(int(f.verticalAlignment()));
    if (f.fontCapitalization() != QFont::MixedCase)
        parts << QString("caps%1").arg(int(f.fontCapitalization()));
    // The property is tested first because an unset brush still returns a colour, black, which
    // would make "no colour" and "explicit black" look the same.
    if (f.hasProperty(QTextFormat::ForegroundBrush))
        parts << "fg" + f.foreground().color().name();
    if (f.hasProperty(QTextFormat::BackgroundBrush))
        parts << "bg" + f.background().color().name();
    if (f.isAnchor())
        parts << "link " + f.anchorHref();
    // The image's name is left out of the description: the round trip looks the picture up under
    // whatever name the reread format holds.
    if (f.isImageFormat()) {
        const QTextImageFormat image = f.toImageFormat();
        parts << QString("image %1x%2")
                     .arg(documentUnitsToTwips(image.width()))
                     .arg(documentUnitsToTwips(image.height()));
    }
    return parts.join(' ');
}

// Puts everything compared about one paragraph on a single line, from its text to the format of
// its paragraph mark.
QString describeBlock(const QTextBlock& block)
{
    const QTextBlockFormat f = block.blockFormat();
    // The mask drops the vertical alignment bits, so that only left, right, centre or justify can
    // make a difference.
    QStringList parts{block.text(),
                      QString("align%1").arg(int(f.alignment() & Qt::AlignHorizontal_Mask))};
    // Lengths are compared in twips, the unit buildFullDocument chooses them in, so its left
    // margin of 1440 appears as 1440 in the failure text.
    for (const double length :
         {f.leftMargin(), f.rightMargin(), f.textIndent(), f.topMargin(), f.bottomMargin()})
        parts << QString::number(documentUnitsToTwips(length));
    // The type has to stand beside the value, because the value is a percentage for proportional
    // heights and a length for fixed or minimum ones. The 150 % paragraph gives "line1:150".
    parts << QString("line%1:%2").arg(f.lineHeightType()).arg(f.lineHeight());
    // Type and position are described, the delimiter character is not. The right tab of the full
    // document gives "tab1@2880".
    for (const QTextOption::Tab& tab : f.tabPositions())
        parts << QString("tab%1@%2").arg(int(tab.type)).arg(documentUnitsToTwips(tab.position));
    if (f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
        parts << "pagebreak";
    // The style is a set of flags and zero means no frame, in which case width and distance are
    // not described.
    const ParagraphFrame frame = paragraphFrame(f);
    if (frame.style)
        parts << QString("frame%1/%2/%3")
                     .arg(frame.style)
                     .arg(frame.lineWidth)
                     .arg(frame.textDistance);
    // The mark's format is separate from that of the text. For an empty paragraph it is the only
    // character format there is to compare.
    parts << "mark:" + describeCharacter(block.charFormat());
    return parts.join(' ');
}

// Flattens a document to text: the page first, then one line for each paragraph followed by an
// indented line for each of its characters. Comparing text instead of objects lets a failed
// comparison point at the lines that differ.
QStringList describe(const QTextDocument& document)
{
    QStringList lines;
    const PageSetup page = pageSetup(document);
    lines << QString("page %1 %2 %3 %4 %5 %6")
                 .arg(page.width)
                 .arg(page.height)
                 .arg(page.marginLeft)
                 .arg(page.marginRight)
                 .arg(page.marginTop)
                 .arg(page.marginBottom);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        lines << describeBlock(block);
        QTextCursor cursor(block);
        // A block's length counts its separator, so "ab" has length 3 and i runs over 1 and 2,
        // while an empty paragraph adds no character lines.
        for (int i = 1; i <= block.length() - 1; ++i) {
            // QTextCursor::charFormat() describes the character before the cursor, so position + i
            // belongs to text()[i - 1].
            cursor.setPosition(block.position() + i);
            // One line stands for one UTF-16 unit, so the emoji of the full document gives two
            // lines.
            lines << QString("  %1: %2")
                         .arg(block.text()[i - 1])
                         .arg(describeCharacter(cursor.charFormat()));
        }
    }
    return lines;
}

// A document using every attribute the component offers.
void buildFullDocument(QTextDocument& document)
{
    document.setDefaultFont(QFont("Arial", 12));
    // The order is width, height, then left, right, top and bottom margin. All six values differ,
    // so that two swapped ones show up.
    setPageSetup(document, PageSetup{12240, 15840, 1800, 1200, 1000, 900});
    QTextCursor cursor(&document);

    auto chars = [](const QString& family, double points) {
        QTextCharFormat f;
        f.setFontFamilies({family});
        f.setFontPointSize(points);
        return f;
    };
    // The formats below start from this one or from another family and size, so that attributes
    // are tried alone and the font table needs several entries.
    QTextCharFormat plain = chars("Arial", 12);
    QTextCharFormat bold = plain;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat italic = chars("Times New Roman", 18);
    italic.setFontItalic(true);
    QTextCharFormat underline = chars("Courier New", 9);
    underline.setFontUnderline(true);
    QTextCharFormat strike = plain;
    strike.setFontStrikeOut(true);
    QTextCharFormat super = plain;
    super.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    QTextCharFormat sub = plain;
    sub.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    // These two colours become entries 1 and 2 of the colour table that WritesPortableRtf expects;
    // the empty entry before them is the automatic colour.
    QTextCharFormat coloured = plain;
    coloured.setForeground(QColor(200, 30, 40));
    coloured.setBackground(QColor(255, 255, 0));
    QTextCharFormat caps = plain;
    caps.setFontCapitalization(QFont::SmallCaps);

    QTextBlockFormat first;
    first.setAlignment(Qt::AlignJustify);
    first.setLeftMargin(twipsToDocumentUnits(1440));
    first.setRightMargin(twipsToDocumentUnits(720));
    // A negative indent makes a hanging first line: it starts at 1440 - 360 = 1080 twips, to the
    // left of the lines below it.
    first.setTextIndent(twipsToDocumentUnits(-360));
    first.setTopMargin(twipsToDocumentUnits(240));
    first.setBottomMargin(twipsToDocumentUnits(120));
    // RTF counts proportional spacing in 240ths of a line, so 150 % is written as 240 * 1.5 = 360,
    // the expected \sl360\slmult1.
    first.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
    first.setTabPositions(
        {QTextOption::Tab(twipsToDocumentUnits(720), QTextOption::LeftTab),
         QTextOption::Tab(twipsToDocumentUnits(2880), QTextOption::RightTab),
         QTextOption::Tab(twipsToDocumentUnits(4320), QTextOption::CenterTab),
         QTextOption::Tab(twipsToDocumentUnits(5760), QTextOption::DelimiterTab, '.')});
    cursor.setBlockFormat(first);
    // The first block already exists in a new document, so its mark's format must be set by hand;
    // later blocks receive theirs through insertBlock().
    cursor.setBlockCharFormat(plain);
    cursor.insertText("Plain ", plain);
    cursor.insertText("bold ", bold);
    cursor.insertText("italic ", italic);
    cursor.insertText("underline ", underline);
    cursor.insertText("strike", strike);
    // Raised and lowered digits stand directly between plain letters, so the format changes
    // without a space to separate the runs.
    cursor.insertText("x", plain);
    cursor.insertText("2", super);
    cursor.insertText("H", plain);
    cursor.insertText("2", sub);
    cursor.insertText("\tcolour\t", coloured);
    cursor.insertText("caps", caps);
    // The link keeps the underlined Courier New format, so an anchor is tried together with other
    // character attributes.
    QTextCharFormat link = underline;
    link.setAnchor(true);
    link.setAnchorHref("https://example.org/a?b=c");
    cursor.insertText(" link", link);

    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    // An exact height is written as a negative \sl, here \sl-300, which tells it apart from the
    // minimum height used in the next paragraph.
    centred.setLineHeight(twipsToDocumentUnits(300), QTextBlockFormat::FixedHeight);
    cursor.insertBlock(centred, plain);
    cursor.insertText(
        QString::fromUtf8("Ünïcödé € — Ελληνικά Русский 日本語 😊 {braces} back\\slash"), plain);
    // A line separator breaks the line inside the paragraph and is expected as \line, not as a new
    // paragraph; the no-break space becomes \~.
    cursor.insertText(QString(QChar::LineSeparator) + "after break" + QChar::Nbsp + "nbsp", plain);

    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    right.setLineHeight(twipsToDocumentUnits(400), QTextBlockFormat::MinimumHeight);
    right.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    // No text follows, so the bold format is kept by the paragraph mark alone.
    cursor.insertBlock(right, bold);

    // Frames: a box, a connected pair with double lines, and tab lines.
    QTextBlockFormat boxed;
    setParagraphFrame(boxed,
                      {FrameLeft | FrameRight | FrameTop | FrameBottom | FrameSingle, 40, 60});
    cursor.insertBlock(boxed, plain);
    cursor.insertText("boxed", plain);
    QTextBlockFormat joined;
    setParagraphFrame(joined,
                      {FrameLeft | FrameTop | FrameBottom | FrameDouble | FrameConnected, 20, 0});
    // Both blocks carry the same frame with FrameConnected. The boxed paragraph above lacks that
    // flag, and its 40 and 60 are the values expected after \brdrbtw.
    cursor.insertBlock(joined, plain);
    cursor.insertText("joined one", plain);
    cursor.insertBlock(joined, plain);
    cursor.insertText("joined two", plain);
    QTextBlockFormat tabLines;
    tabLines.setTabPositions({QTextOption::Tab(twipsToDocumentUnits(2000), QTextOption::LeftTab)});
    // With FrameTabLines the ordinary left tab at 2000 is expected to come out as the bar tab
    // \tb2000.
    setParagraphFrame(tabLines,
                      {FrameRight | FrameTabLines | FrameSingle | FrameConnected, 240, 240});
    cursor.insertBlock(tabLines, plain);
    cursor.insertText("a\tb", plain);

    QImage image(6, 3, QImage::Format_ARGB32);
    image.fill(QColor(0, 128, 0));
    // The resource and the image format must use the same name, since that name is the only link
    // between the picture's pixels and its place in the text.
    document.addResource(QTextDocument::ImageResource, QUrl("picture"), image);
    QTextImageFormat picture;
    // Merged in so that the picture carries a family and size like the text around it, which
    // describeCharacter lists for it too.
    picture.merge(plain);
    picture.setName("picture");
    // The display size is independent of the 6 by 3 pixels: one goes to \picwgoal and \pichgoal,
    // the other to \picw and \pich.
    picture.setWidth(twipsToDocumentUnits(900));
    picture.setHeight(twipsToDocumentUnits(450));
    cursor.insertBlock(QTextBlockFormat(), plain);
    cursor.insertText("see ", plain);
    cursor.insertImage(picture);
    cursor.insertText(" end", plain);
    cursor.insertBlock(QTextBlockFormat(), plain);  // an empty last paragraph
}

// Compares the documents by their descriptions, then the picture by its pixels, and last the RTF
// of a second write with that of the first.
TEST(RtfWriter, RoundTripKeepsTextAndEveryFormat)
{
    QTextDocument original;
    buildFullDocument(original);
    const QByteArray rtf = writeRtf(original);

    QTextDocument reread;
    // Otherwise the new document would start from the application's font instead of Arial 12.
    reread.setDefaultFont(original.defaultFont());
    testing::readOk(reread, rtf);
    EXPECT_EQ(describe(reread).join('\n').toStdString(),
              describe(original).join('\n').toStdString());

    // The picture is found through the object replacement character that stands for it in the
    // text, whose format names the resource in the reread document.
    const QImage image =
        reread
            .resource(QTextDocument::ImageResource,
                      QUrl(testing::formatOf(reread, QString(QChar::ObjectReplacementCharacter))
                               .toImageFormat()
                               .name()))
            .value<QImage>();
    EXPECT_EQ(image.size(), QSize(6, 3));
    EXPECT_EQ(image.pixelColor(2, 1), QColor(0, 128, 0));

    // Writing what was read gives the same RTF again.
    EXPECT_EQ(writeRtf(reread).toStdString(), rtf.toStdString());
}

// Checks the RTF text itself, which a round trip cannot do: a reader and writer sharing the same
// mistake would still agree with each other.
TEST(RtfWriter, WritesPortableRtf)
{
    QTextDocument document;
    buildFullDocument(document);
    const QByteArray rtf = writeRtf(document);
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0"));
    EXPECT_TRUE(rtf.endsWith("}\n"));
    // The fragments are searched for one by one, so their order in this list says nothing about
    // their order in the output.
    for (const char* expected :
         {"{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}",
          "{\\f1\\froman\\fcharset0 Times New Roman;}",
          "{\\colortbl;\\red200\\green30\\blue40;\\red255\\green255\\blue0;}",
          "\\paperw12240\\paperh15840\\margl1800\\margr1200\\margt1000\\margb900",
          "\\'dcn\\'efc\\'f6d\\'e9 \\'80",
          "\\u917?",
          "\\u-10179?\\u-8694?",
          "\\{braces\\} back\\\\slash",
          "\\line after break\\~nbsp",
          "\\brdrt\\brdrs\\brdrw40\\brsp60\\brdrl\\brdrs\\brdrw40\\brsp60",
          "\\brdrbtw\\brdrs\\brdrw40\\brsp60",
          "\\brdrt\\brdrdb\\brdrw20\\brsp0",
          "\\tb2000",
          "\\sl360\\slmult1",
          "\\sl-300\\slmult0",
          "\\pagebb",
          "\\tqr\\tx2880",
          "{\\field{\\*\\fldinst HYPERLINK \"https://example.org/a?b=c\"}{\\fldrslt{",
          "\\tqdec\\tx5760",
          "{\\pict\\pngblip\\picw6\\pich3\\picwgoal900\\pichgoal450"})
        EXPECT_TRUE(rtf.contains(expected)) << expected;
    // Only 7-bit text: every other character is escaped.
    EXPECT_TRUE(std::all_of(rtf.begin(), rtf.end(), [](char c) { return uchar(c) < 0x80; }));
}

// Letters a user sets in a symbol font stay letters: a reader would take them for
// the font's symbols, so they are written as Unicode.
TEST(RtfWriter, TextInASymbolFontRoundTrips)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat symbol;
    symbol.setFontFamilies({QStringLiteral("Symbol")});
    // The same letters come first without the symbol font, so the result shows both runs side by
    // side.
    cursor.insertText(QStringLiteral("abc "), QTextCharFormat());
    cursor.insertText(QString::fromUtf8("abc \u2022"), symbol);
    QTextDocument reread;
    testing::readOk(reread, writeRtf(document));
    EXPECT_EQ(reread.toPlainText(), QString::fromUtf8("abc abc \u2022"));
}

TEST(RtfWriter, EmptyDocumentRoundTrips)
{
    QTextDocument empty;
    QTextDocument reread;
    testing::readOk(reread, writeRtf(empty));
    // A QTextDocument has one block even when empty, so a count of 2 would mean that reading had
    // added a paragraph.
    EXPECT_EQ(reread.blockCount(), 1);
    EXPECT_TRUE(reread.toPlainText().isEmpty());
}

TEST(RtfWriter, FileRoundTripAndErrors)
{
    QTemporaryDir dir;
    QTextDocument document;
    document.setPlainText("saved text");
    const QString path = dir.filePath("ARTICLE.RTF");
    QString error;
    ASSERT_TRUE(writeRtfFile(document, path, &error)) << error.toStdString();

    QTextDocument reread;
    const RtfReadResult result = readRtfFile(path, reread);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(reread.toPlainText(), "saved text");

    // The parent folder does not exist, so opening must fail. The message has to name the path and
    // no file may be left behind.
    EXPECT_FALSE(writeRtfFile(document, dir.filePath("missing/dir/x.rtf"), &error));
    EXPECT_TRUE(error.contains("missing/dir/x.rtf"));
    EXPECT_FALSE(QFile::exists(dir.filePath("missing/dir/x.rtf")));
}

}  // namespace
}  // namespace richtext
