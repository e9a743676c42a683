// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/WindowPlacementMemory.h"

#include "common/FormWindow.h"
#include "common/LoadedWindows.h"
#include "dialogs/CenterWindow.h"
#include "hostlink/Catalogue.h"
#include "platform/winsys/Twips.h"
#include "platform/winsys/WindowPlacement.h"

#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

std::vector<protocol::PlacementEntry> placements;

// Nothing real is this far out; a record beyond it is damaged and is not applied.
constexpr float kLargestCoordinate = 1.0e7f;

// The table keeps a name cut to the record's 15 characters, so a longer name is
// looked up by its cut form.
int entryIndex(const QString& name)
{
    const decltype(protocol::PlacementEntry::name) cut(name.toStdString());
    for (std::size_t i = 0; i < placements.size(); ++i)
        if (placements[i].name.trimmed() == cut.trimmed())
            return static_cast<int>(i);
    return -1;
}

bool isFrameChild(const QWidget* placed)
{
    return qobject_cast<const QMdiSubWindow*>(placed) != nullptr;
}

bool isUsable(const protocol::PlacementEntry& entry)
{
    for (const float value : {entry.top, entry.left, entry.height, entry.width})
        if (!std::isfinite(value) || std::fabs(value) > kLargestCoordinate)
            return false;
    return true;
}

bool isNormal(const QWidget* window)
{
    return !(window->windowState() &
             (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

// A top-level window's frame is known only once it is shown, so a placement applied
// before takes the outer size for the client area. This applies it again as soon
// as the window shows in the normal state with its frame known (for a window that
// opens maximised, when the user first restores it), and stands in for the
// window's normal rectangle until then.
class PendingPlacement : public QObject {
public:
    PendingPlacement(QWidget* window, const winsys::TwipsRect& rect)
        : QObject(window), window_(window), rect_(rect)
    {
        window->installEventFilter(this);
    }

    const winsys::TwipsRect& rect() const { return rect_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            break;
        default:
            return false;
        }
        if (!window_->isVisible() || !isNormal(window_) ||
            window_->frameGeometry().size() == window_->size())
            return false;
        window_->removeEventFilter(this);
        winsys::moveTwips(window_, rect_.left, rect_.top);
        winsys::resizeTwips(window_, rect_.width, rect_.height);
        deleteLater();
        return false;
    }

private:
    QWidget* window_;
    winsys::TwipsRect rect_;
};

const PendingPlacement* pendingPlacementOf(const QWidget* window)
{
    for (const QObject* child : window->children())
        if (const auto* pending = dynamic_cast<const PendingPlacement*>(child))
            return pending;
    return nullptr;
}

// The frame's client area (its MDI area's viewport) is known once the frame has been
// exposed at the size the window system gave it: before, the area has not been laid
// out, and a frame opening maximised has not grown yet. A child restored earlier
// (the browser, at start-up) waits for that, then takes its place.
class PlaceInFrame : public QObject {
public:
    enum class How { Centre, PullInside };

    PlaceInFrame(QWidget* child, How how) : QObject(child), child_(child), how_(how) { }

    // Places the child now if the frame's client area is known, else once it is.
    void start()
    {
        QWidget* frame = FindLoadedWindow(QStringLiteral("mdiMain"));
        area_ = frame ? frame->findChild<QMdiArea*>() : nullptr;
        if (!area_) {
            deleteLater();
            return;
        }
        if (frame->windowHandle() && frame->windowHandle()->isExposed()) {
            place();
            return;
        }
        frame_ = frame;
        frame->installEventFilter(this);
        if (frame->windowHandle())
            frame->windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The native window exists from the frame's first Show on.
        if (watched == frame_ && event->type() == QEvent::Show && frame_->windowHandle())
            frame_->windowHandle()->installEventFilter(this);
        if (event->type() == QEvent::Expose && frame_ && watched == frame_->windowHandle() &&
            frame_->windowHandle()->isExposed()) {
            frame_->removeEventFilter(this);
            watched->removeEventFilter(this);
            place();
        }
        return false;
    }

private:
    void place()
    {
        if (area_ && child_->parentWidget() == area_->viewport()) {
            const QSize client = area_->viewport()->size();
            if (how_ == How::Centre)
                centre(client);
            else
                pullInside(client);
        }
        deleteLater();
    }

    // A child larger than the frame starts at its top left corner, so that its
    // caption stays within reach.
    void centre(const QSize& client)
    {
        child_->move(std::max(0, (client.width() - child_->width()) / 2),
                     std::max(0, (client.height() - child_->height()) / 2));
    }

    // Wholly inside, as far as the child's minimum size allows: a frame smaller than
    // the one it was placed in (another screen, another scale) keeps every caption
    // and button of its children within reach.
    void pullInside(const QSize& client)
    {
        const QSize size = child_->size().boundedTo(client).expandedTo(child_->minimumSizeHint());
        if (size != child_->size())
            child_->resize(size);
        child_->move(std::clamp(child_->x(), 0, std::max(0, client.width() - child_->width())),
                     std::clamp(child_->y(), 0, std::max(0, client.height() - child_->height())));
    }

    QWidget* child_;
    How how_;
    QPointer<QWidget> frame_;
    QPointer<QMdiArea> area_;
};

void placeInFrame(QWidget* child, PlaceInFrame::How how)
{
    for (QObject* other : child->children())
        if (auto* earlier = dynamic_cast<PlaceInFrame*>(other))
            delete earlier;
    (new PlaceInFrame(child, how))->start();
}

}  // namespace

void AddPlacementEntry(QWidget* window, const QString& name)
{
    int i = entryIndex(name);
    if (i < 0) {
        protocol::PlacementEntry entry;
        entry.name = name.toStdString();  // cut to the field's 15 characters
        placements.push_back(entry);
        i = static_cast<int>(placements.size()) - 1;
    }
    placements[i].top = winsys::top(window);
    placements[i].left = winsys::left(window);
}

void PlaceWindowOnScreen(QWidget* window, float top, float left)
{
    const float screenWidth = winsys::screenWidth();
    const float halfWidth = winsys::width(window) / 2;
    if (screenWidth - left < halfWidth) {
        if (const float d = screenWidth - halfWidth; d >= 0)
            left = d;
    }
    const float limit = winsys::screenHeight() - 24 * winsys::twipsPerPixelY();
    if (top > limit)
        top = limit;
    winsys::moveTwips(window, left, top);
}

bool RestoreWindowPlacement(QWidget* form, const QString& name)
{
    QWidget* window = OuterWindow(form);
    if (entryIndex(name) < 0)
        AddPlacementEntry(window, name);
    const int i = entryIndex(name);

    const auto stored = hostlink::readPlacement(name);
    if (!stored || !isUsable(*stored)) {
        if (isFrameChild(window))
            placeInFrame(window, PlaceInFrame::How::Centre);
        else
            CenterWindow(window, nullptr);
        return false;
    }
    // The table keeps the name it looks entries up by, whatever the record says.
    const auto ownName = placements[i].name;
    placements[i] = *stored;
    placements[i].name = ownName;
    // A copy: placing the window sends it events, and the table may grow meanwhile.
    const protocol::PlacementEntry entry = placements[i];

    Qt::WindowStates state = window->windowState();
    window->setWindowState(Qt::WindowNoState);
    PlaceWindowOnScreen(window, entry.top, entry.left);
    if (entry.height > 0 && entry.width > 0)
        winsys::resizeTwips(window, entry.width, entry.height);
    if (window->isWindow() && !window->isVisible())
        new PendingPlacement(window, winsys::twipsRect(window));
    // Only the frame and top-level windows reopen maximised; a child keeps its state.
    if (!isFrameChild(window) && entry.maximised != 0)
        state = Qt::WindowMaximized;
    window->setWindowState(state);
    if (isFrameChild(window))
        placeInFrame(window, PlaceInFrame::How::PullInside);
    return true;
}

void SaveWindowPlacement(QWidget* form, const QString& name, bool keepSize)
{
    const int i = entryIndex(name);
    if (i < 0)
        return;
    QWidget* window = OuterWindow(form);
    protocol::PlacementEntry& entry = placements[i];
    entry.maximised = 0;
    const winsys::WindowPlacement placement = winsys::GetWindowPlacement(window);
    if (const PendingPlacement* pending = pendingPlacementOf(window)) {
        // Never shown in the normal state: the placement it was given still holds.
        entry.top = pending->rect().top;
        entry.left = pending->rect().left;
        entry.height = pending->rect().height;
        entry.width = pending->rect().width;
        if (placement.state == winsys::ShowState::Maximized)
            entry.maximised = protocol::kTrue;
    } else if (placement.state != winsys::ShowState::Normal) {
        const QRect r = placement.normalRect;
        entry.top = static_cast<float>(r.top()) * winsys::twipsPerPixelY();
        entry.left = static_cast<float>(r.left()) * winsys::twipsPerPixelX();
        entry.height = static_cast<float>(r.height()) * winsys::twipsPerPixelY();
        entry.width = static_cast<float>(r.width()) * winsys::twipsPerPixelX();
        if (placement.state == winsys::ShowState::Maximized)
            entry.maximised = protocol::kTrue;
    } else {
        const winsys::TwipsRect r = winsys::twipsRect(window);
        entry.top = r.top;
        entry.left = r.left;
        entry.height = r.height;
        entry.width = r.width;
    }
    if (!keepSize) {
        entry.height = 0;
        entry.width = 0;
    }
    // The write is a host exchange: it gets a copy, not a place in the table.
    const protocol::PlacementEntry written = entry;
    hostlink::writePlacement(name, written);
}

void ForgetPlacements()
{
    placements.clear();
}

const std::vector<protocol::PlacementEntry>& PlacementTable()
{
    return placements;
}
