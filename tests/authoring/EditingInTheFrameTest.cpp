// SPDX-License-Identifier: GPL-3.0-or-later
// Create, Modify and Delete Article from the frame's Edit menu against a real host:
// the editor in the frame with its own menus, the browser's list kept up to date,
// the close question on every way of closing, and a connection lost while an
// article is being written.
#include "AuthoringSupport.h"

#include "authoring/ArticleDraft.h"
#include "authoring/ArticleEditor.h"
#include "authoring/ArticleProperties.h"
#include "hostlink/Catalogue.h"
#include "platform/hostcli/HostLibrary.h"
#include "platform/richtext/TextControl.h"
#include "reading/ArticleBrowser.h"
#include "state/ProgramState.h"
#include "tests/support/MessageBoxWatcher.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <algorithm>

using authoringtest::OnHost;

namespace {

using Commands = std::vector<std::string>;

// Finds an action anywhere below the frame by its object name, so renaming a menu item breaks the
// tests that use it. The check is EXPECT and not ASSERT because the ASSERT macros work only in
// functions that return void.
QAction* frameItem(const MdiMain& frame, const char* name)
{
    auto* action = frame.findChild<QAction*>(name);
    EXPECT_NE(action, nullptr) << name;
    return action;
}

QAction* editorItem(const ArticleEditor& editor, const char* name)
{
    auto* action = editor.findChild<QAction*>(name);
    EXPECT_NE(action, nullptr) << name;
    return action;
}

// The text the browser shows for an article: a space, the number, a tab and the topic padded to 40
// characters. line(1, "First words") therefore ends in 29 spaces; a topic longer than 40 would not
// be cut, since leftJustified leaves longer strings whole by default.
QString line(int number, const char* topic)
{
    return " " + QString::number(number) + "\t" + QString(topic).leftJustified(40);
}

// The tests call startProgram before the helpers that use frame_, and post before startProgram, so
// that the posted articles are there when the browser first reads its list.
class InTheFrame : public OnHost {
protected:
    // Edit > Create Article, some words typed and a topic.
    ArticleEditor& createArticle(const char* topic, const char* words)
    {
        frameItem(*frame_, "mnuAddArticle")->trigger();
        ArticleEditor* editor = frame_->articleEditor();
        EXPECT_NE(editor, nullptr);
        // Typed where the keyboard is, as a user types.
        QTest::keyClicks(frame_->focusWidget(), words);
        editor->properties()->txtTopic()->setText(topic);
        return *editor;
    }

    // Closing finishes in the event loop, so this runs the loop until the frame no longer has an
    // editor, for up to five seconds. The result is returned for the caller's ASSERT_TRUE, which
    // then stops the test itself and not just a helper.
    bool editorClosed()
    {
        return QTest::qWaitFor([&] { return frame_->articleEditor() == nullptr; }, 5000);
    }

    // Adds the article on the host directly, as account editor and without the program taking
    // part. The return value is the article's number, which tests compare with the delete question
    // and the delarticle command. The RTF and the plain text hold the same words, so
    // post("Second") is recognised in the editor as "Words of Second".
    int post(const char* topic, bool visible = true)
    {
        protocol::ArticleRecord record = newArticleRecord(topic);
        record.Permanent = protocol::kTrue;
        record.ShowToCS = visible ? protocol::kTrue : protocol::kFalse;
        return host_.addArticle("editor", record,
                                "{\\rtf1\\ansi Words of " + std::string(topic) + "\\par}",
                                "Words of " + std::string(topic));
    }
};

TEST_F(InTheFrame, CreateArticleOpensTheEditorAndTheSavedArticleJoinsTheBrowser)
{
    startProgram("editor");
    EXPECT_EQ(browserLines(), QStringList{ArticleBrowser::ListPlaceholder});

    ArticleEditor& editor = createArticle("First words", "Hello, board");
    EXPECT_EQ(frame_->mdiArea()->activeSubWindow()->widget(), &editor);
    EXPECT_TRUE(editor.textControl()->isAncestorOf(frame_->focusWidget()))
        << "keys typed into the editor reach its text";
    QStringList menus;
    for (QAction* menu : frame_->menuBar()->actions())
        menus << menu->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&View", "&Import", "&Format", "&Help"}));
    EXPECT_FALSE(editor.mnuDetach()->isEnabled());
    EXPECT_EQ(editor.properties()->daysText(), "14") << "the host's default lifetime";
    EXPECT_FALSE(frameItem(*frame_, "mnuAddArticle")->isEnabled()) << "one editor at a time";
    // newCommands also moves the mark forward: the comparison after the save starts from here and
    // sees none of these three.
    EXPECT_EQ(newCommands(), (Commands{"sau:defaultdays", "saul:HOSTCLI.R;Edit", "sau:classlist"}));

    editorItem(editor, "mnuSave")->trigger();
    ASSERT_TRUE(editorClosed());
    // The editor's placement is stored as it closes.
    EXPECT_EQ(newCommands(),
              (Commands{"sau:newarticle", "sauf:articlertf 1", "sau:newarticletext 1",
                        "saul:HOSTCLI.R;Edit"}));
    EXPECT_EQ(browserLines(), QStringList{line(1, "First words")});

    createArticle("Second words", "More");
    editorItem(*frame_->articleEditor(), "mnuSave")->trigger();
    ASSERT_TRUE(editorClosed());
    EXPECT_EQ(browserLines(), (QStringList{line(1, "First words"), line(2, "Second words")}));
    EXPECT_TRUE(frameItem(*frame_, "mnuAddArticle")->isEnabled());
}

// "&File" and "&Format" share F: Alt+F from the text always opens File (Qt took
// turns across presses), and Alt+F again while one is open moves on to the other.
TEST_F(InTheFrame, AltFOpensFileAndAgainMovesOnToFormat)
{
    startProgram("editor");
    ArticleEditor& editor = createArticle("Keys", "Text");
    QTimer unexpected;  // a key taken by an item (F: Attach File) opens its dialog
    // A modal dialog would run its own event loop and hold the test inside the key press. Timers
    // still fire in that loop, so the dialog is reported and closed from here.
    QObject::connect(&unexpected, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "a key opened " << modal->windowTitle().toStdString();
            modal->close();
        }
    });
    unexpected.start(50);
    const auto openMenu = [] {
        QWidget* popup = QApplication::activePopupWidget();
        return popup ? popup->objectName() : QString();
    };
    // One round is not enough: choosing between the two menus by turns would show only on a later
    // Alt+F.
    for (int round = 0; round < 3; ++round) {
        QTest::keyClick(frame_->focusWidget(), Qt::Key_F, Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !openMenu().isEmpty(); }, 5000));
        EXPECT_EQ(openMenu(), "mnuFile") << "round " << round;
        // F again while Alt is still held: no second Alt press, which closes a menu.
        for (const char* next : {"mnuFormat", "mnuFile", "mnuFormat"}) {
            QWidget* popup = QApplication::activePopupWidget();
            // Follows the order of a real key: shortcuts are offered it first, and the popup gets
            // the key press only if no shortcut took it. Sending both would count one key twice.
            if (!qt_sendShortcutOverrideEvent(popup, 0, Qt::Key_F, Qt::AltModifier, "f")) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_F, Qt::AltModifier, "f");
                QApplication::sendEvent(popup, &press);
            }
            EXPECT_EQ(openMenu(), next) << "round " << round;
        }
        // The first Escape closes the popup, the second takes the menu bar out of its keyboard
        // mode, so that the next round starts from the text.
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QTest::keyClick(frame_->menuBar(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return openMenu().isEmpty(); }, 5000));
    }
    EXPECT_EQ(editor.textControl()->text(), "Text") << "no key was typed into the article";
}

TEST_F(InTheFrame, ModifyAndDeleteTheBrowsersSelectedArticle)
{
    const int first = post("First");
    const int second = post("Second");
    startProgram("editor");

    frame_->articleBrowser()->lstArticles()->setCurrentRow(1);
    frameItem(*frame_, "mnuEditArticle")->trigger();
    ArticleEditor* editor = frame_->articleEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->textControl()->text(), "Words of Second");
    EXPECT_EQ(editor->properties()->topic(), "Second");
    // A freshly loaded article counts as saved, although loading it has just put text into the
    // control.
    EXPECT_TRUE(ArticleSaved);
    // Drops what was sent up to here, so that the next comparison holds the commands of the save
    // and the closing alone.
    newCommands();
    editorItem(*editor, "mnuSave")->trigger();
    ASSERT_TRUE(editorClosed());
    EXPECT_EQ(newCommands(), (Commands{"sau:articlemodify", "saul:HOSTCLI.R;Edit"}));

    frame_->articleBrowser()->lstArticles()->setCurrentRow(0);
    // No comes first and must leave the article and its selection as they are, since the second
    // round deletes without selecting again. The watcher lives for one round, so each round counts
    // its own single question.
    for (const int answer : {msgbox::No, msgbox::Yes}) {
        MessageBoxWatcher boxes(answer);
        frameItem(*frame_, "mnuDeleteArticle")->trigger();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text,
                  "Are you sure you wish to delete Article #" + QString::number(first) + "?");
        EXPECT_EQ(boxes.shown()[0].title, "Delete Article");
    }
    // Read once after both answers: a single delarticle shows that No sent nothing.
    EXPECT_EQ(newCommands(), Commands{"sau:delarticle " + std::to_string(first)});
    EXPECT_EQ(browserLines(), QStringList{line(second, "Second")});

    // The last article goes: the list ends empty, without the placeholder line.
    frame_->articleBrowser()->lstArticles()->setCurrentRow(0);
    MessageBoxWatcher boxes(msgbox::Yes);
    frameItem(*frame_, "mnuDeleteArticle")->trigger();
    EXPECT_EQ(newCommands(), Commands{"sau:delarticle " + std::to_string(second)});
    EXPECT_EQ(browserLines(), QStringList());
}

TEST_F(InTheFrame, ANewArticleSavedAtTheEndOfALongListIsScrolledIntoView)
{
    for (int i = 1; i <= 40; ++i)
        post(("Article " + std::to_string(i)).c_str());
    startProgram("editor");
    QListWidget* list = frame_->articleBrowser()->lstArticles();
    list->setCurrentRow(0);
    list->scrollToTop();
    ArticleEditor& editor = createArticle("The newest", "Words");
    editorItem(editor, "mnuSave")->trigger();
    ASSERT_TRUE(editorClosed());
    // The 40 posted articles and the new one make 41 lines, so the new line is item 40, counted
    // from 0.
    ASSERT_EQ(list->count(), 41);
    QTest::qWait(50);  // laid out
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(40))))
        << "the new line is in view";
}

// Yes to the close question leads into a save, and the closing may go on only if that save
// succeeds. Here the host refuses it, so the editor, its text and the program must stay, whether
// the editor's window or the whole frame was being closed.
TEST_F(InTheFrame, TheCloseQuestionAnsweredYesKeepsTheEditorWhenTheSaveFails)
{
    for (const bool frame : {false, true}) {
        SCOPED_TRACE(frame ? "closing the frame" : "closing the editor");
        startProgram("editor");
        bool ended = false;
        QObject::connect(frame_.get(), &MdiMain::unloaded, [&] { ended = true; });
        ArticleEditor& editor = createArticle("Refused", "Words kept");
        // A key the account lacks: the host refuses the new article.
        editor.properties()->optKey()->click();
        // In a combo box that is not editable, setCurrentText can pick only an entry that exists,
        // so the key is put in the list first. The account holds Blue; Red is the one it lacks.
        editor.properties()->lstClass()->addItem("Red");
        editor.properties()->lstClass()->setCurrentText("Red");
        MessageBoxWatcher boxes(msgbox::Yes);
        if (frame)
            frame_->close();
        else
            frame_->mdiArea()->activeSubWindow()->close();
        QTest::qWait(50);
        ASSERT_EQ(boxes.shown().size(), 2u);
        EXPECT_EQ(boxes.shown()[0].title, "Save Article");
        EXPECT_EQ(boxes.shown()[1].text, "Error saving article on server!");
        EXPECT_EQ(frame_->articleEditor(), &editor);
        EXPECT_EQ(editor.textControl()->text(), "Words kept");
        EXPECT_FALSE(ended);
        EXPECT_TRUE(frame_->isVisible());
        EXPECT_NE(frame_->articleBrowser(), nullptr);
        // Marks the article as saved so that the frame closes without a question. The frame is
        // then destroyed before startProgram makes the next one.
        ArticleSaved = true;
        frame_->close();
        frame_.reset();
        ArticleDraftStore().remove();  // the next round starts with no article to restore
    }
}

// The program does not stop the user itself: Delete asks its question as usual, the host refuses,
// and the second box reports that. The account editor2 has the editor right, so the refusal does
// not come from lacking it.
TEST_F(InTheFrame, AnotherEditorsArticleIsTheHostsToRefuse)
{
    post("Not yours");
    startProgram("editor2");
    frame_->articleBrowser()->lstArticles()->setCurrentRow(0);
    MessageBoxWatcher boxes(msgbox::Yes);
    frameItem(*frame_, "mnuDeleteArticle")->trigger();
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[1].text, "Error deleting article!");
    EXPECT_EQ(boxes.shown()[1].title, "Delete Article");
    EXPECT_EQ(browserLines().size(), 1);
}

// Each case starts the program afresh, closes by one way and gives one answer. Cancel keeps the
// editor and the program in each of the four ways. For {EditorExit, No} one question appears, the
// editor goes, the program ends and no newarticle is sent, because Exit in the editor's menu
// leaves the program; EditorWindow and CtrlF4 with No close the editor alone.
TEST_F(InTheFrame, TheCloseQuestionOnEveryWayOfClosing)
{
    enum Way { EditorWindow, CtrlF4, EditorExit, Frame };
    const struct {
        Way way;
        int answer;
        bool editorStays;
        bool programEnds;
        bool saved;
    } cases[] = {
        {EditorWindow, msgbox::Cancel, true, false, false},
        {EditorWindow, msgbox::No, false, false, false},
        {EditorWindow, msgbox::Yes, false, false, true},
        {CtrlF4, msgbox::Cancel, true, false, false},
        {CtrlF4, msgbox::No, false, false, false},
        {EditorExit, msgbox::Cancel, true, false, false},
        {EditorExit, msgbox::No, false, true, false},
        {Frame, msgbox::Cancel, true, false, false},
        {Frame, msgbox::Yes, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "way " << c.way << ", answer " << c.answer);
        startProgram("editor");
        bool ended = false;
        QObject::connect(frame_.get(), &MdiMain::unloaded, [&] { ended = true; });
        ArticleEditor& editor = createArticle("Asked", "Unsaved words");
        newCommands();
        MessageBoxWatcher boxes(c.answer);
        switch (c.way) {
        case EditorWindow:
            frame_->mdiArea()->activeSubWindow()->close();
            break;
        case CtrlF4:
            QTest::keyClick(frame_->focusWidget(), Qt::Key_F4, Qt::ControlModifier);
            break;
        case EditorExit:
            editorItem(editor, "mnuExit")->trigger();
            break;
        case Frame:
            frame_->close();
            break;
        }
        QTest::qWait(50);  // windows closed go once their events are done
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].title, "Save Article");
        EXPECT_EQ(frame_->articleEditor() != nullptr, c.editorStays);
        EXPECT_EQ(ended, c.programEnds);
        EXPECT_EQ(frame_->isVisible(), !c.programEnds);
        if (!c.programEnds) {
            EXPECT_NE(frame_->articleBrowser(), nullptr) << "a cancelled exit closes nothing";
        }
        const Commands sent = newCommands();
        // Exactly one newarticle for Yes and none for No or Cancel; other commands, such as
        // storing the editor's placement, are not compared.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "sau:newarticle"), c.saved ? 1 : 0);
        // After Cancel the editor still holds unsaved words, and the flag lets the frame close
        // without asking again.
        ArticleSaved = true;
        frame_->close();
        frame_.reset();
        ArticleDraftStore().remove();  // the next round starts with no article to restore
    }
}

TEST_F(InTheFrame, ConnectionDownLeavesTheEditorOpenAndTheSaveSaysSo)
{
    startProgram("editor");
    bool ended = false;
    QObject::connect(frame_.get(), &MdiMain::unloaded, [&] { ended = true; });
    ArticleEditor& editor = createArticle("Written offline", "Words that must not be lost");
    host_.kill();
    // The library notices the loss some time after the kill, and the program handles the event for
    // it after that, hence two waits.
    ASSERT_TRUE(QTest::qWaitFor([] { return hostcli::hostLibrary().Connected() != hostcli::kTrue; },
                                30000));
    QTest::qWait(200);  // the "Connection down" event is handled
    EXPECT_FALSE(ended);
    ASSERT_EQ(frame_->articleEditor(), &editor);

    MessageBoxWatcher boxes;
    editorItem(editor, "mnuSave")->trigger();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Unabled to connect to server!");
    EXPECT_EQ(boxes.shown()[0].title, "Save Article");
    EXPECT_EQ(frame_->articleEditor(), &editor);
    EXPECT_EQ(editor.textControl()->text(), "Words that must not be lost");
    EXPECT_FALSE(ArticleSaved);
}

}  // namespace
