// SPDX-License-Identifier: GPL-3.0-or-later
// The \pict destination: collects one picture's data (hex text or \bin bytes) and
// decodes PNG and JPEG within the reader's limits; other kinds are skipped.
#pragma once

#include "platform/richtext/rtf/RtfKeywords.h"
#include "platform/richtext/rtf/RtfReader.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace richtext::rtf {

class PictureData {
public:
    explicit PictureData(qsizetype maxBytes = 0) : maxBytes_(maxBytes) { }

    // \pngblip, \jpegblip, the other kinds, goal sizes and scales.
    void setProperty(Keyword keyword, int value);
    void appendHex(QByteArrayView text);
    void appendBinary(QByteArrayView bytes);

    struct Decoded {
        QImage image;
        QSize twips;  // the size shown
    };
    // A null image when the picture is of another kind, broken or beyond the limits;
    // `pixelBudget` is what the document may still decode and is reduced by the picture.
    Decoded decode(const RtfLimits& limits, qint64& pixelBudget);

private:
    enum Kind { Unsupported, Png, Jpeg };
    bool append(char byte);

    qsizetype maxBytes_;
    Kind kind_ = Unsupported;
    QByteArray data_;
    int pendingNibble_ = -1;
    bool tooLarge_ = false;
    int goalWidth_ = 0;  // twips
    int goalHeight_ = 0;
    int scaleX_ = 100;  // percent
    int scaleY_ = 100;
};

}  // namespace richtext::rtf
