// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/richtext/rtf/RtfPicture.h"

#include "platform/richtext/DocumentFormat.h"
#include "platform/richtext/rtf/RtfTokenizer.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace richtext::rtf {

namespace {

// 63360 twips, or 44 inches, bounds the goal sizes as well as the final shown size.
constexpr int kMaxTwips = 2 * 31680;

// The shown length in twips: the goal when given, else the pixels at 96 per inch.
int shownLength(int goal, int pixels, int scale)
{
    const qint64 twips = goal > 0 ? goal : qint64(pixels) * qRound(kTwipsPerDocumentUnit);
    // A goal of 2880 at scale 50 gives 2880 * 50 / 100 = 1440 twips, one inch. The lower bound of
    // 15 keeps a tiny picture from shrinking to nothing.
    return int(std::clamp<qint64>(twips * scale / 100, 15, kMaxTwips));
}

}  // namespace

void PictureData::setProperty(Keyword keyword, int value)
{
    switch (keyword) {
    case Keyword::Png:
        kind_ = Png;
        break;
    case Keyword::Jpeg:
        kind_ = Jpeg;
        break;
    case Keyword::OtherPictureKind:
        kind_ = Unsupported;
        break;
    case Keyword::PictureGoalWidth:
        goalWidth_ = std::clamp(value, 0, kMaxTwips);
        break;
    case Keyword::PictureGoalHeight:
        goalHeight_ = std::clamp(value, 0, kMaxTwips);
        break;
    case Keyword::PictureScaleX:
        scaleX_ = std::clamp(value, 1, 1000);
        break;
    case Keyword::PictureScaleY:
        scaleY_ = std::clamp(value, 1, 1000);
        break;
    default:
        break;
    }
}

bool PictureData::append(char byte)
{
    if (tooLarge_)
        return false;
    // A picture cut short is of no use, so reaching the limit drops all its data. tooLarge_ then
    // stays set and refuses every later byte.
    if (data_.size() >= maxBytes_) {
        tooLarge_ = true;
        data_.clear();
        return false;
    }
    data_.append(byte);
    return true;
}

void PictureData::appendHex(QByteArrayView text)
{
    for (const char c : text) {
        const int value = hexDigitValue(c);
        if (value < 0)
            continue;
        // The half byte is a member because a pair may be split between two calls: "4" ending one
        // text and "1" starting the next still give 4 * 16 + 1 = 0x41. Characters that are not hex
        // digits, such as line ends, are passed over.
        if (pendingNibble_ < 0) {
            pendingNibble_ = value;
        } else if (append(char(pendingNibble_ * 16 + value))) {
            pendingNibble_ = -1;
        }
    }
}

void PictureData::appendBinary(QByteArrayView bytes)
{
    if (tooLarge_)
        return;
    if (data_.size() + bytes.size() > maxBytes_) {
        tooLarge_ = true;
        data_.clear();
        return;
    }
    data_.append(bytes.data(), bytes.size());
}

PictureData::Decoded PictureData::decode(const RtfLimits& limits, qint64& pixelBudget)
{
    if (kind_ == Unsupported || tooLarge_ || data_.isEmpty())
        return {};
    QBuffer buffer(&data_);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, kind_ == Png ? "png" : "jpeg");
    // The size is asked for before the pixels are read, so an image beyond the limits is turned
    // down without being decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {};
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > limits.maxImagePixels || pixels > pixelBudget)
        return {};
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Only a picture that was really decoded is charged to the document's budget.
    pixelBudget -= pixels;
    const QSize shown(shownLength(goalWidth_, image.width(), scaleX_),
                      shownLength(goalHeight_, image.height(), scaleY_));
    return {std::move(image), shown};
}

}  // namespace richtext::rtf
