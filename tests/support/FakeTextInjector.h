#pragma once

#include "CallLog.h"
#include "ITextInjector.h"

class FakeTextInjector : public ITextInjector {
public:
    explicit FakeTextInjector(CallLog &log) : m_log(log) {}

    void injectText(const QString &text) override { m_log << QStringLiteral("injector.inject(%1)").arg(text); }
    void copyToClipboard(const QString &text) override
    {
        m_log << QStringLiteral("injector.copy(%1)").arg(text);
        if (onClipboardCopy)
            onClipboardCopy();
    }

private:
    CallLog &m_log;
};
