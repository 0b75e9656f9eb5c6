#pragma once

#include "ModifierFlagsEvent.h"

#include <cstdint>
#include <functional>
#include <optional>

// Watches modifier-key changes without any permission and without consuming
// anything. A global monitor sees the changes made while any window has the
// keyboard; a local monitor those addressed to this application's windows
// that the global one does not already report. A backend that cannot offer a
// kind of monitor returns no token for it, and nothing arrives through it.
// Used on the main thread; handlers run there.
class IModifierMonitors {
public:
    using Token = uint64_t;
    using Handler = std::function<void(const ModifierFlagsEvent &)>;

    virtual ~IModifierMonitors() = default;

    virtual std::optional<Token> addGlobalMonitor(Handler handler) = 0;
    virtual std::optional<Token> addLocalMonitor(Handler handler) = 0;
    virtual void removeMonitor(Token token) = 0;
};
