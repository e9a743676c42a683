// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's window in the frame: where and how large it opens, its remembered
// placement, its minimum size, and the caret's line kept in view.
#include "AuthoringSupport.h"

#include "authoring/ArticleEditor.h"
#include "common/FormWindow.h"
#include "platform/richtext/TXButtonBar.h"
#include "platform/richtext/TXStatusBar.h"
#include "platform/richtext/TextControl.h"
#include "reading/ArticleBrowser.h"
#include "state/ProgramState.h"

#include <QAction>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTest>

using authoringtest::OnHost;

namespace {

// The visible part of the MDI area with its corner at (0, 0). Subwindows are children of that
// viewport, so their geometry can be compared with this rectangle directly.
QRect clientArea(const MdiMain& frame)
{
    return QRect(QPoint(0, 0), frame.mdiArea()->viewport()->size());
}

QGraphicsView* viewOf(const ArticleEditor& editor)
{
    return editor.textControl()->findChild<QGraphicsView*>();
}

// The caret's line, from its start to the caret, in the view's viewport.
QRect caretLineInView(const ArticleEditor& editor)
{
    const richtext::TextControl& text = *editor.textControl();
    QGraphicsView* view = viewOf(editor);
    const QTextCursor cursor = text.textCursor();
    const QTextLayout* layout = cursor.block().layout();
    const QTextLine line = layout->lineForTextPosition(cursor.positionInBlock());
    const QRectF caret = text.caretRect();
    // In the text item's own coordinates: the left edge is where the line starts, the other three
    // come from the caret.
    const QRectF span(QPointF(layout->position().x() + line.x(), caret.top()), caret.bottomRight());
    // The text item sits where the page's text starts in the scene.
    const QGraphicsItem* item = view->scene()->focusItem();
    // Goes from item to scene to viewport, so scrolling counts: a line above the visible part gets
    // a negative y. The item is the scene's focus item, so callers need the keyboard focus in the
    // editor's text.
    return view->mapFromScene(item->mapRectToScene(span)).boundingRect();
}

class EditorWindow : public OnHost {
protected:
    ArticleEditor* openEditor(const char* item)
    {
        frame_->findChild<QAction*>(item)->trigger();
        return frame_->articleEditor();
    }
    // Setting ArticleSaved keeps the close question away. The wait lets the event loop finish the
    // closing, because Create stays disabled while an editor is open. A failed ASSERT in here ends
    // this helper, not the test that called it.
    void closeEditor()
    {
        ArticleSaved = true;
        frame_->articleEditor()->closeWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->articleEditor() == nullptr; }, 5000));
    }
    int post(const char* topic)
    {
        protocol::ArticleRecord record = newArticleRecord(topic);
        return host_.addArticle("editor", record, "{\\rtf1\\ansi Words\\par}", "Words");
    }
};

TEST_F(EditorWindow, OpensCentredAsWideAsThePageAndInOnePlaceOnEveryPath)
{
    post("First");
    startProgram("editor");
    ArticleEditor* created = openEditor("mnuAddArticle");
    ASSERT_NE(created, nullptr);
    const QRect client = clientArea(*frame_);
    const QRect first = OuterWindow(created)->geometry();
    EXPECT_TRUE(client.contains(first));
    // One pixel of tolerance, because centring in whole pixels rounds: in an area 1001 wide, a
    // window 500 wide placed at 250 has its centre at 499, while the area's is at 500.
    EXPECT_NEAR(first.center().x(), client.center().x(), 1);
    EXPECT_NEAR(first.center().y(), client.center().y(), 1);
    // The page's whole width, as far as the frame allows.
    EXPECT_GE(viewOf(*created)->width(),
              std::min(created->textControl()->wholePageWidth(), client.width() - 40));
    EXPECT_GE(first.height(), client.height() / 2);
    closeEditor();

    frame_->articleBrowser()->lstArticles()->setCurrentRow(0);
    ArticleEditor* modified = openEditor("mnuEditArticle");
    ASSERT_NE(modified, nullptr);
    EXPECT_EQ(OuterWindow(modified)->geometry(), first) << "Modify opens where Create did";
}

TEST_F(EditorWindow, RemembersItsPlacementOnTheHostAsEdit)
{
    startProgram("editor");
    ArticleEditor* editor = openEditor("mnuAddArticle");
    QWidget* child = OuterWindow(editor);
    child->setGeometry(30, 20, 520, 300);
    // Read back instead of assuming the size asked for, because a window may enlarge it to its
    // minimum.
    const QRect left = child->geometry();
    newCommands();
    closeEditor();
    const auto sent = newCommands();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "saul:HOSTCLI.R;Edit"), sent.end());

    editor = openEditor("mnuAddArticle");
    EXPECT_EQ(OuterWindow(editor)->geometry(), left);
}

TEST_F(EditorWindow, AtItsMinimumSizeTheBarsAreWholeAndSomeTextShows)
{
    startProgram("editor");
    ArticleEditor* editor = openEditor("mnuAddArticle");
    QTest::keyClicks(frame_->focusWidget(), "Some words");
    QWidget* child = OuterWindow(editor);
    child->resize(1, 1);
    // A minimum size hint does not by itself limit resize, so the window is set to exactly the
    // hint after being made as small as it will go.
    child->resize(child->minimumSizeHint());
    QTest::qWait(50);
    for (QWidget* bar : std::initializer_list<QWidget*>{editor->buttonBar(), editor->statusBar()}) {
        SCOPED_TRACE(bar->objectName().toStdString());
        QList<QRect> parts;
        // Hidden children are left out, since they take no room in the bar. A part's geometry is
        // relative to the bar, which is why it can be held against bar->rect().
        for (QWidget* part : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (part->isVisible())
                parts << part->geometry();
        for (int i = 0; i < parts.size(); ++i) {
            EXPECT_TRUE(bar->rect().contains(parts[i])) << "part " << i << " is whole";
            // Compares each pair once. Parts that merely touch pass: two QRects 10 wide in the
            // same row, at x 0 and x 10, share no pixel and do not intersect.
            for (int j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(parts[i].intersects(parts[j])) << "parts " << i << " and " << j;
        }
    }
    const QRect line = caretLineInView(*editor);
    EXPECT_TRUE(viewOf(*editor)->viewport()->rect().contains(line))
        << "the caret's line shows: " << line.y() << "+" << line.height() << " in "
        << viewOf(*editor)->viewport()->height();
}

TEST_F(EditorWindow, TypingKeepsTheCaretsLineInViewAndMaximisingShowsThePageFromItsTop)
{
    startProgram("editor");
    ArticleEditor* editor = openEditor("mnuAddArticle");
    QWidget* child = OuterWindow(editor);
    child->resize(360, 260);
    QTest::qWait(50);
    for (int i = 0; i < 6; ++i) {
        QTest::keyClicks(frame_->focusWidget(), "Words on a line of their own");
        QTest::keyClick(frame_->focusWidget(), Qt::Key_Return);
        // After Return the caret is on the new, still empty line, so this checks that the view
        // followed it down, not just that the typed line was visible.
        const QRect line = caretLineInView(*editor);
        EXPECT_TRUE(viewOf(*editor)->viewport()->rect().contains(line)) << "line " << i + 1;
    }
    QTest::keyClicks(frame_->focusWidget(), "A last line long enough to run past the view");
    const QRect last = caretLineInView(*editor);
    EXPECT_GE(last.left(), 0) << "the line's start stays in view while it fits";

    child->showMaximized();
    QTest::qWait(50);
    EXPECT_EQ(viewOf(*editor)->verticalScrollBar()->value(),
              viewOf(*editor)->verticalScrollBar()->minimum())
        << "a view tall enough for the caret shows the page from its top";
}

TEST_F(EditorWindow, ALostConnectionIsToldInTheStatusBarAndTheTextIsKept)
{
    startProgram("editor");
    ArticleEditor* editor = openEditor("mnuAddArticle");
    QTest::keyClicks(frame_->focusWidget(), "Words worth keeping");
    // Empty before the kill, so the wait below can take the first text that appears as the notice.
    EXPECT_EQ(editor->statusBar()->message(), QString());
    host_.kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->statusBar()->message().isEmpty(); }, 20000));
    EXPECT_EQ(editor->statusBar()->message(),
              QStringLiteral("Connection to the host lost: your text is kept"));
    EXPECT_EQ(frame_->articleEditor(), editor);
    EXPECT_EQ(editor->textControl()->text(), QStringLiteral("Words worth keeping"));
    // Marks the text as saved, so that closing the frame from here on asks no question; this test
    // has no MessageBoxWatcher to answer one.
    ArticleSaved = true;
}

}  // namespace
