// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/richtext/TXButtonBar.h"

#include "platform/richtext/TextControl.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFontComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPainter>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QToolButton>

namespace richtext {
namespace {

// An alignment glyph: five lines of alternating length, placed as `alignment` puts text.
QIcon alignmentIcon(Qt::Alignment alignment)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(QColor(40, 40, 40), 1));
    for (int i = 0; i < 5; ++i) {
        const int y = 2 + i * 3;
        const int width = (alignment & Qt::AlignJustify) || i % 2 == 0 ? 14 : 9;
        int x = 1;
        if (alignment & Qt::AlignRight)
            x = 15 - width;
        else if (alignment & Qt::AlignHCenter)
            x = (16 - width) / 2;
        painter.drawLine(x, y, x + width - 1, y);
    }
    return QIcon(pixmap);
}

// `style` is a plain function pointer, so the lambdas passed here can't capture. It sets one trait
// on the button's own font, so that the letter shows what the button does.
QToolButton* styleButton(QWidget* parent, const QString& letter, const QString& tip,
                         void (*style)(QFont&))
{
    auto* button = new QToolButton(parent);
    button->setText(letter);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFixedSize(24, 24);
    QFont font("Liberation Serif", 11);
    style(font);
    button->setFont(font);
    return button;
}

QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

TXButtonBar::TXButtonBar(QWidget* parent) : ControlBar(parent)
{
    setAccessibleName("Paragraph bar");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 3, 4, 3);
    layout->setSpacing(2);

    family_ = new QFontComboBox(this);
    family_->setObjectName("fontFamily");
    family_->setToolTip("Font");
    family_->setAccessibleName("Font");
    family_->lineEdit()->setAccessibleName("Font");
    family_->setMinimumWidth(150);
    size_ = new QComboBox(this);
    size_->setObjectName("fontSize");
    size_->setToolTip("Font size");
    size_->setEditable(true);
    // Holds typed sizes to whole numbers from 1 to 1638, the same range applySize checks. The line
    // edit holds back editingFinished while the validator does not accept the text.
    size_->setValidator(new QIntValidator(1, 1638, size_));
    size_->setAccessibleName("Font size");
    size_->lineEdit()->setAccessibleName("Font size");
    for (int points : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
        size_->addItem(QString::number(points));
    size_->setFixedWidth(56);

    bold_ = styleButton(this, "B", "Bold", [](QFont& f) { f.setBold(true); });
    bold_->setObjectName("bold");
    italic_ = styleButton(this, "I", "Italic", [](QFont& f) { f.setItalic(true); });
    italic_->setObjectName("italic");
    underline_ = styleButton(this, "U", "Underline", [](QFont& f) { f.setUnderline(true); });
    underline_->setObjectName("underline");

    layout->addWidget(family_);
    layout->addWidget(size_);
    layout->addSpacing(4);
    layout->addWidget(separator(this));
    layout->addWidget(bold_);
    layout->addWidget(italic_);
    layout->addWidget(underline_);
    layout->addWidget(separator(this));

    // The group is exclusive by default, so checking one alignment unchecks the others. Each
    // button's id is its Qt alignment flag, which lets applyAlignment turn the id back into an
    // alignment and showCaretState find the button for a paragraph.
    alignment_ = new QButtonGroup(this);
    const struct {
        Qt::Alignment alignment;
        const char* name;
        const char* tip;
    } alignments[] = {
        {Qt::AlignLeft, "alignLeft", "Align left"},
        {Qt::AlignHCenter, "alignCenter", "Center"},
        {Qt::AlignRight, "alignRight", "Align right"},
        {Qt::AlignJustify, "alignJustify", "Justify"},
    };
    for (const auto& a : alignments) {
        auto* button = new QToolButton(this);
        button->setObjectName(a.name);
        button->setToolTip(a.tip);
        button->setAccessibleName(a.tip);
        button->setIcon(alignmentIcon(a.alignment));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setFixedSize(24, 24);
        alignment_->addButton(button, int(a.alignment));
        layout->addWidget(button);
    }
    layout->addStretch();

    // The font is applied when chosen, not on every key typed into the box.
    connect(family_, &QFontComboBox::currentFontChanged, this,
            [this](const QFont& f) { applyFamily(f.family()); });
    connect(size_, &QComboBox::textActivated, this, &TXButtonBar::applySize);
    // Typed text is taken over when editing ends, on Return or when the focus leaves, so that
    // typing 12 doesn't set size 1 on the way.
    connect(size_->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { applySize(size_->currentText()); });
    connectStyle(bold_, [](QTextCharFormat& f, bool on) {
        f.setFontWeight(on ? QFont::Bold : QFont::Normal);
    });
    connectStyle(italic_, [](QTextCharFormat& f, bool on) { f.setFontItalic(on); });
    connectStyle(underline_, [](QTextCharFormat& f, bool on) { f.setFontUnderline(on); });
    // buttonClicked comes from a click and not from setChecked, so showCaretState can check a
    // button without applying its alignment again.
    connect(alignment_, &QButtonGroup::buttonClicked, this, &TXButtonBar::applyAlignment);
}

QSize TXButtonBar::sizeHint() const
{
    return QSize(QWidget::sizeHint().width(), 33);
}

// Needs control_ to be set, as it connects to it. The direct call fills the bar at once, before
// the caret first moves.
void TXButtonBar::bind()
{
    connect(control_, &TextControl::caretChanged, this, &TXButtonBar::showCaretState);
    showCaretState();
}

void TXButtonBar::showCaretState()
{
    if (!control_)
        return;
    const QTextCharFormat format = control_->caretCharFormat();
    // setCurrentFont below emits currentFontChanged, which leads to applyFamily. While showing_ is
    // true, applyFamily and applySize return at once; without it, moving the caret could write its
    // font back into the text and take the focus.
    showing_ = true;
    const QStringList families = format.fontFamilies().toStringList();
    const QString family = families.isEmpty() ? control_->defaultFont().family() : families.first();
    family_->setCurrentFont(QFont(family));
    // fontPointSize is 0 when the format sets no size; the control's default font then supplies
    // it.
    const double points =
        format.fontPointSize() > 0 ? format.fontPointSize() : control_->defaultFont().pointSizeF();
    size_->setEditText(QString::number(points));
    // DemiBold and heavier show as bold, while the button itself writes Bold or Normal.
    bold_->setChecked(format.fontWeight() >= QFont::DemiBold);
    italic_->setChecked(format.fontItalic());
    underline_->setChecked(format.fontUnderline());
    const Qt::Alignment horizontal =
        control_->caretBlockFormat().alignment() & Qt::AlignHorizontal_Mask;
    // Tests single flags instead of using the masked value as the id, since the mask also lets
    // AlignAbsolute through: AlignLeft with AlignAbsolute would match no button. No flag at all
    // counts as left.
    const int id = horizontal & Qt::AlignJustify ? int(Qt::AlignJustify)
        : horizontal & Qt::AlignHCenter          ? int(Qt::AlignHCenter)
        : horizontal & Qt::AlignRight            ? int(Qt::AlignRight)
                                                 : int(Qt::AlignLeft);
    if (QAbstractButton* button = alignment_->button(id))
        button->setChecked(true);
    showing_ = false;
}

// A click has already toggled the button when clicked arrives, so `on` is the new state. The
// format starts empty and `style` sets one property, so that property is all that is merged.
void TXButtonBar::connectStyle(QToolButton* button, void (*style)(QTextCharFormat&, bool))
{
    connect(button, &QToolButton::clicked, this, [this, style](bool on) {
        QTextCharFormat f;
        style(f, on);
        if (control_)
            control_->mergeCharFormat(f);
    });
}

void TXButtonBar::applyFamily(const QString& family)
{
    if (showing_ || !control_ || family.isEmpty())
        return;
    QTextCharFormat f;
    f.setFontFamilies({family});
    control_->mergeCharFormat(f);
    // Takes the focus from the font box back to the control, so typing goes on in the text.
    control_->setFocus();
}

void TXButtonBar::applySize(const QString& text)
{
    bool ok = false;
    const double points = text.toDouble(&ok);
    // Empty or non-numeric text leaves ok false, and 0.5 or 1639 falls outside the range; either
    // way the text keeps its size.
    if (showing_ || !control_ || !ok || points < 1 || points > 1638)
        return;
    QTextCharFormat f;
    f.setFontPointSize(points);
    control_->mergeCharFormat(f);
    control_->setFocus();
}

void TXButtonBar::applyAlignment(QAbstractButton* button)
{
    if (!control_)
        return;
    QTextBlockFormat f;
    f.setAlignment(Qt::Alignment(alignment_->id(button)));
    control_->mergeBlockFormat(f);
}

}  // namespace richtext
