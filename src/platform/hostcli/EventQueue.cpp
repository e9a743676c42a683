// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hostcli/EventQueue.h"

#include "platform/hostcli/CallBack.h"

namespace hostcli {

void EventQueue::post(HostEvent event)
{
    pending_.push_back(std::move(event));
    schedule();
}

void EventQueue::clear()
{
    pending_.clear();
}

void EventQueue::hold()
{
    ++holds_;
}

void EventQueue::release()
{
    if (--holds_ == 0)
        schedule();
}

void EventQueue::schedule()
{
    if (scheduled_ || delivering_ || holds_ > 0 || pending_.empty())
        return;
    scheduled_ = true;
    QMetaObject::invokeMethod(this, &EventQueue::deliverOne, Qt::QueuedConnection);
}

void EventQueue::deliverOne()
{
    scheduled_ = false;
    if (holds_ > 0 || pending_.empty())
        return;
    const HostEvent event = std::move(pending_.front());
    pending_.pop_front();
    CallBack* source = CallBack::find(event.source);
    if (!source) {
        schedule();
        return;
    }
    // A handler runs to its end before the next event: one that shows a message box
    // (a nested event loop) must not have, say, the session's end close the window
    // under the box. What arrives meanwhile waits, in order.
    current_ = &event;
    delivering_ = true;
    struct Finish {
        EventQueue& queue;
        ~Finish()
        {
            queue.current_ = nullptr;
            queue.delivering_ = false;
            queue.schedule();
        }
    } finish{*this};
    emit source->hostEvent(event.status, event.request);
}

}  // namespace hostcli
