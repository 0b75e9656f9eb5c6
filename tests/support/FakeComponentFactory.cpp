#include "FakeComponentFactory.h"

FakeComponentFactory::FakeComponentFactory()
    : appSettings(std::make_unique<AppSettings>(storeDir.filePath(QStringLiteral("Wispel.conf"))))
{
}

template<typename Fake>
static std::unique_ptr<Fake> make(Fake *&keep, CallLog &log)
{
    auto fake = std::make_unique<Fake>(log);
    keep = fake.get();
    return fake;
}

std::unique_ptr<IAudioRecorder> FakeComponentFactory::createAudioRecorder()
{
    creationOrder << QStringLiteral("AudioRecorder");
    return make(recorder, log);
}

std::unique_ptr<ITranscriptionService> FakeComponentFactory::createWhisperService()
{
    creationOrder << QStringLiteral("WhisperService");
    return make(service, log);
}

std::unique_ptr<IKeyboardMonitor> FakeComponentFactory::createKeyboardMonitor()
{
    creationOrder << QStringLiteral("KeyboardMonitor");
    return make(tap, log);
}

std::unique_ptr<ISandboxKeyboardMonitor> FakeComponentFactory::createSandboxKeyboardMonitor()
{
    creationOrder << QStringLiteral("SandboxKeyboardMonitor");
    return make(sandbox, log);
}

std::unique_ptr<ITextInjector> FakeComponentFactory::createTextInjector()
{
    creationOrder << QStringLiteral("TextInjector");
    return make(injector, log);
}

AppSettings &FakeComponentFactory::settings()
{
    creationOrder << QStringLiteral("AppSettings");
    return *appSettings;
}

std::unique_ptr<IUpdateManager> FakeComponentFactory::createUpdateManager()
{
    creationOrder << QStringLiteral("UpdateManager");
    return make(updates, log);
}

std::unique_ptr<IStreamingOverlay> FakeComponentFactory::createStreamingOverlay()
{
    creationOrder << QStringLiteral("StreamingOverlayWindow");
    return make(overlay, log);
}

std::unique_ptr<ICopiedOverlay> FakeComponentFactory::createCopiedOverlay()
{
    creationOrder << QStringLiteral("CopiedOverlayWindow");
    return make(copied, log);
}
