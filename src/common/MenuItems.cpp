// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/MenuItems.h"

#include <QAction>
#include <QMenu>

// Adds items and separators at the end of a menu, which owns them, and names each one so that it
// can be found by object name; an empty shortcut leaves the item without a key.
QAction* AddMenuItem(QMenu* menu, const char* objectName, const QString& caption,
                     const QKeySequence& shortcut)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(objectName));
    action->setShortcut(shortcut);
    return action;
}

QAction* AddMenuSeparator(QMenu* menu, const char* objectName)
{
    QAction* separator = menu->addSeparator();
    separator->setObjectName(QString::fromLatin1(objectName));
    return separator;
}
