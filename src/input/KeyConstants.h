#pragma once

#include <cstdint>

// Key constants of the key monitors, in the components' key vocabulary (the
// platform backends translate into it).
namespace KeyConstants {

// The trigger: Right Super held alone.
inline constexpr uint16_t triggerKeyCode = 54;
// The Super (Command) bit of the modifier flags.
inline constexpr uint64_t commandMask = 0x100000;
} // namespace KeyConstants
