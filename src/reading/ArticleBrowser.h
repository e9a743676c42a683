// SPDX-License-Identifier: GPL-3.0-or-later
// The browser (frmMain): one line per article the host offers the user, read as a
// stream of records into the program-wide ArticleList, with a marker in front of
// the unread ones; View opens the selected article in the viewer.
#pragma once

#include "protocol/Records.h"

#include <QList>
#include <QWidget>

class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QTimer;
class QPushButton;
class ReadingWindows;

class ArticleBrowser : public QWidget {
    Q_OBJECT
public:
    // The line that stands for an empty list; it has no entry in ArticleList. The
    // design names it, so it keeps that name rather than the constants' kName.
    static const QString ListPlaceholder;  // NOLINT(readability-identifier-naming)
    // The designed size, twips.
    static constexpr float kDesignWidth = 7695;
    static constexpr float kDesignHeight = 2820;

    explicit ArticleBrowser(ReadingWindows& windows, QWidget* parent = nullptr);
    ~ArticleBrowser() override;

    // The load step, once the browser is in its sub-window: its remembered
    // placement, then the list read from the start.
    void load();
    // The whole list read afresh, under the caption "Browser".
    void showWholeList();
    // The host's search read instead of the list: the articles whose words begin
    // with these words in these places (protocol::findIn), best first; once they
    // have come, the caption says how many: "Browser — 12 found for "meeting"".
    void showFound(const QString& words, int where);
    // Whether the lines are what a search found rather than the whole list.
    bool showsFound() const { return !foundFor_.isEmpty(); }

    // Whether `stream` (the number its events carry) is the list read this
    // browser started; the records of an earlier browser's read are not its own.
    bool awaitsRead(int stream) const { return stream == listRead_; }
    // A record of the list read, refusals already dropped: its entry and its line.
    void addReceivedEntry(const protocol::ArticleListEntry& entry);
    // The list read ended: the placeholder when no line came.
    void endOfRead();

    // The selected line when it is an article's (not the placeholder), else -1.
    int selectedArticleLine() const;
    // An article saved by the editor: a new entry and line at the end.
    void appendArticle(const protocol::ArticleListEntry& entry);
    // A deleted article: its entry and its line go.
    void removeArticle(int line);
    // The line's marker becomes the empty one.
    void markLineRead(int line);

    void viewSelected();  // cmdView, Enter, double-click

    QListWidget* lstArticles() const { return lstArticles_; }
    QPushButton* cmdView() const { return cmdView_; }
    QPushButton* cmdQuit() const { return cmdQuit_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // An entry and its line; the line waits for the next batch.
    void addEntry(const protocol::ArticleListEntry& entry);
    void addLine(const QString& text, bool unread);
    // Lines of the read wait here a moment, so the list lays itself out once for
    // many of them instead of once for every record.
    void flushLines();
    void layoutControls();
    // The lines and entries go; the records of the read `stream` fill them.
    void startRead(int stream);

    ReadingWindows& windows_;
    QFrame* panBrowse_ = nullptr;
    QLabel* label1_ = nullptr;
    QListWidget* lstArticles_ = nullptr;
    QFrame* fmeLogo_ = nullptr;
    QLabel* picture1_ = nullptr;
    QPushButton* cmdView_ = nullptr;
    QPushButton* cmdQuit_ = nullptr;
    // The number of the read whose records the lines show: the list's, or a search's.
    int listRead_ = 0;
    // The words of the search the lines show; empty while they show the whole list.
    QString foundFor_;
    // The list's most recently added line since the window opened; -1: none yet.
    int lastAddedLine_ = -1;
    QList<QListWidgetItem*> pendingLines_;
    QTimer* flushTimer_ = nullptr;
};

// Article `number`, viewed, is read: its entry's flag and its line's marker go,
// wherever the entry stands now; nothing when the table no longer has it.
void MarkArticleRead(ArticleBrowser* browser, std::int16_t number);
