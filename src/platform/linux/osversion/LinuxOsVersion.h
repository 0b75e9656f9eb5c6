#pragma once

#include "IOsVersion.h"

// Answers the running kernel's release (for example 6.1.0). Linux releases
// stay far below 26, so the styling draws its material variants here.
class LinuxOsVersion : public IOsVersion {
public:
    QVersionNumber operatingSystemVersion() const override;
};
