// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/ShowHelp.h"

#include "platform/winsys/Help.h"

#include <QApplication>
#include <QKeySequence>
#include <QObject>
#include <QShortcut>
#include <QVariant>
#include <QWidget>

namespace {

// Keeps help context numbers as a dynamic property on any QObject, so menu items and widgets need
// no class of their own for it. AddHelpKey finds the subject for F1, and ShowHelp turns subject
// and command into the data handed to WinHelp.
constexpr char kHelpContextProperty[] = "HelpContextID";

}  // namespace

QString HelpFileName()
{
    return QStringLiteral("qlpst202.hlp");
}

void SetHelpContext(QObject* itemOrWindow, int context)
{
    itemOrWindow->setProperty(kHelpContextProperty, context);
}

int HelpContext(const QObject* itemOrWindow)
{
    // A property that was never set converts to 0, which is why 0 means no context.
    return itemOrWindow ? itemOrWindow->property(kHelpContextProperty).toInt() : 0;
}

void ShowHelp(QWidget* owner, const QObject* item, const QString& helpFile, int command)
{
    QVariant data;
    switch (command) {
    case winsys::HelpContext:
    case winsys::HelpSetContents:
    case winsys::HelpContextPopup: {
        const int context = HelpContext(item);
        // An item without a number falls back to its window: item 0 and owner 12 give 12.
        data = context != 0 ? context : HelpContext(owner);
        break;
    }
    case winsys::HelpKey:
    case winsys::HelpCommandMacro:
    case winsys::HelpPartialKey:
        data = QStringLiteral("");
        break;
    default:
        data = 0;
        break;
    }
    winsys::WinHelp(owner, helpFile, command, data);
}

void AddHelpKey(QWidget* window)
{
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), window);
    QObject::connect(key, &QShortcut::activated, window, [window] {
        const QWidget* subject = QApplication::focusWidget();
        // The walk ends at the window itself, or at null when the focus is not inside it; ShowHelp
        // then uses the window's own context.
        while (subject && subject != window && HelpContext(subject) == 0)
            subject = subject->parentWidget();
        ShowHelp(window, subject, HelpFileName(), winsys::HelpContext);
    });
}
