// The status bar: "Line" and "Col" of the caret of its text control, 1-based.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace richtext {

class TextControl;

class TXStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit TXStatusBar(QWidget* parent = nullptr);

    void setTextControl(TextControl* control);
    TextControl* textControl() const { return control_; }

    int line() const { return line_; }
    int column() const { return column_; }
    QSize sizeHint() const override;

private:
    void showCaret();

    QPointer<TextControl> control_;
    QLabel* lineValue_;
    QLabel* columnValue_;
    int line_ = 1;
    int column_ = 1;
};

}  // namespace richtext
