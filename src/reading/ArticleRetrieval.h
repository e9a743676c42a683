// SPDX-License-Identifier: GPL-3.0-or-later
// Fetching one article from the host, its record and then its rich-text or
// plain-text body, for the viewer and for the editor; the record of a new article.
// Every failure is reported in the program's message box and stops the operation.
#pragma once

#include "protocol/Records.h"

#include <QColor>
#include <QString>

#include <cstdint>

class ArticleViewer;
namespace richtext {
class TextControl;
}

// "sau:anyarticle": false (after the message for DelModMode's command) when the
// host has no article.
bool AnyArticleAvailable();

// Fills the viewer with article `number`: caption, header, attachment notice and
// body. Sets ViewOk.
void ViewArticle(ArticleViewer& viewer, std::int16_t number);

// The editor's side of LoadArticleForModify, implemented by the editor window.
class ArticleEditorTarget {
public:
    virtual ~ArticleEditorTarget() = default;
    virtual richtext::TextControl& articleText() = 0;
    // Attach File disabled and Detach File enabled with this caption; or, for an
    // empty caption, Detach File disabled.
    virtual void setDetachItem(const QString& caption) = 0;
    // Creates the properties dialog hidden, filled from ArticleRecord.
    virtual void createPropertiesDialog() = 0;
    // Shows the editor without waiting, its article counted as saved.
    virtual void showLoadedArticle() = 0;
};

// Loads article CurrentArticle into ArticleRecord and the editor and shows it.
// False (after the message) when the record or the body could not be read; the
// editor is then not shown.
bool LoadArticleForModify(ArticleEditorTarget& editor);

// ArticleRecord = the defaults of a new article; BackColor keeps its value.
void InitNewArticleRecord();

// A colour as a record's BackColor holds it (RGB, red in the low byte), and back.
std::int32_t colorToRecord(const QColor& color);
QColor colorFromRecord(std::int32_t value);

// A posting time (days since 30 December 1899, the fraction the time of day) as
// "mm/dd/yy" and "hh:mm AM/PM"; "" for a value no calendar holds.
QString FormatPostedDate(double postedAt);
QString FormatPostedTime(double postedAt);
