// SPDX-License-Identifier: GPL-3.0-or-later
// Import > Text...: a text file inserted at the caret (up to the typing limit), or an
// RTF file, told by its extension in any letter case, loaded in place of the content.
#pragma once

class QString;
class QWidget;

namespace richtext {
class TextControl;
}

// Asks for the file with the open dialog, then imports it; every failure is
// reported in a message box.
void ImportTextFile(richtext::TextControl& control, QWidget* owner);

// The import of a chosen file (a DOS path), without the dialog.
void ImportFile(richtext::TextControl& control, const QString& path);
