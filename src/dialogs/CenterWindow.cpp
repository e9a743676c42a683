// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/CenterWindow.h"

#include "platform/winsys/Twips.h"

#include <QWidget>

// Shrinks a window larger than the screen, centres it in the chosen area and then pulls it back
// from the screen's edges, with all sizes in twips.
void CenterWindow(QWidget* window, QWidget* relativeTo)
{
    if (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;

    const float screenWidth = winsys::screenWidth();
    const float screenHeight = winsys::screenHeight();
    winsys::TwipsRect area{0, 0, screenWidth, screenHeight};

    if (winsys::width(window) > screenWidth)
        winsys::setWidth(window, screenWidth);
    if (winsys::height(window) > screenHeight)
        winsys::setHeight(window, screenHeight);
    const float width = winsys::width(window);
    const float height = winsys::height(window);

    // Over a minimised window the area stays the whole screen.
    if (relativeTo && !(relativeTo->windowState() & Qt::WindowMinimized))
        area = winsys::twipsRect(relativeTo);

    const float x = area.left + (area.width - width) / 2;
    float left = x > 0 ? x : 0;
    // On a screen 15000 wide, a window 6000 wide at left 10000 has r = 1000 and moves to 9000.
    if (const float r = left + width - screenWidth; r > 0 && left - r > 0)
        left -= r;

    const float y = area.top + (area.height - height) / 2;
    float top = y >= 0 ? y : 0;
    if (const float b = top + height - screenHeight; b > 0 && top - b > 0)
        top -= b;

    winsys::moveTwips(window, left, top);
}
