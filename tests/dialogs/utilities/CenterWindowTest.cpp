// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/CenterWindow.h"

#include "platform/winsys/Twips.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Checks where CenterWindow puts a window: in the middle of the screen when no other window is
// given, otherwise over the middle of that window, but kept on the screen. Sizes and positions are
// set and read in twips and may differ by a pixel from rounding. Each test sets the size first,
// because the position is worked out from it.
float onePixelX()
{
    return winsys::twipsPerPixelX();
}
float onePixelY()
{
    return winsys::twipsPerPixelY();
}

TEST(CenterWindow, CentresOnTheScreen)
{
    QWidget window;
    winsys::resizeTwips(&window, 4500, 3000);
    CenterWindow(&window, nullptr);
    // On a screen 28800 twips wide the left edge is (28800 - 4500) / 2 = 12150.
    EXPECT_NEAR(winsys::left(&window), (winsys::screenWidth() - 4500) / 2, onePixelX());
    EXPECT_NEAR(winsys::top(&window), (winsys::screenHeight() - 3000) / 2, onePixelY());
}

TEST(CenterWindow, ShrinksAWindowLargerThanTheScreen)
{
    QWidget window;
    winsys::resizeTwips(&window, winsys::screenWidth() + 3000, winsys::screenHeight() + 3000);
    CenterWindow(&window, nullptr);
    EXPECT_NEAR(winsys::width(&window), winsys::screenWidth(), onePixelX());
    EXPECT_NEAR(winsys::height(&window), winsys::screenHeight(), onePixelY());
    // Compared exactly, since position 0 involves no rounding.
    EXPECT_EQ(window.pos(), QPoint(0, 0));
}

TEST(CenterWindow, CentresOverAnotherWindowAndStaysOnScreen)
{
    QWidget owner;
    winsys::setTwipsRect(&owner, {1500, 1200, 6000, 4500});
    QWidget window;
    winsys::resizeTwips(&window, 3000, 1500);
    CenterWindow(&window, &owner);
    // The expected corner is 1500 + 1500 = 3000 from the left and 1200 + 1500 = 2700 from the top.
    EXPECT_NEAR(winsys::left(&window), 1500 + (6000 - 3000) / 2, onePixelX());
    EXPECT_NEAR(winsys::top(&window), 1200 + (4500 - 1500) / 2, onePixelY());

    // Over a window near the bottom right corner: pulled back inside the screen.
    winsys::setTwipsRect(&owner,
                         {winsys::screenWidth() - 1500, winsys::screenHeight() - 900, 3000, 1800});
    // Centred strictly, the window would reach 1500 past the right edge and 750 past the bottom,
    // so it must end flush with both.
    CenterWindow(&window, &owner);
    EXPECT_NEAR(winsys::left(&window) + winsys::width(&window), winsys::screenWidth(), onePixelX());
    EXPECT_NEAR(winsys::top(&window) + winsys::height(&window), winsys::screenHeight(),
                onePixelY());

    // Over a window off the top left: clamped at 0.
    winsys::setTwipsRect(&owner, {-6000, -6000, 3000, 1500});
    CenterWindow(&window, &owner);
    EXPECT_EQ(window.pos(), QPoint(0, 0));
}

TEST(CenterWindow, LeavesAMaximisedWindowAlone)
{
    QWidget window;
    winsys::setTwipsRect(&window, {300, 300, 3000, 1500});
    window.setWindowState(Qt::WindowMaximized);
    // Read after the state is set, so that only CenterWindow can account for a difference.
    const QPoint before = window.pos();
    CenterWindow(&window, nullptr);
    EXPECT_EQ(window.pos(), before);
}

}  // namespace
