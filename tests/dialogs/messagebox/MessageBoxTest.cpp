// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/MessageBox.h"
#include "dialogs/qlmsgbx.h"

#include "platform/winsys/SystemMenu.h"
#include "platform/winsys/Twips.h"
#include "tests/support/AccessibleTree.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Checks a modal message box by geometry, by keyboard and close behaviour, and by what a screen
// reader finds. The layout tests call prepare on a box that is never shown and measure it in
// twips, allowing about a pixel for rounding. The behaviour tests go through ShowMessageBox, which
// blocks until the box is answered, so the user's part is queued beforehand and runs while the box
// is up. The style number selects buttons, icon and default button, and the result is the number
// of the button that answered.
float iconWidth()
{
    // The icon is 32 pixels at every scale, so its size in twips follows the screen: 480 at 15
    // twips per pixel.
    return 32 * winsys::twipsPerPixelX();
}
float iconHeight()
{
    return 32 * winsys::twipsPerPixelY();
}
float pixelX()
{
    return winsys::twipsPerPixelX();
}
float pixelY()
{
    return winsys::twipsPerPixelY();
}

float lineWidth(const qlmsgbx& box, const QString& line)
{
    const QFontMetricsF metrics(box.msgtext()->font());
    // Rounded up to whole pixels before converting, because a line of 100.2 pixels needs 101 to be
    // drawn in full.
    return winsys::pixelsToTwipsX(static_cast<float>(std::ceil(metrics.horizontalAdvance(line))));
}

std::vector<QPushButton*> visibleButtons(const qlmsgbx& box)
{
    std::vector<QPushButton*> shown;
    for (int number = 1; number <= 7; ++number) {
        // The box itself has not been shown, so isVisible would be false for every button.
        // isVisibleTo asks whether the button would appear if the box did.
        if (box.button(number)->isVisibleTo(&box))
            shown.push_back(box.button(number));
    }
    // Sorted by position because the order on screen is not the order of the numbers: style 5
    // shows button 4 to the left of button 2.
    std::sort(shown.begin(), shown.end(),
              [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    return shown;
}

TEST(MessageBoxLayout, ShortTextTakesTheMinimumWidthOfItsButtonsAndIcon)
{
    // The buttons are listed from left to right, and icon 0 means that no icon shows. An absent
    // sound differs from sound 0: style 64 expects 0, while a style without an icon expects no
    // value.
    const struct {
        int style;
        float width;  // without the icon's part
        std::vector<int> buttons;
        int icon;
        std::optional<int> sound;
    } cases[] = {
        {0, 2040, {1}, 0, {}},    {48, 2040, {1}, 3, 48},      {16, 2040, {1}, 1, 16},
        {64, 2040, {1}, 4, 0},    {1, 2640, {1, 2}, 0, {}},    {36, 2640, {6, 7}, 2, 32},
        {5, 2640, {4, 2}, 0, {}}, {2, 3780, {3, 4, 5}, 0, {}}, {35, 3780, {6, 7, 2}, 2, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        qlmsgbx box;
        box.prepare("Done.", c.style, "Notice");
        // An icon widens the minimum by its own width and 240 more. At 15 twips per pixel, style
        // 48 gives 2040 + 480 + 240 = 2760.
        const float expected = c.width + (c.icon ? iconWidth() + 240 : 0);
        EXPECT_NEAR(winsys::width(&box), expected, pixelX());
        EXPECT_EQ(box.warningSound(), c.sound);

        const auto shown = visibleButtons(box);
        // Must stop the test on a mismatch, since the loop indexes the expected list and front()
        // and back() need at least one button.
        ASSERT_EQ(shown.size(), c.buttons.size());
        for (std::size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(shown[i], box.button(c.buttons[i]));
        // The row is centred: equal space left of the first and right of the last button.
        const float leftSpace = winsys::left(shown.front());
        const float rightSpace =
            winsys::clientWidth(&box) - winsys::left(shown.back()) - winsys::width(shown.back());
        // Both spaces come from positions rounded to pixels, so the tolerance is two pixels
        // instead of one.
        EXPECT_NEAR(leftSpace, rightSpace, 2 * pixelX());
        for (QPushButton* b : shown) {
            EXPECT_NEAR(winsys::width(b), 900, pixelX());
            EXPECT_NEAR(winsys::height(b), 420, pixelY());
        }

        for (int index = 1; index <= 4; ++index)
            EXPECT_EQ(box.msgicon(index)->isVisibleTo(&box), index == c.icon) << "icon " << index;
        // With a 480 twip icon the text starts at 240 + 360 + 480 = 1080, without one at 240.
        const float textLeft = c.icon ? 240 + 360 + iconWidth() : 240;
        EXPECT_NEAR(winsys::left(box.msgtext()), textLeft, pixelX());
    }
}

TEST(MessageBoxLayout, ExclamationOkBoxIsTheDocumentedWidth)
{
    qlmsgbx box;
    box.prepare("Saved.", 48, "Save Article");
    // The literal width holds only at 15 twips per pixel. At other scales this check is skipped
    // and the relative ones below still apply.
    if (iconWidth() == 480) {
        EXPECT_NEAR(winsys::width(&box), 2760, pixelX());
    }
    // A short text is centred on the icon, the button sits below the icon.
    const QLabel* icon = box.msgicon(3);
    EXPECT_NEAR(winsys::left(icon), 285, pixelX());
    EXPECT_NEAR(winsys::top(icon), 240, pixelY());
    // Compares middles, not tops, so the result does not depend on the font's height. With a 480
    // twip icon both middles lie at 480.
    EXPECT_NEAR(winsys::top(box.msgtext()) + winsys::height(box.msgtext()) / 2,
                240 + iconHeight() / 2, pixelY());
    // Here the icon is taller than the text and decides where the button goes: 240 + 480 + 120 =
    // 840 at 15 twips per pixel, which makes the client height 840 + 420 + 120 = 1380.
    EXPECT_NEAR(winsys::top(box.button(1)), 240 + iconHeight() + 120, pixelY());
    EXPECT_NEAR(winsys::clientHeight(&box), 240 + iconHeight() + 120 + 420 + 120, pixelY());
}

TEST(MessageBoxLayout, OneLineWiderThanTheMinimumSetsTheWidth)
{
    const QString text = "Are you sure you wish to delete Article #1234?";
    for (const int style : {0, 36}) {
        SCOPED_TRACE(style);
        qlmsgbx box;
        box.prepare(text, style, "Delete Article");
        ASSERT_EQ(box.msgtext()->lines(), QStringList{text});
        const float textWidth = lineWidth(box, text);
        // Beyond 6900 the text would be wrapped and the width formula below would no longer apply.
        ASSERT_LT(textWidth, 6900);
        // Beside an icon the text has 360 on its right, without one 240 on both sides. With a 480
        // twip icon the box is the text width plus 1440.
        const float expected =
            style ? 240 + 360 + iconWidth() + textWidth + 360 : 240 + textWidth + 240;
        // A narrow font can make the text need less than the buttons do, so the larger of the two
        // widths is expected. For style 36 the minimum is 2640 + 480 + 240 = 3360 at 15 twips per
        // pixel.
        EXPECT_NEAR(winsys::width(&box),
                    std::max(expected, style ? 2640 + iconWidth() + 240 : 2040.0f), pixelX());
        EXPECT_NEAR(winsys::width(box.msgtext()), textWidth, pixelX());
    }
}

TEST(MessageBoxLayout, LongTextWrapsAtBlanksWithinTheSingleLineLimit)
{
    QString text;
    // Each word carries the length of the text before it (article0, article9, article18), so no
    // two are alike and a lost or repeated word shows up in the comparison.
    while (text.size() < 2000)
        text += QStringLiteral("article%1 ").arg(text.size());
    qlmsgbx box;
    box.prepare(text, 48, "Save Article");

    const QStringList lines = box.msgtext()->lines();
    ASSERT_GT(lines.size(), 3);
    for (const QString& line : lines) {
        EXPECT_LE(lineWidth(box, line), 6900) << line.toStdString();
        EXPECT_FALSE(line.startsWith(' '));
        EXPECT_FALSE(line.endsWith(' '));
    }
    // Nothing lost but the blanks at the breaks, and cut at 1024 characters.
    EXPECT_EQ(lines.join(' '), text.left(1024).trimmed());
    EXPECT_LE(winsys::width(box.msgtext()), 6900);
    // Once the text is taller than the icon, the text's height places the button, in contrast to
    // the short text of the exclamation box.
    EXPECT_NEAR(winsys::top(box.button(1)), 240 + winsys::height(box.msgtext()) + 120, pixelY());
}

TEST(MessageBoxLayout, OneLongWordIsBrokenAtCharacters)
{
    const QString word(300, QChar('W'));
    qlmsgbx box;
    box.prepare(word, 0, "");
    const QStringList lines = box.msgtext()->lines();
    // Cut to 255 characters, none lost at the breaks.
    EXPECT_EQ(lines.join(QString()), word.left(255));
    // On a very wide screen or with a narrow font the 255 letters may fit on one line, so a break
    // is demanded only when they and the 240 on either side do not. The limit for a single word is
    // the screen, not 6900.
    if (lineWidth(box, word.left(255)) + 480 >= winsys::screenWidth()) {
        ASSERT_GT(lines.size(), 1);
        for (const QString& line : lines)
            EXPECT_LE(lineWidth(box, line), winsys::screenWidth() - 480);
    }
}

TEST(MessageBoxLayout, CutsTextsToTheirLengthLimit)
{
    // Builds a text of x with one blank at the given index. A negative index leaves it without a
    // blank.
    auto withBlankAt = [](qsizetype length, qsizetype blank) {
        QString text(length, QChar('x'));
        if (blank >= 0)
            text[blank] = ' ';
        return text;
    };
    // The limit is 1024 characters if a blank occurs among the first 255, otherwise 255. A blank
    // at index 254 is the last that counts, and the 1024 characters kept then hold 1023 x.
    const struct {
        QString text;
        qsizetype kept;  // characters other than blanks that remain
    } cases[] = {
        {withBlankAt(255, -1), 255},
        {withBlankAt(300, -1), 255},
        {withBlankAt(300, 10), 299},
        {withBlankAt(2000, 10), 1023},
        {withBlankAt(2000, 254), 1023},
        {withBlankAt(2000, 255), 255},  // the blank is just after the first 255
    };
    for (const auto& c : cases) {
        qlmsgbx box;
        box.prepare(c.text, 0, "");
        // Counts only the x, so it does not matter where the lines break or whether the blank at a
        // break was dropped.
        EXPECT_EQ(box.msgtext()->lines().join(QString()).count('x'), c.kept) << c.text.size();
    }
}

TEST(MessageBoxLayout, KeepsLineBreaksOfTheText)
{
    qlmsgbx box;
    // A carriage return with its line feed is one break. Treated as two, the pair would leave an
    // empty line in between.
    box.prepare("First line.\r\nSecond line.", 64, "About");
    EXPECT_EQ(box.msgtext()->lines(), (QStringList{"First line.", "Second line."}));
    qlmsgbx lone;
    lone.prepare("First line.\nSecond line.", 64, "About");
    EXPECT_EQ(lone.msgtext()->lines(), box.msgtext()->lines());
    const QFontMetricsF metrics(box.msgtext()->font());
    // The height is rounded once for both lines together: a spacing of 14.3 pixels gives 28.6 and
    // so 29, not twice 15.
    EXPECT_NEAR(winsys::height(box.msgtext()),
                winsys::pixelsToTwipsY(static_cast<float>(std::ceil(2 * metrics.lineSpacing()))),
                pixelY());
}

TEST(MessageBoxWindow, CaptionSystemMenuAndDefaultButton)
{
    // Close is expected here just for the styles that show button 2. Adding 256 or 512 makes the
    // second or third button the default: 308 is 4 + 48 + 256, whose second button is 7. An empty
    // title falls back to QLPST.
    const struct {
        int style;
        const char* title;
        const char* caption;
        bool canClose;
        int defaultButton;
    } cases[] = {
        {0, "", "QLPST", false, 1},
        {48, "View Article", "View Article", false, 1},
        {1, "x", "x", true, 1},
        {36, "Delete Article", "Delete Article", false, 6},
        {35, "Edit", "Edit", true, 6},
        {308, "Download As", "Download As", false, 7},
        {3 + 512, "Edit", "Edit", true, 2},
        {4 + 512, "Edit", "Edit", false, 6},  // no third button: the first
        {2 + 256, "Retry", "Retry", false, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        qlmsgbx box;
        box.prepare("Text", c.style, c.title);
        EXPECT_EQ(box.windowTitle(), QString(c.caption));
        const auto items = winsys::systemMenuItems(&box);
        EXPECT_TRUE(items.testFlag(winsys::SystemMenuItem::Move));
        EXPECT_EQ(items.testFlag(winsys::SystemMenuItem::Close), c.canClose);
        EXPECT_FALSE(items.testFlag(winsys::SystemMenuItem::Size));
        EXPECT_FALSE(items.testFlag(winsys::SystemMenuItem::Maximize));
        // The title bar's close button has to agree with the Close item of the system menu.
        EXPECT_EQ(box.windowFlags().testFlag(Qt::WindowCloseButtonHint), c.canClose);
        EXPECT_EQ(box.defaultButton(), box.button(c.defaultButton));
        EXPECT_TRUE(box.defaultButton()->isDefault());
        // The tag holds the answer, so preparing a box must leave it empty.
        EXPECT_FALSE(box.tag().has_value());
    }
}

// Runs ShowMessageBox and, once the box is up, does what a user does to it.
int answer(const QString& text, int style, const std::function<void(qlmsgbx*)>& user)
{
    // Has to be queued before the blocking call below. The timer fires once an event loop runs,
    // which is the one that keeps the box open. The function is captured by value so the timer
    // owns what it calls.
    QTimer::singleShot(0, [user] {
        // ShowMessageBox creates the box itself and hands out no pointer, so the box is looked up
        // among the application's windows.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<qlmsgbx*>(w); box && box->isVisible()) {
                user(box);
                // Leaves at once, because the user's action may have closed the box and the rest
                // of the list is not to be touched after that.
                return;
            }
        }
        ADD_FAILURE() << "no message box shown";
    });
    return ShowMessageBox(text, style, "Question");
}

// Sends a key where the keyboard's input goes: the focused button.
void press(qlmsgbx* box, Qt::Key key, const QString& text = {})
{
    // The box itself receives the key if none of its children has the focus.
    QWidget* target = box->focusWidget() ? box->focusWidget() : box;
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    // sendEvent delivers the key before it returns, so a test can check the box on its next line.
    // No release follows; the press alone must do the work.
    QApplication::sendEvent(target, &down);
}

// What the window manager sends when the user closes the box from its frame.
void closeFromFrame(qlmsgbx* box)
{
    QCloseEvent close;
    // The spontaneous flag marks an event as coming from the window system, which tells a user's
    // close from one made by the program.
    QSpontaneKeyEvent::setSpontaneous(&close);
    QApplication::instance()->notify(box, &close);  // sendEvent would clear the spontaneous flag
}

TEST(MessageBoxKeys, ResultPerStyleAndKey)
{
    // The text varies separately from the key, so that small and capital letters are both tried.
    // Return gives the default button, which is why 36 yields 6 but 308 yields 7.
    const struct {
        int style;
        Qt::Key key;
        const char* text;
        int result;
    } cases[] = {
        {36, Qt::Key_Y, "y", 6},
        {36, Qt::Key_Y, "Y", 6},
        {36, Qt::Key_N, "n", 7},
        {36, Qt::Key_Return, "\r", 6},
        {35, Qt::Key_Escape, "", 2},
        {35, Qt::Key_N, "N", 7},
        {308, Qt::Key_Return, "\r", 7},
        {308, Qt::Key_Enter, "\r", 7},
        {48, Qt::Key_Escape, "", 1},  // the OK-only box answers Esc with OK
        {0, Qt::Key_Return, "\r", 1},
        {1, Qt::Key_Escape, "", 2},
        {2, Qt::Key_A, "a", 3},
        {2, Qt::Key_R, "r", 4},
        {2, Qt::Key_I, "i", 5},
        {5, Qt::Key_R, "R", 4},
        {3 + 512, Qt::Key_Return, "\r", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "style " << c.style << " key " << c.text);
        EXPECT_EQ(answer("Proceed?", c.style, [&](qlmsgbx* box) { press(box, c.key, c.text); }),
                  c.result);
    }
}

TEST(MessageBoxKeys, LettersOfHiddenButtonsAndEscWithoutCancelDoNothing)
{
    // Yes/No: Esc and the letter of a button not shown leave the box open.
    const int result = answer("Delete?", 36, [](qlmsgbx* box) {
        press(box, Qt::Key_Escape);
        press(box, Qt::Key_A, "a");
        press(box, Qt::Key_C, "c");
        EXPECT_TRUE(box->isVisible());
        EXPECT_FALSE(box->tag().has_value());
        // The box has to be answered in the end, or ShowMessageBox would not return. A result of 7
        // also shows that none of the earlier keys had answered it.
        press(box, Qt::Key_N, "n");
    });
    EXPECT_EQ(result, 7);
}

TEST(MessageBoxKeys, TabMovesToTheNextButtonAndEnterPressesIt)
{
    EXPECT_EQ(answer("Save changes?", 35,
                     [](qlmsgbx* box) {
                         // The default button starts with the focus. After Tab, Return must press
                         // the focused button 7 and not the original default 6.
                         EXPECT_EQ(box->focusWidget(), box->button(6));
                         press(box, Qt::Key_Tab, "\t");
                         EXPECT_EQ(box->focusWidget(), box->button(7));
                         press(box, Qt::Key_Return, "\r");
                     }),
              7);
}

// The window the box interrupted has the keyboard again, in the field it had,
// however the box was answered.
TEST(MessageBoxFocus, TheInterruptedWindowGetsTheKeyboardBack)
{
    QWidget window;
    new QLineEdit(&window);  // the first in the tab order
    // The focus is put in the second field, so a box that merely focused the first in the tab
    // order would fail.
    auto* second = new QLineEdit(&window);
    second->move(0, 40);
    window.show();
    window.activateWindow();
    // Without an active window there is no focus to give back, so the test cannot go on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    second->setFocus();
    const std::function<void(qlmsgbx*)> answers[] = {
        [](qlmsgbx* box) { press(box, Qt::Key_Return, "\r"); },
        [](qlmsgbx* box) { press(box, Qt::Key_N, "n"); },
    };
    for (const auto& user : answers) {
        answer("Proceed?", 36, user);
        // Activation comes back from the window system some time after the box closes, so it is
        // waited for, up to five seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, 5000));
        EXPECT_EQ(QApplication::focusWidget(), second);
    }
}

TEST(MessageBoxClose, ClosingAnswersCancelWhereCloseIsOffered)
{
    EXPECT_EQ(answer("Save changes?", 35, [](qlmsgbx* box) { closeFromFrame(box); }), 2);
    EXPECT_EQ(answer("Proceed?", 1, [](qlmsgbx* box) { closeFromFrame(box); }), 2);
}

TEST(MessageBoxClose, AYesNoBoxCannotBeClosedFromTheWindowFrame)
{
    const int result = answer("Delete?", 36, [](qlmsgbx* box) {
        closeFromFrame(box);
        EXPECT_TRUE(box->isVisible());
        // The refused close leaves the box waiting, and this click ends it. The result 6 shows
        // that the answer came from the button.
        box->button(6)->click();
    });
    EXPECT_EQ(result, 6);
}

TEST(MessageBoxClose, ButtonClicksReturnTheirNumbers)
{
    for (int number = 1; number <= 7; ++number) {
        // Picks a style that shows the wanted button: 1 for buttons 1 and 2, 2 for 3 and 5, 5 for
        // 4, and 4 for 6 and 7.
        const int style = number == 1 || number == 2 ? 1
            : number == 3 || number == 5             ? 2
            : number == 4                            ? 5
                                                     : 4;
        EXPECT_EQ(answer("Choose", style, [number](qlmsgbx* box) { box->button(number)->click(); }),
                  number);
    }
}

}  // namespace

namespace {

// A screen reader reads a box as an alert: its title, its text (drawn, not a label's)
// and what its icon shows; the default button has the focus, and once the box is
// answered the focus is back where the user was.
TEST(MessageBoxAccessibility, ReadsTitleTextAndIconAndGivesTheFocusBack)
{
    QWidget window;
    auto* field = new QLineEdit(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    QApplication::processEvents();
    // Confirms the starting point, since the check at the end means nothing unless the field had
    // the focus before the box came up.
    ASSERT_EQ(QApplication::focusWidget(), field);

    const struct {
        int style;
        const char* icon;
        const char* button;
    } cases[] = {
        {16, "Stop", "OK"},
        {32 + 4, "Question", "Yes"},
        {48 + 1, "Exclamation", "OK"},
        {64 + 4 + 256, "Information", "No"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icon);
        // The box is shown directly instead of through ShowMessageBox, so the call does not block
        // and the tree can be read while the box is open.
        qlmsgbx box(&window);
        box.prepare("The article could not be saved because the connection is down.", c.style,
                    "Save Article");
        box.show();
        QApplication::setActiveWindow(&box);
        QApplication::processEvents();
        const QList<AccessibleNode> tree = accessibleTree(&box);
        EXPECT_EQ(unnamedControls(tree), QStringList());
        ASSERT_FALSE(tree.isEmpty());
        EXPECT_EQ(tree.first().role, QAccessible::AlertMessage);
        EXPECT_EQ(tree.first().name, "Save Article");
        const std::optional<AccessibleNode> text = nodeOf(tree, box.msgtext());
        ASSERT_TRUE(text);
        EXPECT_EQ(text->role, QAccessible::StaticText);
        // Runs of white space are collapsed first, so line breaks from wrapping do not affect the
        // comparison.
        EXPECT_EQ(text->name.simplified(),
                  "The article could not be saved because the connection is down.");
        EXPECT_EQ(tree.first().description, text->name);
        QStringList graphics, focused;
        for (const AccessibleNode& node : tree) {
            // The icons that are not in use may still be in the tree, marked invisible, and must
            // not be counted.
            if (node.role == QAccessible::Graphic && !node.state.invisible)
                graphics << node.name;
            if (node.state.focused)
                focused << node.name;
        }
        // Comparing whole lists also proves that exactly one icon is visible and exactly one
        // element has the focus.
        EXPECT_EQ(graphics, QStringList({c.icon}));
        EXPECT_EQ(focused, QStringList({c.button}));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_FALSE(box.isVisible());
        // The window is made active by hand, so what is tested is that it still remembers its
        // field. The next round relies on that too.
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), field);
    }
}

}  // namespace
