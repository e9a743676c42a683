// SPDX-License-Identifier: GPL-3.0-or-later
// The paragraph (button) bar: font family and size, bold, italic, underline and the
// four alignments. It shows the formats at the caret of its text control and applies
// a choice to the selection.
#pragma once

#include "platform/richtext/ControlBar.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QFontComboBox;
class QTextCharFormat;
class QToolButton;

namespace richtext {

class TXButtonBar : public ControlBar {
    Q_OBJECT
public:
    explicit TXButtonBar(QWidget* parent = nullptr);
    QSize sizeHint() const override;

private:
    void bind() override;
    void showCaretState();
    void connectStyle(QToolButton* button, void (*style)(QTextCharFormat&, bool));
    void applyFamily(const QString& family);
    void applySize(const QString& text);
    void applyAlignment(QAbstractButton* button);

    QFontComboBox* family_;
    QComboBox* size_;
    QToolButton* bold_;
    QToolButton* italic_;
    QToolButton* underline_;
    QButtonGroup* alignment_;
    bool showing_ = false;
};

}  // namespace richtext
