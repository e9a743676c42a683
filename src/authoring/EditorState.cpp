#include "authoring/EditorState.h"

protocol::ArticleRecord ArticleRecord;
bool ArticleSaved = true;
QString AttachmentPath;
