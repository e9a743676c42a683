// SPDX-License-Identifier: GPL-3.0-or-later
// The button bar, ruler and status bar, bound to a real control by link strings.
#include "ControlSupport.h"

#include <QComboBox>
#include <QFontComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace richtext;
using richtext::testing::EditorWindow;

namespace {

// The length counts from the start, so the start has to be set first. A length of 0 leaves a bare
// caret, and -1 reaches to the end of the text.
void select(TextControl& control, int start, int length)
{
    control.setSelectionStart(start);
    control.setSelectionLength(length);
}

// Builds a left-button event and delivers it synchronously, so its effect can be checked as soon
// as the call returns.
void mouse(QWidget* widget, QEvent::Type type, QPoint at)
{
    // Qt reports the buttons still down after the event: the left one during a press or a move,
    // none once it is released.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton, held,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void click(QWidget* widget, QPoint at)
{
    mouse(widget, QEvent::MouseButtonPress, at);
    mouse(widget, QEvent::MouseButtonRelease, at);
}

// One move straight to the target is enough. The events go directly to the widget, so the target
// may lie outside it, as it does when a tab stop is pulled off the ruler.
void drag(QWidget* widget, QPoint from, QPoint to)
{
    mouse(widget, QEvent::MouseButtonPress, from);
    mouse(widget, QEvent::MouseMove, to);
    mouse(widget, QEvent::MouseButtonRelease, to);
}

// Finds a child by type and object name and reports a missing one by that name. EXPECT is used
// because the ASSERT macros need a function that returns void.
template <class T>
T* child(QWidget* parent, const char* name)
{
    T* found = parent->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

}  // namespace

// A link has the form "window caption!object name". Once it resolves, control and bar know each
// other, so both directions are checked.
TEST(TextControlBars, LinkStringsBindTheBarsOfTheNamedWindow)
{
    EditorWindow editor;
    EXPECT_EQ(editor.control->buttonBar(), editor.bar);
    EXPECT_EQ(editor.control->ruler(), editor.ruler);
    EXPECT_EQ(editor.control->statusBar(), editor.status);
    EXPECT_EQ(editor.bar->textControl(), editor.control);
    EXPECT_EQ(editor.ruler->textControl(), editor.control);
    EXPECT_EQ(editor.status->textControl(), editor.control);

    // Another window's caption or an unknown name binds nothing; names ignore case.
    TextControl other;
    // This link fails on the caption, as "Article" is only part of "Edit Article"; the next has
    // the right caption but names no existing bar.
    other.setButtonBarLink("Article!TXButtonBar1");
    other.setStatusBarLink("Edit Article!NoSuchBar");
    EXPECT_EQ(other.buttonBar(), nullptr);
    EXPECT_EQ(other.statusBar(), nullptr);
    other.setRulerLink("edit article!txruler1");
    EXPECT_EQ(other.ruler(), editor.ruler);
    // The ruler serves one control at a time: the last one to link it takes it over from the
    // editor's control.
    EXPECT_EQ(editor.ruler->textControl(), &other);

    // A bar created after the link is set is found when the control is asked.
    QWidget late;
    late.setWindowTitle("Viewer");
    // Declared after its parent window, so it is destroyed first and the window never tries to
    // delete an object on the stack.
    TextControl lateControl(&late);
    lateControl.setStatusBarLink("Viewer!Status");
    EXPECT_EQ(lateControl.statusBar(), nullptr);
    auto* status = new TXStatusBar(&late);
    status->setObjectName("Status");
    // The earlier null answer must not be remembered; asking again repeats the search and finds
    // the new bar.
    EXPECT_EQ(lateControl.statusBar(), status);
}

// Formats only the second paragraph, then moves a bare caret between the two. Moving the caret
// alone has to refresh the bar.
TEST(TextControlBars, ButtonBarShowsTheFormatsAtTheCaret)
{
    EditorWindow editor;
    TextControl& control = *editor.control;
    control.setText("plain\nbig bold centred");
    QTextCharFormat strong;
    strong.setFontWeight(QFont::Bold);
    strong.setFontItalic(true);
    strong.setFontPointSize(20);
    strong.setFontFamilies({"Liberation Serif"});
    // "plain" and its paragraph break take positions 0 to 5, so 6 is the start of the second
    // paragraph.
    select(control, 6, -1);
    control.mergeCharFormat(strong);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    control.mergeBlockFormat(centred);

    struct Case {
        int caret;
        bool bold;
        QString size;
        const char* alignment;
        QString family;
    };
    // Position 2 lies in the untouched first paragraph and shows the defaults, position 9 in the
    // formatted second one.
    const Case cases[] = {{2, false, "12", "alignLeft", "Arial"},
                          {9, true, "20", "alignCenter", "Liberation Serif"}};
    for (const Case& c : cases) {
        select(control, c.caret, 0);
        EXPECT_EQ(child<QToolButton>(editor.bar, "bold")->isChecked(), c.bold) << c.caret;
        // The format above sets bold and italic together, so one expected value serves both
        // buttons.
        EXPECT_EQ(child<QToolButton>(editor.bar, "italic")->isChecked(), c.bold) << c.caret;
        EXPECT_EQ(child<QComboBox>(editor.bar, "fontSize")->currentText(), c.size) << c.caret;
        EXPECT_TRUE(child<QToolButton>(editor.bar, c.alignment)->isChecked()) << c.caret;
        EXPECT_EQ(child<QFontComboBox>(editor.bar, "fontFamily")->currentFont().family(), c.family)
            << c.caret;
    }
}

// Five controls act one after another on the same word, so the selection has to survive each of
// them.
TEST(TextControlBars, ButtonBarAppliesToTheSelection)
{
    EditorWindow editor;
    TextControl& control = *editor.control;
    control.setText("one two three");
    // Selects "two", positions 4 to 7.
    select(control, 4, 3);
    child<QToolButton>(editor.bar, "bold")->click();
    child<QToolButton>(editor.bar, "underline")->click();
    auto* size = child<QComboBox>(editor.bar, "fontSize");
    size->setCurrentIndex(size->findText("24"));
    // Setting the index from code does not emit textActivated, which Qt keeps for the user's
    // choice, so the test emits it itself.
    emit size->textActivated("24");
    child<QToolButton>(editor.bar, "alignRight")->click();
    // setCurrentFont() emits currentFontChanged on its own, so no signal has to be sent by hand
    // here.
    child<QFontComboBox>(editor.bar, "fontFamily")->setCurrentFont(QFont("Liberation Mono"));

    select(control, 5, 0);
    const QTextCharFormat inside = control.caretCharFormat();
    EXPECT_GE(inside.fontWeight(), QFont::Bold);
    EXPECT_TRUE(inside.fontUnderline());
    EXPECT_EQ(inside.fontPointSize(), 24);
    EXPECT_EQ(inside.fontFamilies().toStringList().value(0), "Liberation Mono");
    // The alignment value may carry vertical bits too; the mask leaves only the horizontal part to
    // compare.
    EXPECT_EQ(control.caretBlockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    // Position 1 is inside "one", which was not selected and must keep its character format. The
    // alignment is not compared here, as it belongs to the whole paragraph.
    select(control, 1, 0);
    EXPECT_LT(control.caretCharFormat().fontWeight(), QFont::Bold) << "outside the selection";
    EXPECT_FALSE(control.caretCharFormat().fontUnderline());
}

// Lines are counted as laid out, not as paragraphs, and columns start at 1 on each laid-out line.
TEST(TextControlBars, StatusBarShowsLineAndColumnOfTheCaret)
{
    EditorWindow editor;
    TextControl& control = *editor.control;
    control.setText("abc\ndefgh\n" + QString("word ").repeated(60));
    struct Case {
        int position;
        int line;
        int column;
    };
    // The third paragraph wraps: its second line starts after the last word that fits.
    const QTextLayout* wrapped = control.document()->findBlockByNumber(2).layout();
    // Without a second line the lookup below would have no valid line to read.
    ASSERT_GT(wrapped->lineCount(), 1);
    // textStart() counts from the start of the paragraph, so the paragraph's own position is
    // added: 4 for "abc" and its break plus 6 for "defgh" and its break.
    const int secondLineStart = 10 + wrapped->lineAt(1).textStart();
    // Position 3 stands after the "c", hence column 4. The last case is two characters into the
    // wrapped line, which is the fourth line although it belongs to the third paragraph.
    const Case cases[] = {{0, 1, 1}, {3, 1, 4},  {4, 2, 1},
                          {6, 2, 3}, {10, 3, 1}, {secondLineStart + 2, 4, 3}};
    for (const Case& c : cases) {
        select(control, c.position, 0);
        EXPECT_EQ(editor.status->line(), c.line) << c.position;
        EXPECT_EQ(editor.status->column(), c.column) << c.position;
        EXPECT_EQ(child<QLabel>(editor.status, "lineValue")->text(), QString::number(c.line));
        EXPECT_EQ(child<QLabel>(editor.status, "columnValue")->text(), QString::number(c.column));
    }
}

TEST(TextControlBars, RulerMarkersFollowTheParagraphAndDraggingChangesIt)
{
    EditorWindow editor;
    TextControl& control = *editor.control;
    TXRuler& ruler = *editor.ruler;
    control.setText("first paragraph\nsecond paragraph");
    select(control, 0, 0);
    // The ruler's values count from the edge of the page. With margins of 1440 twips on a page
    // 12000 wide, an unindented paragraph has its markers at 1440 and 10560.
    EXPECT_DOUBLE_EQ(ruler.leftIndentTwips(), 1440);
    EXPECT_DOUBLE_EQ(ruler.rightIndentTwips(), 12000 - 1440);
    // The height of the press picks the marker: near the bottom edge the left and right indents,
    // near the top the first line.
    const int bottom = ruler.height() - 3, top = 3;
    const int inch = ruler.rulerX(2880) - ruler.rulerX(1440);
    // Positions are whole pixels, so the drags below are only meaningful if an inch spans a fair
    // number of them.
    ASSERT_GT(inch, 20);

    // Left indent one inch in: the first line stays where it was.
    drag(&ruler, {ruler.rulerX(1440), bottom}, {ruler.rulerX(2880), bottom});
    // One inch is 1440 twips or 96 document units, at 15 twips each. The first line counts from
    // the left indent, so it needs -96 to stay in place.
    QTextBlockFormat format = control.caretBlockFormat();
    EXPECT_NEAR(format.leftMargin(), 96, 0.5);
    EXPECT_NEAR(format.textIndent(), -96, 0.5);
    // First line half an inch right of the left indent.
    drag(&ruler, {ruler.rulerX(1440), top}, {ruler.rulerX(3600), top});
    // From the left indent at 2880 to 3600 is 720 twips, which makes 48 units.
    EXPECT_NEAR(control.caretBlockFormat().textIndent(), 48, 0.5);
    EXPECT_DOUBLE_EQ(ruler.firstLineIndentTwips(), 3600);
    // Right indent to six inches from the left margin: 480 twips in from the text's edge.
    drag(&ruler, {ruler.rulerX(12000 - 1440), bottom}, {ruler.rulerX(1440 + 6 * 1440), bottom});
    // The text's right edge is at 10560 and the marker was dropped at 1440 + 8640 = 10080; the 480
    // twips between them are 32 units.
    EXPECT_NEAR(control.caretBlockFormat().rightMargin(), 32, 0.5);

    // The second paragraph was not selected and keeps its indents.
    select(control, 20, 0);
    // The first paragraph and its break take 16 positions, so 20 is in the second one, and the
    // ruler's markers go back to the margin with the caret.
    EXPECT_EQ(control.caretBlockFormat().leftMargin(), 0);
    EXPECT_DOUBLE_EQ(ruler.leftIndentTwips(), 1440);
}

// A drag moves each selected paragraph by the same distance instead of setting them all to the
// caret paragraph's value, so paragraphs that differed before still differ by as much.
TEST(TextControlBars, RulerDragMovesTheIndentsOfEverySelectedParagraphAlike)
{
    EditorWindow editor;
    TextControl& control = *editor.control;
    TXRuler& ruler = *editor.ruler;
    control.setText("indented paragraph\ncaret paragraph");
    QTextBlockFormat indented;
    indented.setLeftMargin(48);  // half an inch
    indented.setRightMargin(24);
    QTextCursor(control.document()->firstBlock()).setBlockFormat(indented);
    select(control, 0, -1);  // the caret ends in the second paragraph
    const int bottom = ruler.height() - 3, top = 3;

    // The steps build on one another, each starting from the indents the one before it left. Equal
    // from and to values mean that nothing is dragged and only the value is checked.
    struct Step {
        const char* what;
        int y;
        double from, to;  // the caret paragraph's marker, in twips
        double (QTextBlockFormat::*value)() const;
        double indented, caret;  // the value afterwards, in document units
    };
    // The first drag adds 1440 twips or 96 units, giving 48 + 96 = 144 and 0 + 96 = 96. The last
    // one goes from 10560 to 8640, 1920 twips or 128 units, giving 24 + 128 = 152 and 0 + 128 =
    // 128.
    const Step steps[] = {
        {"left indent an inch in", bottom, 1440, 2880, &QTextBlockFormat::leftMargin, 144, 96},
        {"first line stays as the left moves", bottom, 2880, 2880, &QTextBlockFormat::textIndent,
         -96, -96},
        {"first line half an inch right", top, 1440, 2160, &QTextBlockFormat::textIndent, -48, -48},
        {"right indent to five inches", bottom, 12000 - 1440, 1440 + 5 * 1440,
         &QTextBlockFormat::rightMargin, 152, 128},
    };
    for (const Step& step : steps) {
        if (step.from != step.to)
            drag(&ruler, {ruler.rulerX(step.from), step.y}, {ruler.rulerX(step.to), step.y});
        const QTextDocument& document = *control.document();
        EXPECT_NEAR((document.firstBlock().blockFormat().*step.value)(), step.indented, 0.5)
            << step.what;
        EXPECT_NEAR((document.lastBlock().blockFormat().*step.value)(), step.caret, 0.5)
            << step.what;
    }
}

TEST(TextControlBars, RulerClickAddsATabStopAndDraggingItOffRemovesIt)
{
    EditorWindow editor;
    TextControl& control = *editor.control;
    TXRuler& ruler = *editor.ruler;
    control.setText("a\tb\nc");
    select(control, 0, 3);
    // This height lies between the rows of the indent markers, where a press works on tab stops.
    const int y = ruler.height() - 10;
    // Clicks land on the nearest sixteenth of an inch.
    const int at2in = ruler.rulerX(1440 + 2880 + 20);
    // The point is page position 4340. A sixteenth of an inch is 90 twips, and the nearest
    // multiple is 4320.
    click(&ruler, {at2in, y});
    click(&ruler, {ruler.rulerX(1440 + 1440), y});
    // The stops come back from left to right although the right one was set first. tabTwips()
    // counts from the page's edge; the paragraph's own format counts from the text's edge, so 2880
    // here is 96 units there.
    EXPECT_EQ(ruler.tabTwips(), (QList<double>{2880, 4320}));
    ASSERT_EQ(control.caretBlockFormat().tabPositions().size(), 2);
    EXPECT_NEAR(control.caretBlockFormat().tabPositions()[0].position, 96, 0.5);

    // Dragging one along moves it; dragging it off the ruler removes it.
    drag(&ruler, {ruler.rulerX(4320), y}, {ruler.rulerX(5040), y});
    EXPECT_EQ(ruler.tabTwips(), (QList<double>{2880, 5040}));
    // The horizontal position does not change, so leaving the ruler downwards is what removes the
    // stop.
    drag(&ruler, {ruler.rulerX(2880), y}, {ruler.rulerX(2880), ruler.height() + 40});
    EXPECT_EQ(ruler.tabTwips(), (QList<double>{5040}));
}

TEST(TextControlBars, RulerTabStopsChangeInEverySelectedParagraphKeepingTheirOwn)
{
    EditorWindow editor;
    TextControl& control = *editor.control;
    TXRuler& ruler = *editor.ruler;
    control.setText("own stop\ncaret paragraph");
    QTextBlockFormat own;
    // 192 units are 2880 twips from the text's edge, which is 4320 twips or three inches from the
    // page's edge.
    own.setTabPositions({QTextOption::Tab(192, QTextOption::RightTab)});  // 3 inches
    QTextCursor(control.document()->firstBlock()).setBlockFormat(own);
    select(control, 0, -1);
    const int y = ruler.height() - 10;
    // Gives a paragraph's stops in twips from the text's edge, so they are 1440 less than the same
    // stops on the ruler.
    auto stopsOf = [&](const QTextBlock& block) {
        QList<double> twips;
        for (const QTextOption::Tab& tab : block.blockFormat().tabPositions())
            twips.append(documentUnitsToTwips(tab.position));
        return twips;
    };
    const QTextDocument& document = *control.document();

    // The caret is in the second paragraph, which has no stops yet. The new one goes into both
    // paragraphs, and the first keeps its own at 2880 beside it.
    click(&ruler, {ruler.rulerX(1440 + 1440), y});
    EXPECT_EQ(stopsOf(document.firstBlock()), (QList<double>{1440, 2880}));
    EXPECT_EQ(stopsOf(document.lastBlock()), QList<double>{1440});

    // Moves the shared stop by 720 twips, from 1440 to 2160, in both paragraphs.
    drag(&ruler, {ruler.rulerX(2880), y}, {ruler.rulerX(2880 + 720), y});
    EXPECT_EQ(stopsOf(document.firstBlock()), (QList<double>{2160, 2880}));
    EXPECT_EQ(stopsOf(document.lastBlock()), QList<double>{2160});
    // The first paragraph's own stop must keep its kind as well as its place while its neighbours
    // change.
    EXPECT_EQ(document.firstBlock().blockFormat().tabPositions().last().type,
              QTextOption::RightTab);

    // Only the stop at the dragged position goes; the first paragraph's own one is left.
    drag(&ruler, {ruler.rulerX(3600), y}, {ruler.rulerX(3600), ruler.height() + 40});
    EXPECT_EQ(stopsOf(document.firstBlock()), QList<double>{2880});
    EXPECT_EQ(stopsOf(document.lastBlock()), QList<double>{});
}

TEST(TextControlBars, RulerFollowsTheZoom)
{
    EditorWindow editor;
    const int inchAt100 = editor.ruler->rulerX(2880) - editor.ruler->rulerX(1440);
    editor.control->setZoomPreset(4);
    const int inchAt200 = editor.ruler->rulerX(2880) - editor.ruler->rulerX(1440);
    // Both positions are whole pixels, so doubling the distance may be off by a pixel or two.
    EXPECT_NEAR(inchAt200, 2 * inchAt100, 2);
    // pageTwips() undoes rulerX(), except for what is lost by going through a whole pixel.
    EXPECT_NEAR(editor.ruler->pageTwips(editor.ruler->rulerX(5000)), 5000, 2 * 15.0);
}
