// SPDX-License-Identifier: GPL-3.0-or-later
// The library's progress window for one transfer, an upload or a download: the
// file, bytes moved of the total, a percentage bar and Cancel (also Esc); or for a
// synchronous call whose answer is late: "Waiting for the host…", a busy bar and
// Cancel. Whoever runs the transfer or the call closes it when it ends.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace hostcli {

class ProgressWindow : public QWidget {
    Q_OBJECT
public:
    enum class Direction { Upload, Download, Wait };

    // fileName: the file moved; none for Wait.
    ProgressWindow(Direction direction, const QString& fileName, QWidget* parent = nullptr);

    // total < 0: not known yet (the host has not announced the size).
    void setProgress(qint64 moved, qint64 total);
    // Shows the window centred over its parent, in front.
    void showCentred();
    // Shows it centred and application-modal for a call that waits on the UI
    // thread, and returns once the window manager made it active (bounded: there
    // may be none), so it takes the keys. The call then lets it run with pump().
    void showModal();
    // Lets the windows repaint and take their input; no socket is serviced.
    static void pump();
    // Closes it for good once the transfer has ended. A close the user asks for
    // (the window manager's, Alt+F4) is a Cancel instead.
    void dismiss();

signals:
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Direction direction_;
    QLabel* bytes_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    bool dismissed_ = false;
};

}  // namespace hostcli
