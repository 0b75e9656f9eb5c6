#pragma once

#include <QStringList>

// The window that has keyboard focus, as far as the desktop tells.
class IFocusedWindow {
public:
    virtual ~IFocusedWindow() = default;
    // The focused application window's class names (on X11 the two strings of
    // WM_CLASS: instance, then class); empty when unknown.
    virtual QStringList windowClass() = 0;
};
