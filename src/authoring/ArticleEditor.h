// SPDX-License-Identifier: GPL-3.0-or-later
// The article editor (frmEditArticle): one rich-text area with its paragraph bar,
// ruler and status bar, and the menus for properties, saving, the attachment,
// clipboard, view, zoom, import, formatting and help. It works on the program-wide
// ArticleRecord, CurrentArticle, ArticleSaved and AttachmentPath.
#pragma once

#include "common/ChildMenus.h"
#include "reading/ArticleRetrieval.h"

#include <QWidget>

#include <cstdint>

struct ArticleDraft;
class ArticleProperties;
class QAction;
class QActionGroup;
class QMenu;
class QTimer;

namespace richtext {
class TXButtonBar;
class TXRuler;
class TXStatusBar;
class TextControl;
}  // namespace richtext

class ArticleEditor : public QWidget, public ChildMenus, public ArticleEditorTarget {
    Q_OBJECT
public:
    // The typing limit: once the plain text is longer, character keys are dropped.
    static constexpr int kTextLimit = 8000;
    static constexpr int kHelpContext = 4000;

    // uploadSource: the event source that receives the attachment upload's outcome
    // (the frame window's).
    explicit ArticleEditor(std::int32_t uploadSource, QWidget* parent = nullptr);
    ~ArticleEditor() override;

    // The load step, once the editor is in its sub-window of the frame: its
    // remembered placement, or a first size that shows the page's whole width,
    // centred in the frame.
    void load();

    richtext::TextControl* textControl() const { return textControl1_; }
    richtext::TXButtonBar* buttonBar() const { return txButtonBar1_; }
    richtext::TXRuler* ruler() const { return txRuler1_; }
    richtext::TXStatusBar* statusBar() const { return txStatusBar1_; }
    // The menus, in menu-bar order, for the frame to show while the editor is active.
    QList<QMenu*> menus() const override { return menus_; }
    QAction* mnuAttach() const { return mnuAttach_; }
    QAction* mnuDetach() const { return mnuDetach_; }

    // The properties dialog, created and filled from ArticleRecord on first use.
    ArticleProperties* properties();
    bool hasProperties() const { return properties_ != nullptr; }

    // What Modify Article fills and shows. The body loaded into articleText() is
    // no edit: the text counts as unchanged once the editor is shown.
    richtext::TextControl& articleText() override { return *textControl1_; }
    void setDetachItem(const QString& caption) override;
    void createPropertiesDialog() override { properties(); }
    void showLoadedArticle() override;

    bool textUnchanged() const { return textUnchanged_; }
    bool uploadPending() const { return uploadPending_; }
    bool detachPending() const { return detachPending_; }
    int zoomIndex() const { return zoomIndex_; }
    std::int32_t uploadSource() const { return uploadSource_; }
    // After a successful save: nothing is pending and the text counts as unchanged,
    // and the draft is gone.
    void markSaved();
    // The save of a new article: the host stored it as `number`; the editor
    // announces it (articleCreated) with ArticleRecord's topic.
    void markCreated(std::int16_t number);

    // The editor of a restored draft: its text, attachment and pending changes;
    // CurrentArticle and ArticleRecord were set from it beforehand. The properties
    // dialog is made from ArticleRecord, and the article counts as not saved.
    void restoreDraft(const ArticleDraft& draft);
    // How long after the last change the draft is written.
    static constexpr int kDraftDelayMs = 3000;
    // Writes the draft of what is not saved now (also done after each change, once
    // the typing has paused, and on each focus change).
    void keepDraft();

    // The host's connection is gone: the text stays, and the status bar says so.
    void showConnectionLost();

    // Closes the editor's window (its MDI child window when it has one).
    void closeWindow();
    // Closes it without the close question: an article that could not be loaded.
    void discard();
    // Re-lays the area out (LayoutEditor): minimum size and page width.
    void layoutEditor();

signals:
    // A new article was stored; topic as stored, blanks included.
    void articleCreated(std::int16_t number, const QString& topic);
    void aboutRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildMenus();
    // Large enough for the visible bars' controls, whole, and a few lines of text.
    void keepMinimumSize();
    QAction* addItem(QMenu* menu, const char* name, const QString& caption,
                     const QKeySequence& shortcut, void (ArticleEditor::*handler)());
    void contentChanged();
    // Something changed: the draft is written once the changes pause.
    void draftLater();
    void characterKey(int& keyCode);
    void toggleBar(QAction* item, QWidget* bar);
    void toggleControlChars();
    void zoomTo(int index);
    void selectAll();
    void chooseEditorColor(int mode);
    void attachFile();
    void detachFile();
    void importText();
    void saveArticle();
    void showProperties();
    void showFrames();
    void showHelpContents();
    void searchHelp();
    void exitProgram();

    std::int32_t uploadSource_;
    richtext::TXButtonBar* txButtonBar1_;
    richtext::TXRuler* txRuler1_;
    richtext::TextControl* textControl1_;
    richtext::TXStatusBar* txStatusBar1_;
    QList<QMenu*> menus_;
    QAction* mnuAttach_ = nullptr;
    QAction* mnuDetach_ = nullptr;
    QAction* mnuParagraphBar_ = nullptr;
    QAction* mnuRuler_ = nullptr;
    QAction* mnuStatusBar_ = nullptr;
    QAction* mnuControlChar_ = nullptr;
    QAction* mnuContents_ = nullptr;
    QAction* mnuSearch_ = nullptr;
    QList<QAction*> mnuZoomView_;
    ArticleProperties* properties_ = nullptr;
    QTimer* draftTimer_ = nullptr;
    // The editor is closing: no draft is written any more.
    bool draftClosed_ = false;
    // The message that the draft cannot be written is shown once per editor.
    bool draftFailureShown_ = false;

    bool textUnchanged_ = true;
    bool uploadPending_ = false;
    bool detachPending_ = false;
    int zoomIndex_ = 0;
};
