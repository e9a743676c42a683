// SPDX-License-Identifier: GPL-3.0-or-later
// The text control and its bars as a screen reader reads them: the text area's text,
// caret and selection through the accessible text interface, the events it is told
// while typing, and the bars' controls by name, role and state.
#include "ControlSupport.h"

#include "platform/richtext/DocumentFormat.h"
#include "tests/support/AccessibleTree.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QTextBlockFormat>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace richtext;
using richtext::testing::EditorWindow;

namespace {

// Passes a null interface on as null, so that a caller can assert on the result instead of
// crashing on an area that has no accessible interface.
QAccessibleTextInterface* textOf(QAccessibleInterface* area)
{
    return area ? area->textInterface() : nullptr;
}

// Types two paragraphs through key events, then reads them back through the accessible text
// interface. After that it goes the other way, setting selection and caret through the interface
// and checking them on the control's own cursor.
TEST(ControlAccessibility, TheTextAreaReadsTheTypedTextItsCaretAndSelection)
{
    EditorWindow editor;
    editor.control->setAccessibleName("Article text");
    QWidget* area = editor.control->textArea();
    QTest::keyClicks(area, "Hello world");
    QTest::keyClick(area, Qt::Key_Return);
    QTest::keyClicks(area, "again");

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(area);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_EQ(iface->text(QAccessible::Name), "Article text");
    EXPECT_TRUE(iface->state().editable);
    EXPECT_TRUE(iface->state().multiLine);
    EXPECT_TRUE(iface->state().focused);
    QAccessibleTextInterface* text = textOf(iface);
    ASSERT_NE(text, nullptr);
    // "Hello world" has 11 characters, the paragraph break counts as one and "again" has 5, so
    // there are 17; the caret stands after the last of them.
    EXPECT_EQ(text->characterCount(), 17);
    EXPECT_EQ(text->text(0, text->characterCount()), "Hello world\nagain");
    EXPECT_EQ(text->cursorPosition(), 17);
    EXPECT_EQ(text->selectionCount(), 0);

    // Shift+Home selects the second line; the caret stands at its start.
    QTest::keyClick(area, Qt::Key_Home, Qt::ShiftModifier);
    // The second line starts at 11 + 1 = 12. The anchor stays at 17 while the caret moves, yet the
    // selection must be reported with the smaller offset first.
    EXPECT_EQ(text->cursorPosition(), 12);
    ASSERT_EQ(text->selectionCount(), 1);
    // Neither value is a valid offset, so a selection() that writes nothing cannot pass by chance.
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(12, 17));
    EXPECT_EQ(text->text(start, end), "again");

    // What the screen reader sets, the control shows.
    text->setSelection(0, 6, 11);
    // The end offset is exclusive: "Hello " fills 0 to 5, and 6 to 11 covers the five letters of
    // "world".
    EXPECT_EQ(editor.control->textCursor().selectedText(), "world");
    text->setCursorPosition(2);
    // Placing the caret has to drop the selection set just before, not extend it.
    EXPECT_FALSE(editor.control->textCursor().hasSelection());
    EXPECT_EQ(editor.control->textCursor().position(), 2);

    // A character's place on the screen and back.
    const QRect e = text->characterRect(1);
    // The checks below use the rectangle's centre, which means nothing for an empty rectangle.
    ASSERT_FALSE(e.isEmpty());
    // characterRect() answers in screen coordinates, so the point is mapped back into the area
    // before it is compared with the area's own rectangle.
    EXPECT_TRUE(area->rect().contains(area->mapFromGlobal(e.center())));
    EXPECT_EQ(text->offsetAtPoint(e.center()), 1);
    // Characters 1 and 3 are both in "Hello", so they stand side by side. Character 13 is the "g"
    // of "again", one line further down.
    EXPECT_LT(e.right(), text->characterRect(3).left());
    EXPECT_LE(e.bottom(), text->characterRect(13).top());
}

// One interface is kept across all three modes, so its state has to follow setEditMode() without
// being queried anew.
TEST(ControlAccessibility, ReadOnlyAndNoSelectionModesAreTheAreasState)
{
    EditorWindow editor;
    editor.control->setText("Fixed text");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(editor.control->textArea());
    ASSERT_NE(iface, nullptr);
    // Editable and read-only are opposites in each row; only EditNoSelection also takes away
    // selectability.
    const struct {
        int mode;
        bool editable, readOnly, selectable;
    } cases[] = {
        {EditNormal, true, false, true},
        {EditReadOnly, false, true, true},
        {EditNoSelection, false, true, false},
    };
    for (const auto& c : cases) {
        editor.control->setEditMode(c.mode);
        SCOPED_TRACE(c.mode);
        // The state flags are one-bit integer fields; the casts let them compare and print as
        // bool.
        EXPECT_EQ(bool(iface->state().editable), c.editable);
        EXPECT_EQ(bool(iface->state().readOnly), c.readOnly);
        EXPECT_EQ(bool(iface->state().selectableText), c.selectable);
        // The text must stay readable in each mode, even where it cannot be selected.
        EXPECT_EQ(textOf(iface)->text(0, 5), "Fixed");
    }
}

TEST(ControlAccessibility, TheBarsAndTheirControlsHaveNamesRolesAndStates)
{
    EditorWindow editor;
    editor.control->setAccessibleName("Article text");
    // A snapshot of the window as it opens. Checks made after a later change have to ask the
    // widget itself or take a new tree.
    const QList<AccessibleNode> tree = accessibleTree(&editor.window);
    EXPECT_EQ(unnamedControls(tree), QStringList());

    // Looks a widget up by object name and gives null for an unknown one; the loop below asserts
    // on that before it uses the pointer.
    const auto child = [&](const char* name) { return editor.window.findChild<QWidget*>(name); };
    const struct {
        QWidget* control;
        QAccessible::Role role;
        QString name;
    } cases[] = {
        {editor.bar, QAccessible::ToolBar, "Paragraph bar"},
        // As on every Linux desktop, a box's name is its value; its tip says what it is.
        {child("fontFamily"), QAccessible::ComboBox,
         static_cast<QComboBox*>(child("fontFamily"))->currentText()},
        {child("fontSize"), QAccessible::ComboBox, "12"},
        {child("bold"), QAccessible::CheckBox, "Bold"},
        {child("italic"), QAccessible::CheckBox, "Italic"},
        {child("underline"), QAccessible::CheckBox, "Underline"},
        {child("alignLeft"), QAccessible::CheckBox, "Align left"},
        {child("alignCenter"), QAccessible::CheckBox, "Center"},
        {child("alignRight"), QAccessible::CheckBox, "Align right"},
        {child("alignJustify"), QAccessible::CheckBox, "Justify"},
        {editor.ruler, QAccessible::Client, "Ruler"},
        {editor.status, QAccessible::StatusBar, "Status bar"},
        {editor.control->textArea(), QAccessible::EditableText, "Article text"},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.control, nullptr);
        SCOPED_TRACE(c.control->objectName().toStdString());
        const std::optional<AccessibleNode> node = nodeOf(tree, c.control);
        // The widget may exist and still be absent from the tree, so the optional is tested before
        // its fields are read.
        ASSERT_TRUE(node);
        EXPECT_EQ(node->role, c.role);
        EXPECT_EQ(node->name, c.name);
    }

    // The ruler says what its markers show, for the caret's paragraph.
    EXPECT_EQ(nodeOf(tree, editor.ruler)->description,
              "First line 0\", left indent 0\", right indent 0\"; no tab stops");
    // At 1440 twips to the inch, the left indent is 720 / 1440 = 0.5 inch. The first line counts
    // from there, 0.25 inch back, which the ruler has to report as 0.25 and not as -0.25.
    editor.control->changeSelectedParagraphs([](QTextBlockFormat& format) {
        format.setLeftMargin(720 / kTwipsPerDocumentUnit);
        format.setTextIndent(-360 / kTwipsPerDocumentUnit);
        format.setRightMargin(1440 / kTwipsPerDocumentUnit);
        format.setTabPositions(
            {QTextOption::Tab(1440 / kTwipsPerDocumentUnit, QTextOption::LeftTab),
             QTextOption::Tab(2160 / kTwipsPerDocumentUnit, QTextOption::RightTab)});
    });
    // Asked of the ruler directly, since the tree above still holds the description from before
    // the change. The kinds of the two tab stops, left and right, do not appear in the text.
    EXPECT_EQ(editor.ruler->accessibleDescription(),
              "First line 0.25\", left indent 0.5\", right indent 1\"; tab stops at 1\", 1.5\"");

    EXPECT_EQ(nodeOf(tree, child("fontFamily"))->description, "Font");
    EXPECT_EQ(nodeOf(tree, child("fontSize"))->description, "Font size");

    // The style buttons say whether they are on; the status bar's values are read
    // with their captions.
    QTest::keyClicks(editor.control->textArea(), "x");
    // Selects the "x" just typed, so that the click on the bold button has text to act on.
    QTest::keyClick(editor.control->textArea(), Qt::Key_Left, Qt::ShiftModifier);
    auto* bold = static_cast<QToolButton*>(child("bold"));
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(bold)->state().checked);
    bold->click();
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(bold)->state().checkable);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(bold)->state().checked);
    // Only the first entry spells out std::pair; the second takes its type from it.
    for (const auto& [value, caption] : {std::pair("lineValue", "Line"), {"columnValue", "Col"}}) {
        const std::optional<AccessibleNode> node =
            nodeOf(accessibleTree(&editor.window), child(value));
        ASSERT_TRUE(node);
        EXPECT_EQ(node->description, caption);
        // Exactly one label must be related to the value; first() below also relies on the list
        // not being empty.
        ASSERT_EQ(node->labelledBy.size(), 1);
        EXPECT_EQ(static_cast<QLabel*>(node->labelledBy.first())->text(), caption);
    }
}

}  // namespace
