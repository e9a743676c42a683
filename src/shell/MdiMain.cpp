#include "shell/MdiMain.h"

#include "dialogs/MessageBox.h"
#include "hostlink/Catalogue.h"
#include "platform/hostcli/CallBack.h"
#include "platform/hostcli/HostLibrary.h"
#include "platform/winsys/Help.h"
#include "platform/winsys/Twips.h"
#include "shell/MainHostEvent.h"
#include "shell/ProgramIcons.h"
#include "shell/ProgramState.h"
#include "shell/RegisterWithHost.h"
#include "shell/ShowHelp.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>

namespace {

QAction* addItem(QMenu* menu, const char* objectName, const QString& caption,
                 const QKeySequence& shortcut = {})
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(objectName));
    action->setShortcut(shortcut);
    return action;
}

QAction* addSeparator(QMenu* menu, const char* objectName)
{
    QAction* separator = menu->addSeparator();
    separator->setObjectName(QString::fromLatin1(objectName));
    return separator;
}

QLabel* addImageHolder(QWidget* panel, const char* objectName, float left, const QPixmap& image)
{
    auto* holder = new QLabel(panel);
    holder->setObjectName(QString::fromLatin1(objectName));
    holder->setPixmap(image);
    holder->setAlignment(Qt::AlignCenter);
    winsys::setTwipsRect(holder, {left, 120, 255, 255});
    return holder;
}

}  // namespace

MdiMain::MdiMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mdiMain"));
    setWindowTitle(QStringLiteral("Quillpost"));
    setWindowIcon(ProgramIcon());

    mdiArea_ = new QMdiArea(this);
    mdiArea_->setObjectName(QStringLiteral("mdiArea"));
    mdiArea_->setBackground(QColor(128, 128, 128));
    setCentralWidget(mdiArea_);

    // Holds the event source and the two marker images the browser copies; it is
    // no visible part of the window.
    panel3D1_ = new QFrame(this);
    panel3D1_->setObjectName(QStringLiteral("Panel3D1"));
    panel3D1_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel3D1_->setFixedHeight(winsys::twipsToPixelsY(615));
    panel3D1_->hide();
    callBack1_ = new hostcli::CallBack(this);
    callBack1_->setObjectName(QStringLiteral("CallBack1"));
    connect(callBack1_, &hostcli::CallBack::hostEvent, this,
            [this](const QString& status, int) { onHostEvent(status); });
    picFlash_ = addImageHolder(panel3D1_, "picFlash", 600, UnreadMarker());
    picNone_ = addImageHolder(panel3D1_, "picNone", 960, QPixmap());

    buildMenus();
    winsys::setTwipsRect(this, {540, 1650, 5895, 4425});
}

MdiMain::~MdiMain() = default;

void MdiMain::buildMenus()
{
    fileMenu_ = menuBar()->addMenu(QStringLiteral("&File"));
    fileMenu_->setObjectName(QStringLiteral("mnuFile"));
    addSeparator(fileMenu_, "mnuDash");
    connect(addItem(fileMenu_, "mnuExit", QStringLiteral("E&xit Quillpost"),
                    QKeySequence(Qt::CTRL | Qt::Key_X)),
            &QAction::triggered, this, &QWidget::close);

    editMenu_ = menuBar()->addMenu(QStringLiteral("&Edit"));
    editMenu_->setObjectName(QStringLiteral("mnuEdit"));
    editMenu_->menuAction()->setVisible(false);

    helpMenu_ = menuBar()->addMenu(QStringLiteral("&Help"));
    helpMenu_->setObjectName(QStringLiteral("mnuHelp"));
    QAction* contents = addItem(helpMenu_, "mnuContents", QStringLiteral("&Contents..."));
    connect(contents, &QAction::triggered, this,
            [this, contents] { ShowHelp(this, contents, HelpFileName(), winsys::HelpContext); });
    QAction* search = addItem(helpMenu_, "mnuSearch", QStringLiteral("&Search for help on..."));
    connect(search, &QAction::triggered, this,
            [this, search] { ShowHelp(this, search, HelpFileName(), winsys::HelpPartialKey); });
    addSeparator(helpMenu_, "mnuDash3");
}

MdiMain::StartUp MdiMain::load()
{
    if (!RegisterWithHost(QString::fromLatin1(kApplicationName), callBack1_->identity()))
        return StartUp::Unregistered;
    registered_ = true;

    auto& library = hostcli::hostLibrary();
    if (library.Connected() == hostcli::False) {
        ShowMessageBox(QStringLiteral("Cannot run Quillpost(v") +
                           QString::fromLatin1(kProgramVersion) + QStringLiteral(") on deck!"),
                       msgbox::IconStop, QStringLiteral("The Quillpost"));
        close();
        return StartUp::NotConnected;
    }
    editMenu_->menuAction()->setVisible(hostlink::userIsEditor());
    HasSysopReply = hostlink::readHasSysopReply();
    return StartUp::Running;
}

void MdiMain::closeEvent(QCloseEvent* event)
{
    if (unloaded_) {
        event->accept();
        return;
    }
    // Every child window gets its own closing first; one that refuses keeps the
    // program running.
    mdiArea_->closeAllSubWindows();
    if (!mdiArea_->subWindowList().isEmpty()) {
        event->ignore();
        return;
    }
    unloaded_ = true;
    if (registered_)
        hostcli::hostLibrary().unrapp();
    event->accept();
    emit unloaded();
}

void MdiMain::onHostEvent(const QString& status)
{
    MainHostEvent(*this, status);
}
