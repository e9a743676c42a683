// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the program's help for a menu item or window.
#pragma once

#include <QString>

class QObject;
class QWidget;

// The program's help file.
QString HelpFileName();

// A menu item's or window's help context number; 0 when it has none.
void SetHelpContext(QObject* itemOrWindow, int context);
int HelpContext(const QObject* itemOrWindow);

// Asks the help system to run `command` for `item` of `owner`. Commands 1, 5 and 8
// get the item's context number (the owner's when the item has none), 257, 258 and
// 261 an empty keyword, any other command 0.
void ShowHelp(QWidget* owner, const QObject* item, const QString& helpFile, int command);

// F1 in `window` shows the help topic of the control or window that has the focus:
// the nearest one, from the focused control outwards, that carries a context.
void AddHelpKey(QWidget* window);
