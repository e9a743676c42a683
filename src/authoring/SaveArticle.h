// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the article in the editor: the record, then the rich text through the work
// file, then the plain text, then the detach request, then the attachment upload in
// the background. Each step stops the save when the host does not confirm it.
#pragma once

class ArticleEditor;
class ArticleProperties;
namespace protocol {
struct ArticleRecord;
}
namespace richtext {
class TextControl;
}

// True when every step the host had to perform was confirmed; failures are reported
// in message boxes. A new article is announced by the editor's articleCreated.
bool SaveCurrentArticle(ArticleEditor& editor);

// The properties as set in the dialog, and the text's presence and background
// colour, into `record`: what a save sends, and what a draft keeps.
void CopyPropertiesIntoRecord(protocol::ArticleRecord& record, const ArticleProperties& dialog,
                              const richtext::TextControl& control);
