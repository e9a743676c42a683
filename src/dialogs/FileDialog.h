// SPDX-License-Identifier: GPL-3.0-or-later
// Runs one of the file dialog windows (fdlgdnld, fdlgupld, fdlgopen) modally with
// FileDialogRequest. Afterwards the caller tests DialogCancelled, then reads
// FileDialogRequest.FileName and FileTitle. A dialog name (such as "TextImport")
// makes the dialog start in the directory last chosen with it, kept on the host.
//
// Errors are raised through the host library's rterr (winsys::RuntimeError):
// 25001 "Invalid file name!" when the request's FileName is unusable, 25002
// "Cancel was selected." when the run was cancelled and CancelError is set.
//
//     FileDialogRequest.DialogTitle = "Attach File"; ...
//     fdlgupld window(owner);
//     RunFileDialog(window, QString());
//     if (!DialogCancelled) attach(FileDialogRequest.FileName);
#pragma once

#include "dialogs/FileDialogRequest.h"

#include <QString>

class FileDialogWindow;

void RunFileDialog(FileDialogWindow& window, const QString& dialogName);
