// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winsys/Beep.h"

#include <QApplication>

namespace winsys {

void messagebeep(int type)
{
    // The desktop's bell is the one warning sound available everywhere; it is
    // queued by the window system and returns at once. Every type sounds it.
    Q_UNUSED(type);
    QApplication::beep();
}

}  // namespace winsys
