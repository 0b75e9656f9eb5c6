#pragma once

#include "ModifierFlagsEvent.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

// Turns raw key presses and releases (evdev codes, from one or more devices)
// into modifier changes in the components' vocabulary. This is the one place
// where platform key codes meet component key codes.
//
//   evdev code            component code  flag
//   Right Super  126  ->  54              Super (Command)  0x100000
//   Left Super   125  ->  55              Super (Command)  0x100000
//   Left Shift    42  ->  56              Shift            0x20000
//   Right Shift   54  ->  60              Shift            0x20000
//   Left Ctrl     29  ->  59              Control          0x40000
//   Right Ctrl    97  ->  62              Control          0x40000
//   Left Alt      56  ->  58              Alt (Option)     0x80000
//   Right Alt    100  ->  61              Alt (Option)     0x80000
//   Caps Lock     58  ->  57              Caps Lock        0x10000 (while locked)
//   Fn           464  ->  63              Fn               0x800000
//   V             47  ->   9              (not a modifier)
//
// evdev 54 is Right Shift: raw codes are never compared with component codes.
class ModifierTracker {
public:
    static constexpr uint64_t capsLockFlag = 0x10000;
    static constexpr uint64_t shiftFlag = 0x20000;
    static constexpr uint64_t controlFlag = 0x40000;
    static constexpr uint64_t alternateFlag = 0x80000;
    static constexpr uint64_t commandFlag = 0x100000;
    static constexpr uint64_t functionFlag = 0x800000;

    // The component key code of an evdev code; none outside the vocabulary.
    static std::optional<uint16_t> keyCodeFor(int evdevCode);
    // The modifier flag an evdev key sets while held (Caps Lock: while locked); 0 for others.
    static uint64_t flagFor(int evdevCode);
    static bool isModifier(int evdevCode) { return flagFor(evdevCode) != 0; }

    // A key event of `device`: value 1 press, 0 release, 2 auto-repeat.
    // Returns the change when a modifier key changed state.
    std::optional<ModifierFlagsEvent> handleKey(int device, int evdevCode, int value);

    // Replaces what is known of `device` (the keys held now and, when known,
    // the Caps Lock state) and returns one change per modifier that differs.
    std::vector<ModifierFlagsEvent> resync(int device, const std::set<int> &pressed, std::optional<bool> capsLockOn);

    // Forgets a device (its keys count as released) without reporting.
    void removeDevice(int device);
    void clear();

    uint64_t flags() const;

private:
    std::map<int, std::set<int>> m_pressed; // modifier keys held, per device
    bool m_capsLock = false;
};
