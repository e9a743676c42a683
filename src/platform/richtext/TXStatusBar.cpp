// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/richtext/TXStatusBar.h"

#include "platform/richtext/TextControl.h"
#include "platform/winsys/Accessibility.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

namespace richtext {
namespace {

// Starts at 1 to match the initial line_ and column_. The minimum width keeps the bar from
// shifting as short numbers change.
QLabel* sunkenValue(QWidget* parent, const char* name)
{
    auto* label = new QLabel("1", parent);
    label->setObjectName(name);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumWidth(56);
    label->setContentsMargins(4, 0, 4, 0);
    return label;
}

// The caption before a value: a screen reader reads it as the value's label.
QLabel* captionOf(QLabel* value, const char* caption, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    winsys::labelFor(label, value);
    return label;
}

}  // namespace

TXStatusBar::TXStatusBar(QWidget* parent) : ControlBar(parent)
{
    setAccessibleName("Status bar");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(6);
    // The values are made before their captions because captionOf needs the value it labels; the
    // layout calls below decide the visible order.
    lineValue_ = sunkenValue(this, "lineValue");
    columnValue_ = sunkenValue(this, "columnValue");
    layout->addWidget(captionOf(lineValue_, "Line", this));
    layout->addWidget(lineValue_);
    layout->addSpacing(8);
    layout->addWidget(captionOf(columnValue_, "Col", this));
    layout->addWidget(columnValue_);
    // The note takes what room is left and never widens the bar.
    message_ = new QLabel(this);
    message_->setObjectName("message");
    message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addSpacing(8);
    layout->addWidget(message_, 1);
}

void TXStatusBar::showMessage(const QString& text)
{
    message_->setText(text);
    // The label's width policy is Ignored, so a long note can be cut off; the tooltip holds it
    // whole.
    message_->setToolTip(text);
}

QString TXStatusBar::message() const
{
    return message_->text();
}

QSize TXStatusBar::sizeHint() const
{
    return QSize(QWidget::sizeHint().width(), 25);
}

// Needs control_ to be set. The direct call shows the caret's place before it first moves.
void TXStatusBar::bind()
{
    connect(control_, &TextControl::caretChanged, this, &TXStatusBar::showCaret);
    showCaret();
}

void TXStatusBar::showCaret()
{
    // The numbers are kept as well as shown, so line() and column() answer what the labels say
    // without asking the control again.
    line_ = control_->caretLine();
    column_ = control_->caretColumn();
    lineValue_->setText(QString::number(line_));
    columnValue_->setText(QString::number(column_));
}

}  // namespace richtext
