#include "X11FocusedWindow.h"

#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace {

struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};
template<typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct Disconnect {
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t activeWindow(xcb_connection_t *c, xcb_window_t root)
{
    const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    if (active != XCB_ATOM_NONE) {
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, active, XCB_ATOM_WINDOW, 0, 1), nullptr));
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4) {
            const xcb_window_t window = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
            if (window != XCB_WINDOW_NONE)
                return window;
        }
    }
    Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // None and PointerRoot name no window.
    if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return XCB_WINDOW_NONE;
    return focus->focus;
}

// WM_CLASS: two NUL-terminated strings, instance then class.
QStringList classOf(xcb_connection_t *c, xcb_window_t window)
{
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    if (!reply || reply->format != 8)
        return {};
    const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply.get())),
                           xcb_get_property_value_length(reply.get()));
    QStringList names;
    for (const QByteArray &part : value.split('\0'))
        if (!part.isEmpty())
            names << QString::fromLocal8Bit(part);
    return names;
}

} // namespace

X11FocusedWindow::X11FocusedWindow(QByteArray display)
    : m_display(std::move(display))
{
}

QStringList X11FocusedWindow::windowClass()
{
    std::unique_ptr<xcb_connection_t, Disconnect> connection(
        xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), nullptr));
    xcb_connection_t *c = connection.get();
    if (!c || xcb_connection_has_error(c))
        return {};
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return {};
    xcb_window_t window = activeWindow(c, screen->root);
    // The focus may sit on a child of the client window (xterm's text area):
    // its ancestors carry the class. A bounded walk, in case of a broken tree.
    for (int depth = 0; window != XCB_WINDOW_NONE && window != screen->root && depth < 64; ++depth) {
        QStringList names = classOf(c, window);
        if (!names.isEmpty())
            return names;
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        window = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
    }
    return {};
}
