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
    if (scheduled_ || holds_ > 0 || pending_.empty())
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
    // The next one is scheduled first, so a handler's modal dialog (a nested event
    // loop) goes on receiving events; current() is saved around each delivery.
    schedule();
    CallBack* source = CallBack::find(event.source);
    if (!source)
        return;
    const HostEvent* outer = current_;
    current_ = &event;
    struct Restore {
        const HostEvent*& slot;
        const HostEvent* value;
        ~Restore() { slot = value; }
    } restore{current_, outer};
    emit source->hostEvent(event.status, 0);
}

}  // namespace hostcli
