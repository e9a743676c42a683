// SPDX-License-Identifier: GPL-3.0-or-later
// The program's loaded windows: top-level windows and the MDI frame's child windows.
#pragma once

#include <QString>

class QWidget;

// True when `window` is one of the loaded windows (identity, never dereferenced).
bool IsWindowLoaded(const QWidget* window);
// The loaded window with that object name ("frmEditArticle"), or nullptr.
QWidget* FindLoadedWindow(const QString& objectName);
