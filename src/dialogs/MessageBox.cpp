// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/MessageBox.h"

#include "dialogs/qlmsgbx.h"
#include "platform/winsys/Beep.h"
#include "platform/winsys/FocusReturn.h"

#include <QApplication>
#include <QWindow>

namespace {

// Keeps the box above the window it interrupts. The window system's transient
// link does this without making that window the box's owner, so a window closed
// while the box is up (by a host event) cannot take the box with it.
void stackAboveActiveWindow(qlmsgbx& box)
{
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    if (!owner || !owner->windowHandle())
        return;
    box.winId();
    if (QWindow* window = box.windowHandle())
        window->setTransientParent(owner->windowHandle());
}

}  // namespace

int ShowMessageBox(const QString& text, int style, const QString& title)
{
    qlmsgbx box;
    box.prepare(text, style, title);
    stackAboveActiveWindow(box);
    if (const auto sound = box.warningSound())
        winsys::messagebeep(*sound);
    const winsys::FocusReturn interrupted;
    box.exec();
    interrupted.restore();
    return box.tag().value_or(msgbox::Cancel);
}
