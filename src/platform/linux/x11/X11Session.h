#pragma once

#include "SessionType.h"

#include <QSocketNotifier>
#include <QtGlobal>
#include <xcb/xcb.h>

// A new connection to the session's display and the root window of its
// default screen; nullptr when this is no X11 session or the display cannot
// be reached.
inline xcb_connection_t *connectToSessionDisplay(xcb_window_t *root)
{
    if (!isX11Session())
        return nullptr;
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return nullptr;
    }
    *root = it.data->root;
    return c;
}

// Closes a connection made by connectToSessionDisplay and its read notifier.
// May run inside the notifier's own signal, so the notifier goes later.
inline void disconnectSessionDisplay(xcb_connection_t *&connection, QSocketNotifier *&notifier)
{
    if (notifier) {
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    }
    if (connection) {
        xcb_disconnect(connection);
        connection = nullptr;
    }
}
