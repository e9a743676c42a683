// SPDX-License-Identifier: GPL-3.0-or-later
// Placed beside an installed quillpost, opens the program's help as the program
// does and prints the help directory it used and the title of the topic shown.
// Exits 1 when no topic could be shown.
#include "common/ShowHelp.h"
#include "platform/winsys/Help.h"
#include "platform/winsys/HelpViewer.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::printf("%s\n", qPrintable(winsys::helpDirectory()));
    QWidget owner;
    winsys::WinHelp(&owner, HelpFileName(), winsys::HelpContents, 0);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const auto* viewer = qobject_cast<winsys::HelpViewer*>(window);
        if (viewer && viewer->isVisible() && viewer->currentTopic()) {
            std::printf("%s\n", qPrintable(viewer->currentTopic()->title));
            return 0;
        }
    }
    std::fputs("no help topic shown\n", stderr);
    return 1;
}
