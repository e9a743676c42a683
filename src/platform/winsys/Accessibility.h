// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers that tell a screen reader what a window's controls are.
#pragma once

class QLabel;
class QWidget;

namespace winsys {

// `caption` ("Topic:") is the label of `value`: the screen reader reads the value with
// it (the label relation, and the caption without its colon as the value's
// description). The caption's own keyboard behaviour is unchanged: without an access
// key, a buddy does nothing.
void labelFor(QLabel* caption, QWidget* value);

}  // namespace winsys
