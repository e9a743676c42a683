// SPDX-License-Identifier: GPL-3.0-or-later
// What the authoring dialogs share: choosing a file.
#pragma once

#include <QString>

class FileDialogWindow;

// Runs a file dialog for an existing file with a fresh request (title, types, the
// type shown first, the settings name). True when a file was chosen; it is then in
// FileDialogRequest.FileName and FileTitle.
bool chooseExistingFile(FileDialogWindow& dialog, const QString& title, const QString& filter,
                        int filterIndex, const QString& dialogName);
