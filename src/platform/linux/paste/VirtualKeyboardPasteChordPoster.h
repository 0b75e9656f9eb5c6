#pragma once

#include "IPasteChordPoster.h"

#include <memory>

class WaylandConnection;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

// Posts the paste chord through the compositor's virtual keyboard protocol
// (zwp_virtual_keyboard_v1: sway, Hyprland, labwc, river and other wlroots
// compositors). The keyboard is created once, on its own Wayland connection,
// and kept for the session: the compositor hands the focused client a new
// device's keymap on its first key, and making a device per delivery costs
// far more than the chord itself.
//
// The device carries a keymap of its own (US layout) holding Control, Shift,
// "v" and Insert, uploaded before any key; the focused client reads a key
// against the keymap of the device that sent it, so the user's layout (one
// without "v" included) does not matter. The chord sets its modifiers
// itself: whatever the user holds on a real keyboard is not carried over.
class VirtualKeyboardPasteChordPoster : public IPasteChordPoster {
public:
    // On the given connection (shared with other users of the compositor, or
    // its own); isAvailable tells whether the keyboard could be made.
    explicit VirtualKeyboardPasteChordPoster(std::shared_ptr<WaylandConnection> connection);
    ~VirtualKeyboardPasteChordPoster() override;
    VirtualKeyboardPasteChordPoster(const VirtualKeyboardPasteChordPoster &) = delete;
    VirtualKeyboardPasteChordPoster &operator=(const VirtualKeyboardPasteChordPoster &) = delete;

    // Whether the compositor offers the protocol at all (before making a keyboard).
    static bool isOffered(const WaylandConnection &connection);

    // The keyboard exists and the compositor accepted it.
    bool isAvailable() const;
    Result postPasteChord(Chord chord) override;

private:
    bool uploadKeymap();

    std::shared_ptr<WaylandConnection> m_connection;
    wl_seat *m_seat = nullptr;
    zwp_virtual_keyboard_manager_v1 *m_manager = nullptr;
    zwp_virtual_keyboard_v1 *m_keyboard = nullptr;
    uint32_t m_controlMask = 0;
    uint32_t m_shiftMask = 0;
    bool m_ready = false;
};
