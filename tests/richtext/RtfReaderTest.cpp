// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/richtext/rtf/RtfReader.h"
#include "RtfSupport.h"
#include "platform/richtext/DocumentFormat.h"
#include "platform/richtext/rtf/RtfWriter.h"

#include <QBuffer>
#include <QImage>
#include <QTextImageFormat>
#include <QUrl>

#include <functional>

namespace richtext {
namespace {

using testing::blockFormatOf;
using testing::family;
using testing::formatOf;

struct FeatureCase {
    const char* name;
    QByteArray body;  // between "{\rtf1 " and "}"
    QString text;
    // May be empty where the text alone shows the feature.
    std::function<void(const QTextDocument&)> check;
};

// Names the case in failure messages. It must be in the same namespace as the type for GoogleTest
// to find it.
void PrintTo(const FeatureCase& c, std::ostream* os)
{
    *os << c.name;
}

class RtfFeature : public ::testing::TestWithParam<FeatureCase> { };

TEST_P(RtfFeature, ProducesTextAndFormats)
{
    const FeatureCase& c = GetParam();
    QTextDocument document;
    // The space ends the control word \ansi and is not text, so a body may begin directly with
    // letters.
    testing::readOk(document, "{\\rtf1\\ansi " + c.body + "}");
    EXPECT_EQ(document.toPlainText(), c.text);
    // A case with nullptr gives an empty function, and calling that would throw.
    if (c.check)
        c.check(document);
}

// The entry before the first semicolon is empty and stands for the automatic colour at index 0.
// Red is therefore index 1 and blue index 2.
const QByteArray kColours = "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}";
// Only \f1 names a character set. Cases put this in front of their own text and select the fonts
// by number.
const QByteArray kFonts =
    "{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman\\fcharset0 Times New Roman;}}";

// Each body isolates one feature, and its letters are chosen so that a short search finds the run
// to examine. Where a search text spans two runs, the format expected is that of its first
// character. Cell borders use the same line words as paragraph borders, which is why the last case
// makes sure that they leave the paragraph without a frame.
const FeatureCase kFeatureCases[] = {
    {"Paragraphs", "one\\par two\\par", "one\ntwo", nullptr},
    {"EmptyParagraphsKept", "a\\par\\par b\\par\\par", "a\n\nb\n", nullptr},
    {"CharacterStyles", "n {\\b b}{\\i i}{\\ul u}{\\strike s}\\b bold\\b0 off{\\ulnone x}",
     "n biusboldoffx",
     [](const QTextDocument& d) {
         // The text is "n biusboldoffx". The single letters come from groups, whose formatting
         // ends at the closing brace, while "bold" is ended by \b0 within the same group.
         EXPECT_EQ(formatOf(d, "n").fontWeight(), QFont::Normal);
         EXPECT_EQ(formatOf(d, "b").fontWeight(), QFont::Bold);
         EXPECT_TRUE(formatOf(d, "i").fontItalic());
         EXPECT_TRUE(formatOf(d, "u").fontUnderline());
         EXPECT_TRUE(formatOf(d, "s").fontStrikeOut());
         EXPECT_EQ(formatOf(d, "bold").fontWeight(), QFont::Bold);
         EXPECT_EQ(formatOf(d, "off").fontWeight(), QFont::Normal);
     }},
    {"SuperAndSubscript", "x{\\super 2}H{\\sub 2}{\\up6 u}{\\dn4 d}{\\super\\nosupersub n}",
     "x2H2udn",
     [](const QTextDocument& d) {
         // There are two 2s in "x2H2udn". "2H" finds the one in \super and "2u" the one in \sub.
         EXPECT_EQ(formatOf(d, "2H").verticalAlignment(), QTextCharFormat::AlignSuperScript);
         EXPECT_EQ(formatOf(d, "2u").verticalAlignment(), QTextCharFormat::AlignSubScript);
         EXPECT_EQ(formatOf(d, "u").verticalAlignment(), QTextCharFormat::AlignSuperScript);
         EXPECT_EQ(formatOf(d, "d").verticalAlignment(), QTextCharFormat::AlignSubScript);
         // \nosupersub cancels the \super before it in the same group.
         EXPECT_EQ(formatOf(d, "n").verticalAlignment(), QTextCharFormat::AlignNormal);
     }},
    {"FontsAndSizes", kFonts + "\\deff0 plain \\f1\\fs36 times", "plain times",
     [](const QTextDocument& d) {
         EXPECT_EQ(family(formatOf(d, "plain")), "Arial");
         // No size is given for this run, so it has the RTF default of 24 half-points. \fs36 below
         // is 18 points in the same way.
         EXPECT_DOUBLE_EQ(formatOf(d, "plain").fontPointSize(), 12);
         EXPECT_EQ(family(formatOf(d, "times")), "Times New Roman");
         EXPECT_DOUBLE_EQ(formatOf(d, "times").fontPointSize(), 18);
     }},
    {"ColoursAndHighlight", kColours + "\\cf1 red \\highlight2 marked\\cf0\\highlight0  auto",
     "red marked auto",
     [](const QTextDocument& d) {
         EXPECT_EQ(formatOf(d, "red").foreground().color(), QColor(255, 0, 0));
         EXPECT_EQ(formatOf(d, "marked").background().color(), QColor(0, 0, 255));
         // Index 0 must take the property away, not set it to black or white, so that the text
         // follows the colours of whatever shows it.
         EXPECT_FALSE(formatOf(d, "auto").hasProperty(QTextFormat::ForegroundBrush));
         EXPECT_FALSE(formatOf(d, "auto").hasProperty(QTextFormat::BackgroundBrush));
     }},
    {"PlainResetsCharacters", "\\b\\i\\fs40 big\\plain  small", "big small",
     [](const QTextDocument& d) {
         EXPECT_EQ(formatOf(d, "big").fontWeight(), QFont::Bold);
         // \plain ends bold, italic and the 20 points of \fs40 at once and goes back to 12 points.
         const QTextCharFormat small = formatOf(d, "small");
         EXPECT_EQ(small.fontWeight(), QFont::Normal);
         EXPECT_FALSE(small.fontItalic());
         EXPECT_DOUBLE_EQ(small.fontPointSize(), 12);
     }},
    {"PardResetsParagraph", "\\qc\\li720\\sb120 first\\par\\pard second\\par", "first\nsecond",
     [](const QTextDocument& d) {
         EXPECT_EQ(blockFormatOf(d, "first").alignment(), Qt::AlignHCenter);
         EXPECT_EQ(documentUnitsToTwips(blockFormatOf(d, "first").leftMargin()), 720);
         // \par alone passes the paragraph's formatting on to the next one. It is \pard that
         // brings alignment, indent and spacing back to their defaults here.
         const QTextBlockFormat second = blockFormatOf(d, "second");
         EXPECT_EQ(second.alignment(), Qt::AlignLeft);
         EXPECT_EQ(second.leftMargin(), 0);
         EXPECT_EQ(second.topMargin(), 0);
     }},
    {"Alignments", "\\ql l\\par\\qc c\\par\\qr r\\par\\qj j\\par", "l\nc\nr\nj",
     [](const QTextDocument& d) {
         EXPECT_EQ(d.findBlockByNumber(0).blockFormat().alignment(), Qt::AlignLeft);
         EXPECT_EQ(d.findBlockByNumber(1).blockFormat().alignment(), Qt::AlignHCenter);
         EXPECT_EQ(d.findBlockByNumber(2).blockFormat().alignment(), Qt::AlignRight);
         EXPECT_EQ(d.findBlockByNumber(3).blockFormat().alignment(), Qt::AlignJustify);
     }},
    {"IndentsAndSpacing", "\\li1440\\ri720\\fi-360\\sb240\\sa120 p\\par", "p",
     [](const QTextDocument& d) {
         const QTextBlockFormat f = blockFormatOf(d, "p");
         EXPECT_EQ(documentUnitsToTwips(f.leftMargin()), 1440);
         EXPECT_EQ(documentUnitsToTwips(f.rightMargin()), 720);
         // A negative indent is a hanging one: the first line starts at 1440 - 360 = 1080 twips.
         EXPECT_EQ(documentUnitsToTwips(f.textIndent()), -360);
         EXPECT_EQ(documentUnitsToTwips(f.topMargin()), 240);
         EXPECT_EQ(documentUnitsToTwips(f.bottomMargin()), 120);
     }},
    {"LineSpacing", "\\sl360\\slmult1 m\\par\\pard\\sl-300\\slmult0 e\\par\\pard\\sl300 a\\par",
     "m\ne\na",
     [](const QTextDocument& d) {
         // With \slmult1 the value counts in 240ths of a line, so 360 / 240 = 1.5 lines, or 150
         // percent.
         const QTextBlockFormat multiple = blockFormatOf(d, "m");
         EXPECT_EQ(multiple.lineHeightType(), QTextBlockFormat::ProportionalHeight);
         EXPECT_DOUBLE_EQ(multiple.lineHeight(), 150);
         // Without \slmult1 the sign decides. A negative value is an exact height, here 300 twips,
         // and a positive one a least height that taller text may exceed.
         const QTextBlockFormat exact = blockFormatOf(d, "e");
         EXPECT_EQ(exact.lineHeightType(), QTextBlockFormat::FixedHeight);
         EXPECT_EQ(documentUnitsToTwips(exact.lineHeight()), 300);
         EXPECT_EQ(blockFormatOf(d, "a").lineHeightType(), QTextBlockFormat::MinimumHeight);
     }},
    {"TabStopsAndKinds", "\\tx720\\tqr\\tx2880\\tqc\\tx4320\\tqdec\\tx5760 a\\tab b\\par", "a\tb",
     [](const QTextDocument& d) {
         const QList<QTextOption::Tab> tabs = blockFormatOf(d, "a").tabPositions();
         // Fatal, because the loop below indexes four tabs. It returns from this lambda only.
         ASSERT_EQ(tabs.size(), 4);
         // A kind word applies to the next \tx and no further: \tqr makes the stop at 2880
         // right-aligned, and the first stop, with no kind word, is a left one. Qt's delimiter tab
         // serves as the decimal tab.
         const QTextOption::TabType types[] = {QTextOption::LeftTab, QTextOption::RightTab,
                                               QTextOption::CenterTab, QTextOption::DelimiterTab};
         const int positions[] = {720, 2880, 4320, 5760};
         for (int i = 0; i < 4; ++i) {
             EXPECT_EQ(tabs[i].type, types[i]) << i;
             EXPECT_EQ(documentUnitsToTwips(tabs[i].position), positions[i]) << i;
         }
     }},
    {"StylesheetParagraphStyle",
     "{\\stylesheet{\\s0 Normal;}{\\s1\\qc\\sb240\\b\\fs32 Heading;}{\\*\\cs10\\i Emphasis;}}"
     "\\pard\\plain\\s1 Title\\par\\pard\\plain\\s0 Body {\\cs10 stressed}\\par",
     "Title\nBody stressed",
     [](const QTextDocument& d) {
         // The paragraph itself says only \s1. Alignment, spacing, bold and 32 half-points = 16
         // points all come from the stylesheet entry.
         EXPECT_EQ(blockFormatOf(d, "Title").alignment(), Qt::AlignHCenter);
         EXPECT_EQ(documentUnitsToTwips(blockFormatOf(d, "Title").topMargin()), 240);
         EXPECT_EQ(formatOf(d, "Title").fontWeight(), QFont::Bold);
         EXPECT_DOUBLE_EQ(formatOf(d, "Title").fontPointSize(), 16);
         EXPECT_EQ(blockFormatOf(d, "Body").alignment(), Qt::AlignLeft);
         // The character style is defined in a group marked \*, which a reader drops when it does
         // not know the destination. This one has to be read all the same.
         EXPECT_TRUE(formatOf(d, "stressed").fontItalic());
     }},
    {"SpecialCharacters",
     "a\\~b\\-c\\_d\\emdash\\endash\\lquote\\rquote\\ldblquote\\rdblquote\\bullet\\{\\}\\\\\\tab "
     "e\\line f",
     QString::fromUtf8("a b\u00ADc\u2011d\u2014\u2013\u2018\u2019\u201C\u201D\u2022{}\\\te\nf"),
     nullptr},
    {"UnknownWordsSkippedIgnorableGroupsDropped",
     "{\\*\\mydest hidden}{\\unknownword visible}{\\*\\bkmkstart b}\\qzz kept", "visiblekept",
     nullptr},
    {"FieldShowsResultHyperlinksLink",
     "see {\\field{\\*\\fldinst {HYPERLINK \"http://x/a\\\\b\"}}{\\fldrslt the link}} now "
     "{\\field{\\*\\fldinst PAGE}{\\fldrslt 7}}",
     "see the link now 7",
     [](const QTextDocument& d) {
         EXPECT_FALSE(formatOf(d, "see").isAnchor());
         EXPECT_TRUE(formatOf(d, "the link").isAnchor());
         // The two backslashes in the file are RTF's escape for one, and one is what the address
         // must hold.
         EXPECT_EQ(formatOf(d, "the link").anchorHref(), "http://x/a\\b");
         EXPECT_FALSE(formatOf(d, "now").isAnchor());
         // A field that is no hyperlink shows its stored result, here 7, as ordinary text.
         EXPECT_FALSE(formatOf(d, "7").isAnchor());
     }},
    {"TableCellsInReadingOrder",
     "\\trowd\\cellx1000\\cellx2000\\pard\\intbl A1\\cell B1\\cell\\row"
     "\\trowd\\cellx1000\\cellx2000\\pard\\intbl A2\\cell B2\\cell\\row\\pard after\\par",
     "A1\nB1\nA2\nB2\nafter", nullptr},
    {"BinaryDataSkippedWhole", "{\\*\\blob\\bin4 }{\\}}after", "after", nullptr},
    {"HeaderTablesAndInfoNotShown",
     "{\\info{\\title T}{\\author A}}{\\header H}{\\footer F}{\\*\\generator G;}body", "body",
     nullptr},
    {"HiddenTextNotShown", "shown{\\v hidden} too", "shown too", nullptr},
    {"PageBreakStartsNextParagraphOnNewPage", "one\\page two\\par", "one\ntwo",
     [](const QTextDocument& d) {
         // The policy is a set of flags, so the bit is tested and not the whole value. \page ends
         // the paragraph "one", and the break belongs to the one that follows.
         EXPECT_TRUE(blockFormatOf(d, "two").pageBreakPolicy() &
                     QTextFormat::PageBreak_AlwaysBefore);
         EXPECT_FALSE(blockFormatOf(d, "one").pageBreakPolicy() &
                      QTextFormat::PageBreak_AlwaysBefore);
     }},
    {"PageSetup", "\\paperw11906\\paperh16838\\margl1134\\margr567\\margt850\\margb720 x", "x",
     [](const QTextDocument& d) {
         // The four margins differ, so that a mix-up of any two would show.
         EXPECT_EQ(pageSetup(d), (PageSetup{11906, 16838, 1134, 567, 850, 720}));
     }},
    {"BoxFrame", "\\box\\brdrs\\brdrw30\\brsp60 boxed\\par", "boxed",
     [](const QTextDocument& d) {
         const ParagraphFrame frame = paragraphFrame(blockFormatOf(d, "boxed"));
         // \box stands for all four sides. Frames of neighbouring paragraphs count as connected
         // unless the file asks for a line between them with \brdrbtw, as the next case does.
         EXPECT_EQ(frame.style,
                   FrameLeft | FrameRight | FrameTop | FrameBottom | FrameSingle | FrameConnected);
         EXPECT_EQ(frame.lineWidth, 30);
         EXPECT_EQ(frame.textDistance, 60);
     }},
    {"SideFramesDoubleLinesAndLineBetween",
     "\\brdrt\\brdrdb\\brdrw15\\brdrl\\brdrdb\\brdrw15\\brdrbtw\\brdrs top\\par"
     "\\pard\\brdrb\\brdrs\\brdrw40\\brdrr\\brdrnone plain\\par\\pard none\\par",
     "top\nplain\nnone",
     [](const QTextDocument& d) {
         // \brdrbtw only takes FrameConnected away. Its own single line must not change the double
         // line of the sides.
         EXPECT_EQ(paragraphFrame(blockFormatOf(d, "top")).style,
                   FrameTop | FrameLeft | FrameDouble);
         // \brdrnone cancels the right side that \brdrr had begun, and without \brsp the distance
         // to the text is 0.
         EXPECT_EQ(paragraphFrame(blockFormatOf(d, "plain")),
                   (ParagraphFrame{FrameBottom | FrameSingle | FrameConnected, 40, 0}));
         // A paragraph without borders has no frame property at all, not one with the value 0.
         EXPECT_FALSE(blockFormatOf(d, "none").hasProperty(FrameStyleProperty));
     }},
    {"BarTabsAreTabLines", "\\box\\brdrs\\tx1440\\tb1440 a\\tab b\\par", "a\tb",
     [](const QTextDocument& d) {
         // \tb draws a vertical line and is no stop for the tab key, so just the \tx is left in
         // the list of tabs.
         EXPECT_TRUE(paragraphFrame(blockFormatOf(d, "a")).style & FrameTabLines);
         EXPECT_EQ(blockFormatOf(d, "a").tabPositions().size(), 1);
     }},
    {"CellBordersAreNotFrames",
     "\\trowd\\clbrdrt\\brdrs\\clbrdrb\\brdrs\\cellx1000\\pard\\intbl c\\cell\\row", "c",
     [](const QTextDocument& d) { EXPECT_EQ(paragraphFrame(blockFormatOf(d, "c")).style, 0); }},
};

INSTANTIATE_TEST_SUITE_P(Features, RtfFeature, ::testing::ValuesIn(kFeatureCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TextCase {
    const char* name;
    // A whole file and not a body, because the header words and the font table decide how the
    // bytes are decoded.
    QByteArray rtf;
    QString text;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class RtfCharacters : public ::testing::TestWithParam<TextCase> { };

// The plain text alone is compared. A byte read in the wrong character set shows up as a wrong
// letter or a wrong number of letters.
TEST_P(RtfCharacters, DecodeToUnicode)
{
    QTextDocument document;
    testing::readOk(document, GetParam().rtf);
    EXPECT_EQ(document.toPlainText(), GetParam().text);
}

const TextCase kCharacterCases[] = {
    {"Windows1252Default", "{\\rtf1\\ansi caf\\'e9 \\'80 \\'93q\\'94}",
     QString::fromUtf8("café € “q”")},
    {"RawEightBitBytes", "{\\rtf1\\ansi caf\xe9}", QString::fromUtf8("café")},
    {"AnsiCodePage1251", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}",
     QString::fromUtf8("Привет")},
    {"AnsiCodePage1250", "{\\rtf1\\ansi\\ansicpg1250 \\'9a\\'e8}", QString::fromUtf8("šč")},
    {"FontCharsetOverridesCodePage",
     "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset161 Greek;}{\\f2\\fcharset204 Cyr;}}"
     "\\f1\\'e1\\'e2 \\f2\\'e4 \\f0\\'e4}",
     QString::fromUtf8("αβ д ä")},
    {"MacCharset", "{\\rtf1\\mac \\'8e}", QString::fromUtf8("é")},
    {"UnicodeWithDefaultSkip", "{\\rtf1\\ansi \\u8364?\\u20320\\'3f}", QString::fromUtf8("€你")},
    {"UnicodeSkipCount", "{\\rtf1\\ansi\\uc2 \\u8364\\'80\\'80x\\uc0\\u8364 y}",
     QString::fromUtf8("€x€y")},
    {"NegativeAndLargeUnicode", "{\\rtf1\\ansi \\u-3913?\\u54620?}", QString::fromUtf8("\uF0B7한")},
    {"SurrogatePair", "{\\rtf1\\ansi \\u-10179?\\u-8694?}", QString::fromUtf8("😊")},
    {"SkipEndsWithGroup", "{\\rtf1\\ansi {\\uc3\\u8364}abc}", QString::fromUtf8("€abc")},
    {"DoubleByteCodePage", "{\\rtf1\\ansi\\ansicpg932 a\\'82\\'a0b\\'93\\'fa}",
     QString::fromUtf8("aあb日")},
    {"DoubleByteFontCharset",
     "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset134 SimSun;}}\\f0\\'d6\\'d0\\'ce\\'c4}",
     QString::fromUtf8("中文")},
    {"MacCjkFontCharsets",
     "{\\rtf1\\mac{\\fonttbl{\\f0\\fcharset78 Osaka;}{\\f1\\fcharset79 Seoul;}"
     "{\\f2\\fcharset80 STSong;}{\\f3\\fcharset81 Apple LiSung;}}"
     "\\f0\\'82\\'a0\\'93\\'fa \\f1\\'c7\\'d1\\'b1\\'db \\f2\\'d6\\'d0\\'ce\\'c4 "
     "\\f3\\'a4\\'a4\\'a4\\'e5}",
     QString::fromUtf8("あ日 한글 中文 中文")},
    {"SymbolBulletOfAListItem",
     "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f2\\fcharset2 Symbol;}}"
     "{\\pntext\\f2\\'B7\\tab}\\f0 Item}",
     QString::fromUtf8("•\tItem")},
    {"SymbolGreekAndMathSigns",
     "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f2\\fcharset2 Symbol;}}"
     "\\f2 abgW \\'b9\\'a3\\'a5\\'b4\\'d6\\'e5\\f0  abgW}",
     QString::fromUtf8("αβγΩ ≠≤∞×√∑ abgW")},
    {"SymbolPrivateUseCodes",
     "{\\rtf1\\ansi{\\fonttbl{\\f2\\fcharset2 Symbol;}}\\f2\\u-3913?\\u61537?}",
     QString::fromUtf8("•α")},
    {"ControlCharactersAreNoPartOfAFontName",
     "{\\rtf1\\ansi{\\fonttbl{\\f2\\fcharset2 \x04"
     "Sym\x01"
     "bol;}}\\f2\\'b7}",
     QString::fromUtf8("•")},
    {"WingdingsBullets",
     "{\\rtf1\\ansi{\\fonttbl{\\f3\\fcharset2 Wingdings;}}\\f3\\'a7\\'76\\'d8\\'fcJ}",
     QString::fromUtf8("▪❖➢✓\uF04A")},
};

// The names come from the cases, so two cases of one name would clash.
INSTANTIATE_TEST_SUITE_P(CodePages, RtfCharacters, ::testing::ValuesIn(kCharacterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Read as Unicode, symbol text leaves its font behind: written and read again it
// stays what it was, and letters typed after a bullet stay letters.
TEST(RtfReader, SymbolTextSurvivesAWriteAndARead)
{
    QTextDocument document;
    testing::readOk(document,
                    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f2\\fcharset2 Symbol;}}"
                    "\\f2\\'b7\\'b4a\\f0  x}");
    // The bullet was written in the symbol font but must end up in Arial. If it kept its old font,
    // letters typed next to it would take that font on.
    EXPECT_EQ(family(formatOf(document, QString::fromUtf8("•"))), "Arial");
    QTextCursor cursor(&document);
    // Position 2 lies between the multiplication sign and the alpha, so the new text goes in among
    // characters that came from the symbol font.
    cursor.setPosition(2);
    cursor.insertText("typed");
    const QString text = document.toPlainText();
    EXPECT_EQ(text, QString::fromUtf8("•×typedα x"));
    // A fresh document, so that nothing left from the first read can hide a loss in the written
    // file.
    QTextDocument again;
    testing::readOk(again, writeRtf(document));
    EXPECT_EQ(again.toPlainText(), text);
}

TEST(RtfReader, FontNameUsesFontCharset)
{
    QTextDocument document;
    testing::readOk(document,
                    "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset204 \\'d2\\'e5\\'f1\\'f2;}}\\f0 x}");
    // The bytes of the name are decoded with the font's own character set, 204 for Cyrillic, and
    // not with the code page of the file.
    EXPECT_EQ(family(formatOf(document, "x")), QString::fromUtf8("Тест"));
}

// One flat colour in a lossless format, so a test can compare a decoded pixel exactly.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage writes to an open device, so the buffer is opened before the save.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(RtfReader, ShowsPngPictureAtItsGoalSizeAndSkipsOthers)
{
    // Three pictures stand between "a" and "b": a PNG in \shppict, the metafile in \nonshppict
    // that is a substitute for it, and a metafile on its own. The first alone is to be shown, and
    // the hexadecimal digits of the others must not turn up as text. Picture data is written as
    // hexadecimal text, hence toHex().
    const QByteArray rtf =
        "{\\rtf1\\ansi a{\\*\\shppict{\\pict\\pngblip\\picw4\\pich2\\picwgoal1440\\pichgoal720 " +
        pngBytes(4, 2).toHex() + "}}{\\nonshppict{\\pict\\wmetafile8 0102}}" +
        "{\\pict\\wmetafile8\\picwgoal100 0a0b0c}b}";
    QTextDocument document;
    testing::readOk(document, rtf);
    EXPECT_EQ(document.toPlainText(), QString("a") + QChar::ObjectReplacementCharacter + "b");
    const QTextCharFormat format = formatOf(document, QString(QChar::ObjectReplacementCharacter));
    // Fatal, because the size and name read below exist only in an image format.
    ASSERT_TRUE(format.isImageFormat());
    const QTextImageFormat image = format.toImageFormat();
    // The goal size in twips sets the size shown, whatever the picture's own 4 x 2 pixels.
    EXPECT_EQ(documentUnitsToTwips(image.width()), 1440);
    EXPECT_EQ(documentUnitsToTwips(image.height()), 720);
    // The format holds just a name, and the pixels are a resource of the document under that name.
    // They are stored at their own size and not scaled to the goal size.
    const QImage stored =
        document.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
    EXPECT_EQ(stored.size(), QSize(4, 2));
    EXPECT_EQ(stored.pixelColor(1, 1), QColor(10, 120, 200));
}

TEST(RtfReader, JpegPictureFromBinaryData)
{
    // The colour is not compared afterwards, as JPEG does not keep it exactly.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    QTextDocument document;
    // \bin is followed by raw bytes, which may include braces and backslashes, so the count must
    // be exact for the closing brace to be found. The single space ends the control word and is
    // not counted.
    testing::readOk(document,
                    "{\\rtf1{\\pict\\jpegblip\\bin" + QByteArray::number(jpeg.size()) + " " + jpeg +
                        "}}");
    EXPECT_EQ(document.toPlainText(), QString(QChar::ObjectReplacementCharacter));
    // Without a goal size the picture is shown at its pixel size.
    EXPECT_DOUBLE_EQ(
        formatOf(document, QString(QChar::ObjectReplacementCharacter)).toImageFormat().width(), 8);
}

TEST(RtfReader, PicturesBeyondThePixelLimitAreSkipped)
{
    RtfLimits limits;
    // The picture has 20 x 20 = 400 pixels. Going over this limit costs the picture but not the
    // document: the read succeeds and the text on both sides stays.
    limits.maxImagePixels = 100;
    QTextDocument document;
    const RtfReadResult result =
        readRtf("{\\rtf1 a{\\pict\\pngblip " + pngBytes(20, 20).toHex() + "}b}", document, limits);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(document.toPlainText(), "ab");
}

TEST(RtfReader, ReplacesContentButKeepsWhatTheFileLacks)
{
    QTextDocument document;
    document.setPlainText("old");
    // The file below sets only \margl, so of these values the left margin alone changes, to 720.
    // The page size and the other three margins have to survive the read.
    setPageSetup(document, PageSetup{12000, 15000, 1000, 1000, 1000, 1000});
    QTextFrameFormat root = document.rootFrame()->frameFormat();
    root.setBackground(QColor(200, 220, 240));
    document.rootFrame()->setFrameFormat(root);

    testing::readOk(document, "{\\rtf1\\ansi\\margl720 new}");
    EXPECT_EQ(document.toPlainText(), "new");
    EXPECT_EQ(pageSetup(document), (PageSetup{12000, 15000, 720, 1000, 1000, 1000}));
    // The background lies on the root frame, which the read must keep while it replaces the text
    // inside.
    EXPECT_EQ(document.rootFrame()->frameFormat().background().color(), QColor(200, 220, 240));
}

struct HostileCase {
    const char* name;
    QByteArray rtf;
    // False where the read must report an error. Damaged input that still begins as RTF is mostly
    // read as far as it goes.
    bool ok;
    QString text;  // what must be shown
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

class RtfHostileInput : public ::testing::TestWithParam<HostileCase> { };

TEST_P(RtfHostileInput, GivesAnErrorOrBestEffortDocument)
{
    const HostileCase& c = GetParam();
    QTextDocument document;
    // Calls the reader directly, since a failed read is a valid outcome here and its result is
    // examined.
    const RtfReadResult result = readRtf(c.rtf, document);
    EXPECT_EQ(result.ok, c.ok) << result.error.toStdString();
    // An error text is present exactly when the read fails.
    EXPECT_EQ(result.error.isEmpty(), c.ok);
    EXPECT_EQ(document.toPlainText(), c.text);
}

// Four cases must fail: empty input, two that do not begin with \rtf, and groups nested 100000
// deep, where the text before them still stays in the document. A file cut short is read to where
// it ends, and what follows the brace that closes the document is ignored. A \bin count beyond the
// end takes in all that is left, a negative one takes nothing. The case with a zero byte gives its
// length of 11, because the constructor would otherwise stop at that byte.
const HostileCase kHostileCases[] = {
    {"Empty", "", false, ""},
    {"NotRtf", "Hello, world", false, ""},
    {"PlainBraces", "{hello}", false, ""},
    {"TruncatedInsideGroups", "{\\rtf1\\ansi abc{\\b def", true, "abcdef"},
    {"TruncatedInsideControlWord", "{\\rtf1 abc\\", true, "abc"},
    {"TruncatedHexEscape", "{\\rtf1 abc\\'4", true, "abc4"},
    {"DeepNesting", "{\\rtf1 ok" + QByteArray(100000, '{') + "x", false, "ok"},
    {"HugeNumbers",
     "{\\rtf1\\fs99999999999999999999\\li-99999999999\\sl99999999999\\u99999999999?x"
     "\\paperw-5\\margl999999999 y}",
     true, "xy"},
    {"GiantBinaryRunPastTheEnd", "{\\rtf1 a\\bin999999999999 bcd}", true, "a"},
    {"NegativeBinaryCount", "{\\rtf1 a\\bin-5 b}", true, "ab"},
    {"StrayClosingBraces", "{\\rtf1 a}}}b", true, "a"},
    {"PictureOfGarbage", "{\\rtf1 a{\\pict\\pngblip 00112233zz}b}", true, "ab"},
    {"UnknownColourAndFontIndexes", "{\\rtf1\\cf99\\highlight-4\\f77\\cb3 a}", true, "a"},
    {"OverlongControlWord", "{\\rtf1 \\" + QByteArray(5000, 'a') + " b}", true, "b"},
    {"NulBytes", QByteArray("{\\rtf1 a\0b}", 11), true, "ab"},
};

// The names come from the cases and must stay valid as parts of a test name.
INSTANTIATE_TEST_SUITE_P(Hostile, RtfHostileInput, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RtfReader, HugeValuesAreClampedToUsableFormats)
{
    QTextDocument document;
    // The result is not looked at. What matters is that the formats left in the document can be
    // laid out.
    readRtf("{\\rtf1\\fs99999999999\\li-99999999999\\paperw-5\\margl999999999 x}", document);
    EXPECT_LE(formatOf(document, "x").fontPointSize(), 1000);
    EXPECT_GE(documentUnitsToTwips(blockFormatOf(document, "x").leftMargin()), -31680);
    // The negative paper width must give a page of at least an inch (1440 twips), and the huge
    // left margin must still leave half an inch (720 twips) for text.
    const PageSetup page = pageSetup(document);
    EXPECT_GE(page.width, 1440);
    EXPECT_GE(page.textWidth(), 720);
}

TEST(RtfReader, RefusesInputBeyondTheSizeLimit)
{
    RtfLimits limits;
    // Far less than the length of the input below, which is otherwise valid RTF, so its size is
    // the only ground for refusal.
    limits.maxInput = 16;
    QTextDocument document;
    const RtfReadResult result =
        readRtf("{\\rtf1 this is longer than sixteen bytes}", document, limits);
    EXPECT_FALSE(result.ok);
    // The message names the limit in force and not a fixed number.
    EXPECT_EQ(result.error, "The RTF file is larger than 16 bytes.");
}

TEST(RtfReader, ReadsAFileThatReportsNoSizeOnlyUpToTheLimit)
{
    RtfLimits limits;
    limits.maxInput = 1024;
    QTextDocument document;
    // This device reports a size of 0 and never ends. A check of the size beforehand would let it
    // through, so the limit has to hold for the bytes actually read, or the call would not return.
    const RtfReadResult endless = readRtfFile("/dev/zero", document, limits);
    EXPECT_FALSE(endless.ok);
    EXPECT_TRUE(endless.error.contains("larger")) << endless.error.toStdString();
}

TEST(RtfReader, BoundsParagraphsAndTableEntries)
{
    RtfLimits limits;
    // The two limits act differently: too many paragraphs make the read fail, while table entries
    // over the limit are dropped and the read succeeds.
    limits.maxParagraphs = 3;
    limits.maxTableEntries = 2;
    QTextDocument document;
    const RtfReadResult many =
        readRtf("{\\rtf1 " + QByteArray("p\\par ").repeated(10) + "}", document, limits);
    EXPECT_FALSE(many.ok);
    // Three paragraph ends leave at most four blocks, because a document has one block more than
    // it has breaks.
    EXPECT_LE(document.blockCount(), 4);

    // With room for two entries the fonts \f0 and \f1 are kept and \f2 is not. In the colour table
    // the automatic colour takes index 0, so \cf1 still fits and \cf3 does not.
    const RtfReadResult tables =
        readRtf("{\\rtf1{\\fonttbl{\\f0 A;}{\\f1 B;}{\\f2 "
                "C;}}{\\colortbl;\\red1;\\red2;\\red3;}\\f2\\cf3 x\\f1\\cf1 y}",
                document, limits);
    EXPECT_TRUE(tables.ok);
    // An index that was dropped leaves the format unset, as an unknown index does, and does not
    // fall to some other entry.
    EXPECT_TRUE(family(formatOf(document, "x")).isEmpty());
    EXPECT_FALSE(formatOf(document, "x").hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(family(formatOf(document, "y")), "B");
    // Colour 1 gives only its red part, so green and blue are 0.
    EXPECT_EQ(formatOf(document, "y").foreground().color(), QColor(1, 0, 0));
}

TEST(RtfReader, ReportsAMissingFile)
{
    QTextDocument document;
    const RtfReadResult result = readRtfFile("/nonexistent/dir/a.rtf", document);
    EXPECT_FALSE(result.ok);
    // The message has to name the path, so that a user with several files knows which one is
    // missing.
    EXPECT_TRUE(result.error.contains("/nonexistent/dir/a.rtf"));
}

}  // namespace
}  // namespace richtext
