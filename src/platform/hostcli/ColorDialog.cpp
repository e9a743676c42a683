// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hostcli/ColorDialog.h"

#include "platform/winsys/ColorDialogLook.h"

#include <QColorDialog>
#include <QPointer>

namespace hostcli {
// Creates a colour dialog set up from a record and, when run modally, copies the chosen colour
// back only on acceptance.
QColorDialog* createColorDialog(QWidget* owner, const ColorRecord& record)
{
    auto* dialog = new QColorDialog(owner);
    dialog->setObjectName(QStringLiteral("hostcliColorDialog"));
    if ((record.flags & kColorStartFromRecord) && record.color.isValid())
        dialog->setCurrentColor(record.color);
    winsys::prepareColorDialog(*dialog, record.flags & kColorNoCustomColors);
    return dialog;
}

Flag runColorDialog(QWidget* owner, ColorRecord& record)
{
    // exec() runs a nested event loop in which the owner can be destroyed together with its child
    // dialog. The QPointer then turns null and the record stays as it was.
    QPointer<QColorDialog> dialog = createColorDialog(owner, record);
    const bool confirmed = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return kFalse;
    if (confirmed)
        record.color = dialog->selectedColor();
    delete dialog;
    return confirmed ? kTrue : kFalse;
}

}  // namespace hostcli
