// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winsys/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A twip is 1/1440 of an inch, so twips per pixel is 1440 divided by the logical DPI: 15 at 96
// DPI, 12 at 120 DPI. The expected values are worked out from the primary screen at run time, so
// no particular DPI is assumed.
TEST(Twips, FollowTheScreensLogicalDpi)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_FLOAT_EQ(winsys::twipsPerPixelX(),
                    1440.0f / static_cast<float>(screen->logicalDotsPerInchX()));
    EXPECT_FLOAT_EQ(winsys::twipsPerPixelY(),
                    1440.0f / static_cast<float>(screen->logicalDotsPerInchY()));
    EXPECT_FLOAT_EQ(winsys::screenWidth(),
                    static_cast<float>(screen->geometry().width()) * winsys::twipsPerPixelX());
    EXPECT_FLOAT_EQ(winsys::screenHeight(),
                    static_cast<float>(screen->geometry().height()) * winsys::twipsPerPixelY());
}

TEST(Twips, ConvertBothWaysRoundingToWholePixels)
{
    const float tpp = winsys::twipsPerPixelX();
    // The inputs are multiples of the current ratio. At 15 twips per pixel, 6 twips round down to
    // 0, 9 round up to 1 and -45 gives -3.
    const struct {
        float twips;
        int pixels;
    } cases[] = {
        {0, 0}, {tpp, 1}, {tpp * 0.4f, 0}, {tpp * 0.6f, 1}, {tpp * 100, 100}, {-tpp * 3, -3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(winsys::twipsToPixelsX(c.twips), c.pixels) << c.twips;
        // The way back starts from the whole pixels, because a rounded value such as 0.4 of a
        // pixel cannot return to its original twips.
        EXPECT_FLOAT_EQ(winsys::pixelsToTwipsX(static_cast<float>(c.pixels)),
                        static_cast<float>(c.pixels) * tpp);
    }
    // 1440 twips are one inch, and 1440 / 15 = 96, so the literal holds only at this ratio.
    if (tpp == 15.0f) {
        EXPECT_EQ(winsys::twipsToPixelsY(1440), 96);
    }
}

TEST(Twips, ControlsAndWindowsTakeTheirRectangles)
{
    QWidget window;
    winsys::setTwipsRect(&window, {1500, 750, 6000, 4500});
    auto* control = new QWidget(&window);
    winsys::setTwipsRect(control, {120, 375, 2400, 300});

    const float px = winsys::twipsPerPixelX(), py = winsys::twipsPerPixelY();
    const winsys::TwipsRect w = winsys::twipsRect(&window);
    // Widgets sit on whole pixels, so a value may come back changed by rounding, hence the
    // tolerance of one pixel. At 12 twips per pixel, 375 becomes 31 pixels and reads back as 372.
    EXPECT_NEAR(w.left, 1500, px);
    EXPECT_NEAR(w.top, 750, py);
    EXPECT_NEAR(w.width, 6000, px);
    EXPECT_NEAR(w.height, 4500, py);
    EXPECT_NEAR(winsys::clientWidth(&window), 6000, px);

    EXPECT_NEAR(winsys::left(control), 120, px);
    EXPECT_NEAR(winsys::top(control), 375, py);
    EXPECT_NEAR(winsys::width(control), 2400, px);
    EXPECT_NEAR(winsys::height(control), 300, py);

    // Changing one edge or extent must leave the others alone, so left and height are checked
    // again below.
    winsys::setWidth(control, 1200);
    winsys::setTop(control, 900);
    EXPECT_NEAR(winsys::width(control), 1200, px);
    EXPECT_NEAR(winsys::top(control), 900, py);
    EXPECT_NEAR(winsys::left(control), 120, px);
    EXPECT_NEAR(winsys::height(control), 300, py);
}

}  // namespace
