// SPDX-License-Identifier: GPL-3.0-or-later
// Twips (1440 per inch) are the unit of every layout calculation; these functions
// are the one place where they meet pixels. Values are single precision.
#pragma once

#include <QString>

class QWidget;

namespace winsys {

// 1440 / the primary screen's logical DPI: 15 at 96 DPI.
float twipsPerPixelX();
float twipsPerPixelY();

// The primary screen's size in twips.
float screenWidth();
float screenHeight();

float pixelsToTwipsX(float pixels);
float pixelsToTwipsY(float pixels);
// Rounded to the nearest pixel.
int twipsToPixelsX(float twips);
int twipsToPixelsY(float twips);

// Left, Top, Width and Height of a widget in twips: for a top-level window its
// outer frame on the screen, for a control its rectangle in its parent.
struct TwipsRect {
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
};

TwipsRect twipsRect(const QWidget* widget);
void setTwipsRect(QWidget* widget, const TwipsRect& rect);

// A control made by the caller, given its name from the design and placed at `rect`.
template <class Widget>
Widget* placeControl(Widget* widget, const char* objectName, const TwipsRect& rect)
{
    widget->setObjectName(QString::fromLatin1(objectName));
    setTwipsRect(widget, rect);
    return widget;
}

float left(const QWidget* widget);
float top(const QWidget* widget);
float width(const QWidget* widget);
float height(const QWidget* widget);
void setLeft(QWidget* widget, float left);
void setTop(QWidget* widget, float top);
void setWidth(QWidget* widget, float width);
void setHeight(QWidget* widget, float height);
void moveTwips(QWidget* widget, float left, float top);
void resizeTwips(QWidget* widget, float width, float height);

// The inner (client) area's width and height in twips.
float clientWidth(const QWidget* widget);
float clientHeight(const QWidget* widget);

}  // namespace winsys
