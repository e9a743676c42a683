#include "shell/MdiMain.h"
#include "shell/ProgramIcons.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillpost"));
    QApplication::setWindowIcon(ProgramIcon());

    MdiMain mdiMain;
    if (mdiMain.load() != MdiMain::StartUp::Running)
        return 0;
    QObject::connect(&mdiMain, &MdiMain::unloaded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    mdiMain.show();
    return QApplication::exec();
}
