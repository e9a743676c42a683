// The state the editor shares with its properties dialog and the save.
#pragma once

#include "protocol/Records.h"

#include <QString>

// The record of the article in the editor.
extern protocol::ArticleRecord ArticleRecord;
// False as soon as anything of the edited article or its properties changes.
extern bool ArticleSaved;
// The local (DOS) path of the file chosen with Attach File.
extern QString AttachmentPath;
