#pragma once

#include <QByteArray>
#include <QList>
#include <atomic>
#include <thread>
#include <vector>

// A second display name for an X server that answers "not present" when its
// clients ask for some extensions. It forwards every connection byte for byte
// to the real display and only renames those extensions inside QueryExtension
// requests, so the server itself says they are missing. Used to run a program
// on a display that lacks XTEST while the test keeps using XTEST on the real
// one. File descriptors cannot cross the forwarder, so the extensions that
// pass them (MIT-SHM, DRI3) are always hidden too; clients fall back to
// plain requests.
class X11ExtensionHider {
public:
    X11ExtensionHider() = default;
    X11ExtensionHider(const X11ExtensionHider &) = delete;
    X11ExtensionHider &operator=(const X11ExtensionHider &) = delete;
    ~X11ExtensionHider();

    // Listens on a free display number.
    bool start(const QByteArray &realDisplay, const QList<QByteArray> &hidden);
    void stop();
    // ":<n>", or empty when not started.
    QByteArray display() const { return m_display; }

private:
    void run();

    QByteArray m_realSocket;
    QList<QByteArray> m_hidden;
    QByteArray m_display;
    QByteArray m_socketPath;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};
