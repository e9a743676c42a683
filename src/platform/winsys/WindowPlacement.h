// SPDX-License-Identifier: GPL-3.0-or-later
// The GetWindowPlacement query: a window's state and its normal (restored)
// rectangle in pixels, also while it is maximised or minimised. Works for top-level
// windows and for MDI child windows.
#pragma once

#include <QRect>

class QWidget;

namespace winsys {

enum class ShowState { Normal, Minimized, Maximized };

struct WindowPlacement {
    ShowState state = ShowState::Normal;
    QRect normalRect;  // outer frame, pixels: screen coordinates, or the MDI area's for a child
};

WindowPlacement GetWindowPlacement(const QWidget* window);

}  // namespace winsys
