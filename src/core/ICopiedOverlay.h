#pragma once

#include <QObject>

// The "Copied!" confirmation panel, which goes away by itself.
class ICopiedOverlay : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void show() = 0;
};
