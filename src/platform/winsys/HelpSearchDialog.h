// SPDX-License-Identifier: GPL-3.0-or-later
// The keyword search of the help window: type or pick a keyword, list its topics,
// go to one.
#pragma once

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace winsys {

class HelpViewer;

class HelpSearchDialog : public QDialog {
    Q_OBJECT

public:
    explicit HelpSearchDialog(HelpViewer* viewer);

    // Fills the keyword box and selects the first keyword starting with it.
    void setKeyword(const QString& keyword);
    void showTopics();
    void goToTopic();

    QLineEdit* keywordEdit() const { return keywordEdit_; }
    QListWidget* keywordList() const { return keywordList_; }
    QListWidget* topicList() const { return topicList_; }

private:
    void selectKeywordStartingWith(const QString& prefix);

    HelpViewer* viewer_;
    QLineEdit* keywordEdit_;
    QListWidget* keywordList_;
    QListWidget* topicList_;
    QPushButton* showButton_;
    QPushButton* goToButton_;
};

}  // namespace winsys
