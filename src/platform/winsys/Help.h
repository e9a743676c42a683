// SPDX-License-Identifier: GPL-3.0-or-later
// The help system: a help viewer window that shows the topics of a help file by
// context number and offers a keyword search. Help files are folders under the
// help directory: "qlpst202.hlp" is read from <help dir>/qlpst202/.
#pragma once

#include <QString>
#include <QVariant>

class QWidget;

namespace winsys {

// Commands of WinHelp.
enum HelpCommand {
    HelpContext = 1,  // data: context number (0 = the contents topic)
    HelpQuit = 2,  // close the viewer
    HelpContents = 3,  // the contents topic
    HelpSetContents = 5,  // data: context number of the topic to show
    HelpContextPopup = 8,  // data: context number
    HelpKey = 257,  // data: keyword; an empty keyword opens the search
    HelpCommandMacro = 258,  // macros are not supported: ignored
    HelpPartialKey = 261,  // data: start of a keyword; opens the search
};

// The directory holding the help files: $QUILLPOST_HELP_DIR when set, else
// <prefix>/share/quillpost/help beside the installed program, else the source
// tree's help/ the program was built from.
QString helpDirectory();

// Opens (or brings forward) the help viewer for the given file and command. A help
// file that cannot be read is reported in a message box owned by owner.
void WinHelp(QWidget* owner, const QString& helpFile, int command, const QVariant& data);

}  // namespace winsys
