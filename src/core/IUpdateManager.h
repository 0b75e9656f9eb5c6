#pragma once

#include <QObject>

// The update manager: the controller only keeps it for the views, which read
// whether a check can start now and start one.
class IUpdateManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    using QObject::QObject;
    virtual void checkForUpdates() = 0;
    virtual bool canCheckForUpdates() const = 0;

signals:
    void canCheckForUpdatesChanged();
};
