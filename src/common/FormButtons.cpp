// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/FormButtons.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace {

// Gives a plain form the Enter and Esc handling of a dialog. SetFormButtons prepares the buttons
// that exist below the form and hangs a FormKeys filter on it, so call it once they are created.
// The filter takes key presses that reach the form and consumes them only when a button was
// clicked.
class FormKeys : public QObject {
public:
    FormKeys(QWidget* form, QPushButton* defaultButton, QPushButton* cancelButton)
        : QObject(form), form_(form), default_(defaultButton), cancel_(cancelButton)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != form_ || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The numeric keypad's Enter carries KeypadModifier, so that one is let through;
        // Ctrl+Enter or Shift+Esc clicks nothing.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
            return click(focused && form_->isAncestorOf(focused) ? focused : default_.data());
        }
        if (key->key() == Qt::Key_Escape)
            return click(cancel_);
        return false;
    }

private:
    static bool click(QPushButton* button)
    {
        // The QPointer members turn null when a button is deleted, so the key then passes on
        // unhandled.
        if (!button || !button->isEnabled())
            return false;
        button->click();
        return true;
    }

    QWidget* form_;
    QPointer<QPushButton> default_;
    QPointer<QPushButton> cancel_;
};

}  // namespace

void SetFormButtons(QWidget* form, QPushButton* defaultButton, QPushButton* cancelButton)
{
    for (QPushButton* button : form->findChildren<QPushButton*>())
        button->setAutoDefault(false);
    if (defaultButton)
        defaultButton->setDefault(true);
    form->installEventFilter(new FormKeys(form, defaultButton, cancelButton));
}
