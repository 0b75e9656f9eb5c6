#pragma once

// Whether this process may type into the focused application (synthesize the
// paste chord). On X11 the XTest extension must answer; elsewhere /dev/uinput
// must be writable. Asked without any prompt.
class IAccessibilityTrust {
public:
    virtual ~IAccessibilityTrust() = default;
    virtual bool isProcessTrusted() = 0;
};
