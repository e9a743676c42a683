// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader sees of a TextControl: its text area (the view that holds the
// keyboard focus) is an editable or read-only text with caret and selection, read
// through Qt's accessible text interface, and it is told of every caret move,
// selection and change of the text.
#pragma once

namespace richtext {

class TextControl;

// Installs (once for the program) the accessible factory of the text area and the
// bars; before the first of them is made.
void installAccessibility();
// Installs the factory and starts telling the screen reader the control's caret,
// selection and text changes.
void makeAccessible(TextControl& control);

}  // namespace richtext
