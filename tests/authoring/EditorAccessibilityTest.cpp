// SPDX-License-Identifier: GPL-3.0-or-later
// The editor as a screen reader reads it: every control named, the article's text
// with its caret and selection through the text interface after typing, and the
// status bar's values with their captions.
#include "authoring/ArticleEditor.h"
#include "platform/richtext/TXStatusBar.h"
#include "platform/richtext/TextControl.h"
#include "state/ProgramState.h"
#include "tests/support/AccessibleTree.h"
#include "tests/support/HostProcess.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(EditorAloud, TypedTextCaretAndSelectionAreReadThroughTheTextInterface)
{
    ArticleRecord = newArticleRecord("");
    ArticleEditor editor(0);
    editor.show();
    QApplication::setActiveWindow(&editor);
    editor.textControl()->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), "Dear all,");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClicks(QApplication::focusWidget(), "see you");
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::ShiftModifier);

    const QList<AccessibleNode> tree = accessibleTree(&editor);
    EXPECT_EQ(unnamedControls(tree), QStringList());
    QWidget* area = editor.textControl()->textArea();
    const std::optional<AccessibleNode> node = nodeOf(tree, area);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role, QAccessible::EditableText);
    EXPECT_EQ(node->name, "Article text");
    EXPECT_TRUE(node->state.focused);
    EXPECT_TRUE(node->state.editable);

    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(area)->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()), "Dear all,\nsee you");
    EXPECT_EQ(text->cursorPosition(), 14);
    ASSERT_EQ(text->selectionCount(), 1);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(text->text(start, end), "you");

    // The status bar says where the caret is, each value with its caption.
    for (const auto& [value, caption, shown] :
         {std::tuple("lineValue", "Line", "2"), std::tuple("columnValue", "Col", "5")}) {
        SCOPED_TRACE(caption);
        const std::optional<AccessibleNode> field =
            nodeOf(tree, editor.statusBar()->findChild<QLabel*>(value));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->name, shown);
        EXPECT_EQ(field->description, caption);
    }
}

}  // namespace
