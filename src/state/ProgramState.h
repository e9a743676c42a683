// SPDX-License-Identifier: GPL-3.0-or-later
// The program-wide state: every variable the windows, the file dialogs and the
// routines between them share, for the whole run, with their names from the design.
#pragma once

#include "protocol/Records.h"
#include "state/ArticleTable.h"
#include "state/FileDialogRequestRecord.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// The program's version, shown in the start-up connection message and the about box.
inline constexpr char kProgramVersion[] = "2.00D";
// The name the program registers under, and its working directory below the
// host client's home.
inline constexpr char kApplicationName[] = "QLPST";

// Start-up and the frame's commands.
// The host's reply to "sau:hassysop", read once at start-up.
extern QString HasSysopReply;
// Which of Delete and Modify Article the selection window serves.
enum DelModModes : std::int16_t { DelModDelete = 1, DelModModify = 2 };
extern std::int16_t DelModMode;

// Reading.
// The browser's list as a table; it outlives the browser.
extern ArticleTable ArticleList;
// The record of the article last requested for viewing.
extern protocol::ArticleRecord ViewRecord;
// True after ViewArticle loaded its article, false after it failed.
extern bool ViewOk;

// Editing, shared by the editor, its properties dialog and the save.
// The record of the article in the editor.
extern protocol::ArticleRecord ArticleRecord;
// The article being edited; 0 = a new article.
extern std::int16_t CurrentArticle;
// False as soon as anything of the edited article or its properties changes.
extern bool ArticleSaved;
// The local (DOS) path of the file chosen with Attach File.
extern QString AttachmentPath;

// The file dialogs (dialogs/FileDialog.h) and their name checks.
extern FileDialogRequestRecord FileDialogRequest;
// True when the last run ended by Cancel or by closing the window.
extern bool DialogCancelled;
// The pattern of each entry of the file-type list, by index.
extern QStringList FilterPatterns;
// The directory relative names are taken against; follows the directory list.
extern QString DialogDirectory;
// The full path of the last classification, or kInvalidPathMarker.
extern QString CheckedPath;

// Every variable above back to its value at the program's start, as a new run has
// it (for tests, which run many cases in one process).
void ResetProgramState();
