#include "XTestPasteChordPoster.h"

#include "PasteKeyFinder.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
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
template<typename T>
using Reply = std::unique_ptr<T, Deleter<free>>;

Connection connect(const QByteArray &display)
{
    return Connection(xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr));
}

// The keycodes the server reports as down right now.
std::vector<xcb_keycode_t> keysDown(xcb_connection_t *connection)
{
    std::vector<xcb_keycode_t> down;
    auto cookie = xcb_query_keymap(connection);
    Reply<xcb_query_keymap_reply_t> reply(xcb_query_keymap_reply(connection, cookie, nullptr));
    if (!reply)
        return down;
    for (int key = 8; key < 256; ++key)
        if (reply->keys[key / 8] & (1 << (key % 8)))
            down.push_back(xcb_keycode_t(key));
    return down;
}

// Waits until the server has handled every request sent so far.
void roundTrip(xcb_connection_t *c)
{
    Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The core keyboard mapping: keysyms per keycode from the first keycode on.
struct CoreMapping {
    uint8_t first = 0;
    uint8_t perKey = 0;
    std::vector<xcb_keysym_t> symbols;

    bool keyIsEmpty(uint8_t key) const
    {
        for (int i = 0; i < perKey; ++i)
            if (symbols[size_t(key - first) * perKey + i] != XCB_NO_SYMBOL)
                return false;
        return true;
    }
    bool keyHolds(uint8_t key, xcb_keysym_t symbol) const
    {
        return perKey > 0 && symbols[size_t(key - first) * perKey] == symbol;
    }
};

CoreMapping coreMapping(xcb_connection_t *c)
{
    CoreMapping mapping;
    const xcb_setup_t *setup = xcb_get_setup(c);
    mapping.first = setup->min_keycode;
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    Reply<xcb_get_keyboard_mapping_reply_t> reply(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, mapping.first, count), nullptr));
    if (!reply)
        return mapping;
    mapping.perKey = reply->keysyms_per_keycode;
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(reply.get());
    mapping.symbols.assign(symbols, symbols + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    return mapping;
}

// A keycode no layout uses and nobody holds, searched from the top, where
// the keys no keyboard has are.
std::optional<uint8_t> spareKeycode(xcb_connection_t *c, const CoreMapping &mapping)
{
    if (mapping.perKey == 0)
        return std::nullopt;
    const std::vector<xcb_keycode_t> down = keysDown(c);
    const int last = mapping.first + int(mapping.symbols.size() / mapping.perKey) - 1;
    for (int key = last; key >= mapping.first; --key)
        if (mapping.keyIsEmpty(uint8_t(key)) && std::find(down.begin(), down.end(), key) == down.end())
            return uint8_t(key);
    return std::nullopt;
}

void setKeysyms(xcb_connection_t *c, uint8_t key, xcb_keysym_t lower, xcb_keysym_t upper)
{
    const xcb_keysym_t symbols[2] = {lower, upper};
    xcb_change_keyboard_mapping(c, 1, key, 2, symbols);
}

} // namespace

XTestPasteChordPoster::XTestPasteChordPoster(QByteArray display)
    : m_display(std::move(display))
{
}

XTestPasteChordPoster::~XTestPasteChordPoster()
{
    pasteServed();
}

void XTestPasteChordPoster::pasteServed()
{
    if (!m_boundKey)
        return;
    const uint8_t key = m_boundKey;
    m_boundKey = 0;
    Connection connection = connect(m_display);
    if (!connection || xcb_connection_has_error(connection.get()))
        return;
    // Only our own binding is taken away: a keymap loaded since (setxkbmap)
    // may have given the key a meaning of its own.
    const CoreMapping mapping = coreMapping(connection.get());
    if (!mapping.keyHolds(key, m_boundSymbol))
        return;
    setKeysyms(connection.get(), key, XCB_NO_SYMBOL, XCB_NO_SYMBOL);
    roundTrip(connection.get());
}

IPasteChordPoster::Result XTestPasteChordPoster::postPasteChord(Chord chord)
{
    Connection connection = connect(m_display);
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

    const bool needsControl = chord != Chord::shiftInsert;
    const bool needsShift = chord != Chord::controlV;
    const xkb_keysym_t mainSymbol = chord == Chord::shiftInsert ? XKB_KEY_Insert : XKB_KEY_v;
    auto keyFor = [&](xkb_keysym_t left, xkb_keysym_t right) {
        std::optional<xkb_keycode_t> key = PasteKeyFinder::keyFor(keymap.get(), left, layout);
        return key ? key : PasteKeyFinder::keyFor(keymap.get(), right, layout);
    };
    const std::optional<xkb_keycode_t> control = keyFor(XKB_KEY_Control_L, XKB_KEY_Control_R);
    const std::optional<xkb_keycode_t> shift = keyFor(XKB_KEY_Shift_L, XKB_KEY_Shift_R);
    // A modifier is a modifier only through the keymap's modifier map, which
    // a spare key does not have: a missing Control or Shift key is final.
    if ((needsControl && !control) || (needsShift && !shift))
        return Result::noKeyEvents;

    std::optional<xkb_keycode_t> main = PasteKeyFinder::keyFor(keymap.get(), mainSymbol, layout);
    if (!main) {
        // No layout has the key: put the symbol on a spare keycode for now.
        pasteServed(); // one temporary binding at a time
        const CoreMapping mapping = coreMapping(c);
        const std::optional<uint8_t> spare = spareKeycode(c, mapping);
        if (!spare)
            return Result::noKeyEvents;
        setKeysyms(c, *spare, mainSymbol, mainSymbol == XKB_KEY_v ? XKB_KEY_V : mainSymbol);
        m_boundKey = *spare;
        m_boundSymbol = mainSymbol;
        main = *spare;
        // The change reaches every client (MappingNotify) before the key
        // events below, as the server sends events in the order it makes
        // them; the client reads the new keymap when it handles the key.
        roundTrip(c);
    }

    bool controlHeld = false;
    bool shiftHeld = false;
    std::vector<xcb_keycode_t> heldModifiers;
    for (xcb_keycode_t key : keysDown(c)) {
        if (needsControl && PasteKeyFinder::isControlKey(keymap.get(), key, layout))
            controlHeld = true;
        else if (needsShift && PasteKeyFinder::isShiftKey(keymap.get(), key, layout))
            shiftHeld = true;
        else if (PasteKeyFinder::isModifierKey(keymap.get(), key, layout))
            heldModifiers.push_back(key);
    }
    std::vector<xcb_keycode_t> chordModifiers;
    if (needsControl && !controlHeld)
        chordModifiers.push_back(xcb_keycode_t(*control));
    if (needsShift && !shiftHeld)
        chordModifiers.push_back(xcb_keycode_t(*shift));

    auto fake = [c](uint8_t type, xcb_keycode_t key) {
        xcb_test_fake_input(c, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    };
    // All events go out in one batch, so the server handles them back to back.
    for (xcb_keycode_t key : heldModifiers)
        fake(XCB_KEY_RELEASE, key);
    for (xcb_keycode_t key : chordModifiers)
        fake(XCB_KEY_PRESS, key);
    fake(XCB_KEY_PRESS, xcb_keycode_t(*main));
    fake(XCB_KEY_RELEASE, xcb_keycode_t(*main));
    for (auto it = chordModifiers.rbegin(); it != chordModifiers.rend(); ++it)
        fake(XCB_KEY_RELEASE, *it);
    for (xcb_keycode_t key : heldModifiers)
        fake(XCB_KEY_PRESS, key);

    // A round trip makes sure the server has taken every event before the
    // connection closes.
    roundTrip(c);
    return Result::posted;
}
