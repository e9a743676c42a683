// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/richtext/Links.h"

namespace richtext {

// The walk starts at the parent, so the control's own title is ignored; without captions it yields
// "!name".
QString linkString(const QWidget* control)
{
    QString caption;
    for (const QWidget* w = control->parentWidget(); w && caption.isEmpty(); w = w->parentWidget())
        caption = w->windowTitle();
    return caption + '!' + control->objectName();
}

}  // namespace richtext
