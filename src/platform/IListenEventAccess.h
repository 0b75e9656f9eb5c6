#pragma once

// Access to the keyboard events of the whole session (read access to an
// evdev keyboard on Linux). The request never waits for the user.
class IListenEventAccess {
public:
    virtual ~IListenEventAccess() = default;
    virtual bool preflight() = 0;
    virtual void request() = 0;
};
