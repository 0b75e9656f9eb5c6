#pragma once

#include <QByteArray>
#include <sys/types.h>

// A private X server for one test: Xvfb on a display number it picks itself
// (free at the time), with the XTEST and XInput extensions, no TCP listener.
// Stopped by stop() or on destruction.
//
//   XvfbServer x;
//   ASSERT_TRUE(x.start());
//   qputenv("DISPLAY", x.display());
class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // Starts the server and waits (at most `timeoutMs`) until it accepts
    // connections. False when Xvfb is missing or did not come up.
    bool start(int timeoutMs = 10000);
    void stop();
    bool isRunning() const { return m_pid > 0; }

    // ":N" while running, empty otherwise.
    QByteArray display() const { return m_display; }

    // Whether a viewable window titled `title` (WM_NAME) exists on
    // `display`, at the top level or inside a window manager's frame.
    static bool hasViewableWindow(const QByteArray &display, const QByteArray &title);

private:
    pid_t m_pid = -1;
    QByteArray m_display;
};
