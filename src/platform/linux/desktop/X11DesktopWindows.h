#pragma once

#include "IDesktopWindows.h"

// The desktop as an X11 window manager sees it, over the toolkit's own
// display connection. On any other platform (Wayland, offscreen) every
// desktop composites, and the hints and shapes do nothing.
class X11DesktopWindows : public IDesktopWindows {
public:
    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    bool hasCompositor() const override;
    // _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER.
    void keepOffTaskbar(QWindow *window) override;
    // The window's bounding shape (X Shape extension).
    void setVisibleRegion(QWindow *window, const QRegion &region) override;
};
