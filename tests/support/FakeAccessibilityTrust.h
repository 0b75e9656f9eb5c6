#pragma once

#include "IAccessibilityTrust.h"

class FakeAccessibilityTrust : public IAccessibilityTrust {
public:
    bool trusted = false;
    int asked = 0;
    bool isProcessTrusted() override
    {
        ++asked;
        return trusted;
    }
};
