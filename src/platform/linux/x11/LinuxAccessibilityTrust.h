#pragma once

#include "IAccessibilityProbe.h"
#include "IAccessibilityTrust.h"

#include <QString>

// Whether Wispel can type into the focused application, and a real use of
// that ability on a fresh handle:
//  * on an X11 display ($DISPLAY reachable): the XTEST extension answers;
//  * elsewhere: /dev/uinput can be opened for writing and answers
//    UI_GET_VERSION.
class LinuxAccessibilityTrust : public IAccessibilityTrust, public IAccessibilityProbe {
public:
    explicit LinuxAccessibilityTrust(QString uinputPath = QStringLiteral("/dev/uinput"));

    bool isProcessTrusted() override;
    // 0 when it worked, otherwise a negative errno value.
    int probe() override;

private:
    QString m_uinputPath;
};
