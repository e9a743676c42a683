// SPDX-License-Identifier: GPL-3.0-or-later
// The state the editor shares with its properties dialog and the save, beside the
// edited article's record (ArticleRecord, kept with the retrieval routines).
#pragma once

#include "reading/ArticleRetrieval.h"

#include <QString>

// False as soon as anything of the edited article or its properties changes.
extern bool ArticleSaved;
// The local (DOS) path of the file chosen with Attach File.
extern QString AttachmentPath;
