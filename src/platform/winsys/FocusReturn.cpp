// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winsys/FocusReturn.h"

#include <QApplication>

namespace winsys {

// Notes the active window and its focus widget at construction; restore() later reactivates them,
// skipping whatever was destroyed or hidden meanwhile.
FocusReturn::FocusReturn()
{
    window_ = QApplication::activeModalWidget();
    if (!window_)
        window_ = QApplication::activeWindow();
    if (window_)
        focus_ = window_->focusWidget();
}

void FocusReturn::restore() const
{
    if (!window_ || !window_->isVisible())
        return;
    window_->activateWindow();
    // The widget may have moved to another window since.
    if (focus_ && focus_->isVisible() && focus_->window() == window_)
        focus_->setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace winsys
