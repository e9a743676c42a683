// SPDX-License-Identifier: GPL-3.0-or-later
// The status bar: "Line" and "Col" of the caret of its text control, 1-based.
#pragma once

#include "platform/richtext/ControlBar.h"

class QLabel;

namespace richtext {

class TXStatusBar : public ControlBar {
    Q_OBJECT
public:
    explicit TXStatusBar(QWidget* parent = nullptr);

    int line() const { return line_; }
    int column() const { return column_; }
    QSize sizeHint() const override;
    // A note beside the caret's position, such as a lost connection; empty clears it.
    void showMessage(const QString& text);
    QString message() const;

private:
    void bind() override;
    void showCaret();

    QLabel* lineValue_;
    QLabel* columnValue_;
    QLabel* message_;
    int line_ = 1;
    int column_ = 1;
};

}  // namespace richtext
