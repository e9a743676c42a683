// What the authoring dialogs share: controls placed in twips, and F1.
#pragma once

#include "platform/winsys/Twips.h"

#include <QString>

class QKeyEvent;
class QWidget;

template <class Widget>
Widget* placeControl(Widget* widget, const char* objectName, const winsys::TwipsRect& rect)
{
    widget->setObjectName(QString::fromLatin1(objectName));
    winsys::setTwipsRect(widget, rect);
    return widget;
}

// F1: the help topic of the focused control, else of the window. True when the
// key was F1.
bool helpKeyPressed(QWidget* window, const QKeyEvent* event);
