// SPDX-License-Identifier: GPL-3.0-or-later
// The help window: one per program, showing one help file's topics with contents,
// back and forward, search and print.
#pragma once

#include "platform/winsys/FocusReturn.h"
#include "platform/winsys/HelpFile.h"

#include <QMainWindow>
#include <QUrl>

class QTextBrowser;

namespace winsys {

class HelpSearchDialog;

class HelpViewer : public QMainWindow {
    Q_OBJECT

public:
    explicit HelpViewer(HelpFile file);

    const HelpFile& helpFile() const { return file_; }
    void setHelpFile(HelpFile file);

    // Shows the topic of the context; an unknown context shows the contents and
    // says so in the status bar.
    void showContext(int context);
    void showTopic(const HelpTopic& topic);
    // The topic being shown, or nullptr.
    const HelpTopic* currentTopic() const;
    // Opens the keyword search with the start of a keyword filled in.
    HelpSearchDialog* openSearch(const QString& keyword);

    QTextBrowser* browser() const { return browser_; }

    // The window that asked for help, which gets the keyboard back when the help
    // window closes.
    void setAskedFrom(const FocusReturn& window) { askedFrom_ = window; }
    // Asked from a modal dialog, the help window is that dialog's while it is shown:
    // in front of it and taking input while the dialog waits. Null: a window of its own.
    void standOver(QWidget* dialog);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const HelpTopic* topicAt(const QUrl& source) const;
    void print();
    void updateCaption(const QUrl& source);

    HelpFile file_;
    QTextBrowser* browser_;
    FocusReturn askedFrom_;
};

}  // namespace winsys
