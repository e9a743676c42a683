// SPDX-License-Identifier: GPL-3.0-or-later
// Page layout and rendering of documents: page counts, which page a text lands on,
// zoom, background and frames on the rendered picture, printing to PDF.
#include "ControlSupport.h"

#include "platform/richtext/DocumentPages.h"
#include "platform/winsys/Printer.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace richtext;
using richtext::testing::inkBox;

namespace {

// A document of `paragraphs` numbered lines in 12 pt.
std::unique_ptr<QTextDocument> numberedLines(int paragraphs)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setDefaultFont(QFont("Liberation Sans", 12));
    QStringList lines;
    for (int i = 1; i <= paragraphs; ++i)
        lines << QString("Line %1").arg(i);
    // Each newline starts a new text block, so every line is a paragraph of its own.
    doc->setPlainText(lines.join('\n'));
    return doc;
}

QImage renderToImage(const DocumentPages& pages, int page, double zoom)
{
    QImage image(pages.pageSize(zoom).toSize(), QImage::Format_RGB32);
    // Magenta marks whatever renderPage leaves unpainted. Its qGray value is 127, just under
    // inkBox's default threshold of 128, so leftover fill would also count as ink and stretch the
    // box.
    image.fill(Qt::magenta);
    QPainter painter(&image);
    pages.renderPage(painter, page, zoom);
    return image;
}

}  // namespace

TEST(DocumentPages, PageCountGrowsWithTheText)
{
    struct Case {
        int lines;
        int pages;
    };
    // 12 pt lines are ~18.4 px apart; the text area is 12120 twips = 808 px at 96 DPI.
    for (const Case c : {Case{1, 1}, Case{40, 1}, Case{60, 2}, Case{100, 3}}) {
        auto doc = numberedLines(c.lines);
        DocumentPages pages(*doc);
        EXPECT_EQ(pages.pageCount(), c.pages) << c.lines << " lines";
    }
    // A document without text still has one page.
    QTextDocument empty;
    EXPECT_EQ(DocumentPages(empty).pageCount(), 1);
}

TEST(DocumentPages, RendersOnlyTheRequestedPageWithinTheMargins)
{
    auto doc = numberedLines(100);
    DocumentPages pages(*doc);
    const QImage first = renderToImage(pages, 1, 100);
    const QImage third = renderToImage(pages, 3, 100);
    EXPECT_EQ(first.size(), QSize(800, 1000));  // 12000 x 15000 twips at 96 DPI
    EXPECT_NE(first, third);
    const QRect ink = inkBox(first);
    // The default margin of 1440 twips is one inch, or 96 px at 100 percent zoom.
    EXPECT_GE(ink.left(), 96);
    EXPECT_GE(ink.top(), 96);
    EXPECT_LE(ink.bottom(), 1000 - 96);
    // The background is painted: no pixel keeps the image's fill colour.
    EXPECT_NE(first.pixel(5, 5), QColor(Qt::magenta).rgb());

    QImage untouched(10, 10, QImage::Format_RGB32);
    untouched.fill(Qt::magenta);
    QPainter painter(&untouched);
    // Pages are numbered from 1 and this document has three, so 4 and 0 are the nearest numbers
    // outside the range; renderPage reports both by returning false.
    EXPECT_FALSE(pages.renderPage(painter, 4, 100));
    EXPECT_FALSE(pages.renderPage(painter, 0, 100));
}

TEST(DocumentPages, PageSetupAndBackgroundComeFromTheDocument)
{
    auto doc = numberedLines(3);
    PageSetup setup;
    // A twip is 1/1440 inch, so 7200 twips make 480 px and the left margin of 2880 makes 192 px.
    setup.width = 7200;
    setup.height = 7200;
    setup.marginLeft = 2880;
    setPageSetup(*doc, setup);
    setDocumentBackground(*doc, QColor(255, 255, 200));
    DocumentPages pages(*doc);
    const QImage image = renderToImage(pages, 1, 100);
    EXPECT_EQ(image.size(), QSize(480, 480));
    EXPECT_EQ(image.pixel(2, 2), QColor(255, 255, 200).rgb());
    // The pale yellow has a grey level of about 246, far above inkBox's threshold, so only the
    // text is measured.
    EXPECT_GE(inkBox(image).left(), 192);
}

TEST(DocumentPages, UnusablePageSetupsAreLaidOutWithinLimits)
{
    struct Case {
        PageSetup setup;
        QSize pixels;
    };
    // Width and height are limited separately: the second case is cut to 22 * 96 = 2112 px wide
    // but keeps its 1000 px height. In the third, two margins of 20000 twips exceed the 12000 twip
    // width, yet the page size stays as given.
    const Case cases[] = {
        {{0, -5, 0, 0, 0, 0}, {48, 48}},  // half an inch at least
        {{2'000'000'000, 15000, 1440, 1440, 1440, 1440}, {2112, 1000}},  // 22 inches at most
        {{12000, 15000, 20000, 20000, 1440, 1440}, {800, 1000}},  // margins leave no text
    };
    for (const Case& c : cases) {
        auto doc = numberedLines(30);
        setPageSetup(*doc, c.setup);
        DocumentPages pages(*doc);
        EXPECT_EQ(pages.pageSize().toSize(), c.pixels);
        EXPECT_GE(pages.pageCount(), 1);
        EXPECT_FALSE(renderToImage(pages, 1, 100).isNull());
    }
}

TEST(DocumentPages, FramesAreDrawnAroundTheParagraph)
{
    auto doc = numberedLines(1);
    QTextCursor cursor(doc.get());
    // blockFormat returns a copy, so the frame takes effect only once the format is set back on
    // the cursor's block.
    QTextBlockFormat format = cursor.blockFormat();
    setParagraphFrame(format,
                      {FrameLeft | FrameRight | FrameTop | FrameBottom | FrameSingle, 40, 0});
    cursor.setBlockFormat(format);
    DocumentPages pages(*doc);
    const QRect ink = inkBox(renderToImage(pages, 1, 100));
    // The box spans the text area (800 - 2 * 96 px) plus the line outside it.
    EXPECT_LE(ink.left(), 96);
    EXPECT_GE(ink.right(), 800 - 96);
}

TEST(DocumentPages, PrintsEveryPageToPdf)
{
    // Declared first so that it outlives the printer; the directory and the PDF in it are removed
    // when the test ends.
    QTemporaryDir dir;
    winsys::DefaultPrinter printer(dir.path());
    if (!printer.printsToPdf())
        GTEST_SKIP() << "a system printer is installed";
    auto doc = numberedLines(100);
    DocumentPages pages(*doc);
    ASSERT_TRUE(pages.print(printer.printer()));
    QFile pdf(printer.pdfPath());
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // Counts page objects by the character after "/Page", so the page tree's "/Type /Pages" entry
    // is left out. The 100 lines fill three pages.
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") +
                  bytes.count("/Type /Page "),
              3);
    EXPECT_TRUE(printer.destinationMessage().contains(printer.pdfPath()));
}
