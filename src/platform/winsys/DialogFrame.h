// SPDX-License-Identifier: GPL-3.0-or-later
// A fixed dialog frame: a window of fixed size whose title bar offers Move and,
// where kept, Close, and never minimise, maximise or sizing. Qt's flags alone do
// not say that to every window manager: a frame that keeps no button gets no
// decoration hints at all, and some managers (Openbox) draw minimise and maximise
// for any dialog; on X11 the hints are therefore written when the window is shown.
#pragma once

#include "platform/winsys/SystemMenu.h"

class QWidget;

namespace winsys {

// keep: Move, optionally with Close; other items are ignored. Call once the
// window has its size (or a layout that gives it), before it is shown.
void setFixedDialogFrame(QWidget* window, SystemMenuItems keep = SystemMenuItem::Move);

}  // namespace winsys
