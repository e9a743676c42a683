#include "platform/richtext/rtf/RtfWriter.h"

#include <QSaveFile>

namespace richtext {

QByteArray writeRtf(const QTextDocument& document)
{
    return "{\\rtf1\\ansi " + document.toPlainText().toLatin1() + "}";
}

bool writeRtfFile(const QTextDocument& document, const QString& nativePath, QString* error)
{
    QSaveFile file(nativePath);
    if (file.open(QIODevice::WriteOnly) && file.write(writeRtf(document)) >= 0 && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

}  // namespace richtext
