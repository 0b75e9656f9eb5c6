#include "XTestPasteChordPoster.h"

#include "PasteKeyFinder.h"

#include <memory>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

namespace {

template<auto release>
struct Deleter {
    template<typename T>
    void operator()(T *p) const
    {
        if (p)
            release(p);
    }
};
using Connection = std::unique_ptr<xcb_connection_t, Deleter<xcb_disconnect>>;
using Context = std::unique_ptr<xkb_context, Deleter<xkb_context_unref>>;
using Keymap = std::unique_ptr<xkb_keymap, Deleter<xkb_keymap_unref>>;
using State = std::unique_ptr<xkb_state, Deleter<xkb_state_unref>>;

// The keycodes the server reports as down right now.
std::vector<xcb_keycode_t> keysDown(xcb_connection_t *connection)
{
    std::vector<xcb_keycode_t> down;
    auto cookie = xcb_query_keymap(connection);
    std::unique_ptr<xcb_query_keymap_reply_t, Deleter<free>> reply(xcb_query_keymap_reply(connection, cookie, nullptr));
    if (!reply)
        return down;
    for (int key = 8; key < 256; ++key)
        if (reply->keys[key / 8] & (1 << (key % 8)))
            down.push_back(xcb_keycode_t(key));
    return down;
}

} // namespace

XTestPasteChordPoster::XTestPasteChordPoster(QByteArray display)
    : m_display(std::move(display))
{
}

IPasteChordPoster::Result XTestPasteChordPoster::postPasteChord()
{
    Connection connection(xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), nullptr));
    if (!connection || xcb_connection_has_error(connection.get()))
        return Result::noEventSource;
    xcb_connection_t *c = connection.get();
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(c, &xcb_test_id);
    if (!xtest || !xtest->present)
        return Result::noEventSource;

    if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return Result::noKeyEvents;
    const int32_t device = xkb_x11_get_core_keyboard_device_id(c);
    Context context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (device < 0 || !context)
        return Result::noKeyEvents;
    Keymap keymap(xkb_x11_keymap_new_from_device(context.get(), c, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    State state(keymap ? xkb_x11_state_new_from_device(keymap.get(), c, device) : nullptr);
    if (!state)
        return Result::noKeyEvents;
    const xkb_layout_index_t layout = xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
    const std::optional<PasteKeyFinder::Keys> keys = PasteKeyFinder::find(keymap.get(), layout);
    if (!keys)
        return Result::noKeyEvents;

    bool controlHeld = false;
    std::vector<xcb_keycode_t> heldModifiers;
    for (xcb_keycode_t key : keysDown(c)) {
        if (PasteKeyFinder::isControlKey(keymap.get(), key, layout))
            controlHeld = true;
        else if (PasteKeyFinder::isModifierKey(keymap.get(), key, layout))
            heldModifiers.push_back(key);
    }

    auto fake = [c](uint8_t type, xcb_keycode_t key) {
        xcb_test_fake_input(c, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    };
    // All events go out in one batch, so the server handles them back to back.
    for (xcb_keycode_t key : heldModifiers)
        fake(XCB_KEY_RELEASE, key);
    if (!controlHeld)
        fake(XCB_KEY_PRESS, xcb_keycode_t(keys->control));
    fake(XCB_KEY_PRESS, xcb_keycode_t(keys->v));
    fake(XCB_KEY_RELEASE, xcb_keycode_t(keys->v));
    if (!controlHeld)
        fake(XCB_KEY_RELEASE, xcb_keycode_t(keys->control));
    for (xcb_keycode_t key : heldModifiers)
        fake(XCB_KEY_PRESS, key);

    // A round trip makes sure the server has taken every event before the
    // connection closes.
    std::unique_ptr<xcb_get_input_focus_reply_t, Deleter<free>> sync(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return Result::posted;
}
