#include "XTestKeys.h"

#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

XTestKeys::XTestKeys(const QByteArray &display)
{
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(display.constData(), &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return;
    }
    m_root = it.data->root;
    m_connection = c;
}

XTestKeys::~XTestKeys()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

void XTestKeys::press(uint8_t keycode)
{
    fake(XCB_KEY_PRESS, keycode);
}

void XTestKeys::release(uint8_t keycode)
{
    fake(XCB_KEY_RELEASE, keycode);
}

void XTestKeys::tap(uint8_t keycode)
{
    press(keycode);
    release(keycode);
}

void XTestKeys::fake(uint8_t type, uint8_t keycode)
{
    if (!m_connection)
        return;
    xcb_test_fake_input(m_connection, type, keycode, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    // A round trip: the event has been processed when the reply arrives.
    free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}
