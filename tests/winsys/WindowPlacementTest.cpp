// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winsys/WindowPlacement.h"
#include "platform/winsys/DialogFrame.h"
#include "platform/winsys/SystemMenu.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QVBoxLayout>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

namespace {

// What the window manager sends when the user closes a window from its frame.
bool frameCloseAccepted(QWidget* window)
{
    // A close event starts out accepted, so a false result means that something handling it called
    // ignore().
    QCloseEvent close;
    QSpontaneKeyEvent::setSpontaneous(&close);
    // Delivering the event directly only asks the question: unlike QWidget::close(), it does not
    // hide the window when the answer is yes.
    QApplication::instance()->notify(window, &close);  // sendEvent would clear the spontaneous flag
    return close.isAccepted();
}

TEST(WindowPlacement, MdiChildKeepsItsNormalRectangleWhileMaximisedOrMinimised)
{
    QMdiArea area;
    area.resize(800, 600);
    // addSubWindow wraps the plain widget in a QMdiSubWindow owned by the area, and it is this
    // wrapper whose placement is queried.
    auto* child = area.addSubWindow(new QWidget);
    child->setGeometry(40, 30, 300, 200);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    const QRect normal = child->geometry();

    EXPECT_EQ(winsys::GetWindowPlacement(child).state, winsys::ShowState::Normal);
    EXPECT_EQ(winsys::GetWindowPlacement(child).normalRect, normal);

    child->showMaximized();
    // If maximising left the geometry unchanged, the normalRect check below would pass without
    // proving anything, so the test stops here.
    ASSERT_NE(child->geometry(), normal);
    EXPECT_EQ(winsys::GetWindowPlacement(child).state, winsys::ShowState::Maximized);
    EXPECT_EQ(winsys::GetWindowPlacement(child).normalRect, normal);

    // Return to normal first, so that minimising starts from the normal rectangle and not from the
    // maximised one.
    child->showNormal();
    child->showMinimized();
    EXPECT_EQ(winsys::GetWindowPlacement(child).state, winsys::ShowState::Minimized);
    EXPECT_EQ(winsys::GetWindowPlacement(child).normalRect, normal);
}

TEST(WindowPlacement, TopLevelWindowReportsItsRestoredRectangle)
{
    QWidget window;
    window.setGeometry(100, 80, 400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The frame is included here because the size is compared with normalRect further down. It has
    // to be read before maximising replaces it.
    const QRect normal = window.frameGeometry();
    window.showMaximized();
    // Let pending state and resize events arrive before the placement is read.
    QApplication::processEvents();
    const winsys::WindowPlacement placement = winsys::GetWindowPlacement(&window);
    EXPECT_EQ(placement.state, winsys::ShowState::Maximized);
    EXPECT_EQ(placement.normalRect.size(), normal.size());
}

TEST(SystemMenu, WithoutCloseTheFrameCannotCloseTheWindow)
{
    QWidget window;
    // This comes before show(), as changing the window flags of a visible widget hides it.
    winsys::keepSystemMenuItems(&window, winsys::SystemMenuItem::Move);
    EXPECT_EQ(winsys::systemMenuItems(&window),
              winsys::SystemMenuItems(winsys::SystemMenuItem::Move));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    window.show();
    // The refusal depends on the event being spontaneous: the close() call that follows sends one
    // that is not, and it must succeed on the same window.
    EXPECT_FALSE(frameCloseAccepted(&window));
    // The program itself still can.
    EXPECT_TRUE(window.close());

    // The counterpart with Close kept shows that the refusal above comes from the missing menu
    // item and not from the way the event is sent.
    QWidget closable;
    winsys::keepSystemMenuItems(&closable,
                                winsys::SystemMenuItem::Move | winsys::SystemMenuItem::Close);
    EXPECT_TRUE(closable.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    closable.show();
    EXPECT_TRUE(frameCloseAccepted(&closable));
}

// A fixed dialog frame: a dialog window that can neither be sized, minimised nor
// maximised, whatever was asked for beyond Move and Close.
TEST(DialogFrame, OnlyMoveAndTheKeptCloseRemain)
{
    using winsys::SystemMenuItem;
    // keep is what the caller asks for and closable is the expected outcome. withLayout selects
    // whether the window has a layout to take its size from or only the size given by resize().
    struct Case {
        const char* what;
        winsys::SystemMenuItems keep;
        bool withLayout;
        bool closable;
    };
    // The last row asks for the whole standard menu, yet must end up with just Move and Close, the
    // same result as the row before it.
    const Case cases[] = {
        {"move only, fixed by its size", SystemMenuItem::Move, false, false},
        {"move and close, fixed by its layout", SystemMenuItem::Move | SystemMenuItem::Close, true,
         true},
        {"everything asked for", winsys::kStandardSystemMenu, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        if (c.withLayout)
            (new QVBoxLayout(&window))->addWidget(new QLabel(QStringLiteral("A message"), &window));
        window.resize(300, 120);
        winsys::setFixedDialogFrame(&window, c.keep);
        const Qt::WindowFlags flags = window.windowFlags();
        // Window types share bits, so the whole type field is compared. testFlag(Qt::Dialog) would
        // also accept Qt::Tool, which contains the dialog bits.
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(flags.testFlag(Qt::WindowCloseButtonHint), c.closable);
        EXPECT_EQ(winsys::systemMenuItems(&window),
                  c.closable ? SystemMenuItem::Move | SystemMenuItem::Close
                             : winsys::SystemMenuItems(SystemMenuItem::Move));
        window.show();
        // Equal minimum and maximum sizes are what make the window unsizable. They are compared
        // after show(), when a layout has been activated and has applied its size constraint.
        EXPECT_EQ(window.minimumSize(), window.maximumSize());
        EXPECT_EQ(frameCloseAccepted(&window), c.closable);
    }
}

// A window that was never passed to keepSystemMenuItems must report the full standard set, not an
// empty one.
TEST(SystemMenu, ANewWindowHasTheStandardMenu)
{
    QWidget window;
    EXPECT_EQ(winsys::systemMenuItems(&window), winsys::kStandardSystemMenu);
}

}  // namespace
