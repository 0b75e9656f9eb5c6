#pragma once

#include "IFocusedWindow.h"

#include <QByteArray>

// The focused window on an X display: the window manager's active window
// (_NET_ACTIVE_WINDOW), else the input focus; from there up the window tree
// to the first window with a WM_CLASS (the application's client window).
// Asked afresh on every call, over a connection of its own.
class X11FocusedWindow : public IFocusedWindow {
public:
    // An empty display name means $DISPLAY.
    explicit X11FocusedWindow(QByteArray display = {});

    QStringList windowClass() override;

private:
    QByteArray m_display;
};
