// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winsys/SystemMenu.h"

#include <QEvent>
#include <QObject>
#include <QVariant>
#include <QWidget>

namespace winsys {
namespace {

// Trims a window's system menu through three things set together: a property recording the kept
// items, the window flags for the frame buttons, and an event filter that refuses close requests.
// systemMenuItems reads only the property, not the frame. The filter is a child of the window
// found by name, so a later call can remove it.
constexpr const char* kItemsProperty = "winsys_systemMenuItems";
constexpr const char* kRefuserName = "winsys_closeRefuser";

// Refuses close requests that come from the window system (its close button,
// Alt+F4) while the window has no Close item; the program may still close it.
class CloseRefuser : public QObject {
public:
    explicit CloseRefuser(QObject* parent) : QObject(parent) { setObjectName(kRefuserName); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && event->spontaneous()) {
            event->ignore();
            // Returning true keeps the event from reaching the window's own closeEvent.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void keepSystemMenuItems(QWidget* window, SystemMenuItems keep)
{
    window->setProperty(kItemsProperty, static_cast<int>(keep.toInt()));

    // Only the window type survives from the old flags. CustomizeWindowHint turns off the default
    // decorations, so just the hints added here apply.
    Qt::WindowFlags flags = (window->windowFlags() & Qt::WindowType_Mask) |
        Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (keep & (SystemMenuItem::Close | SystemMenuItem::Minimize | SystemMenuItem::Maximize))
        flags |= Qt::WindowSystemMenuHint;
    if (keep & SystemMenuItem::Close)
        flags |= Qt::WindowCloseButtonHint;
    if (keep & SystemMenuItem::Minimize)
        flags |= Qt::WindowMinimizeButtonHint;
    if (keep & SystemMenuItem::Maximize)
        flags |= Qt::WindowMaximizeButtonHint;
    // Qt hides a visible window when its flags change.
    window->setWindowFlags(flags);

    // Looking for an existing filter keeps repeated calls from stacking several.
    QObject* refuser = window->findChild<QObject*>(kRefuserName, Qt::FindDirectChildrenOnly);
    if (!(keep & SystemMenuItem::Close) && !refuser)
        window->installEventFilter(new CloseRefuser(window));
    else if ((keep & SystemMenuItem::Close) && refuser)
        delete refuser;
}

SystemMenuItems systemMenuItems(const QWidget* window)
{
    const QVariant items = window->property(kItemsProperty);
    // A window that was never trimmed has no such property and counts as having the full menu.
    return items.isValid() ? SystemMenuItems::fromInt(items.toInt()) : kStandardSystemMenu;
}

}  // namespace winsys
