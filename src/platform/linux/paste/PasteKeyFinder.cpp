#include "PasteKeyFinder.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

// The single keysym at the first (unshifted) level of the key in the layout,
// the layout index wrapped into the key's range as the server does.
xkb_keysym_t baseSymbol(xkb_keymap *keymap, xkb_keycode_t key, xkb_layout_index_t layout)
{
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
    if (layouts == 0)
        return XKB_KEY_NoSymbol;
    const xkb_keysym_t *syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout % layouts, 0, &syms);
    return count == 1 ? syms[0] : XKB_KEY_NoSymbol;
}

std::optional<xkb_keycode_t> keyProducing(xkb_keymap *keymap, xkb_keysym_t symbol, xkb_layout_index_t layout)
{
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= last; ++key)
        if (baseSymbol(keymap, key, layout) == symbol)
            return key;
    return std::nullopt;
}

} // namespace

std::optional<xkb_keycode_t> PasteKeyFinder::keyFor(xkb_keymap *keymap, xkb_keysym_t symbol, xkb_layout_index_t activeLayout)
{
    if (!keymap)
        return std::nullopt;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
    std::optional<xkb_keycode_t> key = keyProducing(keymap, symbol, activeLayout);
    for (xkb_layout_index_t layout = 0; !key && layout < layouts; ++layout)
        key = keyProducing(keymap, symbol, layout);
    return key;
}

std::optional<PasteKeyFinder::Keys> PasteKeyFinder::find(xkb_keymap *keymap, xkb_layout_index_t activeLayout)
{
    if (!keymap)
        return std::nullopt;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
    const std::optional<xkb_keycode_t> v = keyFor(keymap, XKB_KEY_v, activeLayout);

    std::optional<xkb_keycode_t> control;
    for (xkb_keysym_t symbol : {XKB_KEY_Control_L, XKB_KEY_Control_R})
        for (xkb_layout_index_t layout = 0; !control && layout < layouts; ++layout)
            control = keyProducing(keymap, symbol, layout);

    if (!v || !control)
        return std::nullopt;
    return Keys{*v, *control};
}

bool PasteKeyFinder::isModifierKey(xkb_keymap *keymap, xkb_keycode_t key, xkb_layout_index_t layout)
{
    const xkb_keysym_t symbol = baseSymbol(keymap, key, layout);
    switch (symbol) {
    case XKB_KEY_Caps_Lock:
    case XKB_KEY_Shift_Lock:
        return false;
    case XKB_KEY_ISO_Level3_Shift:
    case XKB_KEY_ISO_Level5_Shift:
    case XKB_KEY_Mode_switch:
        return true;
    default:
        return symbol >= XKB_KEY_Shift_L && symbol <= XKB_KEY_Hyper_R;
    }
}

bool PasteKeyFinder::isControlKey(xkb_keymap *keymap, xkb_keycode_t key, xkb_layout_index_t layout)
{
    const xkb_keysym_t symbol = baseSymbol(keymap, key, layout);
    return symbol == XKB_KEY_Control_L || symbol == XKB_KEY_Control_R;
}

bool PasteKeyFinder::isShiftKey(xkb_keymap *keymap, xkb_keycode_t key, xkb_layout_index_t layout)
{
    const xkb_keysym_t symbol = baseSymbol(keymap, key, layout);
    return symbol == XKB_KEY_Shift_L || symbol == XKB_KEY_Shift_R;
}

xkb_keymap *PasteKeyFinder::keymapFromNames(xkb_context *context, const char *layout, const char *variant)
{
    xkb_rule_names names{};
    names.layout = layout;
    names.variant = variant;
    return xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
}
