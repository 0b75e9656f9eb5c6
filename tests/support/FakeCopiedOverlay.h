#pragma once

#include "CallLog.h"
#include "ICopiedOverlay.h"

class FakeCopiedOverlay : public ICopiedOverlay {
public:
    explicit FakeCopiedOverlay(CallLog &log) : m_log(log) {}
    void show() override { m_log << QStringLiteral("copied.show"); }

private:
    CallLog &m_log;
};
