// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/DialogParts.h"

#include "dialogs/FileDialog.h"
#include "platform/winsys/RuntimeError.h"

// Fills the shared FileDialogRequest, runs the dialog and reports whether the user chose a file.
// Names from an earlier request are cleared first, and a RuntimeError counts as no choice.
bool chooseExistingFile(FileDialogWindow& dialog, const QString& title, const QString& filter,
                        int filterIndex, const QString& dialogName)
{
    FileDialogRequest.DialogTitle = title;
    FileDialogRequest.Filter = filter;
    FileDialogRequest.FilterIndex = static_cast<std::int16_t>(filterIndex);
    FileDialogRequest.Flags = FileDialogPathMustExist | FileDialogFileMustExist;
    FileDialogRequest.FileName.clear();
    FileDialogRequest.FileTitle.clear();
    // Reset so that an earlier cancel isn't taken for this one.
    DialogCancelled = false;
    try {
        RunFileDialog(dialog, dialogName);
    } catch (const winsys::RuntimeError&) {
        return false;
    }
    return !DialogCancelled;
}
