// SPDX-License-Identifier: GPL-3.0-or-later
// The checks behind the action button of the file dialogs: a typed name is made a
// full path, classified, and accepted, refused with a message, or asked about,
// according to the dialog's kind letter and the request's flags.
#pragma once

#include <QString>

#include <cstdint>

class FileDialogWindow;

enum NameClass : std::int16_t {
    NameInvalid = 0,  // breaks the name rule, or examining it failed otherwise
    NameNoDrive = 1,  // the drive does not exist or cannot be read
    NamePattern = 2,  // the last part holds * or ?
    NamePatternNoDirectory = 3,  // as 2, the directory part is no existing directory
    NameNoPath = 4,  // the path does not exist (also the empty name)
    NameNoFile = 5,
    NameDirectory = 6,
    NameReadOnly = 7,
    NameExists = 8,
};

enum class FileQuestion { Replace, Create };

// What CheckedPath (state/ProgramState.h) holds when the drive cannot be examined.
extern const QString kInvalidPathMarker;

// Classifies a name against DialogDirectory and the request's flags; sets CheckedPath.
std::int16_t ClassifyName(const QString& name);
// The action of the dialog's action button.
void AcceptTypedName(FileDialogWindow& window);
// The message about a refused name (classes 0, 1, 4, 5, 6, 7), style 48.
void ShowFileError(int nameClass, const QString& name, const QString& title);
// True when the user answers Yes.
bool ConfirmFileAction(FileQuestion question, const QString& name, const QString& title);
