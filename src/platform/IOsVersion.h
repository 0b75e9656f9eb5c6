#pragma once

#include <QVersionNumber>

// The version of the running operating system, as the styling code compares it
// against the releases that introduced a drawing facility.
class IOsVersion {
public:
    virtual ~IOsVersion() = default;
    virtual QVersionNumber operatingSystemVersion() const = 0;
};
