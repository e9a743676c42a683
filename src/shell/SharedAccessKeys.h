// SPDX-License-Identifier: GPL-3.0-or-later
// Menus of a menu bar whose captions share an access key (the editor's "&File" and
// "&Format"): Alt with that key always opens the first of them, and the same key
// pressed again with Alt while one of them is open moves on to the next, from the
// last back to the first, as duplicate access keys behave on other desktops. The
// key alone in an open menu stays the access key of that menu's item.
#pragma once

#include <QObject>

class QAction;
class QMenuBar;

class SharedAccessKeys : public QObject {
public:
    explicit SharedAccessKeys(QMenuBar* bar);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The next menu of the bar after `from` (or the first when from is null) whose
    // caption has the access key; null when none is shown and enabled.
    QAction* nextWithKey(const QKeySequence& key, const QAction* from) const;
    // The bar's menu that is open; null when none is.
    QAction* openMenu() const;
    // Opens the next menu with the key after the open one (the first when none with
    // it is open); false when there is no other.
    bool moveOn(const QKeySequence& key);

    QMenuBar* bar_;
};
