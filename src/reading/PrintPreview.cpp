// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading/PrintPreview.h"

#include "common/ShowHelp.h"
#include "dialogs/CenterWindow.h"
#include "dialogs/DialogLook.h"
#include "platform/richtext/TextControl.h"
#include "platform/winsys/DialogFrame.h"
#include "platform/winsys/Fonts.h"
#include "platform/winsys/Twips.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <functional>

namespace {

// The scroll bar's value is the one record of which pair of pages is shown: each picture asks
// leftPage or rightPage for its number whenever it paints. Keys and mouse both change that value,
// and its valueChanged signal runs showPosition, which rewrites the label and asks for repaints.
// The constructor changes the zoom of the caller's text control and done puts it back, so the
// control must outlive the dialog.
constexpr int kHelpContext = 3200;

// One page of the text area, drawn at its current zoom; blank when the page does
// not exist.
class PagePicture : public QWidget {
public:
    // The page comes as a function, not a number, so that a plain update() is enough to show
    // another page.
    PagePicture(const richtext::TextControl& text, std::function<int()> page, QWidget* parent)
        : QWidget(parent), text_(text), page_(std::move(page))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        const int page = page_();
        // Pages count from 1. With 5 pages the last pair is 5 and 6; since 6 is past the count,
        // the right picture stays white inside its border.
        if (page <= text_.pageCount())
            text_.renderPage(painter, page);
        painter.setPen(QColor(96, 96, 96));
        // A one-pixel outline falls one pixel beyond the rectangle's width and height, so without
        // the -1 the right and bottom edges would be cut off.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    const richtext::TextControl& text_;
    std::function<int()> page_;
};

}  // namespace

PrintPreview::PrintPreview(richtext::TextControl& text, QWidget* parent)
    : QDialog(parent), text_(text)
{
    setObjectName(QStringLiteral("frmPreview"));
    setWindowTitle(QStringLiteral("Print Preview"));
    applyDialogLook(this);
    SetHelpContext(this, kHelpContext);
    AddHelpKey(this);
    // The designed size is the inner area, which the pictures and the scroll bar fill.
    winsys::resizeTwips(this, 6855, 4575);
    // Neither a control menu nor minimise or maximise: only Move.
    winsys::setFixedDialogFrame(this);

    label1_ = winsys::placeControl(new QLabel(this), "Label1", {120, 240, 3000, 255});
    cancel_ = winsys::placeControl(new QPushButton(QStringLiteral("Close"), this), "Cancel",
                                   {5040, 120, 1452, 372});
    cancel_->setFont(winsys::designFont(QStringLiteral("Times New Roman"), 9.75, true));
    cancel_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    // The function reads vScroll1_, which is made further down. It runs only when the picture
    // paints, after the constructor has finished.
    picture1_ = new PagePicture(
        text_, [this] { return leftPage(); }, this);
    winsys::placeControl(picture1_, "Picture1", {120, 600, 3132, 3852});
    picture2_ = new PagePicture(
        text_, [this] { return rightPage(); }, this);
    winsys::placeControl(picture2_, "Picture2", {3360, 600, 3132, 3852});

    vScroll1_ = new QScrollBar(Qt::Vertical, this);
    vScroll1_->setObjectName(QStringLiteral("VScroll1"));
    // Measured from the dialog's own size, so this has to follow resizeTwips.
    vScroll1_->setGeometry(width() - winsys::twipsToPixelsX(252), 0, winsys::twipsToPixelsX(252),
                           height());
    const int pages = text_.pageCount();
    // One position for each pair, the last perhaps half filled: 4 pages give 3 / 2 = 1 (positions
    // 0 and 1), 5 pages give 4 / 2 = 2. Two pages or fewer leave nothing to scroll.
    vScroll1_->setRange(0, pages > 2 ? (pages - 1) / 2 : 0);
    vScroll1_->setSingleStep(1);
    vScroll1_->setPageStep(1);
    connect(vScroll1_, &QScrollBar::valueChanged, this, &PrintPreview::showPosition);
    // The keys page through the pairs wherever the focus is, as the scroll bar does.
    installEventFilter(this);
    // A key press goes first to the widget with the focus, so watching the dialog alone would miss
    // those the button receives.
    cancel_->installEventFilter(this);

    // The whole page fits the picture: the smaller of the two zooms.
    savedZoom_ = text_.zoomPercent();
    // The cast drops the fraction so that the page never outgrows the picture: 250 for a page of
    // 1056 gives 23, not 24. Both pictures have the same size, so measuring the first serves for
    // both.
    const int byHeight = static_cast<int>(winsys::height(picture1_) * 100 / text_.pageHeight());
    const int byWidth = static_cast<int>(winsys::width(picture1_) * 100 / text_.pageWidth());
    text_.setZoomPercent(std::min(byHeight, byWidth));

    CenterWindow(this, nullptr);
    // The scroll bar starts at 0 without a valueChanged signal, so the first label text has to be
    // set by hand.
    showPosition();
}

PrintPreview::~PrintPreview() = default;

int PrintPreview::leftPage() const
{
    return vScroll1_->value() * 2 + 1;
}

int PrintPreview::rightPage() const
{
    return vScroll1_->value() * 2 + 2;
}

void PrintPreview::showPosition()
{
    label1_->setText(QStringLiteral("Pages %1 -%2")
                         .arg(QLatin1Char(' ') + QString::number(leftPage()),
                              QLatin1Char(' ') + QString::number(rightPage())));
    picture1_->update();
    picture2_->update();
}

bool PrintPreview::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Arrows on the numeric keypad carry KeypadModifier and still count. With Shift, Ctrl or Alt
    // held, the key goes on to its usual handling.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_PageDown:
    case Qt::Key_Down:
    case Qt::Key_Right:
        // The slider keeps the value within its range, so at the last pair nothing changes and no
        // signal comes, yet the key is still used up.
        vScroll1_->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_Up:
    case Qt::Key_Left:
        vScroll1_->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return true;
    case Qt::Key_Home:
        vScroll1_->triggerAction(QAbstractSlider::SliderToMinimum);
        return true;
    case Qt::Key_End:
        vScroll1_->triggerAction(QAbstractSlider::SliderToMaximum);
        return true;
    default:
        return false;
    }
}

void PrintPreview::done(int result)
{
    // Accept and reject both end in done, so the button and Esc pass through here. The zoom is
    // restored first, before the base class announces that the dialog has finished.
    text_.setZoomPercent(savedZoom_);
    QDialog::done(result);
}
