/*
 * Sets a dialog's palette and font in one call; the automatic background fill makes the grey
 * appear even when the widget is not a top-level window.
 */
#include "dialogs/DialogLook.h"

#include "platform/winsys/Fonts.h"

#include <QPalette>
#include <QWidget>

void applyDialogLook(QWidget* window)
{
    const QColor grey(192, 192, 192);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, grey);
    palette.setColor(QPalette::Button, grey);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->setFont(winsys::designFont(QStringLiteral("MS Sans Serif"), 8.25, true));
}
