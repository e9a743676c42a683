// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winsys/DialogLook.h"

#include "platform/winsys/Fonts.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QPalette>
#include <QWidget>

namespace winsys {

void applyDialogLook(QWidget* window)
{
    const QColor grey(192, 192, 192);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, grey);
    palette.setColor(QPalette::Button, grey);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->setFont(designFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    // The style's icons on OK and Cancel are no part of this look.
    for (const QDialogButtonBox* box : window->findChildren<QDialogButtonBox*>())
        for (QAbstractButton* button : box->buttons())
            button->setIcon(QIcon());
}

}  // namespace winsys
