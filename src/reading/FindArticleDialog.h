// SPDX-License-Identifier: GPL-3.0-or-later
// Find Article (frmFind): the words to look for and where (topic, author, text).
// The host searches every article the user may read; the browser shows what it
// finds. A modal dialog with a fixed frame.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

class FindArticleDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 2100;
    // As the host takes them: the words a search looks for, and each word's length.
    static constexpr int kMaxWords = 8;
    static constexpr int kMaxWordLength = 40;

    explicit FindArticleDialog(QWidget* parent = nullptr);

    // The words as typed, blanks at either end dropped.
    QString words() const;
    // Where to look, a sum of protocol::findIn's places.
    int where() const;

    QLineEdit* txtWords() const { return txtWords_; }
    QCheckBox* chkTopic() const { return chkTopic_; }
    QCheckBox* chkAuthor() const { return chkAuthor_; }
    QCheckBox* chkText() const { return chkText_; }
    QPushButton* cmdFind() const { return cmdFind_; }
    QPushButton* cmdCancel() const { return cmdCancel_; }

private:
    // Find is offered once there is a word to look for and a place to look in.
    void updateFind();
    void find();

    QLineEdit* txtWords_ = nullptr;
    QCheckBox* chkTopic_ = nullptr;
    QCheckBox* chkAuthor_ = nullptr;
    QCheckBox* chkText_ = nullptr;
    QPushButton* cmdFind_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
};

// The words of what was typed as the host counts them: runs of letters and digits.
QStringList FindWords(const QString& typed);
