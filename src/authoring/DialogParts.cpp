#include "authoring/DialogParts.h"

#include "platform/winsys/Help.h"
#include "shell/ShowHelp.h"

#include <QKeyEvent>
#include <QWidget>

bool helpKeyPressed(QWidget* window, const QKeyEvent* event)
{
    if (event->key() != Qt::Key_F1)
        return false;
    ShowHelp(window, window->focusWidget(), HelpFileName(), winsys::HelpContext);
    return true;
}
