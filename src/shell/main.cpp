// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/ProgramIcons.h"
#include "shell/MdiMain.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

// Answers help and version requests from the arguments alone; otherwise creates the application
// object, runs the frame's start-up and enters the event loop. The window is shown only when
// load() reports Running, and the other results end the process with code 0 before the loop
// begins.
constexpr char kUsage[] =
    "Usage: quillpost [QT-OPTION]...\n"
    "\n"
    "Quillpost, the desktop client for the article service of a Quillpost host: it\n"
    "lists the articles the host offers, reads, prints and downloads them, and lets\n"
    "editors write, change and delete them.\n"
    "\n"
    "It finds its host through the profile [default] of\n"
    "$XDG_CONFIG_HOME/hostcli/profiles.ini and signs in as the account named there.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Qt's own options are accepted as well, such as -platform NAME, -display DISPLAY\n"
    "and -style STYLE.\n";

}  // namespace

int main(int argc, char** argv)
{
    // Answered before any window system is needed, so they work without a display.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("quillpost " QUILLPOST_VERSION);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillpost"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLPOST_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("quillpost"));
    QApplication::setWindowIcon(ProgramIcon());

    // Declared after `app`, so it is destroyed first, while the application object that widgets
    // need still exists.
    MdiMain mdiMain;
    if (mdiMain.load() != MdiMain::StartUp::Running)
        return 0;
    // Queued, so the quit runs from the event loop once the closing code that emitted the signal
    // has returned.
    QObject::connect(&mdiMain, &MdiMain::unloaded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    mdiMain.show();
    return QApplication::exec();
}
