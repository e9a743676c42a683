// SPDX-License-Identifier: GPL-3.0-or-later
// Host events waiting for delivery. Events are only ever delivered from the event
// loop (one queued invocation each), so nothing reaches a source while a
// synchronous call runs, nor while the handler of the previous event still runs
// (even through its nested loops, such as a message box); a hold keeps them back
// the same way (the sign-in dialog) until it is released.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>

namespace hostcli {

struct HostEvent {
    std::int32_t source = 0;
    QString status;
    QString requestName;  // the command that started the request; empty for session events
    QByteArray record;  // a stream item's bytes
    QString reply;  // the host's reply text of an upload
    int request = 0;  // a stream's events: the number rgtdpk returned for it; else 0
};

class EventQueue : public QObject {
    Q_OBJECT
public:
    void post(HostEvent event);
    void clear();

    // The event whose signal is being emitted; nullptr outside delivery.
    const HostEvent* current() const { return current_; }

    void hold();
    void release();

private:
    void schedule();
    void deliverOne();

    std::deque<HostEvent> pending_;
    const HostEvent* current_ = nullptr;
    int holds_ = 0;
    bool scheduled_ = false;
    bool delivering_ = false;
};

// Holds delivery for a scope.
class EventHold {
public:
    explicit EventHold(EventQueue& queue) : queue_(queue) { queue_.hold(); }
    ~EventHold() { queue_.release(); }
    EventHold(const EventHold&) = delete;
    EventHold& operator=(const EventHold&) = delete;

private:
    EventQueue& queue_;
};

}  // namespace hostcli
