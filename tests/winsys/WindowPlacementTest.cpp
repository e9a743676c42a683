#include "platform/winsys/WindowPlacement.h"
#include "platform/winsys/SystemMenu.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

namespace {

// What the window manager sends when the user closes a window from its frame.
bool frameCloseAccepted(QWidget* window)
{
    QCloseEvent close;
    QSpontaneKeyEvent::setSpontaneous(&close);
    QApplication::instance()->notify(window, &close);  // sendEvent would clear the spontaneous flag
    return close.isAccepted();
}

TEST(WindowPlacement, MdiChildKeepsItsNormalRectangleWhileMaximisedOrMinimised)
{
    QMdiArea area;
    area.resize(800, 600);
    auto* child = area.addSubWindow(new QWidget);
    child->setGeometry(40, 30, 300, 200);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    const QRect normal = child->geometry();

    EXPECT_EQ(winsys::GetWindowPlacement(child).state, winsys::ShowState::Normal);
    EXPECT_EQ(winsys::GetWindowPlacement(child).normalRect, normal);

    child->showMaximized();
    ASSERT_NE(child->geometry(), normal);
    EXPECT_EQ(winsys::GetWindowPlacement(child).state, winsys::ShowState::Maximized);
    EXPECT_EQ(winsys::GetWindowPlacement(child).normalRect, normal);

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
    const QRect normal = window.frameGeometry();
    window.showMaximized();
    QApplication::processEvents();
    const winsys::WindowPlacement placement = winsys::GetWindowPlacement(&window);
    EXPECT_EQ(placement.state, winsys::ShowState::Maximized);
    EXPECT_EQ(placement.normalRect.size(), normal.size());
}

TEST(SystemMenu, WithoutCloseTheFrameCannotCloseTheWindow)
{
    QWidget window;
    winsys::keepSystemMenuItems(&window, winsys::SystemMenuItem::Move);
    EXPECT_EQ(winsys::systemMenuItems(&window),
              winsys::SystemMenuItems(winsys::SystemMenuItem::Move));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    window.show();
    EXPECT_FALSE(frameCloseAccepted(&window));
    // The program itself still can.
    EXPECT_TRUE(window.close());

    QWidget closable;
    winsys::keepSystemMenuItems(&closable,
                                winsys::SystemMenuItem::Move | winsys::SystemMenuItem::Close);
    EXPECT_TRUE(closable.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    closable.show();
    EXPECT_TRUE(frameCloseAccepted(&closable));
}

TEST(SystemMenu, ANewWindowHasTheStandardMenu)
{
    QWidget window;
    EXPECT_EQ(winsys::systemMenuItems(&window), winsys::standardSystemMenu);
}

}  // namespace
