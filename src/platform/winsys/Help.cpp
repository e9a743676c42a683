#include "platform/winsys/Help.h"

#include <QByteArray>

namespace winsys {

QString helpDirectory()
{
    const QByteArray fromEnvironment = qgetenv("QUILLPOST_HELP_DIR");
    return fromEnvironment.isEmpty() ? QStringLiteral(QUILLPOST_HELP_DIR) : QString::fromLocal8Bit(fromEnvironment);
}

void WinHelp(QWidget*, const QString&, int, const QVariant&) {}

}  // namespace winsys
