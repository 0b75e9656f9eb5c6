#pragma once

// Stand-ins for components whose Linux implementation has not landed yet.
// Each one behaves as "facility unavailable"; replace the matching line in
// LinuxComponentFactory.cpp when the real component lands, then delete the
// class here.

#include "AppError.h"
#include "IAccessibilityTrust.h"
#include "IGlobalShortcuts.h"
#include "IKeyboardMonitor.h"
#include "ISandboxKeyboardMonitor.h"
#include "ITextInjector.h"
#include "ITranscriptionService.h"
#include "IUpdateManager.h"

namespace placeholder {

inline AppError unavailable(const char *domain)
{
    return AppError(QString::fromLatin1(domain), QStringLiteral("unavailable"), std::nullopt,
                    QStringLiteral("This part of Wispel is not available in this build."));
}

class WhisperService : public ITranscriptionService {
public:
    QCoro::Task<void> loadModel(WhisperModel) override
    {
        throw unavailable("WhisperServiceError");
        co_return;
    }
    QCoro::Task<QString> transcribe(QUrl, TranscriptionLanguage, bool) override
    {
        throw unavailable("WhisperServiceError");
        co_return QString();
    }
    QCoro::Task<void> startStreaming(TranscriptionLanguage, bool, StreamUpdate) override
    {
        throw unavailable("WhisperServiceError");
        co_return;
    }
    bool isStreaming() const override { return false; }
    QCoro::Task<void> stopStreaming() override { co_return; }
};

class TextInjector : public ITextInjector {
public:
    void injectText(const QString &) override {}
    void copyToClipboard(const QString &) override {}
};

} // namespace placeholder
