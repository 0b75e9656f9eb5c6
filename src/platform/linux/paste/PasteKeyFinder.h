#pragma once

#include <optional>
#include <xkbcommon/xkbcommon.h>

// Finds the keys of the paste chord in a keyboard layout: the key that
// produces "v" (so Dvorak, AZERTY or Neo users paste instead of typing a
// stray letter) and a Control key. Keycodes are XKB's (evdev code + 8).
class PasteKeyFinder {
public:
    struct Keys {
        xkb_keycode_t v = 0;
        xkb_keycode_t control = 0;
    };

    // Looks for "v" in the active layout first; a layout without it (Cyrillic,
    // Greek, ...) falls back to the first other layout that has it, the key
    // applications read as Ctrl+V there.
    static std::optional<Keys> find(xkb_keymap *keymap, xkb_layout_index_t activeLayout);

    // The key that produces `symbol` unshifted: in the active layout first,
    // else in the first other layout that has it.
    static std::optional<xkb_keycode_t> keyFor(xkb_keymap *keymap, xkb_keysym_t symbol, xkb_layout_index_t activeLayout);

    // Whether the key is a modifier such as Shift, Alt or Super in the layout
    // (locks like Caps Lock do not count).
    static bool isModifierKey(xkb_keymap *keymap, xkb_keycode_t key, xkb_layout_index_t layout);
    static bool isControlKey(xkb_keymap *keymap, xkb_keycode_t key, xkb_layout_index_t layout);
    static bool isShiftKey(xkb_keymap *keymap, xkb_keycode_t key, xkb_layout_index_t layout);

    // A keymap compiled from layout and variant names (comma-separated lists
    // as setxkbmap takes them); empty names mean the system default. Null
    // when the names do not compile. The caller unrefs it.
    static xkb_keymap *keymapFromNames(xkb_context *context, const char *layout, const char *variant);
};
