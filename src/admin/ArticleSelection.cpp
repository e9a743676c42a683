// SPDX-License-Identifier: GPL-3.0-or-later
#include "admin/ArticleSelection.h"

#include "common/ShowHelp.h"
#include "dialogs/ArticleLines.h"
#include "dialogs/CenterWindow.h"
#include "dialogs/DialogLook.h"
#include "dialogs/ListCurrentRow.h"
#include "dialogs/MessageBox.h"
#include "hostlink/Catalogue.h"
#include "hostlink/CommandText.h"
#include "hostlink/HostEvents.h"
#include "platform/hostcli/CallBack.h"
#include "platform/hostcli/HostLibrary.h"
#include "platform/winsys/DialogFrame.h"
#include "platform/winsys/Twips.h"
#include "state/ProgramState.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace {

// Reads the mode afresh at each call and keeps no copy, so a change of DelModMode while the window
// is open alters what act() does, but not the label and button texts already set.
bool deleting()
{
    return DelModMode == DelModDelete;
}

QString title()
{
    return deleting() ? QStringLiteral("Delete Article") : QStringLiteral("Modify Article");
}

}  // namespace

ArticleSelection::ArticleSelection(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmDelModList"));
    // Closing the window also deletes it, so it must be created with new, and pointers to it are
    // stale afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    applyDialogLook(this);
    AddHelpKey(this);
    SetHelpContext(this, kHelpContext);

    // Rectangles are left, top, width and height in twips, relative to the parent. They add up to
    // the fixed size below: the right column ends at 3720 + 1215 = 4935, and a margin of 120 gives
    // 5055. The list likewise fills the panel: 120 + 3255 + 120 = 3495.
    panel3D1_ = winsys::placeControl(new QFrame(this), "Panel3D1", {120, 120, 3495, 1935});
    panel3D1_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lstTopic_ =
        winsys::placeControl(new QListWidget(panel3D1_), "lstTopic", {120, 120, 3255, 1695});
    // Topics come padded to their 40 characters; the blanks need no scrolling, and a
    // topic wider than the list ends in an ellipsis. The topic column follows the
    // widest article number.
    lstTopic_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const QFontMetricsF numbers(lstTopic_->font());
    // Five digits are enough for the largest article number, 32767. The leading blank matches the
    // one that onHostEvent() puts before each number.
    lstTopic_->setItemDelegate(new ArticleLineDelegate(
        numbers.horizontalAdvance(QStringLiteral(" 00000  ")), 0, lstTopic_));
    KeepCurrentRowSelected(lstTopic_);
    lblDelMod_ = winsys::placeControl(new QLabel(this), "lblDelMod", {3720, 120, 1215, 975});
    lblDelMod_->setWordWrap(true);
    lblDelMod_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    cmdDelMod_ = winsys::placeControl(new QPushButton(this), "cmdDelMod", {3720, 1200, 1215, 375});
    cmdCancel_ = winsys::placeControl(new QPushButton(QStringLiteral("&Cancel"), this), "cmdCancel",
                                      {3720, 1680, 1215, 375});
    cmdDelMod_->setDefault(true);
    // Tab goes from the list to Cancel first and only then to cmdDelMod, although cmdDelMod stands
    // above it and is the default button.
    setTabOrder(lstTopic_, cmdCancel_);
    setTabOrder(cmdCancel_, cmdDelMod_);
    setFixedSize(winsys::twipsToPixelsX(5055), winsys::twipsToPixelsY(2175));
    winsys::setFixedDialogFrame(this, winsys::SystemMenuItem::Move | winsys::SystemMenuItem::Close);

    callBack1_ = new hostcli::CallBack(this);
    callBack1_->setObjectName(QStringLiteral("CallBack1"));
    connect(callBack1_, &hostcli::CallBack::hostEvent, this,
            [this](const QString& status, int) { onHostEvent(status); });
    connect(cmdDelMod_, &QPushButton::clicked, this, &ArticleSelection::act);
    connect(lstTopic_, &QListWidget::itemDoubleClicked, this, &ArticleSelection::act);
    connect(cmdCancel_, &QPushButton::clicked, this, &QWidget::close);

    CenterWindow(this, nullptr);
    setWindowTitle(title());
    lblDelMod_->setText(deleting() ? QStringLiteral("Select the article you wish to delete.")
                                   : QStringLiteral("Select the article you wish to modify."));
    cmdDelMod_->setText(deleting() ? QStringLiteral("&Delete") : QStringLiteral("&Modify"));
    lstTopic_->setFocus();
    // Stays last: the signal is connected and the list exists by now, so the first row already
    // finds its handler.
    hostlink::startDelModList(callBack1_->identity());
}

ArticleSelection::~ArticleSelection() = default;

void ArticleSelection::onHostEvent(const QString& status)
{
    if (status == hostlink::event::kDynapakReceived) {
        // The event itself does not say which listing it belongs to, so the dynapak's name is
        // checked first. Without this, an entry meant for another list could be added here.
        if (!hostlink::reply::isDelModListEvent(hostcli::hostLibrary().NamDpk()))
            return;
        const auto entry = hostlink::receivedListEntry();
        if (!entry)
            return;
        // Row i of lstTopic_ belongs to entries_[i]; act() and rowEntry() rely on it. Add to both
        // together, and do not sort or remove rows in one alone. Article 12 becomes " 12", a tab
        // and its topic.
        entries_.push_back(*entry);
        lstTopic_->addItem(QStringLiteral(" ") + QString::number(entry->Number) + u'\t' +
                           QString::fromStdString(entry->Topic.text()));
    } else if (status == hostlink::event::kNoMoreDynapaks) {
        // The end of the stream matters only when no row came: the user is told so and the window
        // closes. Otherwise it stays open for a choice.
        if (!entries_.empty())
            return;
        ShowMessageBox(deleting() ? QStringLiteral("There are no articles available to delete!")
                                  : QStringLiteral("There are no articles available to modify!"),
                       msgbox::IconExclamation, title());
        close();
    }
}

void ArticleSelection::act()
{
    const int row = lstTopic_->currentRow();
    // The row is tested first because currentItem() is null when there is no current row. A
    // current row can also be unselected, and then nothing is done.
    if (row < 0 || !lstTopic_->currentItem()->isSelected())
        return;
    const std::int16_t number = entries_.at(row).Number;
    if (deleting()) {
        deleteSelected(number);
        return;
    }
    // Unlike a successful deletion, this does not close the window.
    emit modifyChosen(number);
}

// Answering anything but Yes, or a failure on the host, leaves the window open with its rows, so
// the user can choose again.
void ArticleSelection::deleteSelected(std::int16_t number)
{
    const QString n = QString::number(number);
    if (ShowMessageBox(
            QStringLiteral("Are you sure you wish to delete Article #") + n + QStringLiteral("?"),
            msgbox::YesNo + msgbox::IconQuestion, QStringLiteral("Delete Article")) != msgbox::Yes)
        return;
    if (!hostlink::deleteArticle(number)) {
        ShowMessageBox(QStringLiteral("Error deleting article!"), msgbox::IconExclamation,
                       QStringLiteral("Delete Article"));
        return;
    }
    // Sent only after the host has confirmed the deletion, and before close(), so that directly
    // connected receivers run while the window still exists.
    emit articleDeleted(number);
    close();
}
