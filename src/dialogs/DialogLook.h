// The look the program's own dialogs share: the light grey face (RGB 192, 192, 192)
// behind the window and its buttons, and the dialog font.
#pragma once

class QWidget;

void applyDialogLook(QWidget* window);
