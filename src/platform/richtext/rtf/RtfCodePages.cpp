// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/richtext/rtf/RtfCodePages.h"

namespace richtext::rtf {

int codePageForCharset(int charset)
{
    switch (charset) {
    case 77:
        return 10000;
    case 78:
        return 10001;  // Mac Japanese
    case 79:
        return 10003;  // Mac Korean
    case 80:
        return 10008;  // Mac Simplified Chinese
    case 81:
        return 10002;  // Mac Traditional Chinese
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

namespace {

// The system's converter for a code page without a table of its own. The Mac
// CJK pages are read with their Windows counterparts, which cover them.
QByteArray converterName(int codePage)
{
    switch (codePage) {
    case 10001:
        return "Shift_JIS";
    case 10003:
        return "EUC-KR";
    case 10008:
        return "GB2312";
    case 10002:
        return "Big5";
    default:
        return "windows-" + QByteArray::number(codePage);
    }
}

}  // namespace

ByteDecoder::ByteDecoder(int codePage, SymbolSet symbols)
    : codePage_(codePage), symbols_(symbols), upper_(codePageUpperHalf(codePage))
{
    if (upper_ || symbols_ != SymbolSet::None)
        return;
    QStringDecoder converter(converterName(codePage).constData());
    if (converter.isValid())
        converter_.emplace(std::move(converter));
    else
        upper_ = codePageUpperHalf(1252);
}

void ByteDecoder::decode(unsigned char byte, QString& out)
{
    if (symbols_ != SymbolSet::None) {
        out.append(QChar(symbolCharacter(symbols_, byte)));
        return;
    }
    if (upper_) {
        out.append(QChar(byte < 0x80 ? char16_t(byte) : (*upper_)[byte - 0x80]));
        return;
    }
    const char c = char(byte);
    out.append(converter_->decode(QByteArrayView(&c, 1)));
}

}  // namespace richtext::rtf
