// The frame window: its menus, the host event source, the unread-marker images,
// start-up and closing.
#pragma once

#include "protocol/Records.h"

#include <QMainWindow>

class QAction;
class QFrame;
class QLabel;
class QMdiArea;
class QMenu;
namespace hostcli {
class CallBack;
}

class MdiMain : public QMainWindow {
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

    QMdiArea* mdiArea() const { return mdiArea_; }
    hostcli::CallBack* callBack() const { return callBack1_; }
    // The marker images of read and unread articles that list lines copy.
    QLabel* picFlash() const { return picFlash_; }
    QLabel* picNone() const { return picNone_; }
    QMenu* fileMenu() const { return fileMenu_; }
    QMenu* editMenu() const { return editMenu_; }
    QMenu* helpMenu() const { return helpMenu_; }

signals:
    // Records of the browser's article list read, refusal entries already dropped.
    void articleListEntryReceived(const protocol::ArticleListEntry& entry);
    void articleListEnded();
    // The closing steps have run: the program ends.
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void onHostEvent(const QString& status);

    QMdiArea* mdiArea_ = nullptr;
    QFrame* panel3D1_ = nullptr;
    hostcli::CallBack* callBack1_ = nullptr;
    QLabel* picFlash_ = nullptr;
    QLabel* picNone_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    bool registered_ = false;
    bool unloaded_ = false;
};
