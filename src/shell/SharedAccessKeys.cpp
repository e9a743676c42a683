// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/SharedAccessKeys.h"

#include <QAction>
#include <QActionEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcutEvent>

// Works as an event filter on a menu bar and its menus, taking over Alt presses whose key several
// captions share. A press that reaches the bar arrives as an ambiguous shortcut event, one typed
// into an open menu as a key press; both end in moveOn, which activates the next matching caption.
// Menus already on the bar are hooked here, later ones when their action is added. The bar is the
// QObject parent, so it deletes this filter with itself.
SharedAccessKeys::SharedAccessKeys(QMenuBar* bar) : QObject(bar), bar_(bar)
{
    bar_->installEventFilter(this);
    for (QAction* action : bar_->actions())
        if (QMenu* menu = action->menu())
            menu->installEventFilter(this);
}

QAction* SharedAccessKeys::nextWithKey(const QKeySequence& key, const QAction* from) const
{
    const QList<QAction*> actions = bar_->actions();
    const qsizetype start = from ? actions.indexOf(from) + 1 : 0;
    // The modulo wraps the search round and looks at `from` itself last: with `from` at index 1 of
    // 3 the order is 2, 0, 1. A caption that alone has the key is therefore found again, which
    // moveOn treats as nothing to move to.
    for (qsizetype i = 0; i < actions.size(); ++i) {
        QAction* action = actions[(start + i) % actions.size()];
        if (action->menu() && action->isVisible() && action->isEnabled() &&
            QKeySequence::mnemonic(action->text()) == key)
            return action;
    }
    return nullptr;
}

QAction* SharedAccessKeys::openMenu() const
{
    QAction* active = bar_->activeAction();
    return active && active->menu() && active->menu()->isVisible() ? active : nullptr;
}

bool SharedAccessKeys::moveOn(const QKeySequence& key)
{
    QAction* open = openMenu();
    if (open && QKeySequence::mnemonic(open->text()) != key)
        open = nullptr;  // the key of another caption: the first with it
    QAction* next = nextWithKey(key, open);
    if (!next || next == open)
        return false;
    bar_->setActiveAction(next);
    return true;
}

bool SharedAccessKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == bar_) {
        if (event->type() == QEvent::ActionAdded) {
            if (QMenu* menu = static_cast<QActionEvent*>(event)->action()->menu())
                menu->installEventFilter(this);
        } else if (event->type() == QEvent::Shortcut) {
            // Qt takes turns among the captions with the key across presses, from
            // wherever the keyboard is; this always starts at the first.
            auto* shortcut = static_cast<QShortcutEvent*>(event);
            // False leaves a key that only one caption has to the bar's own handling.
            return shortcut->isAmbiguous() && moveOn(shortcut->key());
        }
        return false;
    }
    // Keys typed into an open menu of the bar that no shortcut took.
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const QAction* open = openMenu();
    if (key->modifiers() != Qt::AltModifier || !open || open->menu() != watched)
        return false;
    const QKeySequence pressed(key->keyCombination());
    return QKeySequence::mnemonic(open->text()) == pressed && moveOn(pressed);
}
