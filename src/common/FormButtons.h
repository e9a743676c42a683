// SPDX-License-Identifier: GPL-3.0-or-later
// Default and cancel buttons of a form that is no dialog (a child window of the
// frame): Enter clicks the focused button, or else the default button; Esc clicks
// the cancel button. Keys a control uses itself never reach the form.
#pragma once

class QPushButton;
class QWidget;

void SetFormButtons(QWidget* form, QPushButton* defaultButton, QPushButton* cancelButton);
