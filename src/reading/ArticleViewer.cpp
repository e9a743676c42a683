// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading/ArticleViewer.h"

#include "common/FormButtons.h"
#include "common/FormWindow.h"
#include "common/MenuItems.h"
#include "common/ProgramIcons.h"
#include "common/ProgramSounds.h"
#include "common/ShowHelp.h"
#include "common/WindowPlacementMemory.h"
#include "dialogs/ArticleLines.h"
#include "dialogs/DialogLook.h"
#include "dialogs/FileDialog.h"
#include "dialogs/MessageBox.h"
#include "dialogs/qlfdlgd.h"
#include "hostlink/Catalogue.h"
#include "platform/richtext/TextControl.h"
#include "platform/winsys/Accessibility.h"
#include "platform/winsys/Fonts.h"
#include "platform/winsys/Printer.h"
#include "platform/winsys/Twips.h"
#include "reading/ArticleRetrieval.h"
#include "reading/PrintPreview.h"
#include "reading/ReadingWindows.h"
#include "state/ProgramState.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>

namespace {

// Shows one article in a window with a header, a read-only text area, an attachment notice and
// four buttons. The constructor builds the controls, load restores the placement that closeEvent
// saved under this same name, and layoutControls places everything again on each resize. Prev and
// Next meet in step, which moves the shared ArticleList.CurrentEntry and has ViewArticle fill the
// labels and text through this class's accessors. ViewArticle leaves its outcome in ViewOk and the
// record in ViewRecord, which the layout and the download then use.
constexpr char kPlacementName[] = "Article";
constexpr int kHelpContext = 3000;
// The text is as wide as the window less these twips, the frame included.
constexpr float kTextSideMargins = 360;
// Of the frame's client area, the first size takes this share of the height.
constexpr double kFirstHeightShare = 0.75;

// Bold marks a caption, set right against its value; a value is not bold and starts at the left.
QLabel* addLabel(QWidget* parent, const char* name, const QString& caption, bool bold,
                 const winsys::TwipsRect& rect)
{
    // A value wider than the header ends in an ellipsis, inside the panel.
    auto* label = winsys::placeControl(new ElidingLabel(caption, parent), name, rect);
    label->setFont(winsys::designFont(QStringLiteral("Times New Roman"), 9.75, bold));
    label->setAlignment((bold ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    // Author and topic are shown character for character; otherwise QLabel could take something
    // like "<b>" in them as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The place given here is provisional: layoutControls sets all four buttons again from the
// window's size.
QPushButton* addButton(QWidget* parent, const char* name, const QString& caption, float left,
                       float width)
{
    return winsys::placeControl(new QPushButton(caption, parent), name, {left, 3840, width, 375});
}

}  // namespace

ArticleViewer::ArticleViewer(ReadingWindows& windows, QWidget* parent)
    : QWidget(parent), windows_(windows)
{
    setObjectName(QStringLiteral("frmArticle"));
    setWindowTitle(QStringLiteral("Article"));
    setWindowIcon(ProgramIcon());
    applyDialogLook(this);
    SetHelpContext(this, kHelpContext);

    buildHeader();
    textControl1_ = new richtext::TextControl(this);
    textControl1_->setAccessibleName(QStringLiteral("Article text"));
    textControl1_->setDefaultFont(winsys::designFont(QStringLiteral("Arial"), 12));
    textControl1_->setPageSetup(richtext::PageSetup{12000, 15000, 1440, 1440, 1440, 1440});
    textControl1_->setEditMode(richtext::EditReadOnly);
    winsys::placeControl(textControl1_, "TextControl1", {120, 1440, 6615, 2295});

    lblFile_ = winsys::placeControl(new QLabel(this), "lblFile", {120, 3480, 6615, 255});
    lblFile_->setFont(winsys::designFont(QStringLiteral("Times New Roman"), 10.5, true));
    lblFile_->setTextFormat(Qt::PlainText);

    // Needs the text control made above, because the tab order set in buildButtons ends with it.
    buildButtons();
    buildMenu();
    // Sizing comes after all controls exist, since a resize event leads to layoutControls, which
    // uses them without checking for null.
    SetDesignSize(this, kDesignWidth, kDesignHeight);
    SetDesignMinimumSize(this, 5655, 4000);
}

ArticleViewer::~ArticleViewer() = default;

void ArticleViewer::buildHeader()
{
    panHeader_ = winsys::placeControl(new QFrame(this), "panHeader", {120, 120, 6615, 1215});
    panHeader_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    const char* captions[] = {"Date:", "Time:", "Posted By:", "Topic:"};
    QLabel* captionLabels[4];
    for (int i = 0; i < 4; ++i) {
        const QByteArray name = "Label" + QByteArray::number(i + 1);
        // Rows are 240 twips apart, so the fourth caption stands at 120 + 720 = 840, level with
        // lblTopic. Moving a row means changing the matching value below too.
        captionLabels[i] = addLabel(panHeader_, name.constData(), QString::fromLatin1(captions[i]),
                                    true, {120, 120 + 240.0f * i, 1215, 255});
    }
    lblDate_ = addLabel(panHeader_, "lblDate", {}, false, {1440, 120, 1935, 255});
    lblTime_ = addLabel(panHeader_, "lblTime", {}, false, {1440, 360, 1935, 255});
    lblFrom_ = addLabel(panHeader_, "lblFrom", {}, false, {1440, 600, 5055, 255});
    lblTopic_ = addLabel(panHeader_, "lblTopic", {}, false, {1440, 840, 5055, 255});
    // Same order as the captions array; each pair is joined by its index, so a swap would give a
    // value the wrong caption.
    QLabel* const values[] = {lblDate_, lblTime_, lblFrom_, lblTopic_};
    for (int i = 0; i < 4; ++i)
        winsys::labelFor(captionLabels[i], values[i]);
}

void ArticleViewer::buildButtons()
{
    cmdPrev_ = addButton(this, "cmdPrev", QStringLiteral("<<  &Prev."), 120, 1215);
    cmdNext_ = addButton(this, "cmdNext", QStringLiteral("&Next  >>"), 1440, 1215);
    cmdFile_ = addButton(this, "cmdFile", QStringLiteral("D&ownload"), 2760, 1335);
    cmdDone_ = addButton(this, "cmdDone", QStringLiteral("&Done"), 5520, 1215);
    connect(cmdPrev_, &QPushButton::clicked, this, &ArticleViewer::showPrevious);
    connect(cmdNext_, &QPushButton::clicked, this, &ArticleViewer::showNext);
    connect(cmdFile_, &QPushButton::clicked, this, &ArticleViewer::downloadAttachment);
    connect(cmdDone_, &QPushButton::clicked, this, &ArticleViewer::closeViewer);
    SetFormButtons(this, cmdNext_, cmdDone_);
    // The chain runs Download, Next, Prev, Done, text, which differs from the order on screen.
    setTabOrder(cmdFile_, cmdNext_);
    setTabOrder(cmdNext_, cmdPrev_);
    setTabOrder(cmdPrev_, cmdDone_);
    setTabOrder(cmdDone_, textControl1_);
}

void ArticleViewer::buildMenu()
{
    fileMenu_ = new QMenu(QStringLiteral("&File"), this);
    fileMenu_->setObjectName(QStringLiteral("mnuFile"));
    connect(AddMenuItem(fileMenu_, "mnuPreview", QStringLiteral("Print Pre&view...")),
            &QAction::triggered, this, &ArticleViewer::showPrintPreview);
    connect(AddMenuItem(fileMenu_, "mnuPrint", QStringLiteral("&Print Article"),
                        QKeySequence(Qt::CTRL | Qt::Key_P)),
            &QAction::triggered, this, &ArticleViewer::printArticle);
    AddMenuSeparator(fileMenu_, "mnuDash");
    connect(AddMenuItem(fileMenu_, "mnuAbout", QStringLiteral("&About...")), &QAction::triggered,
            this, [this] { windows_.showAboutBox(); });
    connect(AddMenuItem(fileMenu_, "mnuExit", QStringLiteral("E&xit Quillpost"),
                        QKeySequence(Qt::CTRL | Qt::Key_X)),
            &QAction::triggered, this, [this] { windows_.exitProgram(); });
}

QList<QMenu*> ArticleViewer::menus() const
{
    // The menu remains a child of this viewer, which deletes it; the receiver of the list must
    // not.
    return {fileMenu_};
}

void ArticleViewer::load()
{
    // The designed size shows a third of the page's width: a first run opens the
    // viewer showing all of it, the text control's margins around the page.
    const int margins = winsys::twipsToPixelsX(kTextSideMargins - kDesignFrameWidth);
    ResizeForFirstRun(this, textControl1_->wholePageWidth() + margins, kFirstHeightShare);
    RestoreWindowPlacement(this, QString::fromLatin1(kPlacementName));
}

void ArticleViewer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void ArticleViewer::layoutControls()
{
    // A minimised window has no useful size, and the subtractions below could turn widths
    // negative.
    if (OuterWindow(this)->isMinimized())
        return;
    const float w = DesignWidth(this);
    const float h = DesignHeight(this);
    winsys::setWidth(panHeader_, w - 360);
    // The values start at 1440 inside a panel of width w - 360, so this width leaves 120 twips
    // free at the panel's right edge.
    for (QLabel* value : {lblTopic_, lblFrom_, lblTime_, lblDate_})
        winsys::setWidth(value, w - 1920);
    winsys::setWidth(lblFile_, w - 360);
    winsys::setTop(lblFile_, h - 1260);
    // The same test as in ViewArticle, so the space for the notice and its text agree.
    const bool attached = !ViewRecord.AttachedFile.startsBlank();
    // The text starts at 1440. With a notice it ends at h - 1305, 45 twips above the notice;
    // without one it ends at h - 1005, 105 above the buttons. For h = 4000 the heights are 1255
    // and 1555.
    winsys::resizeTwips(textControl1_, w - kTextSideMargins, h - (attached ? 2745 : 2445));
    winsys::setTwipsRect(cmdPrev_, {120, h - 900, 1215, 375});
    winsys::setTwipsRect(cmdNext_, {1440, h - 900, 1215, 375});
    winsys::setTwipsRect(cmdFile_, {2760, h - 900, 1335, 375});
    // Done follows the right side: its edge at w - 240 lines up with the panel's, while the other
    // three buttons keep their distance from the left.
    winsys::setTwipsRect(cmdDone_, {w - 1455, h - 900, 1215, 375});
    textControl1_->redraw();
}

void ArticleViewer::showPrevious()
{
    step(-1);
}

void ArticleViewer::showNext()
{
    step(+1);
}

void ArticleViewer::step(int direction)
{
    // Entries count from 1. With five entries and the fifth shown, Next gives 6, so it beeps and
    // leaves the entry and the window as they were.
    const int target = ArticleList.CurrentEntry + direction;
    if (target < 1 || target > ArticleList.count()) {
        Beep();
        return;
    }
    ArticleList.CurrentEntry = target;
    // Taken out as a value before the call, so the signal below names the article visited even if
    // the entries have changed by then.
    const std::int16_t number = ArticleList.entry(target).Number;
    // A failure's message box runs events: the list may be read afresh meanwhile.
    ViewArticle(*this, number);
    if (!ViewOk)
        closeViewer();
    // The marker goes whether or not the article loaded.
    emit articleVisited(number);
}

void ArticleViewer::downloadAttachment()
{
    // The request is program-wide, so it is reset to keep settings of an earlier file dialog out
    // of this one.
    FileDialogRequest = FileDialogRequestRecord{};
    FileDialogRequest.DialogTitle = QStringLiteral("Download As");
    fdlgdnld dialog(this);
    RunFileDialog(dialog, QString());
    // The dialog's outcome comes back through program-wide variables, DialogCancelled and
    // FileDialogRequest.FileName, so both are read before another dialog can run.
    if (DialogCancelled)
        return;
    // Uses the number of the shown record and not the list's current entry, which may have changed
    // since.
    if (!hostlink::downloadAttachment(ViewRecord.Number, FileDialogRequest.FileName)) {
        ShowMessageBox(QStringLiteral("Error in download!"), msgbox::IconExclamation,
                       QStringLiteral("Downloading"));
        closeViewer();
    }
}

void ArticleViewer::printArticle()
{
    const int last = textControl1_->pageCount();
    // Declared before the painter, so the printer it holds is destroyed after the painter that
    // draws on it.
    winsys::DefaultPrinter destination;
    QPrinter& printer = destination.printer();
    textControl1_->setUpPrinter(printer);
    QPainter painter;
    if (!painter.begin(&printer)) {
        ShowMessageBox(QStringLiteral("The printer cannot print this article!"),
                       msgbox::IconExclamation, QStringLiteral("Print Article"));
        return;
    }
    for (int page = 1; page <= last; ++page) {
        // An opened printer already stands on its first page, so three pages need two page breaks;
        // a break before page 1 would print a blank sheet.
        if (page > 1)
            printer.newPage();
        textControl1_->printPage(painter, printer, page);
    }
    // Ending the painter completes the output, so the message about a PDF comes only once the file
    // is finished.
    painter.end();
    if (destination.printsToPdf())
        ShowMessageBox(destination.destinationMessage(), msgbox::IconInformation,
                       QStringLiteral("Print Article"));
}

void ArticleViewer::showPrintPreview()
{
    PrintPreview preview(*textControl1_, this);
    // Runs until the preview is closed, so the local object and the text control it draws from
    // last long enough.
    preview.exec();
}

void ArticleViewer::closeViewer()
{
    // Closes the window around the viewer, not just the widget inside it.
    OuterWindow(this)->close();
}

void ArticleViewer::closeEvent(QCloseEvent* event)
{
    // Saved while the window is still open and has its position and size.
    SaveWindowPlacement(this, QString::fromLatin1(kPlacementName), true);
    QWidget::closeEvent(event);
}
