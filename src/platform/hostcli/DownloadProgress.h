// SPDX-License-Identifier: GPL-3.0-or-later
// The progress window of a synchronous download into a local file. It appears
// once the file is large or the transfer slow (a small file shows nothing), and
// while it is up the waiting call lets it repaint and take its Cancel, nothing
// more: the window is modal, so no other window gets input; the host's events
// stay held by the call; no socket is serviced (the call reads its own).
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

namespace hostcli {

class ProgressWindow;

class DownloadProgress {
public:
    // Announced sizes from this on show the window at once.
    static constexpr std::uint64_t kShowAtBytes = 256 * 1024;
    // A smaller transfer still running after this shows it too.
    static constexpr int kShowAfterMs = 300;
    // How long the call waits for a frame before it looks at the window again.
    static constexpr int kPollMs = 50;

    explicit DownloadProgress(const QString& fileName);
    ~DownloadProgress();
    DownloadProgress(const DownloadProgress&) = delete;
    DownloadProgress& operator=(const DownloadProgress&) = delete;

    // After each frame and each empty poll: shows the window when it is due,
    // updates it and lets it handle what it was sent.
    void update(std::optional<std::uint64_t> total, std::uint64_t received);
    bool cancelRequested() const { return cancelRequested_; }

private:
    void pump();

    QString fileName_;
    QElapsedTimer started_;
    QElapsedTimer lastPump_;
    QPointer<ProgressWindow> window_;
    bool cancelRequested_ = false;
};

}  // namespace hostcli
