#pragma once

#include "IFocusedWindow.h"

// A focused window with a chosen WM_CLASS.
class FakeFocusedWindow : public IFocusedWindow {
public:
    QStringList names;
    QStringList windowClass() override { return names; }
};
