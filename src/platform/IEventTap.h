#pragma once

#include <cstdint>
#include <functional>

// A privileged, listen-only watch of the keyboard. Delivers modifier changes
// (type 12) in the components' key vocabulary, and two pseudo events:
//  * disabledByTimeout (0xFFFFFFFE): events were lost; the tap stops
//    delivering until enable(true), which catches up with the keys' real
//    state and carries on;
//  * disabledByUserInput (0xFFFFFFFF): the tap lost a device or its access;
//    nothing more arrives.
// Used on the main thread; the callback runs there, never inside create().
class IEventTap {
public:
    struct Event {
        uint32_t type = 0;
        uint16_t keyCode = 0;
        uint64_t flags = 0;
        bool operator==(const Event &) const = default;
    };
    using Callback = std::function<void(const Event &)>;

    static constexpr uint32_t flagsChanged = 12;
    static constexpr uint32_t disabledByTimeout = 0xFFFFFFFEu;
    static constexpr uint32_t disabledByUserInput = 0xFFFFFFFFu;

    virtual ~IEventTap() = default;

    // Installs the tap (disabled). False when nothing can be watched.
    virtual bool create(Callback callback) = 0;
    virtual void enable(bool on) = 0;
    virtual bool isEnabled() const = 0;
    // Removes the tap; no callback runs afterwards.
    virtual void destroy() = 0;
};
