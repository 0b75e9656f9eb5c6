#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// The dunst notification daemon on a private bus and X display, with no user
// configuration. Needs a QCoreApplication.
//
//   NotificationDaemon dunst;
//   ASSERT_TRUE(dunst.start(bus.address(), xvfb.display()));
//   ... post ...
//   auto seen = dunst.history();
class NotificationDaemon {
public:
    struct Notification {
        QString appName;
        QString summary;
        QString body;
    };

    NotificationDaemon() = default;
    ~NotificationDaemon();
    NotificationDaemon(const NotificationDaemon &) = delete;
    NotificationDaemon &operator=(const NotificationDaemon &) = delete;

    // Starts dunst and waits until it owns org.freedesktop.Notifications.
    bool start(const QByteArray &busAddress, const QByteArray &display, int timeoutMs = 10000);
    void stop();

    // Every notification received so far, newest first: closes the ones still
    // shown (dunstctl close-all) and reads the history (dunstctl history).
    QList<Notification> history();

private:
    QProcessEnvironment environment() const;

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_busAddress;
    QByteArray m_display;
};
