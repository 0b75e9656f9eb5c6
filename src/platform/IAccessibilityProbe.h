#pragma once

// Uses the facility that auto-paste needs for real, on a fresh handle, to
// tell a permission that works from one that is only listed. 0 means it
// worked; otherwise a negative error code.
class IAccessibilityProbe {
public:
    virtual ~IAccessibilityProbe() = default;
    virtual int probe() = 0;
};
