// SPDX-License-Identifier: GPL-3.0-or-later
// The print preview (frmPreview): the viewer's article as printed pages, two side
// by side, the scroll bar stepping through the pairs. The viewer's text area draws
// the pages at a zoom that fits a page into each picture; its own zoom comes back
// when the preview closes.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QScrollBar;
namespace richtext {
class TextControl;
}

class PrintPreview : public QDialog {
    Q_OBJECT
public:
    PrintPreview(richtext::TextControl& text, QWidget* parent = nullptr);
    ~PrintPreview() override;

    // The pages shown: position * 2 + 1 and + 2.
    int leftPage() const;
    int rightPage() const;

    QLabel* label1() const { return label1_; }
    QScrollBar* vScroll1() const { return vScroll1_; }
    QWidget* picture1() const { return picture1_; }
    QWidget* picture2() const { return picture2_; }
    QPushButton* cancel() const { return cancel_; }

protected:
    void done(int result) override;
    // PgUp, PgDn, the arrows, Home and End move by page pairs.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPosition();

    richtext::TextControl& text_;
    int savedZoom_ = 100;
    QLabel* label1_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QWidget* picture1_ = nullptr;
    QWidget* picture2_ = nullptr;
    QScrollBar* vScroll1_ = nullptr;
};
