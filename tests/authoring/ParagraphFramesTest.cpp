// SPDX-License-Identifier: GPL-3.0-or-later
// The paragraph frames dialog on a real text control: what it reads when it opens,
// the style, width and distance it hands back, and Cancel.
#include "AuthoringSupport.h"

#include "authoring/ParagraphFramesDialog.h"
#include "platform/richtext/DocumentFormat.h"
#include "platform/richtext/TextControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

namespace {

// Gives the checkboxes as one list so that a test can set or check them together. A box missing
// from this list would keep its opening state and drop out of the sums and loops below.
QList<QCheckBox*> boxes(const ParagraphFramesDialog& dialog)
{
    return {dialog.chkLeft(),       dialog.chkRight(),    dialog.chkTop(),
            dialog.chkBottom(),     dialog.chkTabLines(), dialog.chkConnectedFrames(),
            dialog.chkDoubleLines()};
}

// Two paragraphs, the caret in the first.
struct Paragraphs {
    // Declared as a member so that the control outlives each dialog a test builds on it.
    richtext::TextControl control;
    Paragraphs()
    {
        control.setText("First paragraph\nSecond paragraph");
        QTextCursor cursor(control.document());
        control.setTextCursor(cursor);
    }
};

TEST(ParagraphFrames, StyleOfTheBoxes)
{
    Paragraphs text;
    for (const bool checked : {false, true}) {
        ParagraphFramesDialog dialog(text.control);
        for (QCheckBox* box : boxes(dialog))
            box->setChecked(checked);
        EXPECT_EQ(dialog.frameStyleOfBoxes(), checked ? 223 : 7968);
        dialog.cmdOK()->click();
        EXPECT_FALSE(dialog.isVisible());
        // What the control keeps: the set bits only.
        EXPECT_EQ(text.control.frameStyle(),
                  checked ? richtext::kFrameSides | richtext::FrameDouble | richtext::FrameConnected
                          : richtext::FrameSingle);
    }
}

TEST(ParagraphFrames, OpensWithTheSelectionsFrames)
{
    Paragraphs text;
    // These calls act on the paragraph holding the caret, the first one. The second paragraph
    // stays unframed, which the mixed case further down needs.
    text.control.setFrameStyle(richtext::FrameLeft | richtext::FrameTop | richtext::FrameDouble);
    text.control.setFrameLineWidth(60);
    text.control.setFrameTextDistance(30);
    {
        ParagraphFramesDialog dialog(text.control);
        EXPECT_TRUE(dialog.chkLeft()->isChecked());
        EXPECT_FALSE(dialog.chkRight()->isChecked());
        EXPECT_TRUE(dialog.chkTop()->isChecked());
        EXPECT_FALSE(dialog.chkBottom()->isChecked());
        EXPECT_TRUE(dialog.chkDoubleLines()->isChecked());
        // A point is 20 twips, so the width of 60 set above reads as 3 pt and the distance of 30
        // as 1.5 pt.
        EXPECT_EQ(dialog.cboLineWidth()->currentText(), "3 pt");
        EXPECT_EQ(dialog.cboTextDistance()->currentText(), "1.5 pt");
        EXPECT_EQ(dialog.cboLineWidth()->count(), 12);
        EXPECT_EQ(dialog.cboTextDistance()->itemText(0), "0 pt");
    }
    // Both paragraphs selected, only the first framed: mixed values read -1, which
    // checks every box and leaves the combo texts empty.
    QTextCursor all(text.control.document());
    // The new cursor starts at position 0, so moving to the end with the anchor kept selects both
    // paragraphs.
    all.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    text.control.setTextCursor(all);
    // Built after the selection is set, because the boxes and combos are filled from the control
    // on construction.
    ParagraphFramesDialog mixed(text.control);
    for (QCheckBox* box : boxes(mixed))
        EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
    EXPECT_EQ(mixed.cboLineWidth()->currentText(), "");
    EXPECT_EQ(mixed.cboTextDistance()->currentText(), "");
}

TEST(ParagraphFrames, WidthAndDistanceInPoints)
{
    // Typed points end up as twips, limited to 1 to 12 points for the width and 0 to 12 for the
    // distance. Fractions round to whole points first: 2.6 pt becomes 3 pt, which is 60 twips and
    // not 52.
    const struct {
        const char* width;
        const char* distance;
        int widthTwips;  // handed over; 100 = left unchanged
        int distanceTwips;
    } cases[] = {
        {"20", "0 pt", 240, 0},  // above 12 points: 12
        {"0", "12 pt", 20, 240},  // below 1 point: 1
        {"2.6 pt", "3.4", 60, 60},  // rounded
        {"thick", "wide", 20, 0},  // no number: 0, then the lower limit
        {"", "", 100, 100},  // empty: unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " / " + c.distance);
        Paragraphs text;
        // 100 twips are 5 points, a result no typed text in the table produces, so finding 100
        // afterwards proves the value was left alone.
        text.control.setFrameLineWidth(100);
        text.control.setFrameTextDistance(100);
        ParagraphFramesDialog dialog(text.control);
        dialog.cboLineWidth()->setEditText(c.width);
        dialog.cboTextDistance()->setEditText(c.distance);
        dialog.cmdOK()->click();
        EXPECT_EQ(text.control.frameLineWidth(), c.widthTwips);
        EXPECT_EQ(text.control.frameTextDistance(), c.distanceTwips);
    }
}

// Enter typed into a combo box's text is the dialog's OK at once, also when the
// text typed is the start of one of the combo box's entries.
TEST(ParagraphFrames, EnterInAComboBoxIsOk)
{
    const struct {
        bool width;
        const char* typed;
        int twips;
    } cases[] = {{true, "3", 60}, {false, "1", 20}, {true, "11", 220}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Paragraphs text;
        ParagraphFramesDialog dialog(text.control);
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QComboBox* combo = c.width ? dialog.cboLineWidth() : dialog.cboTextDistance();
        combo->setFocus();
        combo->lineEdit()->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), c.typed);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_FALSE(dialog.isVisible()) << "the first Enter is OK";
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(c.width ? text.control.frameLineWidth() : text.control.frameTextDistance(),
                  c.twips);
    }
}

TEST(ParagraphFrames, CancelChangesNothing)
{
    Paragraphs text;
    text.control.setFrameStyle(richtext::FrameBottom);
    text.control.setFrameLineWidth(40);
    // Taken back from the control instead of repeating FrameBottom, so the comparison holds even
    // if the control reports further bits.
    const int style = text.control.frameStyle();
    ParagraphFramesDialog dialog(text.control);
    // Inverting each box makes the dialog differ from the control everywhere, so a style that
    // slipped through would show.
    for (QCheckBox* box : boxes(dialog))
        box->setChecked(!box->isChecked());
    dialog.cboLineWidth()->setEditText("9 pt");
    dialog.cmdCancel()->click();
    EXPECT_EQ(text.control.frameStyle(), style);
    EXPECT_EQ(text.control.frameLineWidth(), 40);
}

}  // namespace

namespace {

// Each caption's text ends before its combo box, whatever room the design gave it.
TEST(ParagraphFrames, CaptionsStayClearOfTheirComboBoxes)
{
    Paragraphs text;
    ParagraphFramesDialog dialog(text.control);
    dialog.show();
    int captions = 0;
    for (const QLabel* caption : dialog.findChildren<QLabel*>()) {
        const QWidget* combo = caption->buddy();
        if (!qobject_cast<const QComboBox*>(combo))
            continue;
        ++captions;
        SCOPED_TRACE(caption->text().toStdString());
        const QString shown = QString(caption->text()).remove(u'&');
        EXPECT_LT(caption->x() + caption->fontMetrics().horizontalAdvance(shown), combo->x());
        EXPECT_TRUE(dialog.rect().contains(combo->geometry()));
    }
    EXPECT_EQ(captions, 2);
}

}  // namespace
