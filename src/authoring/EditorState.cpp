/*
 * Defines the shared edit state; an untouched article counts as saved.
 */
#include "authoring/EditorState.h"

bool ArticleSaved = true;
QString AttachmentPath;
