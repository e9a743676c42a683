// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/EditorState.h"

// Holds the editor's shared state, which starts out as saved.
bool ArticleSaved = true;
QString AttachmentPath;
