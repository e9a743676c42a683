// SPDX-License-Identifier: GPL-3.0-or-later
// What a user meets while a synchronous call waits for the host's answer on the UI
// thread. Most answers come at once and show nothing. After half a second the
// pointer is the wait cursor; after three seconds the library's progress window
// says "Waiting for the host…", and its Cancel (or Esc) gives the call up, which
// then returns its empty reply, as a cancelled download does. While the window is
// up the call lets it repaint and take its keys, nothing more: it is modal, the
// host's events stay held by the call, and no socket is serviced (the call reads
// its own). Input meant for the other windows that arrived while the user saw the
// wait is dropped when it ends, never delivered afterwards: a key typed at a
// frozen window must not act on whatever comes next.
#pragma once

#include <QElapsedTimer>
#include <QPointer>

#include <memory>

namespace hostcli {

class ProgressWindow;

class HostWait {
public:
    static constexpr int kCursorAfterMs = 500;
    static constexpr int kWindowAfterMs = 3000;
    // How long the call waits for its answer before it looks at the wait again.
    static constexpr int kPollMs = 50;

    HostWait();
    ~HostWait();
    HostWait(const HostWait&) = delete;
    HostWait& operator=(const HostWait&) = delete;

    // After each poll that brought no answer: shows what is due and lets the
    // window handle what it was sent.
    void update();
    bool cancelRequested() const { return cancelRequested_; }

private:
    class InputDrop;

    QElapsedTimer started_;
    bool cursorShown_ = false;
    std::unique_ptr<InputDrop> drop_;
    QPointer<ProgressWindow> window_;
    bool cancelRequested_ = false;
};

}  // namespace hostcli
