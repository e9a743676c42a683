#include "platform/richtext/rtf/RtfReader.h"

#include <QFile>

namespace richtext {

RtfReadResult readRtf(QByteArrayView rtf, QTextDocument& into, const RtfLimits&)
{
    into.setPlainText(QString::fromLatin1(rtf.data(), rtf.size()));
    return {};
}

RtfReadResult readRtfFile(const QString& nativePath, QTextDocument& into, const RtfLimits& limits)
{
    QFile file(nativePath);
    if (!file.open(QIODevice::ReadOnly))
        return {false, file.errorString()};
    return readRtf(file.readAll(), into, limits);
}

}  // namespace richtext
