#pragma once

#include "DeliveryPath.h"

#include <functional>

// Which way the paste chord reaches the focused window in this session, for
// the views that tell the user (the guide's auto-paste step, the settings
// window's Accessibility tab). The paste backend that makes the choice at
// start (`LinuxPasteChordPoster`) answers it.
class IDeliveryPathSource {
public:
    virtual ~IDeliveryPathSource() = default;

    virtual DeliveryPath deliveryPath() const = 0;
    // `listener` is called on the main thread whenever deliveryPath()
    // changes after start (the desktop refused or ended a portal session);
    // one listener, a later call replaces it.
    virtual void setDeliveryPathListener(std::function<void(DeliveryPath)> listener) = 0;
};
