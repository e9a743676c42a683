// SPDX-License-Identifier: GPL-3.0-or-later
// The look the program's dialogs share, the platform's own ones included (the text
// control's format dialogs, the host library's colour dialog and progress window):
// the light grey face (RGB 192, 192, 192) behind the window and its buttons, the
// dialog font, and buttons that carry their captions only.
#pragma once

class QWidget;

namespace winsys {

// Call once the window's controls exist: buttons made later keep their icons.
void applyDialogLook(QWidget* window);

}  // namespace winsys
