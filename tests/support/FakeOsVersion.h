#pragma once

#include "IOsVersion.h"

// An operating-system version chosen by the test.
class FakeOsVersion : public IOsVersion {
public:
    explicit FakeOsVersion(QVersionNumber version) : version(std::move(version)) {}
    QVersionNumber operatingSystemVersion() const override { return version; }
    QVersionNumber version;
};
