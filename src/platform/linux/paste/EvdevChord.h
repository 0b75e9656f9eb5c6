#pragma once

#include "IPasteChordPoster.h"

#include <linux/input-event-codes.h>
#include <utility>
#include <vector>

// A paste chord as evdev key events, in the order a person types it: the
// modifiers down, the key down and up, the modifiers up in reverse. `vCode` is
// the evdev code that yields "v" in the user's layout. The posters that speak
// evdev codes (uinput, KWin's fake input, the RemoteDesktop portal) send these.
struct EvdevChord {
    // (code, pressed) pairs.
    static std::vector<std::pair<int, bool>> events(IPasteChordPoster::Chord chord, int vCode)
    {
        std::vector<int> modifiers;
        int key = vCode;
        switch (chord) {
        case IPasteChordPoster::Chord::controlV:
            modifiers = {KEY_LEFTCTRL};
            break;
        case IPasteChordPoster::Chord::controlShiftV:
            modifiers = {KEY_LEFTCTRL, KEY_LEFTSHIFT};
            break;
        case IPasteChordPoster::Chord::shiftInsert:
            modifiers = {KEY_LEFTSHIFT};
            key = KEY_INSERT;
            break;
        }
        std::vector<std::pair<int, bool>> out;
        for (int modifier : modifiers)
            out.emplace_back(modifier, true);
        out.emplace_back(key, true);
        out.emplace_back(key, false);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
            out.emplace_back(*it, false);
        return out;
    }
};
