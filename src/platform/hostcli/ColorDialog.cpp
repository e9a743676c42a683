#include "platform/hostcli/ColorDialog.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace hostcli {
namespace {

// QColorDialog has no option for its custom-colour part, so the label, its
// colour well (the label's buddy) and the "Add" button are hidden. They are
// found by the texts the dialog itself translates, so any language works.
void hideCustomColors(QColorDialog& dialog)
{
    const QString label = QCoreApplication::translate("QColorDialog", "&Custom colors");
    const QString add = QCoreApplication::translate("QColorDialog", "&Add to Custom Colors");
    for (QLabel* l : dialog.findChildren<QLabel*>()) {
        if (l->text() == label) {
            l->hide();
            if (l->buddy())
                l->buddy()->hide();
        }
    }
    for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
        if (b->text() == add)
            b->hide();
    }
}

}  // namespace

QColorDialog* createColorDialog(QWidget* owner, const ColorRecord& record)
{
    auto* dialog = new QColorDialog(owner);
    dialog->setObjectName(QStringLiteral("hostcliColorDialog"));
    dialog->setOption(QColorDialog::DontUseNativeDialog);
    if ((record.flags & kColorStartFromRecord) && record.color.isValid())
        dialog->setCurrentColor(record.color);
    if (record.flags & kColorNoCustomColors) {
        hideCustomColors(*dialog);
        dialog->adjustSize();
    }
    return dialog;
}

Flag runColorDialog(QWidget* owner, ColorRecord& record)
{
    QPointer<QColorDialog> dialog = createColorDialog(owner, record);
    const bool confirmed = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return False;
    if (confirmed)
        record.color = dialog->selectedColor();
    delete dialog;
    return confirmed ? True : False;
}

}  // namespace hostcli
