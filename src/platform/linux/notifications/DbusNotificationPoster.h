#pragma once

#include "INotificationPoster.h"

#include <QDBusConnection>

// Desktop notifications through org.freedesktop.Notifications. The call is
// sent without waiting for its answer, so a missing or stuck notification
// daemon (or no session bus at all) costs nothing.
class DbusNotificationPoster : public INotificationPoster {
public:
    static constexpr const char *appName = "Wispel";
    // How long a missing daemon's reply may keep the pending call alive.
    static constexpr int callTimeoutMs = 5000;

    DbusNotificationPoster();
    explicit DbusNotificationPoster(const QDBusConnection &bus);

    void post(const QString &title, const QString &body) override;

private:
    QDBusConnection m_bus;
};
