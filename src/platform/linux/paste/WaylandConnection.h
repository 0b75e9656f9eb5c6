#pragma once

#include <QObject>
#include <QString>
#include <QVector>

struct wl_display;
struct wl_registry;
struct wl_interface;
class QSocketNotifier;

// A Wayland client connection of our own to the session's compositor
// (WAYLAND_DISPLAY), apart from the one Qt may use: the paste keyboard and
// the focused-window watch work whichever platform Qt runs on, and a
// protocol error the compositor raises on them (a refused virtual keyboard)
// ends only this connection. Events are read when the socket has data, on
// the thread that made the connection; nothing polls.
class WaylandConnection : public QObject {
    Q_OBJECT
public:
    // Connects to `socketName`, or to the session's compositor when empty;
    // isConnected tells whether that worked. The globals are known on return.
    explicit WaylandConnection(const QString &socketName = {}, QObject *parent = nullptr);
    ~WaylandConnection() override;
    WaylandConnection(const WaylandConnection &) = delete;
    WaylandConnection &operator=(const WaylandConnection &) = delete;

    // Connected and no protocol error so far.
    bool isConnected() const;
    wl_display *display() const { return m_display; }

    // The version the compositor offers of a global interface, 0 when it
    // offers none.
    uint32_t globalVersion(const char *interfaceName) const;
    // Binds the first global of `interface` at min(offered, maxVersion);
    // nullptr when the compositor offers none.
    void *bind(const wl_interface *interface, uint32_t maxVersion);

    // Sends what is queued and waits for the compositor to have handled it,
    // dispatching the events that came meanwhile. False once the connection
    // has failed.
    bool roundtrip();
    // Sends what is queued without waiting.
    void flush();

    // The registry's listener.
    static void handleGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version);
    static void handleGlobalRemove(void *data, wl_registry *registry, uint32_t name);

signals:
    // The compositor closed the connection or raised a protocol error.
    void failed();

private:
    struct Global {
        uint32_t name;
        QByteArray interface;
        uint32_t version;
    };
    void readEvents();
    void checkError();

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QVector<Global> m_globals;
    bool m_failed = false;
};
