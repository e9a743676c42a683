// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the RTF tests: reading snippets and looking formats up by the text
// they apply to.
#pragma once

#include "platform/richtext/rtf/RtfReader.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace richtext::testing {

// Reads `rtf` into `document`, failing the test when the reader reports an error.
inline void readOk(QTextDocument& document, QByteArrayView rtf)
{
    const RtfReadResult result = readRtf(rtf, document);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
}

// The character format of the first character of the first occurrence of `text`.
inline QTextCharFormat formatOf(const QTextDocument& document, const QString& text)
{
    const int at = int(document.toPlainText().indexOf(text));
    EXPECT_GE(at, 0) << "text not found: " << text.toStdString();
    QTextCursor cursor(const_cast<QTextDocument*>(&document));
    cursor.setPosition(std::max(at, 0) + 1);
    return cursor.charFormat();
}

inline QTextBlockFormat blockFormatOf(const QTextDocument& document, const QString& text)
{
    const int at = int(document.toPlainText().indexOf(text));
    EXPECT_GE(at, 0) << "text not found: " << text.toStdString();
    return document.findBlock(std::max(at, 0)).blockFormat();
}

inline QString family(const QTextCharFormat& format)
{
    return format.fontFamilies().toStringList().value(0);
}

}  // namespace richtext::testing
