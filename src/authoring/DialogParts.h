// SPDX-License-Identifier: GPL-3.0-or-later
// What the authoring dialogs share: controls placed in twips, and choosing a file.
#pragma once

#include "platform/winsys/Twips.h"

#include <QString>

class FileDialogWindow;
class QWidget;

template <class Widget>
Widget* placeControl(Widget* widget, const char* objectName, const winsys::TwipsRect& rect)
{
    widget->setObjectName(QString::fromLatin1(objectName));
    winsys::setTwipsRect(widget, rect);
    return widget;
}

// Runs a file dialog for an existing file with a fresh request (title, types, the
// type shown first, the settings name). True when a file was chosen; it is then in
// FileDialogRequest.FileName and FileTitle.
bool chooseExistingFile(FileDialogWindow& dialog, const QString& title, const QString& filter,
                        int filterIndex, const QString& dialogName);
