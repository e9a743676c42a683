// SPDX-License-Identifier: GPL-3.0-or-later
// The control's character and paragraph dialogs: what they show, what they hand back,
// and that the control applies the user's choice itself.
#include "ControlSupport.h"

#include "platform/richtext/CharacterFormatDialog.h"
#include "platform/richtext/ParagraphFormatDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace richtext;

namespace {

// The lookup goes by object name through all descendants, so the names set inside the dialogs are
// what these tests depend on. A missing widget is reported by name and null is returned. EXPECT is
// used because ASSERT needs a function returning void.
template <class T>
T* child(QWidget* parent, const char* name)
{
    T* found = parent->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Runs `edit` on the modal dialog the control opens, then accepts or rejects it.
void whenDialogOpens(std::function<void(QDialog&)> edit, bool accept)
{
    // The zero timer only queues the lambda, which runs once an event loop turns, here the one
    // running while the dialog is modal. So this must be called before the call that opens the
    // dialog. `edit` is moved in because this function has returned by then.
    QTimer::singleShot(0, [edit = std::move(edit), accept] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // This leaves only the lambda, as ASSERT returns from the function it stands in.
        ASSERT_NE(dialog, nullptr);
        edit(*dialog);
        accept ? dialog->accept() : dialog->reject();
    });
}

}  // namespace

// Both dialogs, and the colour dialog the character dialog opens, look like the
// program's own: grey, buttons with their captions only, moved and closed but never
// minimised or maximised.
TEST(TextControlDialogs, LookLikeTheProgramsDialogs)
{
    // Takes any QDialog, so it can be called directly on a dialog or handed to whenDialogOpens for
    // one that is opened later.
    const auto expectProgramLook = [](QDialog& dialog) {
        SCOPED_TRACE(dialog.windowTitle().toStdString());
        EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor(192, 192, 192));
        EXPECT_FALSE(dialog.windowFlags() &
                     (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        // Hidden buttons are passed over, so a dialog has to be shown before it is checked.
        // Buttons with "Color" in their caption are exempt from the icon rule.
        for (const QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->isVisible() && !button->text().contains("Color")) {
                EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
            }
    };
    CharacterFormatDialog character(QTextCharFormat{});
    character.show();
    expectProgramLook(character);
    // Queued before the click, so the check is already waiting when the colour dialog opens.
    // Rejecting closes it without a choice.
    whenDialogOpens(expectProgramLook, false);
    child<QPushButton>(&character, "colour")->click();
    ParagraphFormatDialog paragraph(QTextBlockFormat{});
    paragraph.show();
    expectProgramLook(paragraph);
}

TEST(TextControlDialogs, CharacterDialogShowsTheFormatAndReturnsOnlyChanges)
{
    QTextCharFormat current;
    current.setFontFamilies({"Liberation Serif"});
    current.setFontPointSize(14);
    current.setFontWeight(QFont::Bold);
    current.setFontItalic(true);
    current.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    CharacterFormatDialog dialog(current);
    EXPECT_EQ(child<QComboBox>(&dialog, "fontStyle")->currentText(), "Bold Italic");
    EXPECT_EQ(child<QComboBox>(&dialog, "fontSize")->currentText(), "14");
    EXPECT_TRUE(child<QRadioButton>(&dialog, "superscript")->isChecked());
    // Filling the widgets from `current` must not itself count as a change.
    EXPECT_TRUE(dialog.changes().properties().isEmpty()) << "nothing touched, nothing to apply";

    // setEditText types into the box, so the size need not be one of the listed entries.
    child<QComboBox>(&dialog, "fontSize")->setEditText("30");
    child<QRadioButton>(&dialog, "subscript")->setChecked(true);
    child<QCheckBox>(&dialog, "strikeOut")->setChecked(true);
    const QTextCharFormat changes = dialog.changes();
    EXPECT_EQ(changes.fontPointSize(), 30);
    EXPECT_EQ(changes.verticalAlignment(), QTextCharFormat::AlignSubScript);
    EXPECT_TRUE(changes.fontStrikeOut());
    // hasProperty tells an absent property from a default one; fontWeight() would return a value
    // either way.
    EXPECT_FALSE(changes.hasProperty(QTextFormat::FontWeight));
    EXPECT_FALSE(changes.hasProperty(QTextFormat::FontFamilies));
}

TEST(TextControlDialogs, ParagraphDialogShowsTheFormatAndReturnsOnlyChanges)
{
    QTextBlockFormat current;
    // Block formats hold pixels at 96 per inch while the dialog shows inches and points: 96 px
    // reads 1.0, -48 px reads -0.5, and 16 px * 72 / 96 reads 12 pt.
    current.setLeftMargin(96);  // 1 inch
    current.setTextIndent(-48);  // hanging by half an inch
    current.setTopMargin(16);  // 12 pt
    current.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
    current.setTabPositions({QTextOption::Tab(144, QTextOption::RightTab)});
    ParagraphFormatDialog dialog(current);
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>(&dialog, "leftIndent")->value(), 1.0);
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>(&dialog, "firstLine")->value(), -0.5);
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>(&dialog, "spaceBefore")->value(), 12.0);
    EXPECT_EQ(child<QComboBox>(&dialog, "lineSpacing")->currentText(), "1.5 lines");
    EXPECT_EQ(child<QListWidget>(&dialog, "tabList")->count(), 1);
    EXPECT_TRUE(dialog.changes().properties().isEmpty());

    child<QComboBox>(&dialog, "alignment")->setCurrentIndex(3);
    child<QDoubleSpinBox>(&dialog, "rightIndent")->setValue(0.25);
    // "Exactly" is chosen before its value is entered; 18 pt * 96 / 72 gives the 24 px expected
    // below.
    auto* spacing = child<QComboBox>(&dialog, "lineSpacing");
    spacing->setCurrentIndex(spacing->findText("Exactly"));
    child<QDoubleSpinBox>(&dialog, "lineSpacingValue")->setValue(18);
    // Typing a position adds nothing until setTab is clicked; 3 inches then become 288 px.
    child<QDoubleSpinBox>(&dialog, "tabPosition")->setValue(3);
    child<QPushButton>(&dialog, "setTab")->click();
    const QTextBlockFormat changes = dialog.changes();
    EXPECT_EQ(changes.alignment(), Qt::AlignJustify);
    EXPECT_DOUBLE_EQ(changes.rightMargin(), 24);
    EXPECT_EQ(changes.lineHeightType(), QTextBlockFormat::FixedHeight);
    EXPECT_DOUBLE_EQ(changes.lineHeight(), 24);  // 18 pt
    // Tabs are handed back as a whole list, the original at 144 px followed by the new one. ASSERT
    // guards the index on the next line.
    ASSERT_EQ(changes.tabPositions().size(), 2);
    EXPECT_DOUBLE_EQ(changes.tabPositions()[1].position, 288);
    EXPECT_FALSE(changes.hasProperty(QTextFormat::BlockLeftMargin));

    child<QPushButton>(&dialog, "clearAllTabs")->click();
    EXPECT_TRUE(dialog.changes().tabPositions().isEmpty());
}

TEST(TextControlDialogs, TheControlAppliesTheUsersChoiceToTheSelection)
{
    TextControl control;
    // "small" covers positions 0 to 4, "words" 6 to 10, and "second" starts at 12, after the
    // paragraph break at 11. The later probes at 2, 8 and 14 each land in one of them.
    control.setText("small words\nsecond");
    control.setSelectionStart(0);
    control.setSelectionLength(5);

    whenDialogOpens([](QDialog& d) { child<QComboBox>(&d, "fontSize")->setEditText("28"); }, true);
    EXPECT_TRUE(control.characterDialog());
    // The rejected 8 must leave the 28 just applied in place, which the check at position 2
    // confirms.
    whenDialogOpens([](QDialog& d) { child<QComboBox>(&d, "fontSize")->setEditText("8"); }, false);
    EXPECT_FALSE(control.characterDialog());
    whenDialogOpens([](QDialog& d) { child<QComboBox>(&d, "alignment")->setCurrentIndex(1); },
                    true);
    EXPECT_TRUE(control.paragraphDialog());

    control.setSelectionStart(2);
    EXPECT_EQ(control.caretCharFormat().fontPointSize(), 28);
    // The mask drops any vertical alignment bits, so only the horizontal part is compared.
    EXPECT_EQ(control.caretBlockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    control.setSelectionStart(8);
    EXPECT_NE(control.caretCharFormat().fontPointSize(), 28) << "outside the selection";
    control.setSelectionStart(14);
    EXPECT_EQ(control.caretBlockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
}
