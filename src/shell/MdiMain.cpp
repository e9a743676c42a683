// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/MdiMain.h"

#include "admin/ArticleSelection.h"
#include "authoring/ArticleDraft.h"
#include "authoring/ArticleEditor.h"
#include "common/ChildMenus.h"
#include "common/FormWindow.h"
#include "common/MenuItems.h"
#include "common/ProgramIcons.h"
#include "common/ShowHelp.h"
#include "common/WindowPlacementMemory.h"
#include "dialogs/CenterWindow.h"
#include "dialogs/MessageBox.h"
#include "hostlink/Catalogue.h"
#include "platform/hostcli/CallBack.h"
#include "platform/hostcli/HostLibrary.h"
#include "platform/winsys/Help.h"
#include "platform/winsys/Twips.h"
#include "reading/ArticleBrowser.h"
#include "reading/ArticleRetrieval.h"
#include "reading/ArticleViewer.h"
#include "reading/FindArticleDialog.h"
#include "shell/AboutBox.h"
#include "shell/MainHostEvent.h"
#include "shell/RegisterWithHost.h"
#include "shell/SharedAccessKeys.h"
#include "state/ProgramState.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

constexpr char kPlacementName[] = "Main";
// With nothing stored the frame takes this share of the available screen, and at
// least what holds the browser and the viewer side by side.
constexpr double kFirstRunScreenShare = 0.8;

QLabel* addImageHolder(QWidget* panel, const char* objectName, float left, const QPixmap& image)
{
    auto* holder = winsys::placeControl(new QLabel(panel), objectName, {left, 120, 255, 255});
    holder->setPixmap(image);
    holder->setAlignment(Qt::AlignCenter);
    return holder;
}

}  // namespace

MdiMain::MdiMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mdiMain"));
    setWindowTitle(QStringLiteral("Quillpost"));
    setWindowIcon(ProgramIcon());
    ForgetPlacements();

    mdiArea_ = new QMdiArea(this);
    mdiArea_->setObjectName(QStringLiteral("mdiArea"));
    mdiArea_->setBackground(QColor(128, 128, 128));
    mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdiArea_);
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, &MdiMain::updateMenus);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &MdiMain::nameFocusAgain);

    // Holds the event source and the two marker images; it is no visible part of
    // the window.
    panel3D1_ = new QFrame(this);
    panel3D1_->setObjectName(QStringLiteral("Panel3D1"));
    panel3D1_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel3D1_->setFixedHeight(winsys::twipsToPixelsY(615));
    panel3D1_->hide();
    callBack1_ = new hostcli::CallBack(this);
    callBack1_->setObjectName(QStringLiteral("CallBack1"));
    connect(callBack1_, &hostcli::CallBack::hostEvent, this,
            [this](const QString& status, int value) { onHostEvent(status, value); });
    picFlash_ = addImageHolder(panel3D1_, "picFlash", 600, UnreadMarker());
    picFlash_->setAccessibleName(QStringLiteral("Unread marker"));
    picNone_ = addImageHolder(panel3D1_, "picNone", 960, QPixmap());

    // The list read reaches the browser that started it while it is open; the
    // records of a read begun by a browser since closed are dropped, also once
    // the browser has been opened again.
    connect(this, &MdiMain::articleListEntryReceived, this,
            [this](const protocol::ArticleListEntry& entry, int stream) {
                if (browser_ && browser_->awaitsRead(stream))
                    browser_->addReceivedEntry(entry);
            });
    connect(this, &MdiMain::articleListEnded, this, [this](int stream) {
        if (browser_ && browser_->awaitsRead(stream))
            browser_->endOfRead();
    });

    buildMenus();
    new SharedAccessKeys(menuBar());
    winsys::setTwipsRect(this, {540, 1650, 5895, 4425});
    AddHelpKey(this);
}

MdiMain::~MdiMain()
{
    // The area's last activation signals come while it is destroyed, after this part.
    disconnect(mdiArea_, nullptr, this, nullptr);
    // The editor is destroyed with the area, after this destructor's body. Its destroyed signal
    // would then run updateMenus on a frame that is already partly gone.
    if (editor_)
        disconnect(editor_, nullptr, this, nullptr);
    // A frame destroyed without closing still leaves the host client unregistered.
    if (registered_ && !unloaded_)
        hostcli::hostLibrary().unrapp();
}

void MdiMain::buildMenus()
{
    fileMenu_ = new QMenu(QStringLiteral("&File"), this);
    fileMenu_->setObjectName(QStringLiteral("mnuFile"));
    connect(AddMenuItem(fileMenu_, "mnuBrowse", QStringLiteral("Article &Browser"),
                        QKeySequence(Qt::CTRL | Qt::Key_B)),
            &QAction::triggered, this, &MdiMain::openArticleBrowser);
    connect(AddMenuItem(fileMenu_, "mnuFind", QStringLiteral("&Find Article\u2026"),
                        QKeySequence(Qt::CTRL | Qt::Key_F)),
            &QAction::triggered, this, &MdiMain::findArticle);
    AddMenuSeparator(fileMenu_, "mnuDash");
    connect(AddMenuItem(fileMenu_, "mnuExit", QStringLiteral("E&xit Quillpost"),
                        QKeySequence(Qt::CTRL | Qt::Key_X)),
            &QAction::triggered, this, &MdiMain::exitProgram);

    editMenu_ = new QMenu(QStringLiteral("&Edit"), this);
    editMenu_->setObjectName(QStringLiteral("mnuEdit"));
    mnuAddArticle_ = AddMenuItem(editMenu_, "mnuAddArticle", QStringLiteral("&Create Article"));
    connect(mnuAddArticle_, &QAction::triggered, this, &MdiMain::createArticle);
    mnuEditArticle_ = AddMenuItem(editMenu_, "mnuEditArticle", QStringLiteral("&Modify Article"));
    connect(mnuEditArticle_, &QAction::triggered, this, &MdiMain::modifyArticle);
    connect(AddMenuItem(editMenu_, "mnuDeleteArticle", QStringLiteral("&Delete Article")),
            &QAction::triggered, this, &MdiMain::deleteArticle);

    helpMenu_ = new QMenu(QStringLiteral("&Help"), this);
    helpMenu_->setObjectName(QStringLiteral("mnuHelp"));
    QAction* contents = AddMenuItem(helpMenu_, "mnuContents", QStringLiteral("&Contents..."));
    connect(contents, &QAction::triggered, this,
            [this, contents] { ShowHelp(this, contents, HelpFileName(), winsys::HelpContext); });
    QAction* search = AddMenuItem(helpMenu_, "mnuSearch", QStringLiteral("&Search for help on..."));
    connect(search, &QAction::triggered, this,
            [this, search] { ShowHelp(this, search, HelpFileName(), winsys::HelpPartialKey); });
    AddMenuSeparator(helpMenu_, "mnuDash3");
    connect(AddMenuItem(helpMenu_, "mnuAbout", QStringLiteral("&About...")), &QAction::triggered,
            this, &MdiMain::showAboutBox);

    updateMenus();
}

void MdiMain::updateMenus()
{
    // One editor at a time: a second would take over the article being written.
    mnuAddArticle_->setEnabled(!editor_);
    mnuEditArticle_->setEnabled(!editor_);
    QMenuBar* bar = menuBar();
    // Clearing takes the menus out of the bar without deleting them, so the same ones can be added
    // again on each activation.
    bar->clear();
    const QMdiSubWindow* active = mdiArea_->activeSubWindow();
    // ChildMenus is no widget class, so the cast goes across from the form to its other base. A
    // form without that base gives null and gets the frame's menus.
    const auto* own = active ? dynamic_cast<const ChildMenus*>(active->widget()) : nullptr;
    if (own) {
        for (QMenu* menu : own->menus())
            bar->addMenu(menu);
        return;
    }
    bar->addMenu(fileMenu_);
    // isEditor_ is read from the host in load(), which calls updateMenus again to bring the Edit
    // menu into line with it.
    bar->addMenu(editMenu_)->setVisible(isEditor_);
    bar->addMenu(helpMenu_);
}

MdiMain::StartUp MdiMain::load()
{
    if (!RegisterWithHost(QString::fromLatin1(kApplicationName), callBack1_->identity()))
        return StartUp::Unregistered;
    registered_ = true;

    auto& library = hostcli::hostLibrary();
    if (library.Connected() == hostcli::kFalse) {
        ShowMessageBox(QStringLiteral("Cannot run Quillpost(v") +
                           QString::fromLatin1(kProgramVersion) + QStringLiteral(") on deck!"),
                       msgbox::IconStop, QStringLiteral("The Quillpost"));
        close();
        return StartUp::NotConnected;
    }
    isEditor_ = hostlink::userIsEditor();
    updateMenus();
    HasSysopReply = hostlink::readHasSysopReply();
    if (!RestoreWindowPlacement(this, QString::fromLatin1(kPlacementName)))
        openAtFirstRunSize();
    openArticleBrowser();
    // An article being written when the program or the machine stopped: offered
    // once the frame is showing.
    if (isEditor_)
        QTimer::singleShot(0, this, [this] { offerDraft(); });
    return StartUp::Running;
}

QSize FirstRunFrameSize(const QSize& available, const QSize& sideBySide)
{
    const QSize share(static_cast<int>(available.width() * kFirstRunScreenShare),
                      static_cast<int>(available.height() * kFirstRunScreenShare));
    return share.expandedTo(sideBySide).boundedTo(available);
}

void MdiMain::openAtFirstRunSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The client area for the browser and the viewer side by side, and the frame's
    // own parts around it: its menu bar, the area's frame, and the window system's
    // frame (not known before the window is shown; the designed one stands in).
    const QSize children(
        winsys::twipsToPixelsX(ArticleBrowser::kDesignWidth + ArticleViewer::kDesignWidth),
        winsys::twipsToPixelsY(
            std::max(ArticleBrowser::kDesignHeight, ArticleViewer::kDesignHeight)));
    const QSize parts(2 * mdiArea_->frameWidth(),
                      menuBar()->sizeHint().height() + 2 * mdiArea_->frameWidth());
    const QSize systemFrame(winsys::twipsToPixelsX(kDesignFrameWidth),
                            winsys::twipsToPixelsY(kDesignFrameHeight));
    const QSize outer =
        FirstRunFrameSize(screen->availableGeometry().size(), children + parts + systemFrame);
    resize(outer - systemFrame);
    CenterWindow(this, nullptr);
}

QMdiSubWindow* MdiMain::addChildWindow(QWidget* form)
{
    const QSize designed = form->size();
    QMdiSubWindow* sub = mdiArea_->addSubWindow(form);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // The keys of a child window's control menu (Ctrl+F4 closes) are the active
    // child's: as every child's, they were ambiguous and did nothing.
    if (QMenu* control = sub->systemMenu())
        for (QAction* item : control->actions())
            item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ResizeClient(form, designed);
    sub->setWindowIcon(form->windowIcon());
    return sub;
}

// The form must have gone through addChildWindow, since its parent is used as the sub-window. Both
// are shown because either may have been hidden.
void MdiMain::showChildWindow(QWidget* form)
{
    QWidget* sub = form->parentWidget();
    sub->show();
    form->show();
    mdiArea_->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(sub));
    form->setFocus();
    // A menu chosen from the keyboard hands the focus back to where it was once it
    // has closed; the window it opened takes it after that.
    QTimer::singleShot(0, form, [form] {
        // The form is the timer's context, so the call is dropped if the form is destroyed before
        // it is due.
        if (form->isVisible())
            form->setFocus();
    });
}

ArticleBrowser* MdiMain::openArticleBrowser()
{
    if (!browser_) {
        browser_ = new ArticleBrowser(*this);
        addChildWindow(browser_);
        browser_->load();
    } else if (browser_->showsFound()) {
        browser_->showWholeList();
    }
    showChildWindow(browser_);
    return browser_;
}

void MdiMain::findArticle()
{
    FindArticleDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog ran events: the browser may have closed meanwhile.
    if (!browser_)
        openArticleBrowser();
    browser_->showFound(dialog.words(), dialog.where());
    showChildWindow(browser_);
}

ArticleBrowser* MdiMain::articleBrowser()
{
    return browser_;
}

AboutBox* MdiMain::aboutBox() const
{
    return about_;
}

ArticleViewer& MdiMain::loadArticleViewer()
{
    if (!viewer_) {
        viewer_ = new ArticleViewer(*this);
        // What Prev and Next reach counts as read, in the table and, when open, the browser.
        connect(viewer_, &ArticleViewer::articleVisited, this,
                [this](std::int16_t number) { MarkArticleRead(browser_, number); });
        addChildWindow(viewer_)->hide();
        viewer_->load();
    }
    return *viewer_;
}

void MdiMain::showArticleViewer()
{
    showChildWindow(&loadArticleViewer());
}

ArticleEditor* MdiMain::articleEditor() const
{
    return editor_;
}

ArticleSelection* MdiMain::articleSelection() const
{
    return selection_;
}

ArticleEditor& MdiMain::loadArticleEditor()
{
    if (!editor_) {
        editor_ = new ArticleEditor(callBack1_->identity());
        addChildWindow(editor_)->hide();
        editor_->load();
        connect(editor_, &ArticleEditor::articleCreated, this,
                [this](std::int16_t number, const QString& topic) {
                    if (!browser_)
                        return;
                    protocol::ArticleListEntry entry;
                    entry.Number = number;
                    entry.Topic = topic.toStdString();
                    browser_->appendArticle(entry);
                });
        connect(editor_, &ArticleEditor::aboutRequested, this, &MdiMain::showAboutBox);
        // A widget announces its end before a pointer to it is cleared.
        connect(editor_, &QObject::destroyed, this, [this] {
            editor_ = nullptr;
            updateMenus();
        });
    }
    return *editor_;
}

bool MdiMain::offerDraft()
{
    if (editor_ || draftOffered_ || unloaded_)
        return false;
    const auto draft = ArticleDraftStore().read();
    if (!draft)
        return false;
    draftOffered_ = true;
    // The question runs events: an editor may have been opened meanwhile, or the
    // frame closed.
    if (!AskToRestoreDraft(*draft) || editor_ || unloaded_)
        return false;
    CurrentArticle = draft->article;
    ArticleRecord = draft->record;
    ArticleEditor& editor = loadArticleEditor();
    editor.restoreDraft(*draft);
    showChildWindow(&editor);
    updateMenus();
    return true;
}

void MdiMain::createArticle()
{
    if (editor_) {
        showChildWindow(editor_);
        return;
    }
    if (offerDraft())
        return;
    CurrentArticle = 0;
    InitNewArticleRecord();
    if (const auto days = hostlink::readDefaultDays())
        ArticleRecord.Days = *days;
    ArticleEditor& editor = loadArticleEditor();
    showChildWindow(&editor);
    editor.setDetachItem(QString());
    updateMenus();
}

void MdiMain::openArticleForModify(std::int16_t number)
{
    // CurrentArticle is the article the editor holds: with one open, it stays.
    if (editor_) {
        showChildWindow(editor_);
        return;
    }
    CurrentArticle = number;
    ArticleEditor& editor = loadArticleEditor();
    if (!LoadArticleForModify(editor))
        editor.discard();
    updateMenus();
}

void MdiMain::modifyArticle()
{
    if (offerDraft())
        return;
    if (const int line = browser_ ? browser_->selectedArticleLine() : -1; line >= 0) {
        openArticleForModify(ArticleList.entry(line + 1).Number);
        return;
    }
    DelModMode = DelModModify;
    if (AnyArticleAvailable())
        showArticleSelection();
}

void MdiMain::deleteArticle()
{
    const int line = browser_ ? browser_->selectedArticleLine() : -1;
    if (line < 0) {
        DelModMode = DelModDelete;
        if (AnyArticleAvailable())
            showArticleSelection();
        return;
    }
    const std::int16_t number = ArticleList.entry(line + 1).Number;
    if (ShowMessageBox(QStringLiteral("Are you sure you wish to delete Article #") +
                           QString::number(number) + u'?',
                       msgbox::YesNo + msgbox::IconQuestion,
                       QStringLiteral("Delete Article")) != msgbox::Yes)
        return;
    if (!hostlink::deleteArticle(number)) {
        ShowMessageBox(QStringLiteral("Error deleting article!"), msgbox::IconExclamation,
                       QStringLiteral("Delete Article"));
        return;
    }
    // The question ran events: the list may have been read afresh, so the line
    // is found again by its number.
    removeFromBrowser(number);
}

void MdiMain::showArticleSelection()
{
    if (!selection_) {
        selection_ = new ArticleSelection(this);
        connect(selection_, &ArticleSelection::articleDeleted, this, &MdiMain::removeFromBrowser);
        connect(selection_, &ArticleSelection::modifyChosen, this, [this](std::int16_t number) {
            // With an editor open the choice changes nothing, as the menu
            // item does; the selection window stays for a later choice.
            if (!editor_)
                selection_->close();
            openArticleForModify(number);
        });
    }
    selection_->show();
    selection_->raise();
    selection_->activateWindow();
}

void MdiMain::removeFromBrowser(std::int16_t number)
{
    if (const int i = ArticleList.find(number); browser_ && i > 0)
        browser_->removeArticle(i - 1);
}

void MdiMain::showAboutBox()
{
    if (!about_) {
        about_ = new AboutBox(this);
        about_->setAttribute(Qt::WA_DeleteOnClose);
    }
    about_->show();
    about_->raise();
    about_->activateWindow();
}

void MdiMain::exitProgram()
{
    // Goes through closeEvent, so a child window can still keep the program running.
    close();
}

std::int32_t MdiMain::eventSource() const
{
    return callBack1_->identity();
}

void MdiMain::nameFocusAgain(QWindow* focusWindow)
{
    // A window opened from a menu takes the focus while the menu's popup holds the
    // keyboard; when the popup goes, a screen reader hears the frame become active
    // and, told of no focus change, loses the control being typed in.
    if (!focusWindow || focusWindow != windowHandle())
        return;
    QTimer::singleShot(0, this, [this] {
        QWidget* focus = QApplication::focusWidget();
        if (focus && focus->window() == this) {
            QAccessibleEvent focused(focus, QAccessible::Focus);
            QAccessible::updateAccessibility(&focused);
        }
    });
}

void MdiMain::closeEvent(QCloseEvent* event)
{
    // The unloading has been done already; a second close must not save the placement or
    // unregister again.
    if (unloaded_) {
        event->accept();
        return;
    }
    // Every child window gets its own closing first; one that refuses keeps the
    // program running. The editor goes first: when its close question is
    // cancelled, every other window stays open too.
    if (editor_ && !editor_->parentWidget()->close()) {
        event->ignore();
        return;
    }
    mdiArea_->closeAllSubWindows();
    // A sub-window still in the list has refused to close.
    if (!mdiArea_->subWindowList().isEmpty()) {
        event->ignore();
        return;
    }
    // From here on the closing can no longer be refused. The flag also tells the destructor that
    // the host client has been unregistered.
    unloaded_ = true;
    if (about_)
        about_->close();
    if (selection_)
        selection_->close();
    SaveWindowPlacement(this, QString::fromLatin1(kPlacementName), true);
    // Registration may have failed in load(), and then there is nothing to take back.
    if (registered_)
        hostcli::hostLibrary().unrapp();
    event->accept();
    // Sent last, when the placement is saved and the host client is unregistered.
    emit unloaded();
}

void MdiMain::onHostEvent(const QString& status, int value)
{
    MainHostEvent(*this, status, value);
}
