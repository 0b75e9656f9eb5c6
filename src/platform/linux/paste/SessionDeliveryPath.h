#pragma once

#include "IDeliveryPathSource.h"

#include <QString>

// The delivery path as the session alone tells it, without asking the
// compositor: X11 sessions type through XTEST; elsewhere a writable
// /dev/uinput gives the uinput keyboard, and without it the text stays on
// the clipboard.
class SessionDeliveryPath : public IDeliveryPathSource {
public:
    // `uinputPath` is the device node to test (tests name a file of their own).
    explicit SessionDeliveryPath(QString uinputPath = QStringLiteral("/dev/uinput"));

    DeliveryPath deliveryPath() const override;

    static DeliveryPath decide(bool x11Session, bool uinputWritable);

private:
    QString m_uinputPath;
};
