// SPDX-License-Identifier: GPL-3.0-or-later
// A child window of the frame that has menus of its own: while it is the active
// child window, its menus stand in the frame's menu bar in place of the frame's.
#pragma once

#include <QList>

class QMenu;

class ChildMenus {
public:
    virtual ~ChildMenus() = default;
    virtual QList<QMenu*> menus() const = 0;
};
