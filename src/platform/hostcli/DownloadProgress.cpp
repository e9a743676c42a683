// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hostcli/DownloadProgress.h"

#include "platform/hostcli/ProgressWindow.h"

#include <QApplication>

namespace hostcli {
namespace {

// Repaints a fast transfer often enough to look smooth without spending its time there.
constexpr int kPumpEveryMs = 30;

}  // namespace

DownloadProgress::DownloadProgress(const QString& fileName) : fileName_(fileName)
{
    started_.start();
}

DownloadProgress::~DownloadProgress()
{
    if (window_) {
        QObject::disconnect(window_, nullptr, nullptr, nullptr);
        window_->dismiss();
    }
}

void DownloadProgress::update(std::optional<std::uint64_t> total, std::uint64_t received)
{
    const qint64 shownTotal = total ? static_cast<qint64>(*total) : -1;
    if (!window_) {
        const bool large = total && *total >= kShowAtBytes;
        if (!large && started_.elapsed() < kShowAfterMs)
            return;
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return;  // no windows in this program
        auto* window = new ProgressWindow(ProgressWindow::Direction::Download, fileName_,
                                          QApplication::activeWindow());
        QObject::connect(window, &ProgressWindow::cancelRequested,
                         [this] { cancelRequested_ = true; });
        window_ = window;
        window->setProgress(static_cast<qint64>(received), shownTotal);
        // The user waits on it: it takes the keys before the transfer goes on.
        window->showModal();
        lastPump_.restart();
        return;
    }
    window_->setProgress(static_cast<qint64>(received), shownTotal);
    if (lastPump_.elapsed() >= kPumpEveryMs)
        pump();
}

void DownloadProgress::pump()
{
    ProgressWindow::pump();
    lastPump_.restart();
}

}  // namespace hostcli
