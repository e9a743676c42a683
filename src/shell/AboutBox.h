// SPDX-License-Identifier: GPL-3.0-or-later
// The about box (frmAbout): the program's name and version. It does not block the
// other windows; Enter and Esc close it.
#pragma once

#include <QDialog>

class QPushButton;

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);
    ~AboutBox() override;

    QPushButton* command1() const { return command1_; }

private:
    QPushButton* command1_ = nullptr;
};
