#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

struct xcb_connection_t;
class QSocketNotifier;

// A minimal system tray for tests on a private X server: it owns the
// _NET_SYSTEM_TRAY_S0 selection, docks each icon that asks into a small panel
// at the top right of the screen, and can click on the docked icon.
class TrayHost {
public:
    explicit TrayHost(const QByteArray &display);
    ~TrayHost();

    bool isRunning() const { return m_panel != 0; }
    // Screen rectangle of the docked icon (empty until one docks).
    QRect iconGeometry() const { return m_iconGeometry; }
    // Left click at the icon's centre.
    void clickIcon();
    // Handles pending X events (also done by the event loop).
    void dispatch();
    // Whether a mapped top-level window is named `title`; its geometry.
    QRect mappedWindow(const QString &title);
    // The _NET_WM_STATE atoms of the mapped top-level window named `title`.
    QStringList windowStates(const QString &title);
    // The whole screen.
    QImage grabScreen();

private:
    uint32_t atom(const char *name);
    // The mapped top-level window named `title`, or 0.
    uint32_t findMappedWindow(const QString &title);

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
    uint32_t m_panel = 0;
    uint32_t m_opcode = 0;
    uint16_t m_screenWidth = 0;
    uint16_t m_screenHeight = 0;
    QRect m_iconGeometry;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
