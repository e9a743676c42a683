// SPDX-License-Identifier: GPL-3.0-or-later
// What the button bar, the ruler and the status bar share: the text control they are
// bound to (normally through the control's link string) and showing its state.
#pragma once

#include <QPointer>
#include <QWidget>

namespace richtext {

class TextControl;

class ControlBar : public QWidget {
    Q_OBJECT
public:
    // Binds the bar to `control` (nullptr unbinds it); the bar is disabled unbound.
    void setTextControl(TextControl* control);
    TextControl* textControl() const;

protected:
    explicit ControlBar(QWidget* parent);
    // Called once bound, to connect to the control's signals and show its state.
    virtual void bind() = 0;

    QPointer<TextControl> control_;
};

}  // namespace richtext
