// SPDX-License-Identifier: GPL-3.0-or-later
// The window that has the keyboard when a window opens over it (a message box, the
// help window), given the keyboard back once that window has closed: the window
// system may otherwise leave no window of the program active, and every key then
// reaches nothing until the user clicks.
#pragma once

#include <QPointer>
#include <QWidget>

namespace winsys {

class FocusReturn {
public:
    // Remembers the active modal window, or else the active window, and its focus.
    FocusReturn();
    // Activates the remembered window again and puts the focus back, when the
    // window still exists and is shown.
    void restore() const;
    QWidget* window() const { return window_; }

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> focus_;
};

}  // namespace winsys
