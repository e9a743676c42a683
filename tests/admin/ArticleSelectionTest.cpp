// SPDX-License-Identifier: GPL-3.0-or-later
// The selection window of Delete and Modify Article: from the frame's Edit menu
// against a real host, and the refusal-only listing the host cannot produce on demand.
#include "tests/authoring/AuthoringSupport.h"

#include "admin/ArticleSelection.h"
#include "authoring/ArticleEditor.h"
#include "authoring/ArticleProperties.h"
#include "platform/richtext/TextControl.h"
#include "reading/ArticleBrowser.h"
#include "state/ProgramState.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/ScriptedHostLibrary.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>

using authoringtest::OnHost;

namespace {

// Drives the window in which an article is chosen for deletion or modification. Tests on the
// Selection fixture post articles to a host, start the frame, open the window from the Edit menu,
// and check rows, message boxes, sent commands and the state of browser and editor. The last test
// builds the window alone on a scripted library and raises its events by hand. Listing records
// arrive as events, so a test must let the event loop run before it reads rows.
QStringList rows(const ArticleSelection& window)
{
    QStringList texts;
    for (int i = 0; i < window.lstTopic()->count(); ++i)
        texts << window.lstTopic()->item(i)->text();
    return texts;
}

// The expected text of a list line. row(7, "Last") gives a space, 7, a tab, then "Last" followed
// by 36 blanks. leftJustified pads but does not cut, so a topic longer than 40 characters would
// come out at its full length.
QString row(int number, const char* topic)
{
    return " " + QString::number(number) + "\t" + QString(topic).leftJustified(40);
}

class Selection : public OnHost {
protected:
    // Adds the article directly at the host, without the program, and returns its number for
    // building expected rows and commands. With `visible` false the browser does not list the
    // article, but its author's selection window still does.
    int post(const char* author, const char* topic, bool visible = true)
    {
        protocol::ArticleRecord record = newArticleRecord(topic);
        record.Permanent = protocol::kTrue;
        record.ShowToCS = visible ? protocol::kTrue : protocol::kFalse;
        record.HasText = protocol::kFalse;  // plain text only
        return host_.addArticle(author, record, {}, std::string("Words of ") + topic);
    }

    // The frame's Edit menu item with nothing selected in the browser; waits
    // until the selection window's listing has ended.
    ArticleSelection* openSelection(const char* item)
    {
        // With a line selected, Modify Article opens that article in the editor at once, so the
        // selection is cleared to get the selection window. This needs an open browser; a test
        // that has closed it must trigger the menu item itself.
        frame_->articleBrowser()->lstArticles()->clearSelection();
        frame_->findChild<QAction*>(item)->trigger();
        ArticleSelection* window = frame_->articleSelection();
        if (window)
            QTest::qWait(300);  // the stream's records arrive as events
        return window;
    }
};

// Both lists start with three lines, but not the same three: of the four articles the browser
// leaves out the hidden one, and the selection window leaves out the one by editor2. Deleting the
// hidden article therefore keeps the browser at 3 lines, and deleting "Last" takes it to 2.
TEST_F(Selection, DeletesTheRowsArticleFromItsOwnStream)
{
    const int shown = post("editor", "Shown");
    const int hidden = post("editor", "Hidden from the list", false);
    post("editor2", "Someone else's");
    const int last = post("editor", "Last");
    startProgram("editor");
    EXPECT_EQ(browserLines().size(), 3);

    ArticleSelection* window = openSelection("mnuDeleteArticle");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Delete Article");
    EXPECT_EQ(window->lblDelMod()->text(), "Select the article you wish to delete.");
    EXPECT_EQ(window->cmdDelMod()->text().remove(u'&'), "Delete");
    EXPECT_EQ(
        rows(*window),
        (QStringList{row(shown, "Shown"), row(hidden, "Hidden from the list"), row(last, "Last")}));
    // Drops the commands sent during start-up and listing, so that the check after the answer No
    // sees only what the clicks caused.
    newCommands();

    window->lstTopic()->clearSelection();
    window->cmdDelMod()->click();  // no row selected: nothing happens
    window->lstTopic()->setCurrentRow(1);
    {
        MessageBoxWatcher boxes(msgbox::No);
        window->cmdDelMod()->click();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text,
                  "Are you sure you wish to delete Article #" + QString::number(hidden) + "?");
        EXPECT_EQ(boxes.shown()[0].icon, 2);
    }
    // No must leave everything in place: nothing sent, the window open and the same row current,
    // so that the next click asks about the same article.
    EXPECT_TRUE(newCommands().empty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->lstTopic()->currentRow(), 1);

    {
        MessageBoxWatcher boxes(msgbox::Yes);
        window->cmdDelMod()->click();
    }
    EXPECT_EQ(newCommands(), std::vector<std::string>{"sau:delarticle " + std::to_string(hidden)});
    // A closed child window is deleted through the event loop, so the frame's pointer becomes null
    // a little later and has to be waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame_->articleSelection() == nullptr; }));
    EXPECT_EQ(browserLines().size(), 3) << "the browser did not list it";

    window = openSelection("mnuDeleteArticle");
    ASSERT_NE(window, nullptr);
    window->lstTopic()->setCurrentRow(1);  // "Last" now
    MessageBoxWatcher boxes(msgbox::Yes);
    window->cmdDelMod()->click();
    EXPECT_EQ(browserLines().size(), 2);
    EXPECT_FALSE(browserLines().contains(row(last, "Last")));
}

TEST_F(Selection, ADoubleClickInModifyModeOpensTheEditor)
{
    post("editor", "First");
    const int second = post("editor", "Second");
    startProgram("editor");
    ArticleSelection* window = openSelection("mnuEditArticle");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Modify Article");
    EXPECT_EQ(window->lblDelMod()->text(), "Select the article you wish to modify.");
    QListWidgetItem* item = window->lstTopic()->item(1);
    window->lstTopic()->setCurrentItem(item);
    MessageBoxWatcher boxes;
    // Emitting the signal by hand does not move the current row as a real double click would,
    // which is why the item is made current first.
    emit window->lstTopic()->itemDoubleClicked(item);
    // Unlike a deletion, opening an article for modification asks no question.
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame_->articleSelection() == nullptr; }));
    ArticleEditor* editor = frame_->articleEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(CurrentArticle, second);
    EXPECT_EQ(editor->textControl()->text(), "Words of Second");
    EXPECT_EQ(editor->properties()->topic(), "Second");
}

// An editor opened after the selection window (Create Article, or Modify from the
// browser) keeps its article when the selection window's Modify is pressed: the
// editor comes forward and nothing else changes, and its save goes to its own
// article only.
TEST_F(Selection, ModifyWhileAnEditorIsOpenBringsTheEditorForwardAndChangesNothing)
{
    const int alpha = post("editor", "Alpha");
    const int beta = post("editor", "Beta");
    // Each round has a frame of its own. CurrentArticle is 0 in the first and Alpha's number in
    // the second, so both a new and an existing article are tried against a choice of Beta.
    for (const bool fromBrowser : {false, true}) {
        SCOPED_TRACE(fromBrowser ? "Alpha modified from the browser" : "a new article");
        startProgram("editor");
        ArticleSelection* window = openSelection("mnuEditArticle");
        ASSERT_NE(window, nullptr);
        if (fromBrowser) {
            frame_->articleBrowser()->lstArticles()->setCurrentRow(0);
            frame_->findChild<QAction*>("mnuEditArticle")->trigger();
        } else {
            frame_->findChild<QAction*>("mnuAddArticle")->trigger();
        }
        ArticleEditor* editor = frame_->articleEditor();
        ASSERT_NE(editor, nullptr);
        const std::int16_t held = CurrentArticle;
        EXPECT_EQ(held, fromBrowser ? alpha : 0);
        editor->textControl()->setText("The editor's words");
        editor->properties()->txtTopic()->setText("Written in the editor");
        // Forgets the commands that opening the window and the editor sent; the later check for
        // none then concerns the Modify click alone.
        newCommands();

        window->lstTopic()->setCurrentRow(1);  // Beta
        MessageBoxWatcher boxes;
        window->cmdDelMod()->click();
        EXPECT_TRUE(boxes.shown().empty());
        EXPECT_EQ(frame_->articleEditor(), editor);
        EXPECT_EQ(CurrentArticle, held);
        EXPECT_EQ(editor->textControl()->text(), "The editor's words");
        EXPECT_EQ(frame_->mdiArea()->activeSubWindow()->widget(), editor);
        EXPECT_EQ(frame_->articleSelection(), window) << "the window stays for a later choice";
        EXPECT_TRUE(newCommands().empty());

        editor->findChild<QAction*>("mnuSave")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->articleEditor() == nullptr; }));
        const auto sent = newCommands();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front(), fromBrowser ? "sau:articlemodify" : "sau:newarticle");
        // A command aimed at Beta would end in a blank and its number. The blank matters: without
        // it, number 2 would also match a command for article 12.
        for (const std::string& command : sent)
            EXPECT_FALSE(command.ends_with(" " + std::to_string(beta))) << command;
        // Asks the host itself, so the check does not depend on what the program believes it has
        // saved.
        EXPECT_EQ(host_.call("editor", "sau:articletext " + std::to_string(beta)), "Words of Beta");
        // This flag is program-wide and outlives the frame, so it is put back by hand before the
        // frame closes and the next round starts.
        ArticleSaved = true;
        frame_->close();
        frame_.reset();
    }
}

// End, Enter: the question names the last row's article, whether the rows came
// before the focus or after it.
TEST_F(Selection, EndThenEnterAsksAboutTheLastRow)
{
    int last = 0;
    for (int i = 1; i <= 21; ++i)
        last = post("editor", ("Article " + std::to_string(i)).c_str());
    startProgram("editor");
    frame_->activateWindow();
    ArticleSelection* window = openSelection("mnuDeleteArticle");
    ASSERT_NE(window, nullptr);
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // check below needs this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_EQ(window->lstTopic()->count(), 21);
    ASSERT_EQ(QApplication::focusWidget(), window->lstTopic());
    ASSERT_NE(window->lstTopic()->currentItem(), nullptr);
    // The list must already have a selected current row before the first key, so that the keyboard
    // works without a mouse click.
    EXPECT_TRUE(window->lstTopic()->currentItem()->isSelected());
    QTest::keyClick(window->lstTopic(), Qt::Key_End);
    // No lets the question be read while the article stays.
    MessageBoxWatcher boxes(msgbox::No);
    QTest::keyClick(window->lstTopic(), Qt::Key_Return);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text,
              "Are you sure you wish to delete Article #" + QString::number(last) + "?");
}

// A refused deletion leaves the window and the browser as they were; with the
// browser closed, a deletion still happens and the reopened browser lacks it.
TEST_F(Selection, DeletingRefusedOrWithTheBrowserClosed)
{
    const int gone = post("editor", "Deleted elsewhere");
    const int kept = post("editor", "Kept");
    startProgram("editor");
    const QStringList before = browserLines();
    ArticleSelection* window = openSelection("mnuDeleteArticle");
    ASSERT_NE(window, nullptr);
    // Removes the article without the window's knowledge. Row 0 now names an article the host no
    // longer has, which makes the host refuse the deletion that follows.
    ASSERT_EQ(host_.call("editor", "sau:delarticle " + std::to_string(gone)), "Article deleted!");
    window->lstTopic()->setCurrentRow(0);
    {
        MessageBoxWatcher boxes(msgbox::Yes);
        window->cmdDelMod()->click();
        // The first box is the question, answered with Yes, and the second reports the refusal.
        ASSERT_EQ(boxes.shown().size(), 2u);
        EXPECT_EQ(boxes.shown()[1].text, "Error deleting article!");
        EXPECT_EQ(boxes.shown()[1].title, "Delete Article");
    }
    // Closing finishes in the event loop, so without this pause a window that was wrongly closing
    // could still pass the checks below.
    QTest::qWait(50);
    EXPECT_EQ(frame_->articleSelection(), window);
    EXPECT_TRUE(window->isVisible());
    // The browser keeps the line of the article that is already gone, because a refused deletion
    // takes no line out.
    EXPECT_EQ(browserLines(), before);
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->articleSelection() == nullptr; }));

    frame_->articleBrowser()->cmdQuit()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->articleBrowser() == nullptr; }));
    // Triggered directly, because openSelection would use the browser that has just been closed.
    frame_->findChild<QAction*>("mnuDeleteArticle")->trigger();
    window = frame_->articleSelection();
    ASSERT_NE(window, nullptr);
    QTest::qWait(300);  // the stream's records arrive as events
    ASSERT_EQ(rows(*window), QStringList{row(kept, "Kept")});
    window->lstTopic()->setCurrentRow(0);
    {
        MessageBoxWatcher boxes(msgbox::Yes);
        window->cmdDelMod()->click();
        EXPECT_EQ(boxes.shown().size(), 1u);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame_->articleSelection() == nullptr; }));
    EXPECT_EQ(newCommands().back(), "sau:delarticle " + std::to_string(kept));
    // Counted before the browser opens, so that the wait ends with the new listing and not with an
    // earlier one.
    const int ends = listEnds();
    frame_->openArticleBrowser();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listEnds() > ends; }, 20000));
    // Both articles are deleted by now, which leaves only the placeholder line.
    EXPECT_EQ(browserLines(), QStringList{ArticleBrowser::ListPlaceholder});
}

// The host has articles for the user to read but none he may change.
TEST_F(Selection, AnEmptyListingSaysSoAndCloses)
{
    post("editor", "Not yours");
    startProgram("editor2");
    // Must exist before the window opens, since the message can appear while openSelection is
    // still waiting for the listing.
    MessageBoxWatcher boxes;
    // The returned pointer is not kept, as the window may already have closed and been deleted
    // during that wait.
    openSelection("mnuDeleteArticle");
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame_->articleSelection() == nullptr; }));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "There are no articles available to delete!");
}

// Listings the real host does not send: only refusal records, records of another
// request, and rows arriving while the user already acts.
TEST(SelectionScripted, OnlyRefusalsCloseTheWindowWithTheMessage)
{
    for (const std::int16_t mode : {DelModDelete, DelModModify}) {
        testsupport::ScriptedHostLibrary library;
        DelModMode = mode;
        // Allocated with new because the window is deleted when it closes; `alive` then shows the
        // deletion without touching the old pointer.
        auto* window = new ArticleSelection;
        window->show();
        QPointer<ArticleSelection> alive(window);
        const auto refusal = protocol::encode(protocol::ArticleListEntry::accessDenied());
        protocol::ArticleListEntry other;
        other.Number = 9;
        other.Topic = "From the browser's stream";
        const auto otherBytes = protocol::encode(other);
        // A readable article record, but under the browser's request name instead of
        // sau:dmarticle, so it must not become a row.
        library.raiseEvent(
            *window->callBack(), "Dynapak received",
            {"sau:article 000000000",
             QByteArray(reinterpret_cast<const char*>(otherBytes.data()), otherBytes.size()),
             {}});
        // This one answers the window's own request, but it is a refusal entry and no article, so
        // the list still has 0 rows.
        library.raiseEvent(
            *window->callBack(), "Dynapak received",
            {"sau:dmarticle 000000000",
             QByteArray(reinterpret_cast<const char*>(refusal.data()), refusal.size()),
             {}});
        EXPECT_EQ(window->lstTopic()->count(), 0);
        MessageBoxWatcher boxes;
        // The message belongs to the end of the stream, since until then a usable record could
        // still arrive.
        library.raiseEvent(*window->callBack(), "No more dynapaks");
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text,
                  mode == DelModDelete ? "There are no articles available to delete!"
                                       : "There are no articles available to modify!");
        EXPECT_EQ(boxes.shown()[0].title,
                  mode == DelModDelete ? "Delete Article" : "Modify Article");
        EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }));
    }
}

}  // namespace
