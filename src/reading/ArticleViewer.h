// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer (frmArticle): one article with its header, its body, the attachment
// notice, Prev and Next through the browser's list, Download, printing and the
// print preview. There is one viewer; viewing another article reuses it.
#pragma once

#include "common/ChildMenus.h"

#include <QWidget>

#include <cstdint>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class ReadingWindows;
namespace richtext {
class TextControl;
}

class ArticleViewer : public QWidget, public ChildMenus {
    Q_OBJECT
public:
    // The designed size, twips.
    static constexpr float kDesignWidth = 6855;
    static constexpr float kDesignHeight = 4335;

    explicit ArticleViewer(ReadingWindows& windows, QWidget* parent = nullptr);
    ~ArticleViewer() override;

    // The load step, once the viewer is in its sub-window: its remembered placement.
    void load();

    // Lays the controls out for the window's size and the shown article's
    // attachment (the text area is shorter by the notice line when there is one).
    void layoutControls();

    void showPrevious();  // cmdPrev
    void showNext();  // cmdNext
    void downloadAttachment();  // cmdFile
    void printArticle();  // mnuPrint
    void showPrintPreview();  // mnuPreview

    QList<QMenu*> menus() const override;

    QLabel* lblDate() const { return lblDate_; }
    QLabel* lblTime() const { return lblTime_; }
    QLabel* lblFrom() const { return lblFrom_; }
    QLabel* lblTopic() const { return lblTopic_; }
    QLabel* lblFile() const { return lblFile_; }
    richtext::TextControl* textControl() const { return textControl1_; }
    QPushButton* cmdPrev() const { return cmdPrev_; }
    QPushButton* cmdNext() const { return cmdNext_; }
    QPushButton* cmdFile() const { return cmdFile_; }
    QPushButton* cmdDone() const { return cmdDone_; }
    QMenu* fileMenu() const { return fileMenu_; }

signals:
    // Prev or Next went to article `number`; it counts as read whether or not it loaded.
    void articleVisited(std::int16_t number);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildHeader();
    void buildButtons();
    void buildMenu();
    void step(int direction);
    void closeViewer();

    ReadingWindows& windows_;
    QFrame* panHeader_ = nullptr;
    QLabel* lblDate_ = nullptr;
    QLabel* lblTime_ = nullptr;
    QLabel* lblFrom_ = nullptr;
    QLabel* lblTopic_ = nullptr;
    QLabel* lblFile_ = nullptr;
    richtext::TextControl* textControl1_ = nullptr;
    QPushButton* cmdPrev_ = nullptr;
    QPushButton* cmdNext_ = nullptr;
    QPushButton* cmdFile_ = nullptr;
    QPushButton* cmdDone_ = nullptr;
    QMenu* fileMenu_ = nullptr;
};
