// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/richtext/CharacterFormatDialog.h"

#include "platform/richtext/DocumentFormat.h"
#include "platform/winsys/ColorDialogLook.h"
#include "platform/winsys/DialogFrame.h"
#include "platform/winsys/DialogLook.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace richtext {
namespace {

// Builds the character dialog from one format and records what the user alters in it. The
// constructor creates the controls, fills them from the current format and connects their signals
// last. From then on each control hands a small edit to change(), which applies it to two formats:
// the full one on display and the one holding just the touched properties. Each edit ends in
// updatePreview(), which redraws the sample text from the full format. The caller merges the
// touched properties into its selection through changes().
enum Style { Regular, Italic, Bold, BoldItalic };

// A pen one pixel wide draws a rectangle's right and bottom edges one pixel outside its size, so
// the outline is shrunk by one to stay inside the 28 by 14 pixmap. The outline keeps a white
// swatch visible on a light button.
QIcon swatch(const QColor& colour)
{
    QPixmap pixmap(28, 14);
    pixmap.fill(colour);
    QPainter painter(&pixmap);
    painter.setPen(Qt::darkGray);
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}

}  // namespace

CharacterFormatDialog::CharacterFormatDialog(const QTextCharFormat& current, QWidget* parent)
    : QDialog(parent), shown_(current)
{
    setObjectName("characterFormatDialog");
    setWindowTitle("Character");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // The list is empty when the format names no family; the family of the resolved font is then
    // shown instead.
    const QStringList families = current.fontFamilies().toStringList();
    const QFont font = current.font();

    family_ = new QFontComboBox(this);
    family_->setObjectName("fontFamily");
    family_->setCurrentFont(QFont(families.isEmpty() ? font.family() : families.first()));
    style_ = new QComboBox(this);
    style_->setObjectName("fontStyle");
    // The order must match the Style enum, because the enum values are used as indexes into this
    // list, both here and in the change handler.
    style_->addItems({"Regular", "Italic", "Bold", "Bold Italic"});
    // The list knows two weights only, so DemiBold (600) and heavier show as bold and anything
    // lighter as regular. The real weight stays in the selection unless the user picks another
    // style.
    const bool bold = current.fontWeight() >= QFont::DemiBold;
    style_->setCurrentIndex(bold ? (current.fontItalic() ? BoldItalic : Bold)
                                 : (current.fontItalic() ? Italic : Regular));
    size_ = new QComboBox(this);
    size_->setObjectName("fontSize");
    size_->setEditable(true);
    // The validator limits what can be typed, but half-typed text still reaches the change
    // handler, which checks the range again.
    size_->setValidator(new QDoubleValidator(1, 1638, 1, size_));
    for (int points : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
        size_->addItem(QString::number(points));
    // fontPointSize() is 0 when the format sets no size, and the resolved font's size is shown
    // then. Edit text is used because the size need not be in the list, 13 for example.
    size_->setEditText(
        QString::number(current.fontPointSize() > 0 ? current.fontPointSize() : font.pointSizeF()));

    auto* fontRow = new QGridLayout;
    fontRow->addWidget(new QLabel("&Font:", this), 0, 0);
    fontRow->addWidget(new QLabel("Font st&yle:", this), 0, 1);
    fontRow->addWidget(new QLabel("&Size:", this), 0, 2);
    fontRow->addWidget(family_, 1, 0);
    fontRow->addWidget(style_, 1, 1);
    fontRow->addWidget(size_, 1, 2);
    fontRow->setColumnStretch(0, 3);
    fontRow->setColumnStretch(1, 2);
    fontRow->setColumnStretch(2, 1);
    // The mnemonics in the label texts reach the fields only through a buddy. Row 0 holds nothing
    // but the three labels added above, which is what makes the casts valid.
    static_cast<QLabel*>(fontRow->itemAtPosition(0, 0)->widget())->setBuddy(family_);
    static_cast<QLabel*>(fontRow->itemAtPosition(0, 1)->widget())->setBuddy(style_);
    static_cast<QLabel*>(fontRow->itemAtPosition(0, 2)->widget())->setBuddy(size_);

    auto* effects = new QGroupBox("Effects", this);
    underline_ = new QCheckBox("&Underline", effects);
    underline_->setObjectName("underline");
    underline_->setChecked(current.fontUnderline());
    strikeOut_ = new QCheckBox("Stri&keout", effects);
    strikeOut_->setObjectName("strikeOut");
    strikeOut_->setChecked(current.fontStrikeOut());
    colour_ = new QPushButton("&Color...", effects);
    colour_->setObjectName("colour");
    auto* effectsLayout = new QVBoxLayout(effects);
    effectsLayout->addWidget(underline_);
    effectsLayout->addWidget(strikeOut_);
    effectsLayout->addWidget(colour_);

    auto* position = new QGroupBox("Position", this);
    normal_ = new QRadioButton("&Normal", position);
    superscript_ = new QRadioButton("Su&perscript", position);
    superscript_->setObjectName("superscript");
    subscript_ = new QRadioButton("Su&bscript", position);
    subscript_->setObjectName("subscript");
    // Any alignment other than super- or subscript shows as Normal. It is not recorded as a
    // change, so a format with another alignment keeps it unless a position is picked.
    const auto vertical = current.verticalAlignment();
    (vertical == QTextCharFormat::AlignSuperScript     ? superscript_
         : vertical == QTextCharFormat::AlignSubScript ? subscript_
                                                       : normal_)
        ->setChecked(true);
    auto* positionLayout = new QVBoxLayout(position);
    positionLayout->addWidget(normal_);
    positionLayout->addWidget(superscript_);
    positionLayout->addWidget(subscript_);

    auto* previewBox = new QGroupBox("Preview", this);
    preview_ = new QLabel(previewBox);
    preview_->setObjectName("preview");
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setMinimumSize(300, 70);
    // A label does not paint its own background by default; without this the white set below would
    // not show.
    preview_->setAutoFillBackground(true);
    QPalette white = preview_->palette();
    white.setColor(QPalette::Window, Qt::white);
    preview_->setPalette(white);
    preview_->setFrameShape(QFrame::StyledPanel);
    auto* previewLayout = new QVBoxLayout(previewBox);
    previewLayout->addWidget(preview_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Both buttons only close the dialog with a result. Cancel does not empty changes_, so the
    // caller has to check the result before merging.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* middle = new QHBoxLayout;
    middle->addWidget(effects);
    middle->addWidget(position);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fontRow);
    layout->addLayout(middle);
    layout->addWidget(previewBox);
    layout->addWidget(buttons);

    showColour(textColour(current));
    // The program's grey dialog, moved and closed only: no minimise, maximise or sizing.
    winsys::applyDialogLook(this);
    winsys::setFixedDialogFrame(this, winsys::SystemMenuItem::Move | winsys::SystemMenuItem::Close);

    // Connected only now, so setting the initial values counts as no change.
    connect(family_, &QFontComboBox::currentFontChanged, this, [this](const QFont& f) {
        // Replaces the whole family list with the one chosen. The reference capture is enough
        // because change() runs the edit before it returns.
        change([&f](QTextCharFormat& c) { c.setFontFamilies({f.family()}); });
    });
    connect(style_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // One entry stands for weight and slant together, so both are written each time: going
        // from Bold Italic to Italic sets the weight to Normal and keeps italic on.
        change([index](QTextCharFormat& c) {
            c.setFontWeight(index == Bold || index == BoldItalic ? QFont::Bold : QFont::Normal);
            c.setFontItalic(index == Italic || index == BoldItalic);
        });
    });
    connect(size_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        bool ok = false;
        const double points = text.toDouble(&ok);
        // This runs on every keystroke: typing 12 applies 1 and then 12. Empty or out-of-range
        // text is ignored, so the last valid size stays in force.
        if (ok && points >= 1 && points <= 1638)
            change([points](QTextCharFormat& c) { c.setFontPointSize(points); });
    });
    connect(underline_, &QCheckBox::toggled, this,
            [this](bool on) { change([on](QTextCharFormat& c) { c.setFontUnderline(on); }); });
    connect(strikeOut_, &QCheckBox::toggled, this,
            [this](bool on) { change([on](QTextCharFormat& c) { c.setFontStrikeOut(on); }); });
    connect(colour_, &QPushButton::clicked, this, [this] {
        // The dialog opens on the colour shown now; cancelling it leaves both formats and the
        // swatch as they were.
        QColorDialog dialog(shown_.foreground().color(), this);
        dialog.setWindowTitle("Text Color");
        winsys::prepareColorDialog(dialog, false);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const QColor chosen = dialog.selectedColor();
        if (chosen.isValid()) {
            change([&chosen](QTextCharFormat& c) { c.setForeground(chosen); });
            showColour(chosen);
        }
    });
    const std::pair<QRadioButton*, QTextCharFormat::VerticalAlignment> positions[] = {
        {normal_, QTextCharFormat::AlignNormal},
        {superscript_, QTextCharFormat::AlignSuperScript},
        {subscript_, QTextCharFormat::AlignSubScript}};
    // Moving from Normal to Superscript fires toggled twice, off for one button and on for the
    // other, and only the one switched on may write. The alignment is copied into the handler
    // because the array ends with the constructor.
    for (const auto& [button, alignment] : positions)
        connect(button, &QRadioButton::toggled, this, [this, alignment = alignment](bool on) {
            if (on)
                change([alignment](QTextCharFormat& c) { c.setVerticalAlignment(alignment); });
        });
    // No handler has run yet, so the first preview has to be drawn here.
    updatePreview();
}

// Applies one edit to both formats, which keeps them in step. changes_ starts empty and gains a
// property when it is first touched. Switching underline on and off again leaves it there as an
// explicit off, which then clears underline across the selection.
void CharacterFormatDialog::change(const std::function<void(QTextCharFormat&)>& edit)
{
    edit(changes_);
    edit(shown_);
    updatePreview();
}

void CharacterFormatDialog::showColour(const QColor& colour)
{
    colour_->setIcon(swatch(colour));
    // Same size as the swatch pixmap; otherwise the button would use the style's icon size.
    colour_->setIconSize(QSize(28, 14));
}

void CharacterFormatDialog::updatePreview()
{
    QFont font = shown_.font();
    const QStringList families = shown_.fontFamilies().toStringList();
    if (!families.isEmpty())
        font.setFamilies(families);
    // With no size in the format the sample uses 12 points.
    const double points = shown_.fontPointSize() > 0 ? shown_.fontPointSize() : 12;
    const auto vertical = shown_.verticalAlignment();
    const bool shifted = vertical == QTextCharFormat::AlignSuperScript ||
        vertical == QTextCharFormat::AlignSubScript;
    // Super- and subscript are drawn at 0.66 of the size, and the result is capped at 48 to fit
    // the box: 20 points raised gives 13.2, plain 72 gives 48. This affects the sample only, not
    // the recorded size.
    font.setPointSizeF(std::min(points * (shifted ? 0.66 : 1.0), 48.0));
    preview_->setFont(font);
    // Starts from the label's present palette so the white background survives the new text
    // colour.
    QPalette palette = preview_->palette();
    palette.setColor(QPalette::WindowText, textColour(shown_));
    preview_->setPalette(palette);
    // The raised or lowered position is imitated by moving the whole sample to the top or bottom
    // of the label, as there is no normal text beside it.
    preview_->setAlignment(Qt::AlignHCenter |
                           (vertical == QTextCharFormat::AlignSuperScript     ? Qt::AlignTop
                                : vertical == QTextCharFormat::AlignSubScript ? Qt::AlignBottom
                                                                              : Qt::AlignVCenter));
    preview_->setText("AaBbYyZz");
}

}  // namespace richtext
