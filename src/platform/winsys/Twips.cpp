// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winsys/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace winsys {
namespace {

// Converts between twips and pixels and reads or places widgets in twips. The conversions go
// through twipsPerPixelX and twipsPerPixelY, which ask the primary screen on each call, so nothing
// is cached and the two axes may differ in scale. Sizes of top-level windows include the frame,
// while QWidget::resize takes the client size, so the size setters subtract the frame first.
constexpr float kTwipsPerInch = 1440.0f;
constexpr float kFallbackDpi = 96.0f;

QScreen* primaryScreen()
{
    return QGuiApplication::primaryScreen();
}

float twipsPerPixel(qreal dpi)
{
    // 96 DPI gives 15 twips per pixel and 144 DPI gives 10. A DPI of zero or less falls back to
    // 96, so the division is always defined.
    return kTwipsPerInch / (dpi > 0 ? static_cast<float>(dpi) : kFallbackDpi);
}

// How much larger a top-level window's frame is than its client area.
QSize frameExtra(const QWidget* widget)
{
    if (!widget->isWindow())
        return {0, 0};
    const QRect frame = widget->frameGeometry();
    const QRect client = widget->geometry();
    // A frame of 816 x 639 around a client area of 800 x 600 gives 16 x 39.
    return {frame.width() - client.width(), frame.height() - client.height()};
}

}  // namespace

float twipsPerPixelX()
{
    const QScreen* screen = primaryScreen();
    return twipsPerPixel(screen ? screen->logicalDotsPerInchX() : kFallbackDpi);
}

float twipsPerPixelY()
{
    const QScreen* screen = primaryScreen();
    return twipsPerPixel(screen ? screen->logicalDotsPerInchY() : kFallbackDpi);
}

float screenWidth()
{
    const QScreen* screen = primaryScreen();
    // This is the whole screen, including areas taken by taskbars: 1920 pixels at 96 DPI are 28800
    // twips. Without a screen the result is 0.
    return screen ? pixelsToTwipsX(static_cast<float>(screen->geometry().width())) : 0.0f;
}

float screenHeight()
{
    const QScreen* screen = primaryScreen();
    return screen ? pixelsToTwipsY(static_cast<float>(screen->geometry().height())) : 0.0f;
}

float pixelsToTwipsX(float pixels)
{
    return pixels * twipsPerPixelX();
}
float pixelsToTwipsY(float pixels)
{
    return pixels * twipsPerPixelY();
}
int twipsToPixelsX(float twips)
{
    // At 15 twips per pixel, 22 twips become 1 pixel and 23 become 2; halves round away from zero.
    // A value that is not a whole number of pixels therefore does not survive a round trip.
    return static_cast<int>(std::lround(twips / twipsPerPixelX()));
}
int twipsToPixelsY(float twips)
{
    return static_cast<int>(std::lround(twips / twipsPerPixelY()));
}

TwipsRect twipsRect(const QWidget* widget)
{
    const QRect r = widget->isWindow() ? widget->frameGeometry() : widget->geometry();
    return {pixelsToTwipsX(static_cast<float>(r.x())), pixelsToTwipsY(static_cast<float>(r.y())),
            pixelsToTwipsX(static_cast<float>(r.width())),
            pixelsToTwipsY(static_cast<float>(r.height()))};
}

void setTwipsRect(QWidget* widget, const TwipsRect& rect)
{
    moveTwips(widget, rect.left, rect.top);
    resizeTwips(widget, rect.width, rect.height);
}

float left(const QWidget* widget)
{
    return twipsRect(widget).left;
}
float top(const QWidget* widget)
{
    return twipsRect(widget).top;
}
float width(const QWidget* widget)
{
    return twipsRect(widget).width;
}
float height(const QWidget* widget)
{
    return twipsRect(widget).height;
}

void setLeft(QWidget* widget, float left)
{
    // The other coordinate is passed on in pixels, so it is not rounded again.
    widget->move(twipsToPixelsX(left), widget->pos().y());
}

void setTop(QWidget* widget, float top)
{
    widget->move(widget->pos().x(), twipsToPixelsY(top));
}

void setWidth(QWidget* widget, float width)
{
    // For a window with 16 pixels of frame at 96 DPI, 3000 twips are 200 pixels, leaving 184 for
    // the client area. A width smaller than the frame gives 0, not a negative size.
    const int w = std::max(0, twipsToPixelsX(width) - frameExtra(widget).width());
    widget->resize(w, widget->height());
}

void setHeight(QWidget* widget, float height)
{
    const int h = std::max(0, twipsToPixelsY(height) - frameExtra(widget).height());
    widget->resize(widget->width(), h);
}

void moveTwips(QWidget* widget, float left, float top)
{
    // For a top-level window QWidget::move places the frame, as Left and Top mean.
    widget->move(twipsToPixelsX(left), twipsToPixelsY(top));
}

void resizeTwips(QWidget* widget, float width, float height)
{
    // Both frame extents are taken before the resize, and one call sets both dimensions.
    const QSize extra = frameExtra(widget);
    widget->resize(std::max(0, twipsToPixelsX(width) - extra.width()),
                   std::max(0, twipsToPixelsY(height) - extra.height()));
}

float clientWidth(const QWidget* widget)
{
    // QWidget::width() leaves out the frame, so for a framed top-level window this is less than
    // width() in twips.
    return pixelsToTwipsX(static_cast<float>(widget->width()));
}

float clientHeight(const QWidget* widget)
{
    return pixelsToTwipsY(static_cast<float>(widget->height()));
}

}  // namespace winsys
