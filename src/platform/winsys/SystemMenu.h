// SPDX-License-Identifier: GPL-3.0-or-later
// The window's system menu. Qt has no such menu of its own, so trimming it sets
// the window's frame buttons and behaviour instead: no Close item means no close
// button and a window manager's close request is refused; no Minimize or Maximize
// item removes that button. (A window that may not be sized has a fixed size of
// its own.)
#pragma once

#include <QFlags>

class QWidget;

namespace winsys {

enum class SystemMenuItem {
    Restore = 0x01,
    Move = 0x02,
    Size = 0x04,
    Minimize = 0x08,
    Maximize = 0x10,
    Close = 0x20,
    SwitchTo = 0x40,
};
Q_DECLARE_FLAGS(SystemMenuItems, SystemMenuItem)

// The standard menu of a new window: every item.
constexpr SystemMenuItems kStandardSystemMenu{0x7f};

// Removes every item but those kept. Call before the window is shown.
void keepSystemMenuItems(QWidget* window, SystemMenuItems keep);
// The items the window's menu still has.
SystemMenuItems systemMenuItems(const QWidget* window);

}  // namespace winsys

Q_DECLARE_OPERATORS_FOR_FLAGS(winsys::SystemMenuItems)
