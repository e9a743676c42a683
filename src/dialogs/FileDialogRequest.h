// SPDX-License-Identifier: GPL-3.0-or-later
// The flags and errors of the file dialogs' request record (FileDialogRequest, with
// the rest of the program-wide state in state/ProgramState.h). Callers fill
// FileDialogRequest before RunFileDialog and read FileName, FileTitle and
// DialogCancelled afterwards.
#pragma once

#include "state/ProgramState.h"

#include <cstdint>

enum FileDialogFlag : std::int32_t {
    FileDialogPromptReplace = 2,  // ask before taking an existing file (Save As, Download As)
    FileDialogNoValidate = 256,  // take the typed name without any check
    FileDialogMultiSelect = 512,
    FileDialogExtensionDiffers = 1024,  // output of the default-extension rule
    FileDialogPathMustExist = 2048,
    FileDialogFileMustExist = 4096,  // Open, Upload; implies 2048
    FileDialogPromptCreate = 8192,  // Open, Upload; implies 4096
    FileDialogNoReadOnly = 32768,
    FileDialogChangeDirectory = 65536,  // moves of the dialog move the program's directory
    FileDialogNoFileTypes = 262144,
};

enum FileDialogError : std::int32_t {
    FileDialogInvalidFileName = 25001,  // "Invalid file name!"
    FileDialogCancelSelected = 25002,  // "Cancel was selected."
};

inline bool hasFileDialogFlag(std::int32_t flag)
{
    return (FileDialogRequest.Flags & flag) != 0;
}
