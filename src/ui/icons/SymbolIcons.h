#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>

// The symbol names the views use ("mic", "gear", "checkmark.circle.fill", ...)
// mapped onto the application's own SVG icon set.
namespace SymbolIcons {

// Resource path of a symbol's monochrome SVG, or empty for an unknown name.
QString symbolPath(const QString &name);
// Resource path of the tray badge drawn for a symbol ("mic", "mic.fill",
// "waveform"), or empty.
QString trayPath(const QString &name);
// The tray badge as an icon (scalable; null for an unknown name).
QIcon trayIcon(const QString &name);
// The application icon.
QString applicationIconPath();

// A symbol drawn at `size` device pixels in one colour; a null image for an
// unknown name.
QImage render(const QString &name, const QSize &size, const QColor &colour);

} // namespace SymbolIcons
