// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/richtext/ControlBar.h"

#include "platform/richtext/TextAccessibility.h"
#include "platform/richtext/TextControl.h"

namespace richtext {

// Holds the binding between a bar and its text control: a bar starts disabled, and
// setTextControl() enables it when given one.
ControlBar::ControlBar(QWidget* parent) : QWidget(parent)
{
    installAccessibility();
    setAutoFillBackground(true);
    setEnabled(false);
}

TextControl* ControlBar::textControl() const
{
    return control_;
}

void ControlBar::setTextControl(TextControl* control)
{
    // Without this, binding the same control again would double its connections.
    if (control_)
        disconnect(control_, nullptr, this, nullptr);
    control_ = control;
    setEnabled(control_ != nullptr);
    if (control_)
        bind();
    update();
}

}  // namespace richtext
