// The selection window of Delete and Modify Article: from the frame's Edit menu
// against a real host, and the refusal-only listing the host cannot produce on demand.
#include "tests/authoring/AuthoringSupport.h"

#include "admin/ArticleSelection.h"
#include "authoring/ArticleEditor.h"
#include "authoring/ArticleProperties.h"
#include "platform/richtext/TextControl.h"
#include "reading/ArticleBrowser.h"
#include "shell/ProgramState.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/ScriptedHostLibrary.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using authoringtest::OnHost;

namespace {

// Takes the texts in display order, so a comparison checks the order of the rows as well as their
// content.
QStringList rows(const ArticleSelection& window)
{
    QStringList texts;
    for (int i = 0; i < window.lstTopic()->count(); ++i)
        texts << window.lstTopic()->item(i)->text();
    return texts;
}

// Builds the expected line: row(3, "Shown") is a space, 3, a tab, then the topic with 35 spaces to
// fill 40 columns. A longer topic is not cut.
QString row(int number, const char* topic)
{
    return " " + QString::number(number) + "\t" + QString(topic).leftJustified(40);
}

// Tests post their articles before they start the program as some user, so the first listing
// already holds them.
class Selection : public OnHost {
protected:
    // Returns the number the host gave the article. Its text is "Words of " plus the topic, which
    // the modify test looks for in the editor.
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
        // Cleared before the trigger, so that the command finds no browser line to work on.
        frame_->articleBrowser()->lstArticles()->clearSelection();
        frame_->findChild<QAction*>(item)->trigger();
        ArticleSelection* window = frame_->articleSelection();
        // Null when the item opened no window; callers assert on it before they use the result.
        if (window)
            QTest::qWait(300);  // the stream's records arrive as events
        return window;
    }
};

TEST_F(Selection, DeletesTheRowsArticleFromItsOwnStream)
{
    const int shown = post("editor", "Shown");
    const int hidden = post("editor", "Hidden from the list", false);
    post("editor2", "Someone else's");
    const int last = post("editor", "Last");
    startProgram("editor");
    // Four articles are posted, but the one with ShowToCS false is missing from the browser.
    EXPECT_EQ(browserLines().size(), 3);

    ArticleSelection* window = openSelection("mnuDeleteArticle");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Delete Article");
    EXPECT_EQ(window->lblDelMod()->text(), "Select the article you wish to delete.");
    // The ampersand marks the button's shortcut letter and is not part of the visible word.
    EXPECT_EQ(window->cmdDelMod()->text().remove(u'&'), "Delete");
    // The window's list differs from the browser's both ways: it includes the hidden article and
    // leaves out the one by editor2.
    EXPECT_EQ(
        rows(*window),
        (QStringList{row(shown, "Shown"), row(hidden, "Hidden from the list"), row(last, "Last")}));
    // The result is dropped to clear what was sent so far, so the later checks see new commands
    // alone.
    newCommands();

    window->cmdDelMod()->click();  // no row selected: nothing happens
    window->lstTopic()->setCurrentRow(1);
    {
        // The watcher answers No and lives just for this block, so the next one can answer Yes.
        MessageBoxWatcher boxes(msgbox::No);
        window->cmdDelMod()->click();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text,
                  "Are you sure you wish to delete Article #" + QString::number(hidden) + "?");
        EXPECT_EQ(boxes.shown()[0].icon, 2);
    }
    // Covers both clicks so far: the one without a selected row and the one answered No. Neither
    // may reach the host, and the window must keep its row for another try.
    EXPECT_TRUE(newCommands().empty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->lstTopic()->currentRow(), 1);

    {
        MessageBoxWatcher boxes(msgbox::Yes);
        window->cmdDelMod()->click();
    }
    // Exactly one command, carrying the number of row 1 in this window. The browser's lines, which
    // lack this article, could not have supplied it.
    EXPECT_EQ(newCommands(), std::vector<std::string>{"sau:delarticle " + std::to_string(hidden)});
    // The window is deleted through the event loop, so its pointer is polled instead of checked at
    // once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame_->articleSelection() == nullptr; }));
    EXPECT_EQ(browserLines().size(), 3) << "the browser did not list it";

    // The closed window cannot be used again; a new one lists what is left, with "Shown" in row 0.
    window = openSelection("mnuDeleteArticle");
    ASSERT_NE(window, nullptr);
    window->lstTopic()->setCurrentRow(1);  // "Last" now
    MessageBoxWatcher boxes(msgbox::Yes);
    window->cmdDelMod()->click();
    // This article was in the browser, so its line goes too: three lines become two, "Shown" and
    // the one by editor2.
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
    // The signal below is emitted without mouse events, so the row that a real double-click would
    // make current is set by hand.
    window->lstTopic()->setCurrentItem(item);
    // Opening an article to modify it should ask nothing, so the watcher is there to prove that no
    // box appears.
    MessageBoxWatcher boxes;
    emit window->lstTopic()->itemDoubleClicked(item);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame_->articleSelection() == nullptr; }));
    ArticleEditor* editor = frame_->articleEditor();
    ASSERT_NE(editor, nullptr);
    // The editor learns its article through this global, so it must hold the number of the row
    // that was double-clicked.
    EXPECT_EQ(CurrentArticle, second);
    EXPECT_EQ(editor->textControl()->text(), "Words of Second");
    EXPECT_EQ(editor->properties()->topic(), "Second");
}

// The host has articles for the user to read but none he may change.
TEST_F(Selection, AnEmptyListingSaysSoAndCloses)
{
    post("editor", "Not yours");
    startProgram("editor2");
    // Must exist before the window opens, because the message appears while openSelection is still
    // waiting for the listing.
    MessageBoxWatcher boxes;
    // The returned pointer is ignored: the window may already have closed and been deleted during
    // the wait.
    openSelection("mnuDeleteArticle");
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame_->articleSelection() == nullptr; }));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "There are no articles available to delete!");
}

// Listings the real host does not send: only refusal records, records of another
// request, and rows arriving while the user already acts.
TEST(SelectionScripted, OnlyRefusalsCloseTheWindowWithTheMessage)
{
    // Runs once for each mode, with a new scripted library and window each time, since the message
    // and its title depend on the mode.
    for (const std::int16_t mode : {DelModDelete, DelModModify}) {
        testsupport::ScriptedHostLibrary library;
        // A global that outlives each round, so it is set before the window is built.
        DelModMode = mode;
        auto* window = new ArticleSelection;
        window->show();
        // Turns null when the window is destroyed, which the last check of the round relies on;
        // the plain pointer would dangle.
        QPointer<ArticleSelection> alive(window);
        const auto refusal = protocol::encode(protocol::ArticleListEntry::accessDenied());
        protocol::ArticleListEntry other;
        // A complete, valid entry, so that only the request it belongs to can be the reason for
        // leaving it out.
        other.Number = 9;
        other.Topic = "From the browser's stream";
        const auto otherBytes = protocol::encode(other);
        // Tagged with sau:article, while the window's own records carry sau:dmarticle.
        library.raiseEvent(
            *window->callBack(), "Dynapak received",
            {"sau:article 000000000",
             QByteArray(reinterpret_cast<const char*>(otherBytes.data()), otherBytes.size()),
             {}});
        library.raiseEvent(
            *window->callBack(), "Dynapak received",
            {"sau:dmarticle 000000000",
             QByteArray(reinterpret_cast<const char*>(refusal.data()), refusal.size()),
             {}});
        // Neither record made a row: the first belongs to another request, and the second is a
        // refusal.
        EXPECT_EQ(window->lstTopic()->count(), 0);
        MessageBoxWatcher boxes;
        // The end of the listing, not the refusal itself, brings the message, as only now is it
        // known that no row will follow.
        library.raiseEvent(*window->callBack(), "No more dynapaks");
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text,
                  mode == DelModDelete ? "There are no articles available to delete!"
                                       : "There are no articles available to modify!");
        EXPECT_EQ(boxes.shown()[0].title,
                  mode == DelModDelete ? "Delete Article" : "Modify Article");
        // Waiting here also makes sure that the window is gone before the round's library is
        // destroyed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }));
    }
}

}  // namespace
