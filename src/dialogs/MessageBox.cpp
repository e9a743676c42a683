#include "dialogs/MessageBox.h"

#include "dialogs/qlmsgbx.h"
#include "platform/winsys/Beep.h"

int ShowMessageBox(const QString& text, int style, const QString& title)
{
    qlmsgbx box;
    box.prepare(text, style, title);
    if (const auto sound = box.warningSound())
        winsys::messagebeep(*sound);
    box.exec();
    return box.tag().value_or(msgbox::Cancel);
}
