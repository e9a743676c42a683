// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winsys/DialogFrame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QObject>
#include <QWidget>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace winsys {
namespace {

// Gives a dialog a frame of fixed size, partly through Qt and partly through X11 window
// properties. setFixedDialogFrame sets the flags, the menu items and the size, then installs a
// HintWriter as event filter on the window. At each Show event that filter writes the Motif hints
// over Qt's own xcb connection, and under Openbox a window type as well. On other platforms the
// filter writes nothing. The name below lets a later call find the earlier filter and replace it.
constexpr const char* kHintWriterName = "winsys_dialogFrameHints";

// xcb hands each reply to the caller as malloc'ed memory, so it must be released with free, not
// delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t atom(xcb_connection_t* connection, std::string_view name)
{
    // Waits for the server's answer. The 0 asks for the atom to be created if it does not exist
    // yet, so NONE comes back only when the request fails.
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The name the running window manager gives itself (its check window's _NET_WM_NAME).
bool windowManagerIs(xcb_connection_t* connection, xcb_window_t root, std::string_view name)
{
    const Reply<xcb_get_property_reply_t> check(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, root, atom(connection, "_NET_SUPPORTING_WM_CHECK"),
                         XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    // An unset property still gives a reply, with a value of length 0; the length test keeps the
    // read below inside the reply.
    if (!check || xcb_get_property_value_length(check.get()) != sizeof(xcb_window_t))
        return false;
    const auto wm = *static_cast<const xcb_window_t*>(xcb_get_property_value(check.get()));
    // The 64 counts units of four bytes, so at most 256 bytes of the name are fetched.
    const Reply<xcb_get_property_reply_t> wmName(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, wm, atom(connection, "_NET_WM_NAME"),
                                                atom(connection, "UTF8_STRING"), 0, 64),
                               nullptr));
    if (!wmName)
        return false;
    // Property bytes have no terminating null; the length must come from the reply.
    const std::string_view value(
        static_cast<const char*>(xcb_get_property_value(wmName.get())),
        static_cast<std::size_t>(xcb_get_property_value_length(wmName.get())));
    return value == name;
}

// Motif hints: the functions and decorations the frame may offer.
void writeX11Hints(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root,
                   bool closable)
{
    enum : std::uint32_t {
        kHintFunctions = 1,
        kHintDecorations = 2,
        kFunctionMove = 4,
        kFunctionClose = 32,
        kDecorationBorder = 2,
        kDecorationTitle = 8,
        kDecorationMenu = 16,
    };
    // Five 32-bit fields: which fields count, functions, decorations, and two left at 0. A
    // closable window gets 3, 36, 26, 0, 0; without Close the functions are 4.
    const std::array<std::uint32_t, 5> motif{
        kHintFunctions | kHintDecorations, kFunctionMove | (closable ? kFunctionClose : 0u),
        kDecorationBorder | kDecorationTitle | kDecorationMenu, 0, 0};
    // The Motif property uses one atom both as its name and as its type.
    const xcb_atom_t motifAtom = atom(connection, "_MOTIF_WM_HINTS");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, motifAtom, motifAtom, 32,
                        motif.size(), motif.data());
    // Openbox takes no button from the Motif functions; of the window types it
    // knows, only a toolbar keeps the title bar without minimise and maximise.
    if (windowManagerIs(connection, root, "Openbox")) {
        const xcb_atom_t type = atom(connection, "_NET_WM_WINDOW_TYPE_TOOLBAR");
        // Replace mode drops the window types already set, leaving the toolbar type as the only
        // one.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                            atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
    }
    // xcb only queues requests; without the flush the hints could reach the server late.
    xcb_flush(connection);
}

// Writes the hints each time the window is shown: the native window exists by
// then, is not yet mapped, and Qt has written its own hints already.
class HintWriter : public QObject {
public:
    // The window is the parent, so the filter is destroyed with it.
    HintWriter(QWidget* window, bool closable) : QObject(window), closable_(closable)
    {
        setObjectName(kHintWriterName);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The event is only observed: it goes on to the window whether or not hints were written.
        if (event->type() == QEvent::Show && watched == parent())
            write(static_cast<QWidget*>(watched));
        return QObject::eventFilter(watched, event);
    }

private:
    void write(QWidget* window) const
    {
        // The offscreen platform answers for X11 too, without a connection.
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !window->windowHandle())
            return;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (!screen)
            return;
        writeX11Hints(connection, static_cast<xcb_window_t>(window->winId()), screen->root,
                      closable_);
    }

    bool closable_;
};

}  // namespace

void setFixedDialogFrame(QWidget* window, SystemMenuItems keep)
{
    // Move is put back even if the caller left it out: keep = Close ends up as Move and Close.
    keep &= SystemMenuItem::Move | SystemMenuItem::Close;
    keep |= SystemMenuItem::Move;
    // The window type is one value spread over several bits, so the old one is cleared before
    // Dialog is set. setWindowFlags hides a visible window, one reason to call this before
    // showing.
    const Qt::WindowFlags others = window->windowFlags() & ~Qt::WindowType_Mask;
    window->setWindowFlags(others | Qt::Dialog);
    keepSystemMenuItems(window, keep);

    // With a layout the size follows its size hint, also when the contents change later; without
    // one the present size is frozen.
    if (QLayout* layout = window->layout())
        layout->setSizeConstraint(QLayout::SetFixedSize);
    else
        window->setFixedSize(window->size());

    // A second call must not leave two filters with different Close settings. Deleting a filter
    // also uninstalls it, and deleting null does nothing.
    delete window->findChild<QObject*>(kHintWriterName, Qt::FindDirectChildrenOnly);
    window->installEventFilter(new HintWriter(window, keep.testFlag(SystemMenuItem::Close)));
}

}  // namespace winsys
