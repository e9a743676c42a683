// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/AboutBox.h"

#include "common/ProgramIcons.h"
#include "common/ShowHelp.h"
#include "dialogs/CenterWindow.h"
#include "dialogs/DialogLook.h"
#include "platform/winsys/DialogFrame.h"
#include "platform/winsys/DrawnIcon.h"
#include "platform/winsys/Fonts.h"
#include "platform/winsys/Twips.h"
#include "state/ProgramState.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

// The constructor builds the whole window: a sunken frame with two pictures and four lines of
// text, and below it the button that closes the window. The left picture is painted by code here,
// the right one is the program's icon. Nothing changes after that, so the class keeps only a
// pointer to the button.
constexpr int kHelpContext = 1100;

// A pinned notice board, the picture at the frame's left.
void paintBoard(QPainter& painter)
{
    // The coordinates are for the 32 by 32 picture asked of drawIcon: the board spans 2 to 30
    // across and 5 to 27 down, which leaves room for its outline.
    painter.setPen(QPen(QColor(90, 56, 24), 1.2));
    painter.setBrush(QColor(196, 146, 86));
    painter.drawRoundedRect(QRectF(2, 5, 28, 22), 2, 2);
    painter.setPen(QPen(QColor(80, 80, 80), 0.6));
    const QColor sheets[] = {QColor(255, 255, 240), QColor(230, 242, 255), QColor(255, 236, 236)};
    const QRectF notes[] = {QRectF(5, 8, 10, 8), QRectF(17, 9, 10, 12), QRectF(6, 18, 9, 6)};
    // Both arrays are read by the same index, so a further note needs an entry in each and a
    // higher bound here.
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(sheets[i]);
        painter.drawRect(notes[i]);
        painter.setBrush(QColor(200, 30, 30));
        // The pin is drawn after its sheet so that it lies on top, centred one unit below the
        // upper edge: the first note, at 5, 8 and 10 wide, gets its pin at 10, 9.
        painter.drawEllipse(QPointF(notes[i].center().x(), notes[i].top() + 1), 1.1, 1.1);
    }
}

QLabel* addLine(QWidget* frame, const char* name, const QString& text,
                const winsys::TwipsRect& rect)
{
    auto* label = winsys::placeControl(new QLabel(text, frame), name, rect);
    // Left to itself, a QLabel guesses whether its text is rich text; this shows it as written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* addPicture(QWidget* frame, const char* name, const QPixmap& picture, float left)
{
    auto* label = new QLabel(frame);
    label->setObjectName(QString::fromLatin1(name));
    label->setPixmap(picture);
    winsys::moveTwips(label, left, 360);
    // The position is in twips but the size in pixels, matching the 32-pixel pictures, which a
    // label would not scale to fit.
    label->setFixedSize(32, 32);
    return label;
}

}  // namespace

AboutBox::AboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    applyDialogLook(this);
    setFont(winsys::designFont(QStringLiteral("MS Sans Serif"), 8.25));
    SetHelpContext(this, kHelpContext);
    AddHelpKey(this);
    // The designed size is the inner area: the OK button's bottom edge needs it all.
    winsys::resizeTwips(this, 4215, 2490);
    // Neither a control menu nor minimise or maximise: only Move.
    winsys::setFixedDialogFrame(this);

    auto* frame = winsys::placeControl(new QFrame(this), "Frame3D1", {120, 120, 3975, 1575});
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    addPicture(frame, "Image2", winsys::drawIcon(32, 32, paintBoard), 240);
    addPicture(frame, "imgFrame1", ProgramIcon().pixmap(32, 32), 3240);
    const QString version = QString::fromLatin1(kProgramVersion);
    addLine(frame, "Label2", QStringLiteral("Quillpost ") + version, {960, 360, 2175, 255});
    addLine(frame, "Label3", QStringLiteral("Articles for your board"), {960, 600, 2175, 255});
    addLine(frame, "Label4", QStringLiteral("Read, print and write"), {960, 840, 2055, 255});
    addLine(frame, "Label7", QStringLiteral("Questions about the board? Ask your sysop."),
            {120, 1200, 3735, 255});

    command1_ = winsys::placeControl(new QPushButton(QStringLiteral("&OK"), this), "Command1",
                                     {1440, 1920, 1455, 375});
    command1_->setDefault(true);
    // Accept, like the reject that Esc brings, ends in QDialog::done, which honours the
    // WA_DeleteOnClose set by MdiMain::showAboutBox: either way of closing deletes the box.
    connect(command1_, &QPushButton::clicked, this, &QDialog::accept);

    CenterWindow(this, nullptr);
    setWindowTitle(QStringLiteral("About Quillpost (v") + version + QLatin1Char(')'));
}

AboutBox::~AboutBox() = default;
