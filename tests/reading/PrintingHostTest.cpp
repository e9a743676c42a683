// SPDX-License-Identifier: GPL-3.0-or-later
// Printing an article page by page and previewing it two pages at a time, from
// the viewer of a real host's article.
#include "ReadingSupport.h"

#include "platform/richtext/TextControl.h"
#include "reading/ArticleViewer.h"
#include "reading/PrintPreview.h"
#include "shell/AboutBox.h"
#include "tests/support/MessageBoxWatcher.h"

#include <QDir>
#include <QFile>
#include <QGraphicsView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace readingtest;

namespace {

// A plain-text article of three pages.
std::string threePages()
{
    // The 110 short lines are meant to fill exactly three pages, which SetUp asserts. The preview
    // tests depend on the odd count: it gives the pairs 1-2 and 3-4, the second with an empty
    // right half.
    std::string text;
    for (int line = 1; line <= 110; ++line)
        text += "Line " + std::to_string(line) + " of the long article\r\n";
    return text;
}

// Text is drawn inside the picture, within its border.
bool hasInk(QWidget* picture)
{
    const QImage image = picture->grab().toImage();
    // Leaving out two pixels on each side keeps a dark border from counting as text. A grey value
    // below 200 of 255 counts as ink, so white and near-white paper do not.
    for (int y = 2; y < image.height() - 2; ++y)
        for (int x = 2; x < image.width() - 2; ++x)
            if (qGray(image.pixel(x, y)) < 200)
                return true;
    return false;
}

// Gives each test a running program with the three-page article open in its viewer. viewer_ is not
// owned here: it points at the window that view(0) opened in the frame, so it must not be used
// once the program has ended.
class Printing : public ReadingOnHost {
protected:
    void SetUp() override
    {
        // The base class comes first because it creates the accounts and starts the host that
        // add() and startProgram() need.
        ReadingOnHost::SetUp();
        // The empty rich text makes add() file the article as plain text.
        add({"Long article", {}, threePages()});
        startProgram();
        viewer_ = view(0);
        ASSERT_NE(viewer_, nullptr);
        ASSERT_EQ(viewer_->textControl()->pageCount(), 3);
    }

    // Finds a menu item by its object name. An unknown name gives nullptr, and the tests call
    // trigger() on the result directly, so the names must match those of the viewer exactly.
    QAction* item(const char* name) const { return viewer_->findChild<QAction*>(name); }

    ArticleViewer* viewer_ = nullptr;
};

TEST_F(Printing, PrintsEveryPageOnItsOwnSheet)
{
    // Without a printer the pages go to a PDF file in the documents folder.
    QTemporaryDir home;
    // HOME holds for the whole process, so it is pointed at the temporary folder just for the
    // print call and put back before any assertion can leave the test.
    const QByteArray realHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    MessageBoxWatcher boxes;
    item("mnuPrint")->trigger();
    qputenv("HOME", realHome);

    const QStringList pdfs = QDir(home.filePath("Documents")).entryList({"*.pdf"});
    if (pdfs.isEmpty())
        GTEST_SKIP() << "a system printer is installed";
    ASSERT_EQ(pdfs.size(), 1);
    QFile pdf(home.filePath("Documents/" + pdfs[0]));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    // The character after "/Page" is part of each pattern so that the "/Type /Pages" node of the
    // page tree is not counted as a sheet.
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") +
                  bytes.count("/Type /Page "),
              3);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].title, "Print Article");
    EXPECT_TRUE(boxes.shown()[0].text.contains(pdfs[0]));
}

// The documents folder is the desktop's (user-dirs.dirs in $XDG_CONFIG_HOME), as
// the demo keeps its own.
TEST_F(Printing, APdfGoesToTheDocumentsFolderTheDesktopNames)
{
    QTemporaryDir documents;
    const QString dirs = qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs";
    {
        // The inner block closes the file, and so flushes it, before printing reads it.
        QFile file(dirs);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("XDG_DOCUMENTS_DIR=\"" + documents.path().toUtf8() + "\"\n");
    }
    MessageBoxWatcher boxes;
    item("mnuPrint")->trigger();
    // Removed before the assertions, so that a failure cannot leave later tests printing into a
    // temporary folder that no longer exists.
    QFile::remove(dirs);

    const QStringList pdfs = QDir(documents.path()).entryList({"*.pdf"});
    // Only silence on both sides counts as printing on a real printer; a message box without a PDF
    // goes on and fails at the size check below.
    if (pdfs.isEmpty() && boxes.shown().empty())
        GTEST_SKIP() << "a system printer is installed";
    ASSERT_EQ(pdfs.size(), 1);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.contains(QDir(documents.path()).filePath(pdfs[0])))
        << boxes.shown()[0].text.toStdString();
}

TEST_F(Printing, PreviewShowsPagePairsAndGivesTheZoomBack)
{
    // An unusual zoom shows whether the preview gives it back, and at 150 % the page is wider than
    // the view, which the scroll bar check at the end relies on.
    viewer_->textControl()->setZoomPercent(150);
    struct Seen {
        QString label;
        int maximum = -1;
        int zoom = 0;
        QString labelAtSecondPair;
        int rightPageAtSecondPair = 0;
        bool inkAtFirstPair[2] = {false, false};
        bool inkAtSecondPair[2] = {false, false};
    } seen;
    // The callback must be registered before the menu item is triggered, because trigger() stays
    // in the modal dialog until Cancel is clicked. What it sees is copied into `seen`, as the
    // preview is gone by the time of the checks.
    whenModal<PrintPreview>([&](PrintPreview& preview) {
        seen.label = preview.label1()->text();
        seen.maximum = preview.vScroll1()->maximum();
        // The preview works on the viewer's own text control, so its zoom can be read there. Of
        // the two ratios, 3132 / 12000 is 26.1 % and 3852 / 15000 is 25.7 %, so the height decides
        // and 26 % would already be too tall.
        seen.zoom = viewer_->textControl()->zoomPercent();
        seen.inkAtFirstPair[0] = hasInk(preview.picture1());
        seen.inkAtFirstPair[1] = hasInk(preview.picture2());
        preview.vScroll1()->setValue(1);
        seen.inkAtSecondPair[0] = hasInk(preview.picture1());
        seen.inkAtSecondPair[1] = hasInk(preview.picture2());
        seen.labelAtSecondPair = preview.label1()->text();
        seen.rightPageAtSecondPair = preview.rightPage();
        preview.cancel()->click();
    });
    item("mnuPreview")->trigger();

    EXPECT_EQ(seen.label, "Pages  1 - 2");
    EXPECT_EQ(seen.maximum, 1);  // pairs 1-2 and 3-4
    // A whole page fits a picture of 3132 x 3852 twips: 25 % of 12000 x 15000.
    EXPECT_EQ(seen.zoom, 25);
    EXPECT_EQ(seen.labelAtSecondPair, "Pages  3 - 4");
    EXPECT_EQ(seen.rightPageAtSecondPair, 4);
    EXPECT_TRUE(seen.inkAtFirstPair[0] && seen.inkAtFirstPair[1]);
    EXPECT_TRUE(seen.inkAtSecondPair[0]);  // page 3
    EXPECT_FALSE(seen.inkAtSecondPair[1]);  // no page 4: blank
    EXPECT_EQ(viewer_->textControl()->zoomPercent(), 150);
    // The view shows the page from its left edge again, not scrolled into it.
    const QScrollBar* across =
        viewer_->textControl()->findChild<QGraphicsView*>()->horizontalScrollBar();
    // Without a range to scroll, the next check would hold whatever the preview had done.
    EXPECT_LT(across->minimum(), across->maximum()) << "the page is wider than the view";
    EXPECT_EQ(across->value(), across->minimum());
}

TEST_F(Printing, PreviewPagesByKeyboard)
{
    // The order matters, as each key starts from the pair the one before it left. The second Page
    // Down presses against the end and must stay on the last pair.
    const struct {
        Qt::Key key;
        const char* label;
    } keys[] = {
        {Qt::Key_PageDown, "Pages  3 - 4"}, {Qt::Key_PageDown, "Pages  3 - 4"},
        {Qt::Key_PageUp, "Pages  1 - 2"},   {Qt::Key_Down, "Pages  3 - 4"},
        {Qt::Key_Up, "Pages  1 - 2"},       {Qt::Key_Right, "Pages  3 - 4"},
        {Qt::Key_Left, "Pages  1 - 2"},     {Qt::Key_End, "Pages  3 - 4"},
        {Qt::Key_Home, "Pages  1 - 2"},
    };
    QStringList seen;
    whenModal<PrintPreview>([&](PrintPreview& preview) {
        for (const auto& k : keys) {
            // Keys go to the widget that has the focus, as they would for a user; the dialog
            // itself takes them when none has.
            QTest::keyClick(preview.focusWidget() ? preview.focusWidget() : &preview, k.key);
            seen << preview.label1()->text();
        }
        preview.cancel()->click();
    });
    item("mnuPreview")->trigger();
    QStringList expected;
    for (const auto& k : keys)
        expected << k.label;
    EXPECT_EQ(seen, expected);
}

TEST_F(Printing, TheViewersFileMenuStandsInTheFramesMenuBarWhileItIsActive)
{
    const QList<QAction*> bar = frame_->menuBar()->actions();
    // One menu only: the viewer's File menu takes the place of the frame's own menus instead of
    // joining them.
    ASSERT_EQ(bar.size(), 1);
    EXPECT_EQ(bar[0]->menu(), viewer_->fileMenu());
    const struct {
        const char* name;
        QString caption;
        QKeySequence shortcut;
    } items[] = {
        {"mnuPreview", "Print Pre&view...", {}},
        {"mnuPrint", "&Print Article", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {"mnuDash", "", {}},
        {"mnuAbout", "&About...", {}},
        {"mnuExit", "E&xit Quillpost", QKeySequence(Qt::CTRL | Qt::Key_X)},
    };
    const QList<QAction*> actions = viewer_->fileMenu()->actions();
    // Asserted, not just expected, because the loop below indexes both lists up to 5.
    ASSERT_EQ(actions.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(actions[i]->objectName(), items[i].name);
        EXPECT_EQ(actions[i]->text(), items[i].caption);
        EXPECT_EQ(actions[i]->shortcut(), items[i].shortcut);
    }

    item("mnuAbout")->trigger();
    ASSERT_NE(frame_->aboutBox(), nullptr);
    EXPECT_TRUE(frame_->aboutBox()->isVisible());

    // The browser active again: the frame's own menus.
    frame_->openArticleBrowser();
    EXPECT_EQ(frame_->menuBar()->actions().size(), 3);
    EXPECT_EQ(frame_->menuBar()->actions()[0]->menu(), frame_->fileMenu());
}

}  // namespace
