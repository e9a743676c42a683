// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winsys/ColorDialogLook.h"

#include "platform/winsys/DialogFrame.h"
#include "platform/winsys/DialogLook.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

namespace winsys {
namespace {

// QColorDialog has no option for its custom-colour part: its custom colours (the
// label, its colour well, the "Add" button) and the part that defines a colour
// (the spectrum, the luminance bar, the values and "Pick Screen Color") are hidden.
// They are found by the texts the dialog itself translates and by their classes.
void closeCustomPart(QColorDialog& dialog)
{
    const QString label = QCoreApplication::translate("QColorDialog", "&Custom colors");
    const QStringList buttons = {
        QCoreApplication::translate("QColorDialog", "&Add to Custom Colors"),
        QCoreApplication::translate("QColorDialog", "&Pick Screen Color")};
    for (QLabel* l : dialog.findChildren<QLabel*>()) {
        if (l->text() == label) {
            l->hide();
            if (l->buddy())
                l->buddy()->hide();
        }
    }
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (buttons.contains(b->text()))
            b->hide();
    for (QWidget* part : dialog.findChildren<QWidget*>()) {
        const QLatin1String name(part->metaObject()->className());
        if (name.endsWith(QLatin1String("QColorPicker")) ||
            name.endsWith(QLatin1String("QColorLuminancePicker")) ||
            name.endsWith(QLatin1String("QColorShower")))
            part->hide();
    }
}

}  // namespace

void prepareColorDialog(QColorDialog& dialog, bool customPartClosed)
{
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (customPartClosed)
        closeCustomPart(dialog);
    applyDialogLook(&dialog);
    setFixedDialogFrame(&dialog, SystemMenuItem::Move | SystemMenuItem::Close);
    dialog.adjustSize();
}

}  // namespace winsys
