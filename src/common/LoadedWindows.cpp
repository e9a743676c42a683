// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/LoadedWindows.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QWidget>

namespace {

// Searches QApplication's list of live widgets, counting a widget as loaded when it is a window
// itself or sits directly in an MDI sub-window; hidden ones count too.
bool isLoadedWindow(const QWidget* widget)
{
    return widget->isWindow() ||
        qobject_cast<const QMdiSubWindow*>(widget->parentWidget()) != nullptr;
}

}  // namespace

bool IsWindowLoaded(const QWidget* window)
{
    if (!window)
        return false;
    const auto widgets = QApplication::allWidgets();
    // Only addresses are compared, so the pointer may belong to a window already deleted.
    for (const QWidget* widget : widgets)
        if (widget == window)
            return isLoadedWindow(widget);
    return false;
}

QWidget* FindLoadedWindow(const QString& objectName)
{
    const auto widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets)
        if (widget->objectName() == objectName && isLoadedWindow(widget))
            return widget;
    return nullptr;
}
