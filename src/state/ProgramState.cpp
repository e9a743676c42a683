// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/ProgramState.h"

// Defines the variables that the windows and file dialogs share, each with its value at the start
// of a run. ResetProgramState repeats those values by hand, so a variable added here needs its
// line there too, or one test case would pass its value to the next.
QString HasSysopReply;
std::int16_t DelModMode = 0;

ArticleTable ArticleList;
protocol::ArticleRecord ViewRecord;
bool ViewOk = false;

protocol::ArticleRecord ArticleRecord;
std::int16_t CurrentArticle = 0;
bool ArticleSaved = true;
QString AttachmentPath;

FileDialogRequestRecord FileDialogRequest;
bool DialogCancelled = false;
QStringList FilterPatterns;
QString DialogDirectory;
QString CheckedPath;

void ResetProgramState()
{
    HasSysopReply.clear();
    DelModMode = 0;

    ArticleList = ArticleTable{};
    ViewRecord = protocol::ArticleRecord{};
    ViewOk = false;

    ArticleRecord = protocol::ArticleRecord{};
    CurrentArticle = 0;
    ArticleSaved = true;
    AttachmentPath.clear();

    FileDialogRequest = FileDialogRequestRecord{};
    DialogCancelled = false;
    FilterPatterns.clear();
    DialogDirectory.clear();
    CheckedPath.clear();
}
