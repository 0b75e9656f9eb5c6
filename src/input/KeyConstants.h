#pragma once

#include <cstdint>

// Key constants shared by the key monitors and the text injector, in the
// components' key vocabulary (the platform backends translate into it).
namespace KeyConstants {

// The trigger: Right Super held alone.
inline constexpr uint16_t triggerKeyCode = 54;
// The Super (Command) bit of the modifier flags.
inline constexpr uint64_t commandMask = 0x100000;
// Modifier-flags-changed events, and the mask that asks for them only.
inline constexpr uint32_t flagsChangedEventType = 12;
inline constexpr uint64_t flagsChangedEventMask = uint64_t(1) << flagsChangedEventType; // 0x1000

// The other modifier bits.
inline constexpr uint64_t capsLockMask = 0x10000;
inline constexpr uint64_t shiftMask = 0x20000;
inline constexpr uint64_t controlMask = 0x40000;
inline constexpr uint64_t alternateMask = 0x80000;
inline constexpr uint64_t functionMask = 0x800000;

// The V key (the paste chord is V with the paste modifier).
inline constexpr uint16_t vKeyCode = 9;

} // namespace KeyConstants
