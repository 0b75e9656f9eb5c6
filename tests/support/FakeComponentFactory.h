#pragma once

#include "CallLog.h"
#include "ComponentFactory.h"
#include "FakeAccessibilityTrust.h"
#include "FakeAudioRecorder.h"
#include "FakeCopiedOverlay.h"
#include "FakeGlobalShortcuts.h"
#include "FakeKeyboardMonitor.h"
#include "FakeNotificationPoster.h"
#include "FakeSandboxKeyboardMonitor.h"
#include "FakeStreamingOverlay.h"
#include "FakeTextInjector.h"
#include "FakeTranscriptionService.h"
#include "FakeUpdateManager.h"

#include <QTemporaryDir>

// Builds fake components, keeps pointers to them for the test, and records
// the order in which the controller asked for them.
class FakeComponentFactory : public ComponentFactory {
public:
    FakeComponentFactory();

    CallLog log;
    QStringList creationOrder;
    QTemporaryDir storeDir;
    std::unique_ptr<AppSettings> appSettings;
    std::shared_ptr<FakeGlobalShortcuts> shortcuts = std::make_shared<FakeGlobalShortcuts>();
    std::shared_ptr<FakeAccessibilityTrust> trust = std::make_shared<FakeAccessibilityTrust>();
    std::shared_ptr<FakeNotificationPoster> notifications = std::make_shared<FakeNotificationPoster>();

    FakeAudioRecorder *recorder = nullptr;
    FakeTranscriptionService *service = nullptr;
    FakeKeyboardMonitor *tap = nullptr;
    FakeSandboxKeyboardMonitor *sandbox = nullptr;
    FakeTextInjector *injector = nullptr;
    FakeUpdateManager *updates = nullptr;
    FakeStreamingOverlay *overlay = nullptr;
    FakeCopiedOverlay *copied = nullptr;

    std::unique_ptr<IAudioRecorder> createAudioRecorder() override;
    std::unique_ptr<ITranscriptionService> createWhisperService() override;
    std::unique_ptr<IKeyboardMonitor> createKeyboardMonitor() override;
    std::unique_ptr<ISandboxKeyboardMonitor> createSandboxKeyboardMonitor() override;
    std::unique_ptr<ITextInjector> createTextInjector() override;
    AppSettings &settings() override;
    std::unique_ptr<IUpdateManager> createUpdateManager() override;
    std::unique_ptr<IStreamingOverlay> createStreamingOverlay() override;
    std::unique_ptr<ICopiedOverlay> createCopiedOverlay() override;
    std::shared_ptr<IGlobalShortcuts> globalShortcuts() override { return shortcuts; }
    std::shared_ptr<IAccessibilityTrust> accessibilityTrust() override { return trust; }
    std::shared_ptr<INotificationPoster> notificationPoster() override { return notifications; }
};
