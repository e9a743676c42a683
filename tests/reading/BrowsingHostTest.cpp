// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up to a filled browser, viewing articles, stepping through the list and
// downloading an attachment, against a real host; its command trace tells what the
// program sent and in which order.
#include "ReadingSupport.h"

#include "common/FormWindow.h"
#include "common/ProgramSounds.h"
#include "dialogs/qlfdlgd.h"
#include "platform/dosfs/DosFs.h"
#include "platform/richtext/TextControl.h"
#include "platform/winsys/Twips.h"
#include "reading/ArticleBrowser.h"
#include "reading/ArticleViewer.h"
#include "state/ProgramState.h"
#include "tests/support/MessageBoxWatcher.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>

using namespace readingtest;

namespace {

// The font table and the bold group must vanish on display, leaving "Hello world."; RTF shown as
// raw source would not match.
const char* kRtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Hello {\\b world}.\\par}";

// Builds a browser line as the list shows it: a blank, the number, a tab and the topic filled up
// to 40 characters. The negative width aligns to the left, so "Opening hours" is followed by 27
// blanks.
QString line(int number, const QString& topic)
{
    return QStringLiteral(" %1\t%2").arg(number).arg(topic, -40);
}

// The marker is the item's decoration picture; a read article has none, which gives a null pixmap.
// The row must exist, because the item is used without a check.
bool unreadMarked(const ArticleBrowser& browser, int row)
{
    return !browser.lstArticles()->item(row)->data(Qt::DecorationRole).value<QPixmap>().isNull();
}

// The DOS path of the file through which RTF reaches the viewer, translated to the native file
// system. The path has to be translatable, since the result is dereferenced directly.
QString workFile()
{
    return *dosfs::toNativePath(QStringLiteral("C:\\HOSTCLI\\QLPST\\ARTICLE.RTF"));
}

using Browsing = ReadingOnHost;

TEST_F(Browsing, StartUpAsksTheRolePlacesTheWindowsAndListsWhatTheReaderMaySee)
{
    add({"Opening hours", kRtf});
    add({"Staff only", kRtf, "x", "Staff"});  // streamed as a refusal to the reader
    add({"Phone list", {}, "555-0101"});
    startProgram();

    // The order matters: the role is asked first, then the frame's placement, then the browser's,
    // and only then is the list read.
    EXPECT_EQ(newCommands(),
              QStringList({"sau:iseditor", "sau:hassysop", "saul:HOSTCLI.R;Main",
                           "saul:HOSTCLI.R;Browser", "sau:article 000000000", "sau:anyarticle"}));
    ArticleBrowser* browser = frame_->articleBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->objectName(), "frmMain");
    EXPECT_EQ(browser->windowTitle(), "Browser");
    // The refused article leaves no line, but the others keep their numbers. From here on row and
    // number differ: row 1 holds article 3.
    EXPECT_EQ(browserLines(), QStringList({line(1, "Opening hours"), line(3, "Phone list")}));
    EXPECT_EQ(ArticleList.count(), 2);
    EXPECT_TRUE(unreadMarked(*browser, 0));
    EXPECT_TRUE(unreadMarked(*browser, 1));
}

// The parameter is false for a host without articles and true for one whose only article is
// refused to the reader. Both must look the same to the user.
class EmptyList : public ReadingOnHost, public ::testing::WithParamInterface<bool> { };

TEST_P(EmptyList, ShowsExactlyOnePlaceholder)
{
    const bool onlyRefused = GetParam();
    if (onlyRefused)
        add({"Staff only", kRtf, "x", "Staff"});
    startProgram();

    EXPECT_EQ(browserLines(), QStringList({ArticleBrowser::ListPlaceholder}));
    EXPECT_EQ(ArticleList.count(), 0);
    // The placeholder sits in row 0 like an article would, so View has to recognise that nothing
    // lies behind it; no article head may be requested.
    view(0);  // View on the placeholder does nothing
    EXPECT_EQ(newCommands().filter("articlehead"), QStringList());

    // Reopened from the File menu, the list is read again, still with one line.
    frame_->articleBrowser()->cmdQuit()->click();
    // The window goes away through the event loop, so the test waits until the frame has let go of
    // the browser before opening a new one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame_->articleBrowser() == nullptr; }));
    // Noted before the menu is triggered, so that a list which finishes during the trigger still
    // counts as a new end.
    const int ends = listEnds_;
    frame_->findChild<QAction*>("mnuBrowse")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listEnds_ > ends; }, 20000));
    EXPECT_EQ(browserLines(), QStringList({ArticleBrowser::ListPlaceholder}));
}

INSTANTIATE_TEST_SUITE_P(NoneOrOnlyRefused, EmptyList, ::testing::Bool());

TEST_F(Browsing, ViewsRichAndPlainTextThroughTheWorkFile)
{
    add({"Opening hours", kRtf});
    add({"Phone list", {}, "Chair 555-0101"});
    startProgram();
    // Drops the start-up commands, so that the next comparison sees only what viewing sends.
    newCommands();

    ArticleViewer* viewer = view(0);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->objectName(), "frmArticle");
    // The viewer's placement is read when it opens, then the head, then the text. The second
    // article below sends no placement request, because the viewer is already there, and having no
    // RTF it is fetched with articletext.
    EXPECT_EQ(newCommands(),
              QStringList({"saul:HOSTCLI.R;Article", "sau:articlehead 1", "sauf:getarticlertf 1"}));
    EXPECT_EQ(viewer->windowTitle(), "Article #1");
    EXPECT_EQ(viewer->lblFrom()->text().trimmed(), "editor");
    EXPECT_EQ(viewer->lblTopic()->text().trimmed(), "Opening hours");
    EXPECT_EQ(viewer->textControl()->text().trimmed(), "Hello world.");
    // The work file exists only while the text is being loaded.
    EXPECT_FALSE(QFile::exists(workFile()));
    // Viewing clears the mark in two places that must agree: the line in the browser and the entry
    // in ArticleList. Rows count from 0 and entries from 1, so row 0 is entry 1.
    EXPECT_FALSE(unreadMarked(*frame_->articleBrowser(), 0));
    EXPECT_EQ(ArticleList.entry(1).IsNew, 0);

    // A double-click views too, in the same viewer.
    QListWidget* list = frame_->articleBrowser()->lstArticles();
    // visualItemRect gives viewport coordinates, which is why the mouse events go to the viewport
    // and not to the list itself.
    const QPoint second = list->visualItemRect(list->item(1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second);
    EXPECT_EQ(newCommands(), QStringList({"sau:articlehead 2", "sau:articletext 2"}));
    EXPECT_EQ(viewer->windowTitle(), "Article #2");
    EXPECT_EQ(viewer->textControl()->text(), "Chair 555-0101");
}

TEST_F(Browsing, PrevAndNextStepThroughTheListClearingMarkersAndBeepAtTheEnds)
{
    for (const char* topic : {"First", "Second", "Third"})
        add({topic, kRtf});
    startProgram();
    ArticleBrowser* browser = frame_->articleBrowser();
    ArticleViewer* viewer = view(0);
    ASSERT_NE(viewer, nullptr);
    newCommands();

    // The counter is not reset here, so beeps are compared with this starting value; the two
    // refused steps of this test bring it to beeps + 2.
    const int beeps = BeepCount();
    QTest::mouseClick(viewer->cmdPrev(), Qt::LeftButton);
    EXPECT_EQ(BeepCount(), beeps + 1);
    EXPECT_EQ(newCommands(), QStringList());  // nothing else changes

    EXPECT_TRUE(unreadMarked(*browser, 1));
    viewer->textControl()->setFocus();
    // The text has the focus, yet Return must still reach the default button. The key goes to the
    // widget that really has the focus, which may be a child inside the text control.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // Next is the default button
    EXPECT_EQ(viewer->windowTitle(), "Article #2");
    EXPECT_FALSE(unreadMarked(*browser, 1));
    QTest::mouseClick(viewer->cmdNext(), Qt::LeftButton);
    EXPECT_EQ(viewer->windowTitle(), "Article #3");
    EXPECT_FALSE(unreadMarked(*browser, 2));
    // Each step reads the head and the text of one article; neither the list nor a placement is
    // read again.
    EXPECT_EQ(newCommands(),
              QStringList({"sau:articlehead 2", "sauf:getarticlertf 2", "sau:articlehead 3",
                           "sauf:getarticlertf 3"}));

    // The third article is the last, so this step only beeps, and Prev then leads from 3 to 2.
    QTest::mouseClick(viewer->cmdNext(), Qt::LeftButton);
    EXPECT_EQ(BeepCount(), beeps + 2);
    QTest::mouseClick(viewer->cmdPrev(), Qt::LeftButton);
    EXPECT_EQ(viewer->windowTitle(), "Article #2");
    EXPECT_EQ(ArticleList.CurrentEntry, 2);

    QTest::keyClick(viewer, Qt::Key_Escape);  // Done
    // One window left means that only the browser remains. Closing may finish later in the event
    // loop, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame_->mdiArea()->subWindowList().size() == 1; }));
}

// The names of the controls Tab visits from the focus on, `count` times.
QStringList tabStops(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i) {
        // Tab is pressed before the name is taken, so the control that had the focus at the start
        // is not in the result. Some widget must have the focus when this is called.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // The focus can land on an unnamed inner widget, so the search climbs to the nearest
        // parent with a name; without one an empty name is recorded.
        while (focus && focus->objectName().isEmpty())
            focus = focus->parentWidget();
        names << (focus ? focus->objectName() : QString());
    }
    return names;
}

TEST_F(Browsing, TabVisitsTheControlsInTheirOrder)
{
    add({"First", kRtf});
    startProgram();
    frame_->activateWindow();
    // Qt reports a focus widget only for the active window, so without this wait the checks below
    // would work on a null pointer.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_.get()));
    ArticleBrowser* browser = frame_->articleBrowser();
    EXPECT_EQ(QApplication::focusWidget(), browser->lstArticles());
    // Three steps lead once round and back to the list.
    EXPECT_EQ(tabStops(3), QStringList({"cmdQuit", "cmdView", "lstArticles"}));

    ArticleViewer* viewer = view(0);
    ASSERT_NE(viewer, nullptr);
    // Starting on the last control makes the first Tab wrap round to the text; four steps then
    // complete the circle.
    viewer->cmdDone()->setFocus();
    EXPECT_EQ(tabStops(2), QStringList({"TextControl1", "cmdNext"}));  // no attachment: no Download
    EXPECT_EQ(tabStops(2), QStringList({"cmdPrev", "cmdDone"}));
}

// The row that is current and selected, or -1 when the current row is not selected.
int selectedRow(const QListWidget* list)
{
    const int row = list->currentRow();
    return row >= 0 && list->item(row)->isSelected() ? row : -1;
}

// Whether the focus came to the list after its rows (Tab back to it) or before
// them (the browser reopened with Ctrl+B, which reads the list afresh), the list
// has a selected row, and the keys move it as in any list; Enter views it.
TEST_F(Browsing, ListKeysWorkWhicheverCameFirstTheRowsOrTheFocus)
{
    constexpr int kArticles = 21;
    for (int i = 1; i <= kArticles; ++i)
        add({"Article " + std::to_string(i), kRtf});
    startProgram();
    frame_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_.get()));
    for (const bool rowsFirst : {true, false}) {
        SCOPED_TRACE(rowsFirst ? "rows, then the focus" : "the focus, then rows");
        if (rowsFirst) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        } else {
            frame_->articleBrowser()->cmdQuit()->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->articleBrowser() == nullptr; }));
            const int ends = listEnds_;
            QTest::keyClick(frame_.get(), Qt::Key_B, Qt::ControlModifier);
            ASSERT_TRUE(QTest::qWaitFor([&] { return listEnds_ > ends; }, 20000));
            QTest::qWait(100);  // the last batch of lines is shown
        }
        QListWidget* list = frame_->articleBrowser()->lstArticles();
        ASSERT_EQ(QApplication::focusWidget(), list);
        ASSERT_EQ(list->count(), kArticles);
        EXPECT_EQ(selectedRow(list), 0);
        const struct {
            Qt::Key key;
            int row;  // -2: some row past the first
        } presses[] = {
            {Qt::Key_End, kArticles - 1},
            {Qt::Key_Home, 0},
            {Qt::Key_Down, 1},
            {Qt::Key_PageDown, -2},
            {Qt::Key_PageUp, 1},
            {Qt::Key_End, kArticles - 1},
            {Qt::Key_Up, kArticles - 2},
            {Qt::Key_End, kArticles - 1},
        };
        for (const auto& press : presses) {
            QTest::keyClick(list, press.key);
            if (press.row == -2)
                EXPECT_GT(selectedRow(list), 0) << press.key;
            else
                EXPECT_EQ(selectedRow(list), press.row) << press.key;
        }
        QTest::keyClick(list, Qt::Key_Return);  // View is the default button
        QMdiSubWindow* active = frame_->mdiArea()->activeSubWindow();
        ASSERT_NE(active, nullptr);
        EXPECT_EQ(active->widget()->windowTitle(), "Article #" + QString::number(kArticles));
        active->close();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return frame_->mdiArea()->subWindowList().size() == 1; }));
        frame_->articleBrowser()->lstArticles()->setFocus();
    }
}

TEST_F(Browsing, WindowsKeepTheirMinimumSizeAndLayOutToTheirEdges)
{
    add({"First", kRtf});
    startProgram();
    ArticleBrowser* browser = frame_->articleBrowser();
    ArticleViewer* viewer = view(0);
    ASSERT_NE(viewer, nullptr);
    // All measures are in twips. The gap is the distance from the button's right edge to the
    // window's right edge: 1550 - 1335 = 215 for the browser and 1455 - 1215 = 240 for the viewer.
    const struct {
        QWidget* form;
        float minimumWidth, minimumHeight;
        QWidget* rightButton;  // placed from the right edge
        float rightGap;
    } windows[] = {
        {browser, 5000, 2820, browser->cmdQuit(), 1550 - 1335},
        {viewer, 5655, 4000, viewer->cmdDone(), 1455 - 1215},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.form->objectName().toStdString());
        // Far below the minimum, so the window has to stop at its limit. One pixel of tolerance
        // covers the rounding from twips to pixels.
        OuterWindow(w.form)->resize(50, 50);
        EXPECT_NEAR(DesignWidth(w.form), w.minimumWidth, winsys::twipsPerPixelX());
        EXPECT_NEAR(DesignHeight(w.form), w.minimumHeight, winsys::twipsPerPixelY());
        // With more room the button must have moved along, keeping the same gap to the right edge.
        OuterWindow(w.form)->resize(900, 600);
        const float right = winsys::left(w.rightButton) + winsys::width(w.rightButton);
        EXPECT_NEAR(DesignWidth(w.form) - right, w.rightGap, winsys::twipsPerPixelX());
    }
}

TEST_F(Browsing, AnArticleGoneSinceTheListWasReadIsRefusedWithItsMessage)
{
    for (const char* topic : {"First", "Second", "Third"})
        add({topic, kRtf});
    startProgram();
    // Deleted behind the program's back: the browser still shows all three lines, and only the
    // third article can still be viewed.
    for (const char* gone : {"sau:delarticle 1", "sau:delarticle 2"})
        ASSERT_EQ(host_.call("editor", gone), "Article deleted!");
    ArticleBrowser* browser = frame_->articleBrowser();

    {
        // Each step gets a watcher of its own, so its count of boxes starts at zero.
        MessageBoxWatcher boxes;
        EXPECT_EQ(view(0), nullptr);  // the viewer is not shown
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].title, "View Article");
        EXPECT_EQ(boxes.shown()[0].text, "You cannot view this article!");
        EXPECT_TRUE(unreadMarked(*browser, 0));  // the line keeps its marker
    }
    ArticleViewer* viewer = view(2);
    ASSERT_NE(viewer, nullptr);
    {
        // Stepping onto a vanished article closes the viewer, the marker goes all the same.
        MessageBoxWatcher boxes;
        QTest::mouseClick(viewer->cmdPrev(), Qt::LeftButton);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, "You cannot view this article!");
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame_->mdiArea()->subWindowList().size() == 1; }));
    // Unlike View above, stepping clears the marker before it is known whether the article can be
    // shown, in the line and in the entry alike.
    EXPECT_FALSE(unreadMarked(*browser, 1));
    EXPECT_EQ(ArticleList.entry(2).IsNew, 0);
}

TEST_F(Browsing, DownloadsTheAttachmentToTheChosenFile)
{
    const std::string menu(70000, 'm');
    add({"Summer party", kRtf, "x", {}, "MENU.TXT", menu});
    add({"No attachment", kRtf});
    startProgram();
    ArticleViewer* viewer = view(0);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->lblFile()->text(), "The file MENU.TXT is attached to this article!");
    ASSERT_TRUE(viewer->cmdFile()->isEnabled());
    newCommands();

    whenModal<fdlgdnld>([](fdlgdnld& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Download As");
        dialog.filename()->setText("C:\\PARTY.TXT");
        dialog.actionButton()->click();
    });
    QTest::mouseClick(viewer->cmdFile(), Qt::LeftButton);
    EXPECT_EQ(newCommands().filter("articledl"), QStringList({"sauf:articledl 1"}));
    QFile saved(*dosfs::toNativePath("C:\\PARTY.TXT"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll().toStdString(), menu);

    // Cancelled: nothing is sent. Then the next article has nothing to download.
    whenModal<fdlgdnld>([](fdlgdnld& dialog) { dialog.cancbut()->click(); });
    QTest::mouseClick(viewer->cmdFile(), Qt::LeftButton);
    EXPECT_EQ(newCommands().filter("articledl"), QStringList());
    QTest::mouseClick(viewer->cmdNext(), Qt::LeftButton);
    EXPECT_FALSE(viewer->cmdFile()->isEnabled());
    EXPECT_EQ(viewer->lblFile()->text(), "");
    // Back onto the article with the file: Download is offered again.
    QTest::mouseClick(viewer->cmdPrev(), Qt::LeftButton);
    EXPECT_TRUE(viewer->cmdFile()->isEnabled());
    EXPECT_EQ(viewer->lblFile()->text(), "The file MENU.TXT is attached to this article!");
}

// A failed step's message box runs events: here the browser is closed and opened
// again meanwhile, so the list is read afresh (and may have moved in memory). The
// step then clears the marker of the article it stepped onto, not of whatever
// entry stands in that place now.
TEST_F(Browsing, AListReadAfreshDuringAFailedStepKeepsTheOtherArticlesMarkers)
{
    for (const char* topic : {"First", "Second", "Third"})
        add({topic, kRtf});
    startProgram();
    ArticleViewer* viewer = view(0);
    ASSERT_NE(viewer, nullptr);
    ASSERT_EQ(host_.call("editor", "sau:delarticle 2"), "Article deleted!");

    MessageBoxWatcher boxes([this](const ShownMessage&) {
        frame_->articleBrowser()->cmdQuit()->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return frame_->articleBrowser() == nullptr; }));
        const int ends = listEnds_;
        frame_->openArticleBrowser();
        EXPECT_TRUE(QTest::qWaitFor([&] { return listEnds_ > ends; }, 20000));
        return msgbox::OK;
    });
    QTest::mouseClick(viewer->cmdNext(), Qt::LeftButton);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "You cannot view this article!");
    ASSERT_EQ(browserLines(), QStringList({line(1, "First"), line(3, "Third")}));
    EXPECT_TRUE(unreadMarked(*frame_->articleBrowser(), 1)) << "article 3 was never viewed";
    EXPECT_NE(ArticleList.entry(2).IsNew, 0);
}

// The records of a read begun by a browser that has closed since are not the
// reopened browser's: its list holds each article once and ends once.
TEST_F(Browsing, RecordsOfAReadBegunBeforeTheBrowserClosedDoNotJoinTheReopenedList)
{
    for (const char* topic : {"First", "Second", "Third"})
        add({topic, kRtf});
    startProgram();
    frame_->articleBrowser()->cmdQuit()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->articleBrowser() == nullptr; }));

    // Opened, closed and opened again without a turn of the event loop, so the
    // first read's records can only arrive once the second browser is open.
    frame_->openArticleBrowser();
    frame_->articleBrowser()->cmdQuit()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(frame_->articleBrowser(), nullptr);
    int ownEnds = 0;
    frame_->openArticleBrowser();
    QObject::connect(frame_.get(), &MdiMain::articleListEnded, frame_->articleBrowser(),
                     [&](int stream) { ownEnds += frame_->articleBrowser()->awaitsRead(stream); });
    const int ends = listEnds_;
    ASSERT_TRUE(QTest::qWaitFor([&] { return listEnds_ >= ends + 2; }, 20000));
    QTest::qWait(100);  // anything still on its way
    EXPECT_EQ(ownEnds, 1);
    EXPECT_EQ(browserLines(), QStringList({line(1, "First"), line(2, "Second"), line(3, "Third")}));
    EXPECT_EQ(ArticleList.count(), 3);
}

}  // namespace
