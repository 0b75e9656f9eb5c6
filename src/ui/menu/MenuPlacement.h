#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the menu window opens: beside the tray icon when the tray tells us
// where the icon is, otherwise at the pointer; always inside the screen's
// available area.
namespace MenuPlacement {

constexpr int gap = 4;

QPoint position(const QRect &iconGeometry, const QPoint &pointer, const QSize &window, const QRect &available);

} // namespace MenuPlacement
