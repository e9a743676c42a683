// SPDX-License-Identifier: GPL-3.0-or-later
// The reader's output: turns runs of text, paragraph ends and pictures, each with the
// RTF state in force, into blocks and fragments of a QTextDocument.
#pragma once

#include "platform/richtext/rtf/RtfState.h"

#include <QImage>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace richtext::rtf {

class DocumentBuilder {
public:
    DocumentBuilder(QTextDocument& document, const Tables& tables);

    void appendText(const QString& text, const CharacterState& character);
    // width and height in twips
    void appendImage(const QImage& image, int width, int height, const CharacterState& character);
    void endParagraph(const ParagraphState& paragraph, const CharacterState& character);
    // Ends a paragraph that has content; the next one starts on a new page.
    void breakPage(const ParagraphState& paragraph, const CharacterState& character);
    // Closes the last paragraph; one ended by a final paragraph mark adds no empty block.
    void finish(const ParagraphState& paragraph, const CharacterState& character);

    QTextCharFormat charFormat(const CharacterState& character) const;
    QTextBlockFormat blockFormat(const ParagraphState& paragraph) const;

private:
    void openBlock(const CharacterState& character);

    QTextDocument& document_;
    const Tables& tables_;
    QTextCursor cursor_;
    bool needNewBlock_ = false;
    bool pageBreakPending_ = false;
    bool blockBreaksPage_ = false;
    int imageCount_ = 0;
};

}  // namespace richtext::rtf
