// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hostcli/HostWait.h"

#include "platform/hostcli/ProgressWindow.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>

namespace hostcli {

// Eats the input of every window but the progress window while it is installed.
class HostWait::InputDrop : public QObject {
public:
    // Installed on the application, the filter sees an event before its receiver does, whichever
    // window that is.
    InputDrop() { qApp->installEventFilter(this); }
    ~InputDrop() override { qApp->removeEventFilter(this); }

    void allow(QWidget* window) { allowed_ = window; }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        // True stops the event here; painting, timers and other events that are not input pass on.
        return isInput(event->type()) && !isAllowed(receiver);
    }

private:
    static bool isInput(QEvent::Type type)
    {
        switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
        }
    }

    bool isAllowed(const QObject* receiver) const
    {
        // Until allow() is called, and again once the window is hidden or deleted, input is
        // dropped for every receiver.
        if (!allowed_ || !allowed_->isVisible())
            return false;
        // Input reaches the native QWindow first and the widget after it, so both forms of the
        // progress window have to pass.
        if (const auto* window = qobject_cast<const QWindow*>(receiver))
            return window == allowed_->windowHandle();
        // The walk up the parents lets in the window's children too, such as its Cancel button and
        // its Esc shortcut.
        for (const QObject* object = receiver; object; object = object->parent())
            if (object == allowed_)
                return true;
        return false;
    }

    QPointer<QWidget> allowed_;
};

HostWait::HostWait()
{
    started_.start();
}

HostWait::~HostWait()
{
    if (window_) {
        // The connected lambda holds a bare pointer to this object, and closing may delete the
        // window only later, so the link is cut first.
        QObject::disconnect(window_, nullptr, nullptr, nullptr);
        window_->dismiss();
    }
    if (!cursorShown_)
        return;
    // What the windowing system holds for the windows now arrives and is eaten;
    // timers wait for the call's return, as the host's events do.
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers |
                                    QEventLoop::X11ExcludeTimers);
    // The filter goes only after the events above have run, since it is what eats them.
    drop_.reset();
    QApplication::restoreOverrideCursor();
}

void HostWait::update()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;  // no windows in this program
    const qint64 waited = started_.elapsed();
    if (!cursorShown_ && waited >= kCursorAfterMs) {
        cursorShown_ = true;
        drop_ = std::make_unique<InputDrop>();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    if (window_) {
        ProgressWindow::pump();
        return;
    }
    // Once cancelled, no second window appears, even if the first one is gone.
    if (waited < kWindowAfterMs || cancelRequested_)
        return;
    auto* window = new ProgressWindow(ProgressWindow::Direction::Wait, QString(),
                                      QApplication::activeWindow());
    QObject::connect(window, &ProgressWindow::cancelRequested, [this] { cancelRequested_ = true; });
    window_ = window;
    // drop_ is set by now: a wait of 3000 ms has also passed the 500 ms step above, at the latest
    // in this same call.
    drop_->allow(window);
    // The window takes clicks: the pointer says so.
    QApplication::changeOverrideCursor(Qt::BusyCursor);
    // showModal() handles events itself, so the connection, window_ and the filter's exception
    // must be in place before it, or an early Cancel would be eaten.
    window->showModal();
}

}  // namespace hostcli
