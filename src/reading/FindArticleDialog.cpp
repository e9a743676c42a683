// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading/FindArticleDialog.h"

#include "common/ShowHelp.h"
#include "dialogs/CenterWindow.h"
#include "dialogs/DialogLook.h"
#include "dialogs/MessageBox.h"
#include "platform/winsys/DialogFrame.h"
#include "platform/winsys/Twips.h"
#include "protocol/CommandText.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Asks for the words to search for and the places to look in. FindWords splits the typed text, and
// updateFind uses it on every change to decide whether Find is enabled. When Find is pressed, find
// checks the number and length of the words and accepts the dialog only if they fit. The caller
// then takes the request from words and where, which read the controls directly.
constexpr int kMaxTyped = 400;

// Returns the control with its own type, so it can be created, named and placed in one expression.
template <class Control>
Control* place(Control* control, const char* name, const winsys::TwipsRect& rect)
{
    control->setObjectName(QString::fromLatin1(name));
    winsys::setTwipsRect(control, rect);
    return control;
}

}  // namespace

// Any other ASCII character ends a word and is dropped: "re-read it!" gives "re", "read" and "it".
// Blank text gives an empty list.
QStringList FindWords(const QString& typed)
{
    QStringList words;
    QString word;
    for (const QChar c : typed) {
        // The host takes every character beyond ASCII as a letter, as here.
        if (c.unicode() >= 0x80 || c.isLetterOrNumber()) {
            word += c;
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    // The last word has no separator after it to add it in the loop.
    if (!word.isEmpty())
        words.append(word);
    return words;
}

FindArticleDialog::FindArticleDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFind"));
    setWindowTitle(QStringLiteral("Find Article"));
    AddHelpKey(this);
    SetHelpContext(this, kHelpContext);

    auto* label =
        place(new QLabel(QStringLiteral("&Words:"), this), "lblWords", {120, 165, 855, 255});
    txtWords_ = place(new QLineEdit(this), "txtWords", {990, 120, 3345, 330});
    txtWords_->setMaxLength(kMaxTyped);
    txtWords_->setAccessibleName(QStringLiteral("Words"));
    label->setBuddy(txtWords_);

    auto* fraWhere =
        place(new QGroupBox(QStringLiteral("Look in"), this), "fraWhere", {120, 600, 2775, 735});
    chkTopic_ =
        place(new QCheckBox(QStringLiteral("&Topic"), fraWhere), "chkTopic", {120, 300, 855, 315});
    chkAuthor_ = place(new QCheckBox(QStringLiteral("&Author"), fraWhere), "chkAuthor",
                       {1005, 300, 915, 315});
    chkText_ =
        place(new QCheckBox(QStringLiteral("T&ext"), fraWhere), "chkText", {1950, 300, 765, 315});
    for (QCheckBox* box : {chkTopic_, chkAuthor_, chkText_}) {
        // Ticked before the connection is made; otherwise updateFind would run while some of the
        // controls it uses do not exist yet.
        box->setChecked(true);
        connect(box, &QCheckBox::toggled, this, &FindArticleDialog::updateFind);
    }

    cmdFind_ =
        place(new QPushButton(QStringLiteral("&Find"), this), "cmdFind", {3120, 600, 1215, 375});
    cmdCancel_ = place(new QPushButton(QStringLiteral("&Cancel"), this), "cmdCancel",
                       {3120, 1080, 1215, 375});
    cmdFind_->setDefault(true);
    connect(cmdFind_, &QPushButton::clicked, this, &FindArticleDialog::find);
    connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(txtWords_, &QLineEdit::textChanged, this, &FindArticleDialog::updateFind);
    setTabOrder(txtWords_, chkTopic_);
    setTabOrder(chkTopic_, chkAuthor_);
    setTabOrder(chkAuthor_, chkText_);
    setTabOrder(chkText_, cmdFind_);
    setTabOrder(cmdFind_, cmdCancel_);

    applyDialogLook(this);
    setFixedSize(winsys::twipsToPixelsX(4455), winsys::twipsToPixelsY(1455));
    winsys::setFixedDialogFrame(this, winsys::SystemMenuItem::Move | winsys::SystemMenuItem::Close);
    CenterWindow(this, parent);
    // Nothing has changed yet to trigger it, so this call disables Find for the empty field.
    updateFind();
    txtWords_->setFocus();
}

QString FindArticleDialog::words() const
{
    // The text as typed with its spacing tidied, not the split words: punctuation stays, so "
    // re-read   it! " gives "re-read it!".
    return txtWords_->text().simplified();
}

int FindArticleDialog::where() const
{
    // The ticked places are combined into one number; 0 means none, which keeps Find disabled.
    return (chkTopic_->isChecked() ? protocol::findIn::kTopic : 0) |
        (chkAuthor_->isChecked() ? protocol::findIn::kAuthor : 0) |
        (chkText_->isChecked() ? protocol::findIn::kText : 0);
}

void FindArticleDialog::updateFind()
{
    // Tests for words and not just for text, so "--" leaves the button disabled.
    cmdFind_->setEnabled(!FindWords(txtWords_->text()).isEmpty() && where() != 0);
}

void FindArticleDialog::find()
{
    // A disabled button sends no click, so this covers find being called in another way.
    if (!cmdFind_->isEnabled())
        return;
    const QStringList words = FindWords(txtWords_->text());
    const bool tooLong = std::any_of(words.begin(), words.end(), [](const QString& word) {
        return word.size() > kMaxWordLength;
    });
    // The dialog stays open with the text intact. The message spells out 8 and 40 itself, so it
    // must change together with the two constants.
    if (words.size() > kMaxWords || tooLong) {
        ShowMessageBox(QStringLiteral("Find Article looks for at most 8 words of at most 40 "
                                      "letters each."),
                       msgbox::IconExclamation, windowTitle());
        txtWords_->setFocus();
        return;
    }
    accept();
}
