#pragma once

#include <QString>

// Posts a desktop notification at once. Fire and forget: never blocks and
// never fails from the caller's point of view, also without a notification
// daemon.
class INotificationPoster {
public:
    virtual ~INotificationPoster() = default;
    virtual void post(const QString &title, const QString &body) = 0;
};
