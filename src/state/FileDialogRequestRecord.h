// SPDX-License-Identifier: GPL-3.0-or-later
// The request record of the file dialogs: what the caller asks for, and what the
// dialog leaves in it (the flags and errors are in dialogs/FileDialogRequest.h).
#pragma once

#include <QString>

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
