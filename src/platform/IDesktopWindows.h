#pragma once

#include <QRegion>

class QWindow;

// What the desktop does with our own windows beyond the toolkit's flags:
// whether translucent windows are composited over what lies behind them,
// keeping a window out of task bars, and cutting a window to a shape.
class IDesktopWindows {
public:
    virtual ~IDesktopWindows() = default;

    // Whether a compositing manager draws windows with their transparency;
    // without one, a transparent pixel shows as black.
    virtual bool hasCompositor() const = 0;
    // Leaves the window out of task bars and pagers; call before it is shown.
    virtual void keepOffTaskbar(QWindow *window) = 0;
    // Limits what the window shows to `region` (window coordinates, device
    // independent pixels); everything else shows what lies behind it. An
    // empty region gives the window back its whole rectangle.
    virtual void setVisibleRegion(QWindow *window, const QRegion &region) = 0;
};
