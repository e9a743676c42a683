#include "platform/richtext/rtf/RtfCodePages.h"

namespace richtext::rtf {

int codePageForCharset(int charset)
{
    switch (charset) {
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default:
        return 0;  // 0 ANSI, 1 default, 2 symbol and the rest: the document's
    }
}

ByteDecoder::ByteDecoder(int codePage) : codePage_(codePage), upper_(codePageUpperHalf(codePage))
{
    if (upper_)
        return;
    QStringDecoder converter(QByteArray("windows-" + QByteArray::number(codePage)).constData());
    if (converter.isValid())
        converter_.emplace(std::move(converter));
    else
        upper_ = codePageUpperHalf(1252);
}

void ByteDecoder::decode(unsigned char byte, QString& out)
{
    if (upper_) {
        out.append(QChar(byte < 0x80 ? char16_t(byte) : (*upper_)[byte - 0x80]));
        return;
    }
    const char c = char(byte);
    out.append(converter_->decode(QByteArrayView(&c, 1)));
}

}  // namespace richtext::rtf
