#pragma once

#include <QObject>

// The update manager; the controller only keeps it for the views.
class IUpdateManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void checkForUpdates() = 0;
};
