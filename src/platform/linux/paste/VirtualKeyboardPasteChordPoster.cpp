#include "VirtualKeyboardPasteChordPoster.h"

#include "WaylandConnection.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <QElapsedTimer>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace {

// The keymap of our device: the keycodes below are evdev codes in it.
constexpr const char *keymapLayout = "us";

uint32_t nowMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return uint32_t(clock.elapsed());
}

} // namespace

VirtualKeyboardPasteChordPoster::VirtualKeyboardPasteChordPoster(std::shared_ptr<WaylandConnection> connection)
    : m_connection(std::move(connection))
{
    if (!m_connection || !isOffered(*m_connection))
        return;
    m_seat = static_cast<wl_seat *>(m_connection->bind(&wl_seat_interface, 1));
    m_manager = static_cast<zwp_virtual_keyboard_manager_v1 *>(
        m_connection->bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
    if (!m_seat || !m_manager)
        return;
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_manager, m_seat);
    // A compositor that refuses the client answers with a protocol error,
    // which the roundtrip brings in.
    m_ready = m_keyboard && uploadKeymap() && m_connection->roundtrip();
}

VirtualKeyboardPasteChordPoster::~VirtualKeyboardPasteChordPoster()
{
    if (m_keyboard)
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    if (m_manager)
        zwp_virtual_keyboard_manager_v1_destroy(m_manager);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_connection)
        m_connection->flush();
}

bool VirtualKeyboardPasteChordPoster::isOffered(const WaylandConnection &connection)
{
    return connection.isConnected() && connection.globalVersion(zwp_virtual_keyboard_manager_v1_interface.name) > 0
        && connection.globalVersion(wl_seat_interface.name) > 0;
}

bool VirtualKeyboardPasteChordPoster::isAvailable() const
{
    return m_ready && m_connection->isConnected();
}

bool VirtualKeyboardPasteChordPoster::uploadKeymap()
{
    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return false;
    const xkb_rule_names names{"evdev", "pc105", keymapLayout, "", ""};
    xkb_keymap *keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    bool sent = false;
    if (keymap) {
        m_controlMask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
        m_shiftMask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
        char *text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        if (text) {
            // The compositor maps the keymap read-only from a file of its
            // own; the string's terminating zero is part of the size.
            const size_t size = strlen(text) + 1;
            const int fd = memfd_create("wispel-keymap", MFD_CLOEXEC);
            if (fd >= 0) {
                size_t written = 0;
                while (written < size) {
                    const ssize_t n = write(fd, text + written, size - written);
                    if (n <= 0)
                        break;
                    written += size_t(n);
                }
                if (written == size) {
                    zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
                    sent = true;
                }
                close(fd);
            }
            free(text);
        }
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return sent;
}

IPasteChordPoster::Result VirtualKeyboardPasteChordPoster::postPasteChord(Chord chord)
{
    if (!isAvailable())
        return Result::noEventSource;
    struct Modifier {
        uint32_t key;
        uint32_t mask;
    };
    std::vector<Modifier> modifiers;
    uint32_t key = KEY_V;
    switch (chord) {
    case Chord::controlV:
        modifiers = {{KEY_LEFTCTRL, m_controlMask}};
        break;
    case Chord::controlShiftV:
        modifiers = {{KEY_LEFTCTRL, m_controlMask}, {KEY_LEFTSHIFT, m_shiftMask}};
        break;
    case Chord::shiftInsert:
        modifiers = {{KEY_LEFTSHIFT, m_shiftMask}};
        key = KEY_INSERT;
        break;
    }
    // The modifier state goes with the keys: some compositors take it from
    // the key events, others only from the modifiers request.
    uint32_t mask = 0;
    for (const Modifier &modifier : modifiers) {
        zwp_virtual_keyboard_v1_key(m_keyboard, nowMs(), modifier.key, WL_KEYBOARD_KEY_STATE_PRESSED);
        mask |= modifier.mask;
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, mask, 0, 0, 0);
    }
    zwp_virtual_keyboard_v1_key(m_keyboard, nowMs(), key, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_key(m_keyboard, nowMs(), key, WL_KEYBOARD_KEY_STATE_RELEASED);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
        zwp_virtual_keyboard_v1_key(m_keyboard, nowMs(), it->key, WL_KEYBOARD_KEY_STATE_RELEASED);
        mask &= ~it->mask;
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, mask, 0, 0, 0);
    }
    m_connection->flush();
    return m_connection->isConnected() ? Result::posted : Result::noEventSource;
}
