// SPDX-License-Identifier: GPL-3.0-or-later
// Centres a window on the screen, or over another window, keeping it on screen.
#pragma once

class QWidget;

// Does nothing to a maximised or minimised window. relativeTo may be null.
void CenterWindow(QWidget* window, QWidget* relativeTo);
