#pragma once

#include <QByteArray>
#include <cstdint>

struct xcb_connection_t;

// Presses and releases keys on an X display through XTest, by explicit X11
// keycode (evdev code + 8): Right Super is 134, Left Super 133. Keysym-based
// tools may press other keys too, so tests name keycodes.
class XTestKeys {
public:
    explicit XTestKeys(const QByteArray &display);
    ~XTestKeys();
    XTestKeys(const XTestKeys &) = delete;
    XTestKeys &operator=(const XTestKeys &) = delete;

    bool isConnected() const { return m_connection != nullptr; }

    // Each call returns once the server has processed the event.
    void press(uint8_t keycode);
    void release(uint8_t keycode);
    void tap(uint8_t keycode);

private:
    void fake(uint8_t type, uint8_t keycode);

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
};
