// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winsys/WindowPlacement.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMdiSubWindow>
#include <QVariant>

namespace winsys {
namespace {

// Reports a window's show state and its rectangle in the normal state. Top-level windows get the
// rectangle from Qt's normalGeometry, while MDI children rely on a property that an
// application-wide event filter writes as they move and resize. The filter is installed when the
// application object starts up, so it is in place before child windows are made.
constexpr const char* kNormalRectProperty = "winsys_normalRect";

bool isNormal(const QWidget* window)
{
    return !(window->windowState() &
             (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

// Qt keeps no restored rectangle for MDI child windows that it would tell, so every
// move and resize of a child in the normal state is remembered here.
class ChildGeometryTracker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
            // Skipping the other states preserves the last normal rectangle while a child is
            // minimized or maximized.
            if (auto* child = qobject_cast<QMdiSubWindow*>(watched); child && isNormal(child))
                child->setProperty(kNormalRectProperty, child->geometry());
        }
        // The filter only watches; returning false lets each event go on to its target.
        return false;
    }
};

void installTracker()
{
    QCoreApplication* app = QCoreApplication::instance();
    // The application owns the tracker.
    app->installEventFilter(new ChildGeometryTracker(app));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installTracker)

WindowPlacement GetWindowPlacement(const QWidget* window)
{
    WindowPlacement placement;
    // Minimized is tested first, so a window that is both minimized and maximized reports
    // Minimized.
    if (window->windowState() & Qt::WindowMinimized)
        placement.state = ShowState::Minimized;
    else if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        placement.state = ShowState::Maximized;

    if (window->isWindow()) {
        const QRect frame = window->frameGeometry();
        const QRect client = window->geometry();
        const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                               frame.right() - client.right(), frame.bottom() - client.bottom());
        const QRect normal = window->normalGeometry();
        // normalGeometry leaves out the frame, so 800 x 600 with margins of 8, 31, 8 and 8 becomes
        // 816 x 639. With no usable normal geometry, the current frame is reported.
        placement.normalRect = normal.isValid() && !normal.isEmpty() ? normal + margins : frame;
        return placement;
    }
    const QVariant remembered = window->property(kNormalRectProperty);
    // A child with nothing remembered reports its current geometry, whatever its state.
    placement.normalRect =
        isNormal(window) || !remembered.isValid() ? window->geometry() : remembered.toRect();
    return placement;
}

}  // namespace winsys
