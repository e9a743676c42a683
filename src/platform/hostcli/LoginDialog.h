// SPDX-License-Identifier: GPL-3.0-or-later
// The library's sign-in dialog for connections over TCP. The password lives
// only in the dialog and in the caller's hands until it has been sent.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace hostcli {

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    // problem: why the previous attempt failed; empty on the first.
    LoginDialog(const QString& hostName, bool encrypted, const QString& account,
                const QString& problem, QWidget* parent = nullptr);

    QString account() const;
    QString password() const;

private:
    void updateButton();

    QLineEdit* account_;
    QLineEdit* password_;
    QPushButton* signIn_;
};

}  // namespace hostcli
