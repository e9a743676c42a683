// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winsys/DrawnIcon.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

// One drawing on a 16-unit grid serves every size: the same shape covers the same
// share of the pixmap, and what it leaves out stays transparent.
TEST(DrawnIcon, GridScalesToThePixmapAndTheRestIsTransparent)
{
    for (const int pixels : {16, 32, 48}) {
        const QImage image =
            winsys::drawIcon(pixels, 16, [](QPainter& p) {
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::red);
                p.drawPath(winsys::outline({{0, 0}, {8, 0}, {8, 16}, {0, 16}}));  // the left half
            }).toImage();
        ASSERT_EQ(image.size(), QSize(pixels, pixels));
        EXPECT_EQ(image.pixelColor(pixels / 4, pixels / 2), QColor(Qt::red)) << pixels;
        EXPECT_EQ(image.pixelColor(pixels * 3 / 4, pixels / 2).alpha(), 0) << pixels;
    }
}
