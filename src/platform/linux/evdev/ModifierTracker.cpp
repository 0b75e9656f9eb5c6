#include "ModifierTracker.h"

#include <linux/input-event-codes.h>

namespace {

struct Entry {
    int evdev;
    uint16_t keyCode;
    uint64_t flag;
};

constexpr Entry kTable[] = {
    {KEY_RIGHTMETA, 54, ModifierTracker::commandFlag},
    {KEY_LEFTMETA, 55, ModifierTracker::commandFlag},
    {KEY_LEFTSHIFT, 56, ModifierTracker::shiftFlag},
    {KEY_RIGHTSHIFT, 60, ModifierTracker::shiftFlag},
    {KEY_LEFTCTRL, 59, ModifierTracker::controlFlag},
    {KEY_RIGHTCTRL, 62, ModifierTracker::controlFlag},
    {KEY_LEFTALT, 58, ModifierTracker::alternateFlag},
    {KEY_RIGHTALT, 61, ModifierTracker::alternateFlag},
    {KEY_CAPSLOCK, 57, ModifierTracker::capsLockFlag},
    {KEY_FN, 63, ModifierTracker::functionFlag},
    {KEY_V, 9, 0},
};

const Entry *find(int evdevCode)
{
    for (const Entry &e : kTable) {
        if (e.evdev == evdevCode)
            return &e;
    }
    return nullptr;
}

} // namespace

std::optional<uint16_t> ModifierTracker::keyCodeFor(int evdevCode)
{
    if (const Entry *e = find(evdevCode))
        return e->keyCode;
    return std::nullopt;
}

uint64_t ModifierTracker::flagFor(int evdevCode)
{
    const Entry *e = find(evdevCode);
    return e ? e->flag : 0;
}

uint64_t ModifierTracker::flags() const
{
    uint64_t f = m_capsLock ? capsLockFlag : 0;
    for (const auto &[device, keys] : m_pressed) {
        for (int code : keys) {
            if (code != KEY_CAPSLOCK)
                f |= flagFor(code);
        }
    }
    return f;
}

std::optional<ModifierFlagsEvent> ModifierTracker::handleKey(int device, int evdevCode, int value)
{
    if (!isModifier(evdevCode) || value == 2)
        return std::nullopt;
    std::set<int> &keys = m_pressed[device];
    const bool wasDown = keys.count(evdevCode) != 0;
    const bool down = value != 0;
    if (down == wasDown)
        return std::nullopt;
    if (down)
        keys.insert(evdevCode);
    else
        keys.erase(evdevCode);

    if (evdevCode == KEY_CAPSLOCK) {
        // Caps Lock reports when it toggles the lock, on the press.
        if (!down)
            return std::nullopt;
        m_capsLock = !m_capsLock;
    }
    return ModifierFlagsEvent {*keyCodeFor(evdevCode), flags()};
}

std::vector<ModifierFlagsEvent> ModifierTracker::resync(int device, const std::set<int> &pressed,
                                                        std::optional<bool> capsLockOn)
{
    std::vector<ModifierFlagsEvent> changes;
    std::set<int> &keys = m_pressed[device];
    std::set<int> now;
    for (int code : pressed) {
        if (isModifier(code))
            now.insert(code);
    }
    // Releases first, then presses: a swap of Super keys reads as up, then down.
    for (auto it = keys.begin(); it != keys.end();) {
        const int code = *it;
        if (now.count(code)) {
            ++it;
            continue;
        }
        it = keys.erase(it);
        if (code != KEY_CAPSLOCK)
            changes.push_back({*keyCodeFor(code), flags()});
    }
    for (int code : now) {
        if (keys.insert(code).second && code != KEY_CAPSLOCK)
            changes.push_back({*keyCodeFor(code), flags()});
    }
    if (capsLockOn && *capsLockOn != m_capsLock) {
        m_capsLock = *capsLockOn;
        changes.push_back({*keyCodeFor(KEY_CAPSLOCK), flags()});
    }
    return changes;
}

void ModifierTracker::removeDevice(int device)
{
    m_pressed.erase(device);
}

void ModifierTracker::clear()
{
    m_pressed.clear();
    m_capsLock = false;
}
