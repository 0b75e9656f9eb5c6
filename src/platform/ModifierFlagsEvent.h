#pragma once

#include <cstdint>

// One change of a modifier key, in the components' key vocabulary: the key's
// code (Right Super 54, Left Super 55, ...) and the modifier flags in force
// after the change (Super 0x100000, Shift 0x20000, ...). Backends translate
// their raw codes into this form; components never see raw platform codes.
struct ModifierFlagsEvent {
    uint16_t keyCode = 0;
    uint64_t flags = 0;
};
