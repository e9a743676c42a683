// SPDX-License-Identifier: GPL-3.0-or-later
// The program-wide request record of the file dialogs and the state they share
// with the name checks. Callers fill FileDialogRequest before RunFileDialog and
// read FileName, FileTitle and DialogCancelled afterwards.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

struct FileDialogRequestRecord {
    std::int16_t CancelError = 0;  // set: a cancelled dialog raises error 25002
    QString DefaultExt;  // only its first 3 characters are used
    QString DialogTitle;  // replaces the window's caption when not empty
    QString FileName;  // in: initial name; out: the full path chosen
    QString FileTitle;  // out: the chosen name without its directory
    QString Filter;  // "description|pattern|description|pattern..."
    std::int16_t FilterIndex = 0;  // 0-based file type shown first
    std::int32_t Flags = 0;  // FileDialogFlag bits
    std::int32_t HelpContext = 0;  // 0: the window's own
    QString InitDir;  // starting directory
    std::int16_t MaxFileSize = 0;  // longest text of the name box; 0: no limit
};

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

extern FileDialogRequestRecord FileDialogRequest;
// True when the last run ended by Cancel or by closing the window.
extern bool DialogCancelled;
// The pattern of each entry of the file-type list, by index.
extern QStringList FilterPatterns;
// The directory relative names are taken against; follows the directory list.
extern QString DialogDirectory;

inline bool hasFileDialogFlag(std::int32_t flag)
{
    return (FileDialogRequest.Flags & flag) != 0;
}
