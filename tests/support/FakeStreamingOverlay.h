#pragma once

#include "CallLog.h"
#include "IStreamingOverlay.h"

class FakeStreamingOverlay : public IStreamingOverlay {
public:
    explicit FakeStreamingOverlay(CallLog &log) : m_log(log) {}

    bool visible = false;

    void show(bool clipboardMode) override
    {
        m_log << QStringLiteral("overlay.show(%1)").arg(clipboardMode ? "clipboard" : "paste");
        if (visible)
            return;
        visible = true;
        m_model.setConfirmedText({});
        m_model.setUnconfirmedText({});
        m_model.setIsClipboardMode(clipboardMode);
    }
    void hide() override
    {
        m_log << QStringLiteral("overlay.hide");
        visible = false;
    }
    StreamingTextModel *textModel() override { return &m_model; }

private:
    CallLog &m_log;
    StreamingTextModel m_model;
};
