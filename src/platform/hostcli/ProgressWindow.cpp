// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hostcli/ProgressWindow.h"

#include "platform/winsys/DialogFrame.h"
#include "platform/winsys/DialogLook.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

namespace hostcli {

// Shows how far a transfer has come, or that the host has not answered, and reports the user's
// wish to stop. The constructor sets up one of three looks by direction; setProgress() then
// updates the bar and the text. The Cancel button, Esc and an attempt to close the window all end
// in one click handler, which emits cancelRequested() and leaves the window up. The owner ends it
// with dismiss(). As the owner is blocked in a call, showModal() and pump() run the event handling
// that the window needs.
ProgressWindow::ProgressWindow(Direction direction, const QString& fileName, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      direction_(direction),
      bytes_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      cancel_(new QPushButton(tr("Cancel"), this))
{
    setObjectName(QStringLiteral("hostcliProgress"));
    // An accepted close also deletes the window, so whoever keeps a pointer to it needs one that
    // notices, such as QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    const bool upload = direction == Direction::Upload;
    const bool wait = direction == Direction::Wait;
    setWindowTitle(wait         ? tr("Waiting for the host…")
                       : upload ? tr("Uploading %1").arg(fileName)
                                : tr("Downloading %1").arg(fileName));

    auto* icon = new QLabel(this);
    icon->setPixmap(style()
                        ->standardIcon(wait         ? QStyle::SP_MessageBoxInformation
                                           : upload ? QStyle::SP_ArrowUp
                                                    : QStyle::SP_ArrowDown)
                        .pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    auto* title = new QLabel(
        wait         ? tr("Waiting for the host…")
            : upload ? tr("Sending <b>%1</b> to the host").arg(fileName.toHtmlEscaped())
                     : tr("Receiving <b>%1</b> from the host").arg(fileName.toHtmlEscaped()),
        this);
    title->setObjectName(QStringLiteral("lblProgressFile"));
    title->setTextFormat(Qt::RichText);
    bytes_->setObjectName(QStringLiteral("lblProgressBytes"));
    bar_->setObjectName(QStringLiteral("prgTransfer"));
    // The bar counts in thousandths, the unit setProgress() works in.
    bar_->setRange(0, 1000);
    bar_->setMinimumWidth(320);
    cancel_->setObjectName(QStringLiteral("cmdCancel"));

    auto* text = new QVBoxLayout;
    text->addWidget(title);
    text->addWidget(bar_);
    text->addWidget(bytes_);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addSpacing(8);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    // Moved, never sized, minimised or closed: Cancel is the way out.
    winsys::applyDialogLook(this);
    winsys::setFixedDialogFrame(this);

    connect(cancel_, &QPushButton::clicked, this, [this] {
        // Disabling the button makes the request a single one: click() does nothing on a disabled
        // button, so later Esc presses and close attempts have no effect either.
        cancel_->setEnabled(false);
        emit cancelRequested();
    });
    // Cancel is the window's only choice, so Esc means it too.
    connect(new QShortcut(QKeySequence::Cancel, this), &QShortcut::activated, cancel_,
            &QPushButton::click);
    cancel_->setFocus();
    if (!wait) {
        setProgress(0, 0);
        return;
    }
    bar_->setRange(0, 0);  // busy: how long the host takes is not known
    bytes_->setText(tr("The host has not answered yet. Cancel gives up this request."));
}

void ProgressWindow::setProgress(qint64 moved, qint64 total)
{
    // 1500 of 4000 bytes give 375, shown as 37%. A total of zero or less gives 0 and avoids the
    // division.
    const int permille = total > 0 ? static_cast<int>(moved * 1000 / total) : 0;
    // The bar says the same percentage as the text (Qt's own rounds it).
    bar_->setValue(permille);
    // The division drops the last digit, so 999 shows as 99%, and 100% appears only when
    // everything has moved.
    bar_->setFormat(QStringLiteral("%1%").arg(permille / 10));
    const QLocale locale;
    // A negative total has no count to show, so the text only says that the host is awaited.
    if (total < 0) {
        bytes_->setText(tr("Waiting for the host"));
        return;
    }
    // An empty file does not come in here; it gets the count below, "0 of 0 bytes (0%)".
    if (total > 0 && moved == total) {
        bytes_->setText(direction_ == Direction::Upload
                            ? tr("All %1 bytes sent; waiting for the host to confirm")
                                  .arg(locale.toString(total))
                            : tr("All %1 bytes received").arg(locale.toString(total)));
        return;
    }
    bytes_->setText(tr("%1 of %2 bytes (%3%)")
                        .arg(locale.toString(moved), locale.toString(total))
                        .arg(permille / 10));
}

void ProgressWindow::showCentred()
{
    // Placed only when it is about to appear, so a later call does not undo the user's moving it.
    if (!isVisible()) {
        adjustSize();
        // The size must be settled first, as half of it is subtracted: over a centre of (500,
        // 400), a window of 400 by 200 goes to (301, 301).
        if (const QWidget* over = parentWidget())
            move(over->frameGeometry().center() - rect().center());
    }
    show();
    raise();
}

void ProgressWindow::showModal()
{
    constexpr int kSettleMs = 100;
    // Set before showing, because Qt does not apply a change of modality to a window already
    // visible.
    setWindowModality(Qt::ApplicationModal);
    showCentred();
    activateWindow();
    QElapsedTimer settling;
    settling.start();
    // Handling events may delete this window; self then becomes null and the loop ends without
    // touching a member.
    const QPointer<ProgressWindow> self(this);
    // Activation arrives as an event from the windowing system, so events are handled until it
    // comes, for 100 ms at most: some systems may refuse it.
    while (self && !isActiveWindow() && settling.elapsed() < kSettleMs) {
        pump();
        QThread::msleep(2);
    }
    // Runs even if the loop did not, so the window's first events are handled in either case.
    // pump() is static and needs no living window.
    pump();
}

void ProgressWindow::pump()
{
    // Timers and queued calls still run here, for the whole program and not just this window; only
    // socket notifiers are left waiting.
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
}

void ProgressWindow::dismiss()
{
    // Must be set before close(), which calls closeEvent() at once and would otherwise be taken
    // for a Cancel.
    dismissed_ = true;
    close();
}

void ProgressWindow::closeEvent(QCloseEvent* event)
{
    // The event is left accepted, so the window closes and is then deleted.
    if (dismissed_)
        return;
    // A close that did not come from dismiss() becomes a Cancel; the window stays until its owner
    // dismisses it.
    event->ignore();
    cancel_->click();
}

}  // namespace hostcli
