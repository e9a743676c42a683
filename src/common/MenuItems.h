// SPDX-License-Identifier: GPL-3.0-or-later
// Menu items carry their control names as object names, so every window builds
// them the same way.
#pragma once

#include <QKeySequence>
#include <QString>

class QAction;
class QMenu;

QAction* AddMenuItem(QMenu* menu, const char* objectName, const QString& caption,
                     const QKeySequence& shortcut = {});
QAction* AddMenuSeparator(QMenu* menu, const char* objectName);
