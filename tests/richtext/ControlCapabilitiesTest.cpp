// SPDX-License-Identifier: GPL-3.0-or-later
// What the editor and the viewer ask of the text control, on a real control in a real
// (offscreen) window.
#include "ControlSupport.h"

#include "platform/winsys/Printer.h"

#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGraphicsScene>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <gtest/gtest.h>

#include <functional>

using namespace richtext;
using richtext::testing::EditorWindow;
using richtext::testing::inkBox;
using richtext::testing::redBox;

namespace {

// Sets the start before the length, which counts from it. A length of -1 selects to the end, and
// positions past the end are clamped.
void select(TextControl& control, int start, int length)
{
    control.setSelectionStart(start);
    control.setSelectionLength(length);
}

// Sends the press to the child that holds the focus, or to the control if none does. The text is
// what the key enters; keys such as Left pass none.
void typeKey(TextControl& control, int key, const QString& text = QString())
{
    QWidget* target = control.focusWidget() ? control.focusWidget() : &control;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
}

// Three paragraphs; the first two framed differently.
void writeFramedParagraphs(TextControl& control)
{
    // The paragraphs start at positions 0, 6 and 13, on which the selections in the tests below
    // rely.
    control.setText("first\nsecond\nthird");
    // The values are style, line width and text distance, in that order.
    const ParagraphFrame frames[] = {{FrameLeft | FrameTop | FrameSingle, 20, 0},
                                     {kFrameSides | FrameDouble, 40, 60}};
    for (int i = 0; i < 2; ++i) {
        QTextCursor cursor(control.document()->findBlockByNumber(i));
        // This is a copy: the frame is added to what the paragraph already has, and nothing
        // changes in the document until the format is set again.
        QTextBlockFormat format = cursor.blockFormat();
        setParagraphFrame(format, frames[i]);
        cursor.setBlockFormat(format);
    }
}

}  // namespace

TEST(TextControl, ZoomScalesExplicitlySizedText)
{
    EditorWindow editor;
    TextControl& control = *editor.control;
    QTextCharFormat big;
    big.setFontPointSize(36);
    // Red sets the glyphs apart from everything else in the grabbed picture, so that redBox()
    // measures only them.
    big.setForeground(Qt::red);
    QTextCursor cursor(control.document());
    cursor.insertText("HHHH", big);
    control.setSelectionStart(0);

    auto glyphs = [&](int preset) {
        control.setZoomPreset(preset);
        // Lets pending layout and paint work finish before the control is grabbed.
        QApplication::processEvents();
        return redBox(control.grab().toImage());
    };
    const QRect normal = glyphs(0);
    const QRect doubled = glyphs(4);
    // The ratios below divide by the size of this box.
    ASSERT_FALSE(normal.isEmpty());
    EXPECT_EQ(control.zoomPercent(), 200);
    EXPECT_NEAR(double(doubled.height()) / normal.height(), 2.0, 0.1);
    EXPECT_NEAR(double(doubled.width()) / normal.width(), 2.0, 0.1);

    // Rendering a page follows the zoom as well.
    auto rendered = [&](int percent) {
        control.setZoomPercent(percent);
        // At 100 % the page is 800 x 1000 pixels, 15 twips to a pixel, so 1600 x 2000 at 200 %
        // still fits into the image.
        QImage image(1700, 2100, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        EXPECT_TRUE(control.renderPage(painter, 1));
        return inkBox(image);
    };
    EXPECT_NEAR(double(rendered(200).height()) / rendered(100).height(), 2.0, 0.1);
}

TEST(TextControl, ZoomPresetsAndPercent)
{
    TextControl control;
    const int expected[] = {100, 30, 50, 75, 200, 400};
    for (int preset = 0; preset < 6; ++preset) {
        control.setZoomPreset(preset);
        EXPECT_EQ(control.zoomPercent(), expected[preset]);
        EXPECT_EQ(control.zoomPreset(), preset);
    }
    // There is no preset 6, so the zoom stays at the 400 % of preset 5.
    control.setZoomPreset(6);
    EXPECT_EQ(control.zoomPercent(), 400);
    control.setZoomPercent(13);
    EXPECT_EQ(control.zoomPercent(), 13);
    // 13 % matches none of the presets, which is reported as -1.
    EXPECT_EQ(control.zoomPreset(), -1);
    // A zoom of zero would leave nothing to show; only a positive result is required, not a
    // particular one.
    control.setZoomPercent(0);
    EXPECT_GT(control.zoomPercent(), 0);
}

TEST(TextControl, PageCountAndRenderingOfAGivenPage)
{
    TextControl control;
    // Even an empty text has one page.
    EXPECT_EQ(control.pageCount(), 1);
    EXPECT_EQ(control.pageWidth(), 12000);
    EXPECT_EQ(control.pageHeight(), 15000);
    QStringList lines;
    for (int i = 1; i <= 100; ++i)
        lines << QString("Paragraph %1").arg(i);
    control.setText(lines.join('\n'));
    EXPECT_EQ(control.pageCount(), 3);

    control.setZoomPercent(50);
    QImage image(800, 1000, QImage::Format_RGB32);
    // Magenta occurs nowhere on the page, so a pixel that still has it was not painted.
    image.fill(Qt::magenta);
    {
        // The block ends the painter before the pixels are read. Pages count from 1, and a page
        // past the last is refused with false.
        QPainter painter(&image);
        EXPECT_TRUE(control.renderPage(painter, 3));
        EXPECT_FALSE(control.renderPage(painter, 4));
    }
    // At 50 % the page covers 400 x 500 pixels and the rest is left alone.
    EXPECT_NE(image.pixel(390, 490), QColor(Qt::magenta).rgb());
    EXPECT_EQ(image.pixel(410, 510), QColor(Qt::magenta).rgb());

    // A narrower page holds fewer characters a line, so the text needs more pages.
    control.setPageWidth(6000);
    EXPECT_EQ(control.pageWidth(), 6000);
    // The margins take 1440 twips on each side, 2880 in all, which is more than the whole width
    // asked for. The old width stays in force.
    control.setPageWidth(2000);  // no room left for text between the margins: refused
    EXPECT_EQ(control.pageWidth(), 6000);
}

// Guards against a page being drawn from an outdated state: each change must show in the very next
// rendering, whichever way it was made.
TEST(TextControl, RenderedPagesFollowEveryChange)
{
    TextControl control;
    control.setText("Some text on the page");
    auto page = [&] {
        QImage image(800, 1000, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        control.renderPage(painter, 1);
        return image;
    };
    // The changes run in this order on the same control and add up, so each is compared with the
    // page just before it and not with the first one.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"text", [&] { control.insertText("more "); }},
        {"edit through the document", [&] { QTextCursor(control.document()).insertText("x"); }},
        {"default font", [&] { control.setDefaultFont(QFont("Liberation Serif", 20)); }},
        {"background", [&] { control.setBackgroundColor(QColor(255, 255, 192)); }},
        {"page width", [&] { control.setPageWidth(6000); }},
        {"alignment",
         [&] {
             QTextBlockFormat centred;
             centred.setAlignment(Qt::AlignHCenter);
             control.mergeBlockFormat(centred);
         }},
    };
    for (const auto& [what, change] : changes) {
        const QImage before = page();
        // Two drawings without a change must be identical, or the difference found below would
        // prove nothing.
        EXPECT_EQ(page(), before) << "drawn twice unchanged: " << what;
        change();
        EXPECT_NE(page(), before) << what;
    }
}

TEST(TextControl, PrintsPageByPageOneSheetEach)
{
    QTemporaryDir dir;
    winsys::DefaultPrinter printer(dir.path());
    // Pages can only be inspected as a PDF file, so the test is skipped where the output would go
    // to a real printer.
    if (!printer.printsToPdf())
        GTEST_SKIP() << "a system printer is installed";
    TextControl control;
    QStringList lines;
    for (int i = 1; i <= 100; ++i)
        lines << QString("Paragraph %1").arg(i);
    control.setText(lines.join('\n'));
    ASSERT_EQ(control.pageCount(), 3);

    // As the viewer prints: one painter on the printer, a new sheet after each page.
    control.setUpPrinter(printer.printer());
    {
        // One painter serves the whole job. It has to be gone before the file is read, because the
        // PDF is only finished when painting ends.
        QPainter painter(&printer.printer());
        for (int page = 1; page <= control.pageCount(); ++page) {
            control.printPage(painter, printer.printer(), page);
            // No new sheet after the last page, or the job would end with an empty fourth one.
            if (page < control.pageCount())
                printer.printer().newPage();
        }
    }
    QFile pdf(printer.pdfPath());
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    // The character after "/Page" is part of both patterns, so the "/Type /Pages" entry of the
    // page tree is not counted.
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page "), 3);
    // PDF measures in points of 20 twips: 12000 / 20 = 600 and 15000 / 20 = 750.
    EXPECT_EQ(bytes.count("/MediaBox [0 0 600.000000 750.000000]"), 3) << "sheets of the page size";
}

TEST(TextControl, FrameValuesOfSingleAndMixedSelections)
{
    TextControl control;
    writeFramedParagraphs(control);
    struct Case {
        int start, length;
        int style, width, distance;
    };
    // A value of -1 means that the selected paragraphs differ. Positions 0 to 6 end exactly where
    // the second paragraph starts, which does not yet include it. An unframed paragraph has style
    // 0 but still reports a line width of 20.
    const Case cases[] = {
        {0, 0, FrameLeft | FrameTop | FrameSingle, 20, 0},  // caret in the first
        {7, 3, kFrameSides | FrameDouble, 40, 60},  // inside the second
        {2, 7, -1, -1, -1},  // first and second
        {0, 6, FrameLeft | FrameTop | FrameSingle, 20, 0},  // up to the start of the second
        {13, 0, 0, 20, 0},  // unframed third
    };
    for (const Case& c : cases) {
        select(control, c.start, c.length);
        EXPECT_EQ(control.frameStyle(), c.style) << c.start << "+" << c.length;
        EXPECT_EQ(control.frameLineWidth(), c.width) << c.start << "+" << c.length;
        EXPECT_EQ(control.frameTextDistance(), c.distance) << c.start << "+" << c.length;
    }
}

TEST(TextControl, FrameStyleBitsSetAndClearSides)
{
    TextControl control;
    writeFramedParagraphs(control);
    select(control, 0, -1);
    // All boxes unchecked in the frames dialog: every side cleared, single lines.
    control.setFrameStyle(7968);
    // The bits that clear sides are instructions and are not stored, so only the line kind is read
    // back.
    EXPECT_EQ(control.frameStyle(), FrameSingle);
    // All checked.
    control.setFrameStyle(223);
    EXPECT_EQ(control.frameStyle(), 223);
    control.setFrameLineWidth(240);
    control.setFrameTextDistance(0);
    EXPECT_EQ(control.frameLineWidth(), 240);
    EXPECT_EQ(control.frameTextDistance(), 0);

    // Only the bits handed over change: "no right" and "single" leave the rest.
    select(control, 0, 0);
    control.setFrameStyle(FrameNoRight | FrameSingle | FrameConnected);
    // The right side is gone and the connected bit has been added; the other sides and the tab
    // lines stay from the value set before.
    EXPECT_EQ(control.frameStyle(),
              FrameLeft | FrameTop | FrameBottom | FrameTabLines | FrameSingle | FrameConnected);
    select(control, 0, -1);
    // The first paragraph now differs from the other two, so the whole selection has no common
    // style.
    EXPECT_EQ(control.frameStyle(), -1);
    control.setFrameLineWidth(-1);  // the dialog's "mixed" value is never stored
    EXPECT_EQ(control.frameLineWidth(), 240);
}

// The signal hands over the key's code by reference before the key takes effect: a handler that
// sets it to 0 drops the key, and any other value is entered instead.
TEST(TextControl, CharacterKeyNotificationCanCancelOrReplaceAKey)
{
    EditorWindow editor;
    TextControl& control = *editor.control;
    QList<int> reported;
    QObject::connect(&control, &TextControl::characterKey, [&](int& code) {
        reported.append(code);
        if (code == 'x')
            code = 0;
        else if (code == 'q')
            code = 'Q';
    });
    typeKey(control, Qt::Key_A, "a");
    typeKey(control, Qt::Key_X, "x");
    typeKey(control, Qt::Key_Q, "q");
    typeKey(control, Qt::Key_Left);
    typeKey(control, Qt::Key_Backspace);
    typeKey(control, Qt::Key_B, "b");
    typeKey(control, Qt::Key_Tab, "\t");
    typeKey(control, Qt::Key_End);
    typeKey(control, Qt::Key_Return, "\r");
    // "a" is entered, "x" dropped and "q" becomes "Q". Left and Backspace then remove the "a", "b"
    // and the tab go in before the "Q", and End with Return adds the new paragraph.
    EXPECT_EQ(control.text(), "b\tQ\n");
    // Left and End enter no character and are not reported, whereas Backspace, Tab and Return are,
    // as 8, 9 and 13. The list holds the codes before the handler replaced them.
    EXPECT_EQ(reported, (QList<int>{'a', 'x', 'q', 8, 'b', 9, 13}));

    // Text composed by an input method is notified character by character.
    reported.clear();
    QInputMethodEvent composed;
    // One commit of three characters must pass the same handler three times: "z" is kept, "x"
    // dropped and "q" replaced.
    composed.setCommitString("zxq");
    QApplication::sendEvent(control.focusWidget(), &composed);
    EXPECT_EQ(control.text(), "b\tQ\nzQ");
    EXPECT_EQ(reported, (QList<int>{'z', 'x', 'q'}));
}

TEST(TextControl, TextChangedIsNotifiedForEditsButNotForViewSettings)
{
    TextControl control;
    control.setText("abc");
    // Connected after the first setText(), so that only what follows is counted.
    int changes = 0;
    QObject::connect(&control, &TextControl::textChanged, [&] { ++changes; });
    // The editor sets the page width on every re-layout; that, the zoom and the
    // control characters change how the text is shown, not the text.
    control.setPageWidth(12000);
    control.setZoomPreset(4);
    control.setShowControlChars(true);
    control.setShowControlChars(false);
    control.redraw();
    EXPECT_EQ(changes, 0);

    // Formatting counts as an edit too: colour, frame and background have to notify just as new
    // text does.
    const std::function<void()> edits[] = {
        [&] { control.insertText("x"); },
        [&] { control.setText("new"); },
        [&] {
            control.setSelectionStart(0);
            control.setSelectionLength(-1);
            control.setSelectionColor(Qt::blue);
        },
        [&] { control.setFrameStyle(FrameLeft); },
        [&] { control.setBackgroundColor(Qt::yellow); },
    };
    for (const auto& edit : edits) {
        changes = 0;
        edit();
        // A single edit may notify more than once, so the exact number is left open.
        EXPECT_GT(changes, 0);
    }
}

TEST(TextControl, PlainTextInsertReplacesTheSelection)
{
    TextControl control;
    control.setText("Hello world");
    EXPECT_EQ(control.text(), "Hello world");
    select(control, 6, 5);
    EXPECT_EQ(control.selectionLength(), 5);
    control.insertText("there\nfriend");
    EXPECT_EQ(control.text(), "Hello there\nfriend");
    EXPECT_EQ(control.selectionLength(), 0);
    // The new text has 11 + 1 + 6 = 18 characters, and the caret stands behind the inserted part.
    EXPECT_EQ(control.selectionStart(), 18);
    // Out-of-range positions are clamped rather than refused.
    select(control, 500, 3);
    // The start is brought back to the end of the text at 18, where no characters remain for a
    // length of 3.
    EXPECT_EQ(control.selectionStart(), 18);
    EXPECT_EQ(control.selectionLength(), 0);
}

// EditSelectOnly lets the program select even where the user's mode forbids it. The test goes
// through the save, select and restore sequence for each starting mode.
TEST(TextControl, SelectAllThroughTheSelectOnlyEditMode)
{
    struct Case {
        int mode;
        bool selectableDirectly;
    };
    for (const Case c :
         {Case{EditNormal, true}, Case{EditReadOnly, true}, Case{EditNoSelection, false}}) {
        TextControl control;
        control.setText("one\ntwo three");
        control.setEditMode(c.mode);
        select(control, 0, -1);
        // The whole text is 3 + 1 + 9 = 13 characters; in EditNoSelection the direct attempt must
        // not reach that.
        EXPECT_EQ(control.selectionLength() == 13, c.selectableDirectly) << "mode " << c.mode;

        // The editor's Select All: remember the mode, select in mode 11, restore it.
        const int saved = control.editMode();
        control.setEditMode(EditSelectOnly);
        select(control, 0, -1);
        EXPECT_EQ(control.selectionLength(), 13) << "mode " << c.mode;
        control.setEditMode(saved);
        EXPECT_EQ(control.editMode(), c.mode);
        // Going back to EditNoSelection drops the selection, while the other two modes keep it.
        const int kept = c.mode == EditNoSelection ? 0 : 13;
        EXPECT_EQ(control.selectionLength(), kept) << "mode " << c.mode;
    }
    TextControl control;
    // 7 is not a known mode, so the control stays in the one it started with.
    control.setEditMode(7);
    EXPECT_EQ(control.editMode(), EditNormal);
}

TEST(TextControl, ClipboardActionsWorkOnTheSelection)
{
    TextControl control;
    QClipboard* clipboard = QGuiApplication::clipboard();
    control.setText("Hello world");
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    select(control, 0, 5);
    control.mergeCharFormat(bold);

    control.clipboardAction(ClipboardCopy);
    EXPECT_EQ(clipboard->text(), "Hello");
    EXPECT_EQ(control.text(), "Hello world");

    select(control, 11, 0);
    control.clipboardAction(ClipboardPaste);
    EXPECT_EQ(control.text(), "Hello worldHello");
    // The pasted "Hello" takes positions 11 to 16, so 13 lies inside it and shows the format that
    // came with it.
    select(control, 13, 0);
    EXPECT_GE(control.caretCharFormat().fontWeight(), QFont::Bold)
        << "pasted text keeps its format";

    select(control, 6, 5);
    control.clipboardAction(ClipboardCut);
    EXPECT_EQ(clipboard->text(), "world");
    EXPECT_EQ(control.text(), "Hello Hello");

    select(control, 0, 6);
    control.clipboardAction(ClipboardDelete);
    EXPECT_EQ(control.text(), "Hello");
    // Deleting, unlike cutting, must leave the clipboard alone.
    EXPECT_EQ(clipboard->text(), "world");
    control.setText("Hello!");
    select(control, 5, 0);
    control.clipboardAction(ClipboardDelete);  // no selection: the character after the caret
    EXPECT_EQ(control.text(), "Hello");

    // Read-only content can be copied but not changed.
    control.setEditMode(EditReadOnly);
    select(control, 0, -1);
    // The clipboard still holds "world", so a paste that got through would show in the text.
    for (int action : {ClipboardCut, ClipboardPaste, ClipboardDelete})
        control.clipboardAction(action);
    EXPECT_EQ(control.text(), "Hello");
    control.clipboardAction(ClipboardCopy);
    EXPECT_EQ(clipboard->text(), "Hello");

    // Plain text from another program.
    control.setEditMode(EditNormal);
    // Puts plain text alone on the clipboard, so the paste has no formatted version to choose.
    clipboard->setText("plain");
    select(control, 5, 0);
    control.clipboardAction(ClipboardPaste);
    EXPECT_EQ(control.text(), "Helloplain");
}

namespace {

// The colour name of every picture in the document, in document order; empty where a
// picture's image is missing.
QStringList pictureColours(const TextControl& control)
{
    // Walks the paragraphs and their fragments and looks up each picture's image by the name in
    // its format.
    QStringList colours;
    QTextDocument* document = control.document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (const QTextCharFormat format = it.fragment().charFormat(); format.isImageFormat()) {
                const QImage image = document
                                         ->resource(QTextDocument::ImageResource,
                                                    QUrl(format.toImageFormat().name()))
                                         .value<QImage>();
                // Neighbouring pictures with the same format share one fragment, one character
                // each, so the colour is added once per character.
                for (int i = 0; i < it.fragment().length(); ++i)
                    colours.append(image.isNull() ? QString() : image.pixelColor(0, 0).name());
            }
    return colours;
}

// The image is stored in the document under its name first, so that the inserted picture can find
// it. It has a single colour, so any one pixel identifies it.
void insertPicture(TextControl& control, const QString& name, const QColor& colour)
{
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(colour);
    control.document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat picture;
    picture.setName(name);
    control.textCursor().insertImage(picture);
}

}  // namespace

TEST(TextControl, ClipboardCarriesPicturesBetweenDocuments)
{
    TextControl source, target;
    source.setText("ab");
    select(source, 1, 0);
    insertPicture(source, "picture", Qt::red);
    // The target's own picture bears the name the pasted one is read under.
    target.setText("xy");
    select(target, 1, 0);
    insertPicture(target, "rtf-image:1", Qt::blue);

    select(source, 0, -1);
    source.clipboardAction(ClipboardCopy);
    // Pasting twice checks that the pictures of the second paste do not collide with those of the
    // first either.
    for (int paste = 0; paste < 2; ++paste) {
        select(target, 0, 0);
        target.clipboardAction(ClipboardPaste);
    }
    EXPECT_EQ(target.text(), QString("a\uFFFCba\uFFFCbx\uFFFCy"));
    // The target's own picture comes last and is still blue, so the pasted image did not replace
    // the one already stored under that name.
    EXPECT_EQ(pictureColours(target), QStringList({"#ff0000", "#ff0000", "#0000ff"}));
    // Copying and pasting must leave the source document's picture as it was.
    EXPECT_EQ(pictureColours(source), QStringList{"#ff0000"});
}

TEST(TextControl, PastedHtmlPicturesAreTakenInOnlyFromBoundedLocalFiles)
{
    QTemporaryDir dir;
    const QString png = dir.filePath("red.png");
    QImage red(8, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(png));
    auto* mime = new QMimeData;
    mime->setHtml(
        QString("<p>a<img src=\"%1\">b<img src=\"file:///dev/zero\">c<img src=\"missing.png\"></p>")
            .arg(QUrl::fromLocalFile(png).toString()));
    // The clipboard takes ownership of the data, which is why it is created with new and not
    // deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);

    TextControl control;
    control.clipboardAction(ClipboardPaste);  // a device named as a picture is not read
    // Each picture keeps its place in the text, including the device and the missing file, whose
    // images are not loaded.
    EXPECT_EQ(control.text(), QString("a\uFFFCb\uFFFCc\uFFFC"));
    // The file's picture is part of the document now, not a path it refers to.
    QFile::remove(png);
    // The file is already deleted, so red can only come from a copy held by the document. The two
    // pictures that were not loaded have no colour.
    EXPECT_EQ(pictureColours(control), QStringList({"#ff0000", "", ""}));
}

TEST(TextControl, KeyboardCutCopyAndPasteAreTheClipboardActions)
{
    EditorWindow editor;
    TextControl& control = *editor.control;
    control.setText("Hello world");
    // Goes to the focused child like real typing, so it tests the key handling and not
    // clipboardAction() directly.
    auto shortcut = [&](int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
        QApplication::sendEvent(control.focusWidget(), &press);
    };
    select(control, 0, 5);
    shortcut(Qt::Key_C);
    // RTF on the clipboard shows that the shortcut took the control's own copy action, which
    // carries the formats along.
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("text/rtf"));
    select(control, 11, 0);
    shortcut(Qt::Key_V);
    EXPECT_EQ(control.text(), "Hello worldHello");
    select(control, 5, 6);
    shortcut(Qt::Key_X);
    EXPECT_EQ(control.text(), "HelloHello");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), " world");
}

TEST(TextControl, TextDroppedFromAnotherProgramIsInsertedAsPasted)
{
    TextControl control;
    control.setText("ab");
    auto* view = control.findChild<QGraphicsView*>();
    ASSERT_NE(view, nullptr);
    // The text is an item in the view's scene. Graphics items are not QObjects in general, so it
    // is found by a cast and not by findChild().
    QGraphicsTextItem* text = nullptr;
    for (QGraphicsItem* item : view->scene()->items())
        if (auto* found = dynamic_cast<QGraphicsTextItem*>(item))
            text = found;
    ASSERT_NE(text, nullptr);

    // The drop event only borrows the data, so it can live on the stack as long as it outlasts the
    // event.
    QMimeData mime;
    mime.setHtml("<b>x</b><img src=\"file:///dev/zero\">");
    QGraphicsSceneDragDropEvent drop(QEvent::GraphicsSceneDrop);
    drop.setMimeData(&mime);
    drop.setPos(QPointF(0, 0));  // before the first character
    drop.setPossibleActions(Qt::CopyAction);
    drop.setProposedAction(Qt::CopyAction);
    view->scene()->sendEvent(text, &drop);
    // The dropped text lands before "ab". The device is not read as a picture, just as with a
    // paste, but its place in the text remains.
    EXPECT_EQ(control.text(), QString("x\uFFFCab"));
    select(control, 1, 0);
    EXPECT_GE(control.caretCharFormat().fontWeight(), QFont::Bold);
}

TEST(TextControl, ControlCharactersAreShownOnScreenButNeverPrinted)
{
    EditorWindow editor;
    TextControl& control = *editor.control;
    control.setText("a b\tc\n\nend");
    // Puts the caret in a fixed place, since whole pictures of the control are compared below.
    control.setSelectionStart(0);
    QApplication::processEvents();
    const QImage hidden = control.grab().toImage();
    control.setShowControlChars(true);
    EXPECT_TRUE(control.showControlChars());
    QApplication::processEvents();
    const QImage shown = control.grab().toImage();
    EXPECT_NE(hidden, shown);
    // The empty paragraph gets a mark of its own.
    EXPECT_GT(inkBox(shown).height(), inkBox(hidden).height() - 1);

    auto page = [&] {
        QImage image(800, 1000, QImage::Format_RGB32);
        // The image needs no fill, because at 100 % the page covers all of its 800 x 1000 pixels.
        QPainter painter(&image);
        control.renderPage(painter, 1);
        return image;
    };
    const QImage printedShown = page();
    control.setShowControlChars(false);
    // The page drawn with the marks switched on must equal the one drawn without them, pixel for
    // pixel.
    EXPECT_EQ(printedShown, page());
    QApplication::processEvents();
    EXPECT_EQ(control.grab().toImage(), hidden);
}

TEST(TextControl, BackgroundAndSelectionColours)
{
    TextControl control;
    EXPECT_EQ(control.backgroundColor(), QColor(Qt::white));
    control.setBackgroundColor(QColor(255, 255, 192));
    EXPECT_EQ(control.backgroundColor(), QColor(255, 255, 192));
    QImage image(800, 1000, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        control.renderPage(painter, 1);
    }
    // This pixel lies in the page margin, where no text can cover the background.
    EXPECT_EQ(image.pixel(10, 10), QColor(255, 255, 192).rgb());

    control.setText("red and black");
    select(control, 0, 3);
    control.setSelectionColor(QColor(200, 0, 0));
    EXPECT_EQ(control.selectionColor(), QColor(200, 0, 0));
    // "red and " has 8 characters, so this selects "black", which still has the default colour.
    select(control, 8, 5);
    EXPECT_EQ(control.selectionColor(), QColor(Qt::black));
    select(control, 0, -1);
    // An invalid colour stands for a selection without a common one.
    EXPECT_FALSE(control.selectionColor().isValid()) << "mixed colours";
    // The background survives replacing the content with plain text.
    control.setText("plain");
    EXPECT_EQ(control.backgroundColor(), QColor(255, 255, 192));
}

TEST(TextControl, RtfFilesLoadAndSaveByPath)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("article.rtf");
    {
        TextControl writer;
        writer.setText("Title\nBody text");
        select(writer, 0, 5);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        writer.mergeCharFormat(bold);
        // A selection in the middle of the text would reveal a save that moves it, for instance by
        // selecting everything.
        select(writer, 2, 1);
        QString error;
        ASSERT_TRUE(writer.saveRtf(path, &error)) << error.toStdString();
        EXPECT_EQ(writer.selectionStart(), 2) << "saving keeps the selection";
        EXPECT_EQ(writer.selectionLength(), 1);
    }
    TextControl reader;
    reader.setText("old");
    int changes = 0;
    QObject::connect(&reader, &TextControl::textChanged, [&] { ++changes; });
    ASSERT_TRUE(reader.loadRtf(path));
    EXPECT_GT(changes, 0);
    EXPECT_EQ(reader.text(), "Title\nBody text");
    select(reader, 2, 0);
    // Position 2 is inside "Title", the part made bold before saving, so the format came through
    // the file.
    EXPECT_GE(reader.caretCharFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(reader.pageWidth(), 12000);

    // A failed load leaves the content as it was and says why.
    QFile garbage(dir.filePath("garbage.rtf"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("this is not rtf at all");
    // Closing writes the buffered bytes out, so that the load below reads the garbage and not an
    // empty file.
    garbage.close();
    for (const QString& bad : {dir.filePath("missing.rtf"), garbage.fileName()}) {
        QString error;
        changes = 0;
        EXPECT_FALSE(reader.loadRtf(bad, &error)) << bad.toStdString();
        // A refused file must not even be announced as a change; a load that emptied the text
        // first would be noticed here.
        EXPECT_EQ(changes, 0);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(reader.text(), "Title\nBody text");
    }
    QString error;
    // The folder does not exist, so the file cannot be created, and the failure has to come with a
    // message.
    EXPECT_FALSE(reader.saveRtf(dir.filePath("no/such/dir/x.rtf"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(TextControl, DefaultFontIsArialTwelvePointOnAMetricCompatibleFace)
{
    TextControl control;
    EXPECT_EQ(control.defaultFont().family(), "Arial");
    EXPECT_EQ(control.defaultFont().pointSize(), 12);
    // QFont keeps the family that was asked for, while QFontInfo tells which one is really used.
    const QFontInfo resolved(control.defaultFont());
    // Where Arial itself is installed there is no substitute to check, so the test only covers
    // systems without it.
    if (!QFontDatabase::families().contains("Arial")) {
        EXPECT_EQ(resolved.family(), "Liberation Sans");
    }
}
