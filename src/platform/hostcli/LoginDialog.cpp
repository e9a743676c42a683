// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hostcli/LoginDialog.h"

#include "platform/winsys/DialogFrame.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace hostcli {

// Builds the sign-in dialog and hands the typed account and password to its caller, who reads them
// through the two getters. The constructor lays out the heading, a line on the connection's
// security, the previous attempt's problem if any, and the two fields. Each change of a field runs
// updateButton(), which enables the Sign In button only while both fields are filled. The button
// box's signals end the dialog as accepted or rejected; nothing here checks the password or
// contacts the host.
LoginDialog::LoginDialog(const QString& hostName, bool encrypted, const QString& account,
                         const QString& problem, QWidget* parent)
    : QDialog(parent), account_(new QLineEdit(account, this)), password_(new QLineEdit(this))
{
    setObjectName(QStringLiteral("hostcliLogin"));
    setWindowTitle(tr("Sign In to Host"));

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    // The heading is rich text, so the host name is escaped: a "<" in it must show as a character,
    // not start a tag.
    auto* heading = new QLabel(tr("Sign in to <b>%1</b>").arg(hostName.toHtmlEscaped()), this);
    heading->setTextFormat(Qt::RichText);
    auto* security = new QLabel(
        encrypted ? tr("The connection is encrypted and the host's certificate is verified.")
                  : tr("Local connection without encryption."),
        this);
    security->setObjectName(QStringLiteral("lblSecurity"));
    security->setWordWrap(true);

    QString sentence = problem;
    // Indexing the first character needs a text that is not empty, and on a first attempt there is
    // none.
    if (!sentence.isEmpty())
        sentence[0] = sentence[0].toUpper();
    auto* problemLabel = new QLabel(sentence, this);
    problemLabel->setObjectName(QStringLiteral("lblProblem"));
    problemLabel->setWordWrap(true);
    problemLabel->setStyleSheet(QStringLiteral("color: #b00020;"));
    // Without a problem the label stays hidden and takes no room in the layout.
    problemLabel->setVisible(!problem.isEmpty());

    account_->setObjectName(QStringLiteral("txtAccount"));
    account_->setMaxLength(64);
    password_->setObjectName(QStringLiteral("txtPassword"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setMaxLength(256);

    auto* form = new QFormLayout;
    form->addRow(tr("&Account:"), account_);
    form->addRow(tr("&Password:"), password_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // This is still the box's standard Ok button under another text, so clicking it emits accepted
    // as usual.
    signIn_ = buttons->button(QDialogButtonBox::Ok);
    signIn_->setText(tr("Sign In"));
    signIn_->setObjectName(QStringLiteral("cmdSignIn"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* text = new QVBoxLayout;
    text->addWidget(heading);
    text->addWidget(security);
    text->addWidget(problemLabel);
    text->addSpacing(6);
    text->addLayout(form);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addSpacing(8);
    top->addLayout(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    // The wrapped texts keep the dialog about 380 pixels wide, its size being fixed.
    for (QLabel* wrapped : {security, problemLabel})
        wrapped->setMinimumWidth(300);
    // Moved and closed, never minimised, maximised or sized.
    winsys::setFixedDialogFrame(this, winsys::SystemMenuItem::Move | winsys::SystemMenuItem::Close);

    // Connected only now, because updateButton() uses signIn_, which did not exist further up.
    connect(account_, &QLineEdit::textChanged, this, &LoginDialog::updateButton);
    connect(password_, &QLineEdit::textChanged, this, &LoginDialog::updateButton);
    // The account given to the constructor was set before the connections, so the button's first
    // state has to be worked out by hand.
    updateButton();
    (account.isEmpty() ? account_ : password_)->setFocus();
}

QString LoginDialog::account() const
{
    // Blanks around the name are dropped, so " anna " is returned as "anna".
    return account_->text().trimmed();
}

QString LoginDialog::password() const
{
    // Not trimmed, unlike the account: blanks can be part of a password.
    return password_->text();
}

void LoginDialog::updateButton()
{
    // An account of blanks alone counts as empty, while a password of one blank counts as filled.
    signIn_->setEnabled(!account().isEmpty() && !password_->text().isEmpty());
}

}  // namespace hostcli
