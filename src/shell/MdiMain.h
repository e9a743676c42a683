// SPDX-License-Identifier: GPL-3.0-or-later
// The frame window: its menus, the host event source, the unread-marker images,
// start-up and closing, and the Edit menu's article commands. It makes every child
// window in one place (open.../load... and addChildWindow) and keeps the menu bar in
// one function (updateMenus).
#pragma once

#include "protocol/Records.h"
#include "reading/ReadingWindows.h"

#include <QMainWindow>
#include <QPointer>
#include <QSize>

class AboutBox;
class ArticleBrowser;
class ArticleEditor;
class ArticleSelection;
class QAction;
class QFrame;
class QLabel;
class QMdiArea;
class QWindow;
class QMdiSubWindow;
class QMenu;
namespace hostcli {
class CallBack;
}

// The frame's first size, with no placement stored: a large share of the available
// screen, at least `sideBySide` (the browser and the viewer beside each other), and
// never more than the screen.
QSize FirstRunFrameSize(const QSize& available, const QSize& sideBySide);

class MdiMain : public QMainWindow, public ReadingWindows {
    Q_OBJECT
public:
    enum class StartUp {
        Running,  // the program runs: show the window
        Unregistered,  // no host client home, or regapp refused: end silently
        NotConnected,  // the message was shown and the window closed: end
    };

    explicit MdiMain(QWidget* parent = nullptr);
    ~MdiMain() override;

    // The start-up sequence; run once, before the window is shown.
    StartUp load();

    // Article Browser: brings the open browser forward, or opens it again, which
    // reads the list afresh; one showing what a search found shows the whole list again.
    ArticleBrowser* openArticleBrowser();
    // The open browser, or nullptr.
    ArticleBrowser* articleBrowser();
    // File > Find Article: the dialog, then the browser shows what the host finds.
    void findArticle();

    // ReadingWindows
    ArticleViewer& loadArticleViewer() override;
    void showArticleViewer() override;
    void showAboutBox() override;
    void exitProgram() override;
    std::int32_t eventSource() const override;

    // The open about box, or nullptr.
    AboutBox* aboutBox() const;
    // The open editor and selection window, or nullptr.
    ArticleEditor* articleEditor() const;
    ArticleSelection* articleSelection() const;

    QMdiArea* mdiArea() const { return mdiArea_; }
    hostcli::CallBack* callBack() const { return callBack1_; }
    // The marker images of read and unread articles that list lines copy.
    QLabel* picFlash() const { return picFlash_; }
    QLabel* picNone() const { return picNone_; }
    QMenu* fileMenu() const { return fileMenu_; }
    QMenu* editMenu() const { return editMenu_; }
    QMenu* helpMenu() const { return helpMenu_; }

signals:
    // Records of an article list read, refusal entries already dropped; `stream`
    // is the read's number.
    void articleListEntryReceived(const protocol::ArticleListEntry& entry, int stream);
    void articleListEnded(int stream);
    // The closing steps have run: the program ends.
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    // With no placement stored: the first-run size, centred on the screen.
    void openAtFirstRunSize();
    void onHostEvent(const QString& status, int value);
    void nameFocusAgain(QWindow* focusWindow);
    // Puts a form into the frame as a child window, deleted when it closes.
    QMdiSubWindow* addChildWindow(QWidget* form);
    void showChildWindow(QWidget* form);
    // The menu bar: the active child window's own menus, or the frame's.
    void updateMenus();

    // Edit menu: Create, Modify and Delete Article.
    void createArticle();
    void modifyArticle();
    void deleteArticle();
    // The editor, made hidden; there is one at a time.
    ArticleEditor& loadArticleEditor();
    // With no editor open and a draft there not offered yet in this run: asks
    // whether to restore it and, on Yes, opens the editor with it. True then.
    bool offerDraft();
    // LoadArticleForModify of article `number` into a new editor, which makes it
    // CurrentArticle; with an editor open, that editor is brought forward instead.
    void openArticleForModify(std::int16_t number);
    // The selection window for DelModMode, or the open one brought forward.
    void showArticleSelection();
    void removeFromBrowser(std::int16_t number);

    QMdiArea* mdiArea_ = nullptr;
    QFrame* panel3D1_ = nullptr;
    hostcli::CallBack* callBack1_ = nullptr;
    QLabel* picFlash_ = nullptr;
    QLabel* picNone_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    bool isEditor_ = false;
    QPointer<ArticleBrowser> browser_;
    QPointer<ArticleViewer> viewer_;
    QPointer<AboutBox> about_;
    QPointer<ArticleEditor> editor_;
    QPointer<ArticleSelection> selection_;
    QAction* mnuAddArticle_ = nullptr;
    QAction* mnuEditArticle_ = nullptr;
    bool draftOffered_ = false;
    bool registered_ = false;
    bool unloaded_ = false;
};
