#pragma once

#include "AppSettings.h"
#include "IAudioRecorder.h"
#include "ICopiedOverlay.h"
#include "IKeyboardMonitor.h"
#include "ISandboxKeyboardMonitor.h"
#include "IStreamingOverlay.h"
#include "ITextInjector.h"
#include "ITranscriptionService.h"
#include "IUpdateManager.h"

#include <IAccessibilityTrust.h>
#include <IGlobalShortcuts.h>
#include <INotificationPoster.h>

#include <memory>

// Makes the components the controller owns. The controller calls the create
// functions once each, in the order they are declared here; the application
// passes a factory of real components, tests one of fakes.
class ComponentFactory {
public:
    virtual ~ComponentFactory() = default;

    virtual std::unique_ptr<IAudioRecorder> createAudioRecorder() = 0;
    virtual std::unique_ptr<ITranscriptionService> createWhisperService() = 0;
    virtual std::unique_ptr<IKeyboardMonitor> createKeyboardMonitor() = 0;
    virtual std::unique_ptr<ISandboxKeyboardMonitor> createSandboxKeyboardMonitor() = 0;
    virtual std::unique_ptr<ITextInjector> createTextInjector() = 0;
    // The process's settings; must outlive the controller.
    virtual AppSettings &settings() = 0;
    virtual std::unique_ptr<IUpdateManager> createUpdateManager() = 0;
    virtual std::unique_ptr<IStreamingOverlay> createStreamingOverlay() = 0;
    virtual std::unique_ptr<ICopiedOverlay> createCopiedOverlay() = 0;

    // Platform facilities the controller uses itself.
    virtual std::shared_ptr<IGlobalShortcuts> globalShortcuts() = 0;
    virtual std::shared_ptr<IAccessibilityTrust> accessibilityTrust() = 0;
    // Desktop notifications for failures the user must hear about (a model
    // that cannot be loaded); none: such failures are shown in the views only.
    virtual std::shared_ptr<INotificationPoster> notificationPoster() { return nullptr; }
};
