// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/ParagraphFramesDialog.h"

#include "common/ShowHelp.h"
#include "dialogs/CenterWindow.h"
#include "dialogs/DialogLook.h"
#include "platform/richtext/DocumentFormat.h"
#include "platform/richtext/TextControl.h"
#include "platform/winsys/DialogFrame.h"
#include "platform/winsys/Twips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

#include <cmath>

namespace {

// Shows the frame settings of a text control and hands the edited ones back. showFrames() reads
// the style bits into check boxes and the two measurements, kept by the control in twips, into
// combo boxes as points. OK runs apply(), which builds a new style from the boxes, converts the
// points back to twips and closes the dialog. Cancel closes it without touching the control. An
// empty combo box stands for a measurement that is not to be changed.
constexpr int kTwipsPerPoint = 20;
constexpr int kHelpContext = 4400;

// Links a check box to the style value it contributes when checked and the one it contributes when
// not.
struct Side {
    QCheckBox* box;
    int set;
    int clear;
};

QString pointsText(double points)
{
    return QString::number(points) + QStringLiteral(" pt");
}

// Offers whole points, but shows the current value exactly: 20 twips reads 1 pt and 30 twips reads
// 1.5 pt, though the latter is no entry of the list. A value of -1 leaves the text empty, which
// apply() takes as no change.
void fillPoints(QComboBox* combo, int from, int to, int twips)
{
    for (int points = from; points <= to; ++points)
        combo->addItem(pointsText(points));
    // The first entry added may have become current. The selection is dropped before the text is
    // set, because changing the index also replaces the edit text.
    combo->setCurrentIndex(-1);
    combo->setEditText(twips == -1 ? QString() : pointsText(twips / double(kTwipsPerPoint)));
}

// The number a text starts with (blanks skipped, a sign and a decimal fraction
// allowed); 0 when it starts with none.
double leadingNumber(const QString& text)
{
    // Finds the longest numeric start and converts just that part: 1.5 pt gives 1.5, and 2.5.1
    // stops at the second point and gives 2.5. A lone sign or point has no digit and gives 0.
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    qsizetype end = i;
    if (end < text.size() && (text[end] == u'+' || text[end] == u'-'))
        ++end;
    bool digits = false;
    bool point = false;
    for (; end < text.size(); ++end) {
        // isDigit() also accepts digits of other scripts; the limit of 128 keeps to ASCII.
        if (text[end].isDigit() && text[end].unicode() < 128)
            digits = true;
        else if (text[end] == u'.' && !point)
            point = true;
        else
            break;
    }
    return digits ? text.mid(i, end - i).toDouble() : 0;
}

}  // namespace

// Keeps a reference to the control, which therefore has to outlive the dialog. The boxes must
// exist before showFrames() fills them, so build() comes first.
ParagraphFramesDialog::ParagraphFramesDialog(richtext::TextControl& control, QWidget* parent)
    : QDialog(parent), control_(control)
{
    setObjectName(QStringLiteral("frmFramesDlg"));
    setWindowTitle(QStringLiteral("Paragraph Frames"));
    applyDialogLook(this);
    AddHelpKey(this);
    SetHelpContext(this, kHelpContext);
    build();
    setFixedSize(winsys::twipsToPixelsX(4245), winsys::twipsToPixelsY(2460));
    winsys::setFixedDialogFrame(this, winsys::SystemMenuItem::Move | winsys::SystemMenuItem::Close);
    CenterWindow(this, nullptr);
    showFrames();
}

void ParagraphFramesDialog::build()
{
    frame1_ = winsys::placeControl(new QGroupBox(QStringLiteral("Parts:"), this), "Frame1",
                                   {120, 60, 1815, 2280});
    const auto sideBox = [this](const char* name, const char* caption, float top) {
        return winsys::placeControl(new QCheckBox(QString::fromLatin1(caption), frame1_), name,
                                    {150, top, 1545, 285});
    };
    chkLeft_ = sideBox("chkLeft", "&Left", 300);
    chkRight_ = sideBox("chkRight", "&Right", 660);
    chkTop_ = sideBox("chkTop", "&Top", 1020);
    chkBottom_ = sideBox("chkBottom", "&Bottom", 1380);
    chkTabLines_ = sideBox("chkTabLines", "T&ab Lines", 1740);

    frame2_ = winsys::placeControl(new QGroupBox(QStringLiteral("Style:"), this), "Frame2",
                                   {2040, 60, 2085, 900});
    chkConnectedFrames_ =
        winsys::placeControl(new QCheckBox(QStringLiteral("&Connected Frames"), frame2_),
                             "chkConnectedFrames", {150, 270, 1845, 285});
    chkDoubleLines_ = winsys::placeControl(new QCheckBox(QStringLiteral("&Double Lines"), frame2_),
                                           "chkDoubleLines", {150, 570, 1845, 285});

    label2_ = winsys::placeControl(new QLabel(QStringLiteral("Line &Width:"), this), "Label2",
                                   {2040, 1095, 1095, 255});
    cboLineWidth_ =
        winsys::placeControl(new QComboBox(this), "cboLineWidth", {3150, 1050, 975, 330});
    label3_ = winsys::placeControl(new QLabel(QStringLiteral("Text D&istance:"), this), "Label3",
                                   {2040, 1500, 1095, 255});
    cboTextDistance_ =
        winsys::placeControl(new QComboBox(this), "cboTextDistance", {3150, 1455, 975, 330});
    for (QComboBox* combo : {cboLineWidth_, cboTextDistance_}) {
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        // A number is typed whole: completing it to an entry took the first Enter,
        // which belongs to the default button.
        combo->setCompleter(nullptr);
    }
    label2_->setBuddy(cboLineWidth_);
    label3_->setBuddy(cboTextDistance_);
    // A caption wider than its designed room (another font) moves both combo boxes
    // right by the same amount, keeping a gap and their right edges.
    constexpr int kGap = 6;
    // Uses the width each caption needs in the current font, not the width it was placed with.
    const int captionsRight = std::max(label2_->x() + label2_->sizeHint().width(),
                                       label3_->x() + label3_->sizeHint().width());
    for (QComboBox* combo : {cboLineWidth_, cboTextDistance_}) {
        // Both combo boxes start at the same left position, so if the first has room, the second
        // has it too.
        if (combo->x() >= captionsRight + kGap)
            break;
        // QRect::right() is the last pixel inside, hence the +1 in the new width. With captions
        // ending at 220 and a right edge of 274, the box moves to 226 and becomes 49 wide, which
        // ends at 274 again.
        const int right = combo->geometry().right();
        combo->setGeometry(captionsRight + kGap, combo->y(), right - captionsRight - kGap + 1,
                           combo->height());
    }
    // The labels grow only after the combo boxes have made room for them.
    for (QLabel* caption : {label2_, label3_})
        caption->resize(std::max(caption->width(), caption->sizeHint().width()), caption->height());

    cmdOK_ = winsys::placeControl(new QPushButton(QStringLiteral("OK"), this), "cmdOK",
                                  {2040, 1920, 990, 420});
    cmdCancel_ = winsys::placeControl(new QPushButton(QStringLiteral("Cancel"), this), "cmdCancel",
                                      {3135, 1920, 990, 420});
    cmdOK_->setDefault(true);
    connect(cmdOK_, &QPushButton::clicked, this, &ParagraphFramesDialog::apply);
    connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// Reads the state once, when the dialog is constructed; later changes in the control don't appear
// here.
void ParagraphFramesDialog::showFrames()
{
    const int style = control_.frameStyle();
    const std::pair<QCheckBox*, int> boxes[] = {
        {chkLeft_, richtext::FrameLeft},
        {chkRight_, richtext::FrameRight},
        {chkTop_, richtext::FrameTop},
        {chkBottom_, richtext::FrameBottom},
        {chkTabLines_, richtext::FrameTabLines},
        {chkConnectedFrames_, richtext::FrameConnected},
        {chkDoubleLines_, richtext::FrameDouble},
    };
    for (const auto& [box, bit] : boxes)
        box->setChecked((style & bit) != 0);
    // A line is at least 1 point wide, while the distance to the text may be 0. apply() uses the
    // same limits.
    fillPoints(cboLineWidth_, 1, 12, control_.frameLineWidth());
    fillPoints(cboTextDistance_, 0, 12, control_.frameTextDistance());
}

int ParagraphFramesDialog::frameStyleOfBoxes() const
{
    using namespace richtext;
    // An unchecked side adds its own "no" value, so its removal is stated and not just left out.
    // Connected frames have no such counterpart and add 0.
    const Side sides[] = {
        {chkLeft_, FrameLeft, FrameNoLeft},
        {chkRight_, FrameRight, FrameNoRight},
        {chkTop_, FrameTop, FrameNoTop},
        {chkBottom_, FrameBottom, FrameNoBottom},
        {chkTabLines_, FrameTabLines, FrameNoTabLines},
        {chkDoubleLines_, FrameDouble, FrameSingle},
        {chkConnectedFrames_, FrameConnected, 0},
    };
    int style = 0;
    for (const Side& side : sides)
        style += side.box->isChecked() ? side.set : side.clear;
    return style;
}

// Rounds halves away from zero, then limits: with 1 to 12, 2.5 gives 3, 20 gives 12 and a text
// without a number gives 1. The limits are tested on the double, so a huge entry never reaches the
// conversion to int.
int ParagraphFramesDialog::pointsOf(const QString& text, int minimum, int maximum)
{
    const double rounded = std::round(leadingNumber(text));
    if (rounded < minimum)
        return minimum;
    if (rounded > maximum)
        return maximum;
    return static_cast<int>(rounded);
}

// Sets the style in any case, but a measurement only if its box has text. A width of 1.6 pt rounds
// to 2 points and is handed over as 40 twips.
void ParagraphFramesDialog::apply()
{
    control_.setFrameStyle(frameStyleOfBoxes());
    if (const QString width = cboLineWidth_->currentText(); !width.isEmpty())
        control_.setFrameLineWidth(pointsOf(width, 1, 12) * kTwipsPerPoint);
    if (const QString distance = cboTextDistance_->currentText(); !distance.isEmpty())
        control_.setFrameTextDistance(pointsOf(distance, 0, 12) * kTwipsPerPoint);
    accept();
}
