#pragma once

#include "DeliveryPath.h"

#include <QString>

// What the guide and the settings window say about the delivery path of this
// session: what is in use, in a few words, and what the user can do where it
// is not enough (empty when nothing needs doing).
namespace DeliveryPathText {

QString title(DeliveryPath path);
QString advice(DeliveryPath path);

// The rule shipped in data/udev that lets the user at the seat write
// /dev/uinput (its comment lines left out).
QString uinputRule();
// A command to paste into a terminal that installs that rule and applies it
// at once. Wispel never runs it itself: the user decides, with sudo.
QString uinputRuleCommand();

} // namespace DeliveryPathText
