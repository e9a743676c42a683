// SPDX-License-Identifier: GPL-3.0-or-later
// Reads RTF into a QTextDocument: text, character and paragraph formats, page set-up
// and paragraph frames (see DocumentFormat.h), PNG/JPEG pictures and table cells.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QTextDocument>

namespace richtext {

// Bounds that keep hostile input from costing unbounded memory or time.
struct RtfLimits {
    int maxDepth = 200;  // nesting of { } groups
    qsizetype maxInput = 64 * 1024 * 1024;  // bytes of RTF
    qsizetype maxBinary = 16 * 1024 * 1024;  // one \bin run or one picture's data
    qint64 maxImagePixels = 25'000'000;  // one decoded picture
    qint64 maxTotalImagePixels = 100'000'000;  // all pictures of one document
    int maxParagraphs = 1'000'000;
    int maxTableEntries = 10'000;  // fonts, colours and styles each
};

// ok is false when the input is not RTF, too large, too deeply nested or has too many
// paragraphs; then error says why. The document still holds everything read before the
// fault, so a caller may show it. Unknown control words, broken or oversized pictures
// and groups left open at the end are not faults.
struct RtfReadResult {
    bool ok = true;
    QString error;
};

// Replaces the content of `into`; its default font, text options and root frame format
// (page layout, background) stay, and page set-up values absent from the RTF keep the
// document's current ones. Sizes are point sizes, lengths document units.
RtfReadResult readRtf(QByteArrayView rtf, QTextDocument& into, const RtfLimits& limits = {});
RtfReadResult readRtfFile(const QString& nativePath, QTextDocument& into,
                          const RtfLimits& limits = {});

}  // namespace richtext
